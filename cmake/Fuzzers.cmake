# libFuzzer targets (tests/fuzz/*Fuzzer.cpp, one program each) and the program
# that writes their seed corpus from the blob fixtures. scripts/run-fuzzers.sh
# configures a clang build with TSR_BUILD_FUZZERS=ON and runs them.

file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/*Fuzzer.cpp)
set(TSR_FUZZ_TARGETS "")
foreach(src IN LISTS fuzz_sources)
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "Fuzzer$" "" stem ${stem})
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" stem ${stem})
  string(TOLOWER "fuzz_${stem}" target)
  add_executable(${target} ${src})
  target_link_libraries(${target} PRIVATE tsr_engine)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  list(APPEND TSR_FUZZ_TARGETS ${target})
endforeach()

# The per-user text formats (editorsize.txt, settings.txt) are plain C++ in
# src/processor, which otherwise only the plug-in's shared code compiles.
foreach(target fuzz_editor_size fuzz_settings)
  if(TARGET ${target})
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/processor/TextFormats.cpp)
  endif()
endforeach()

# Targets that drive the processor itself (session state, preset files) link the
# plug-in's shared code, so they exist only in builds with the plug-in. Their seeds
# are the files in tests/fuzz/corpus/<name without fuzz_>.
if(TSR_BUILD_PLUGIN)
  file(GLOB plugin_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/plugin/*Fuzzer.cpp)
  foreach(src IN LISTS plugin_fuzz_sources)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "Fuzzer$" "" stem ${stem})
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" stem ${stem})
    string(TOLOWER "fuzz_${stem}" target)
    add_executable(${target} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/plugin/FuzzSupport.cpp)
    tsr_link_shared_code(${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/plugin)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    list(APPEND TSR_FUZZ_TARGETS ${target})
  endforeach()
endif()

add_executable(make_fuzz_corpus
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/MakeFuzzCorpus.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/BlobFixtures.cpp)
target_link_libraries(make_fuzz_corpus PRIVATE tsr_engine)
target_include_directories(make_fuzz_corpus PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)

add_custom_target(fuzzers DEPENDS ${TSR_FUZZ_TARGETS} make_fuzz_corpus)
# The run script reads the current target list from here (a removed target's old
# program may still lie in the build folder).
string(REPLACE ";" "\n" fuzz_target_lines "${TSR_FUZZ_TARGETS}")
file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${fuzz_target_lines}\n")
