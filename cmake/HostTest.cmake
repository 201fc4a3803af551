# A small VST3 host that loads the built bundle the way a DAW does and checks it
# from the outside. It is its own JUCE console program (built with VST3 hosting),
# so it shares no code with the plug-in it loads.
juce_add_console_app(tsr_vst3_host PRODUCT_NAME "tsr_vst3_host")
target_sources(tsr_vst3_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/Vst3HostTest.cpp)
target_compile_definitions(tsr_vst3_host PRIVATE
  JUCE_PLUGINHOST_VST3=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_MODAL_LOOPS_PERMITTED=1 # the test pumps the message loop between blocks
  TSR_HAS_WEIGHTS=${TSR_HAS_WEIGHTS})
target_link_libraries(tsr_vst3_host PRIVATE
  juce::juce_audio_processors
  GTest::gtest
  juce::juce_recommended_config_flags)
add_dependencies(tsr_vst3_host TamsorZido_VST3)

add_test(NAME vst3_host COMMAND tsr_vst3_host "$<GENEX_EVAL:$<TARGET_PROPERTY:TamsorZido_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set_tests_properties(vst3_host PROPERTIES LABELS host TIMEOUT 300)

# The bundles from the outside, with third-party tools from the evaluation venv
# (tools/eval/install.sh): the VST3 in pedalboard, the LV2 description through a
# Turtle parser, and the libraries and symbols of the binaries.
set(TSR_EVAL_PYTHON ${CMAKE_CURRENT_SOURCE_DIR}/out/eval-venv/bin/python CACHE FILEPATH
    "Python of the evaluation venv (tools/eval/install.sh)")
add_test(NAME vst3_in_pedalboard
  COMMAND ${TSR_EVAL_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/test_pedalboard_host.py
          "--bundle=$<GENEX_EVAL:$<TARGET_PROPERTY:TamsorZido_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_test(NAME lv2_metadata
  COMMAND ${TSR_EVAL_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/test_lv2_metadata.py
          "--lv2-bundle=$<TARGET_FILE_DIR:TamsorZido_LV2>")
add_test(NAME plugin_binaries
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/check_plugin_binaries.sh
          $<TARGET_FILE:TamsorZido_VST3> $<TARGET_FILE:TamsorZido_LV2>)
set_tests_properties(vst3_in_pedalboard lv2_metadata plugin_binaries PROPERTIES LABELS host)

# Install into a temporary home and uninstall again (user layout only: the system
# layout would write below the real prefix).
if(TSR_INSTALL_LAYOUT STREQUAL "USER")
  add_test(NAME install_round_trip
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/install_round_trip.sh ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(install_round_trip PROPERTIES LABELS host RUN_SERIAL TRUE)
endif()

# A small LV2 host on lilv (Debian's liblilv-dev): the bundle as LV2 hosts load it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
add_executable(tsr_lv2_host ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/Lv2HostTest.cpp)
target_link_libraries(tsr_lv2_host PRIVATE PkgConfig::LILV GTest::gtest)
add_dependencies(tsr_lv2_host TamsorZido_LV2)
add_test(NAME lv2_host COMMAND tsr_lv2_host "$<TARGET_FILE_DIR:TamsorZido_LV2>/")
set_tests_properties(lv2_host PROPERTIES LABELS host TIMEOUT 120)
