# Test programs, one per source folder. tests/dsp, tests/model and tests/analysis
# test the plain engine library and need no display; tests/processor and the
# worker thread's test link the plug-in's shared code; the host test loads the
# built VST3 bundle through JUCE's VST3 hosting.

find_package(GTest REQUIRED)
include(GoogleTest)

function(tsr_engine_test name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${folder}/*.cpp)
  list(REMOVE_ITEM srcs ${TSR_PLUGIN_CODE_TESTS})
  if(srcs)
    add_executable(${name} ${srcs} ${ARGN})
    target_link_libraries(${name} PRIVATE tsr_engine GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE TSR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                                                 TSR_RESOURCES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/resources")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS engine)
  endif()
endfunction()

# Tests of engine-folder code that runs on JUCE threads.
set(TSR_PLUGIN_CODE_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/analysis/Df3InferenceWorkerTest.cpp)

file(GLOB TSR_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
tsr_engine_test(test_dsp dsp ${TSR_TEST_SUPPORT})
tsr_engine_test(test_model model ${TSR_TEST_SUPPORT})
tsr_engine_test(test_analysis analysis ${TSR_TEST_SUPPORT})
tsr_engine_test(test_tools tools ${TSR_TEST_SUPPORT})
target_link_libraries(test_tools PRIVATE tsr_oracle_link)

if(TSR_BUILD_PLUGIN)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/processor/*.cpp)
  add_executable(test_processor ${srcs} ${TSR_PLUGIN_CODE_TESTS} ${TSR_TEST_SUPPORT} ${CMAKE_CURRENT_SOURCE_DIR}/tests/JuceTestMain.cpp)
  tsr_link_shared_code(test_processor)
  target_link_libraries(test_processor PRIVATE GTest::gtest)
  target_include_directories(test_processor PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(test_processor PRIVATE TSR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(test_processor DISCOVERY_TIMEOUT 60 PROPERTIES LABELS processor)

  # The renderer refuses a preset file it cannot read, with a message and a non-zero exit.
  add_test(NAME render_rejects_unreadable_preset
           COMMAND sh -c "out=$(\"$0\" in.wav out.wav --preset \"$1\" 2>&1); status=$?; echo \"$out\"; [ $status -ne 0 ] && echo \"$out\" | grep -q 'cannot read preset'"
                   $<TARGET_FILE:tsr-render> ${CMAKE_CURRENT_BINARY_DIR}/no-such.tsrpreset)
  set_tests_properties(render_rejects_unreadable_preset PROPERTIES LABELS tools
                       ENVIRONMENT HOME=${CMAKE_CURRENT_BINARY_DIR}/render-test-home)

  # The editor, under a virtual X display.
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/*.cpp)
  add_executable(test_gui ${srcs} ${CMAKE_CURRENT_SOURCE_DIR}/tests/processor/TestHome.cpp
                          ${CMAKE_CURRENT_SOURCE_DIR}/tests/JuceTestMain.cpp)
  tsr_link_shared_code(test_gui)
  target_link_libraries(test_gui PRIVATE GTest::gtest X11)
  target_include_directories(test_gui PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  add_test(NAME test_gui COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_gui>)
  set_tests_properties(test_gui PROPERTIES LABELS gui)

  # The manual parses as HTML and names every control; the notices carry the font
  # licences and name every library the plug-in binaries need.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME documents_manual_and_notices
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/check_documents.py
                   ${CMAKE_CURRENT_SOURCE_DIR} $<TARGET_FILE:TamsorZido_VST3> $<TARGET_FILE:TamsorZido_LV2>)
  set_tests_properties(documents_manual_and_notices PROPERTIES LABELS gui)

  include(cmake/HostTest.cmake)
endif()

# The command-line blob writer reproduces the shared test vector from its description.
add_test(NAME tsnw_write_test_vector
  COMMAND sh -c "\"$1\" \"$2\" \"$3\" >/dev/null && cmp \"$3\" \"$4\"" sh
    $<TARGET_FILE:tsnw_write>
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/tiny_scrambled.txt
    ${CMAKE_CURRENT_BINARY_DIR}/tiny_scrambled.tsnw
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/tiny_scrambled.tsnw)
set_tests_properties(tsnw_write_test_vector PROPERTIES LABELS engine)
