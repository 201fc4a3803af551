# Removes the files an install listed in its manifest, and the folders of the two
# plug-in bundles once they are empty. Folders the bundles sit in (~/.vst3,
# ~/.local/bin, ...) are left alone: they may have existed before.
#   cmake -DMANIFEST=build/install_manifest.txt -P Uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (install first).")
endif()
file(STRINGS "${MANIFEST}" files)
set(folders)
foreach(f IN LISTS files)
  if(EXISTS "${f}" OR IS_SYMLINK "${f}")
    file(REMOVE "${f}")
    message(STATUS "Removed ${f}")
  endif()
  # Every folder from the file's own up to the bundle folder itself.
  get_filename_component(dir "${f}" DIRECTORY)
  while(dir MATCHES "/Tamsor Zido 1\\.1\\.(vst3|lv2)(/|$)")
    list(APPEND folders "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING) # deeper folders sort after their parents' prefixes
foreach(dir IN LISTS folders)
  if(IS_DIRECTORY "${dir}")
    file(GLOB left "${dir}/*" "${dir}/.*")
    if(left)
      message(STATUS "Kept ${dir}: it holds files the install did not write")
    else()
      file(REMOVE_RECURSE "${dir}")
    endif()
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
