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
  TSR_HAS_WEIGHTS=${TSR_HAS_WEIGHTS})
target_link_libraries(tsr_vst3_host PRIVATE
  juce::juce_audio_processors
  GTest::gtest
  juce::juce_recommended_config_flags)
add_dependencies(tsr_vst3_host TamsorZido_VST3)

add_test(NAME vst3_host COMMAND tsr_vst3_host "$<GENEX_EVAL:$<TARGET_PROPERTY:TamsorZido_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set_tests_properties(vst3_host PROPERTIES LABELS host TIMEOUT 300)
