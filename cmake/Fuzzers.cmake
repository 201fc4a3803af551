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
