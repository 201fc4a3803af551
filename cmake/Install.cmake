# Installation. Two layouts:
# - USER (default while the prefix is CMake's default, /usr/local): the VST3 bundle to ~/.vst3, the
#   LV2 bundle to ~/.lv2, the standalone app (as "tamsor-zido") and tsr-render to
#   ~/.local/bin, the desktop entry and icon under ~/.local/share. The folders are
#   taken from $HOME when installing, so `HOME=DIR cmake --install build` installs
#   below DIR.
# - SYSTEM (a prefix was given, and for the packages): lib/vst3, lib/lv2, bin and
#   share below the prefix, as distributions lay plug-ins out.
# The uninstall target (and scripts/install.sh --uninstall) removes exactly the
# files the last install wrote (install_manifest.txt) and the folders left empty.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(tsr_default_layout USER)
else()
  set(tsr_default_layout SYSTEM)
endif()
set(TSR_INSTALL_LAYOUT ${tsr_default_layout} CACHE STRING "USER (~/.vst3, ~/.lv2, ~/.local) or SYSTEM (below the prefix)")
set_property(CACHE TSR_INSTALL_LAYOUT PROPERTY STRINGS USER SYSTEM)

if(TSR_INSTALL_LAYOUT STREQUAL "USER")
  # $HOME is escaped so that it is read when installing; the leading slash marks
  # the destinations as absolute (the prefix does not apply; "//home/x" is "/home/x").
  set(tsr_home "/\$ENV{HOME}")
  set(tsr_vst3_dir "${tsr_home}/.vst3")
  set(tsr_lv2_dir "${tsr_home}/.lv2")
  set(tsr_bin_dir "${tsr_home}/.local/bin")
  set(tsr_share_dir "${tsr_home}/.local/share")
else()
  set(tsr_vst3_dir lib/vst3)
  set(tsr_lv2_dir lib/lv2)
  set(tsr_bin_dir bin)
  set(tsr_share_dir share)
endif()

set(tsr_artefacts ${CMAKE_BINARY_DIR}/TamsorZido_artefacts/$<CONFIG>)
install(DIRECTORY "${tsr_artefacts}/VST3/Tamsor Zido 1.1.vst3" DESTINATION ${tsr_vst3_dir} USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${tsr_artefacts}/LV2/Tamsor Zido 1.1.lv2" DESTINATION ${tsr_lv2_dir} USE_SOURCE_PERMISSIONS)
install(PROGRAMS $<TARGET_FILE:TamsorZido_Standalone> DESTINATION ${tsr_bin_dir} RENAME tamsor-zido)
install(PROGRAMS $<TARGET_FILE:tsr-render> DESTINATION ${tsr_bin_dir})
install(FILES resources/desktop/tamsor-zido.desktop DESTINATION ${tsr_share_dir}/applications)
install(FILES resources/desktop/tamsor-zido.svg DESTINATION ${tsr_share_dir}/icons/hicolor/scalable/apps)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Uninstall.cmake
  VERBATIM)

# Packages of the SYSTEM layout: scripts/package.sh configures it and runs cpack.
set(CPACK_PACKAGE_NAME tamsor-zido)
set(CPACK_PACKAGE_VENDOR "Tamsor")
set(CPACK_PACKAGE_CONTACT "support@tamsor.example")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time voice processor (VST3, LV2, standalone): noise, feedback and room reverb")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libfreetype6, libpng16-16, libjpeg62-turbo, zlib1g, libasound2, libx11-6")
include(CPack)
