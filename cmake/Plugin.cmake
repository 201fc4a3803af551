# The plug-in (VST3, LV2, Standalone) and its shared code. The shared-code target
# "TamsorZido" is the core library: the plug-in formats, the tests, the benchmarks
# and the command-line renderer all link it.

find_package(JUCE 7.0.5 CONFIG REQUIRED)

# Embedded resources. The weight container is optional: without
# resources/tsn1f.tsnw the voice path runs in passthrough.
# The documents the about panel exports: the user manual with its screenshot, and
# the licence notices.
set(TSR_RESOURCE_FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/Manual.html
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/plugin-screenshot.png
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/NOTICES.txt)
# The window's ten font files (SIL Open Font License; the licence texts lie beside them).
foreach(font DMSans-Regular DMSans-Medium DMSans-SemiBold DMSans-Bold
             JetBrainsMono-Regular JetBrainsMono-Medium JetBrainsMono-Bold
             Oswald-Regular Oswald-Bold DSEG14Classic-Italic)
  list(APPEND TSR_RESOURCE_FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/${font}.ttf)
endforeach()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/resources/tsn1f.tsnw)
  list(APPEND TSR_RESOURCE_FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/tsn1f.tsnw)
  set(TSR_HAS_WEIGHTS 1)
else()
  set(TSR_HAS_WEIGHTS 0)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources)
juce_add_binary_data(TsrBinaryData NAMESPACE BinaryData HEADER_NAME BinaryData.h SOURCES ${TSR_RESOURCE_FILES})
set_target_properties(TsrBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(TSR_LV2_URI "https://tamsor.example/plugins/zido")

juce_add_plugin(TamsorZido
  PRODUCT_NAME "Tamsor Zido 1.1"
  COMPANY_NAME "Tamsor"
  COMPANY_WEBSITE "https://tamsor.example"
  COMPANY_EMAIL "support@tamsor.example"
  VERSION 1.1.6
  PLUGIN_MANUFACTURER_CODE Ordx
  PLUGIN_CODE Ts11
  FORMATS VST3 LV2 Standalone
  VST3_CATEGORIES Fx Restoration
  LV2URI ${TSR_LV2_URI}
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS TRUE
  COPY_PLUGIN_AFTER_BUILD FALSE
  VST2_CATEGORY kPlugCategEffect)

target_sources(TamsorZido PRIVATE
  src/PluginEditor.cpp
  src/PluginProcessor.cpp
  src/PluginProcessorAudio.cpp
  src/analysis/Df3InferenceWorker.cpp
  src/gui/AboutOverlay.cpp
  src/gui/InlineValueEditor.cpp
  src/gui/KeyButtons.cpp
  src/gui/ResourceExport.cpp
  src/gui/TrackName.cpp
  src/gui/TsrLookAndFeel.cpp
  src/processor/Diagnostics.cpp
  src/processor/InstanceNumberPool.cpp
  src/processor/Parameters.cpp
  src/processor/PresetMenu.cpp
  src/processor/Presets.cpp
  src/processor/SessionState.cpp
  src/processor/TextFormats.cpp
  src/processor/TsrLinkEngine.cpp
  src/processor/UserFiles.cpp)
target_include_directories(TamsorZido PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

target_compile_definitions(TamsorZido
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_JACK=1
    TSR_ENABLE_LOGGING=$<BOOL:${ENABLE_LOGGING}>
    TSR_EXPOSE_DEV_UI=$<BOOL:${EXPOSE_DEV_UI}>
    TSR_HAS_WEIGHTS=${TSR_HAS_WEIGHTS})

target_link_libraries(TamsorZido
  PRIVATE
    TsrBinaryData
    juce::juce_audio_utils
    juce::juce_audio_formats
    juce::juce_dsp
  PUBLIC
    tsr_engine
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

if(TSR_RELEASE_LTO)
  target_link_libraries(TamsorZido PUBLIC juce::juce_recommended_lto_flags)
endif()

# The plug-in binaries export their entry points only: everything else inside them
# (our code, and library templates instantiated there) stays local, so two builds
# in one host cannot bind to each other's code.
foreach(format VST3 LV2)
  target_link_options(TamsorZido_${format} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/plugin-exports.map)
  set_property(TARGET TamsorZido_${format} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/plugin-exports.map)
endforeach()

# The VST3 bundle carries its own copies of the manual and its screenshot in
# Contents/Resources; the plug-in prefers them to the embedded ones.
add_custom_command(TARGET TamsorZido_VST3 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:TamsorZido_VST3>/../Resources"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/resources/Manual.html
          ${CMAKE_CURRENT_SOURCE_DIR}/resources/plugin-screenshot.png
          "$<TARGET_FILE_DIR:TamsorZido_VST3>/../Resources"
  VERBATIM)

# The standalone app: our own application class (it prefers 48 kHz) and the JACK
# backend beside ALSA (PipeWire desktops serve JACK clients; JUCE loads libjack at
# run time, so the app starts without it).
target_sources(TamsorZido_Standalone PRIVATE src/standalone/StandaloneApp.cpp)
target_compile_definitions(TamsorZido_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The LV2 description as JUCE writes it lacks the licence and the plug-in class and
# gives the e-mail as a relative IRI; complete it after JUCE's own post-build step.
# Its defaults become the values a new instance starts with: factory program 0
# ("Good starting point"), where it differs from the parameters' own defaults.
add_custom_command(TARGET TamsorZido_LV2 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:TamsorZido_LV2>/dsp.ttl
          -DLICENSE_URI=http://spdx.org/licenses/GPL-3.0-only -DPLUGIN_CLASS=lv2:FilterPlugin
          "-DSTART_VALUES=strength=30;dereverb_amount=60"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/PatchLv2Ttl.cmake
  VERBATIM)

# Debian's JUCE warns when the LV2 URI macro is missing from a translation unit
# that includes the plug-in client headers; give it to every target of the build.
add_compile_definitions(JucePlugin_LV2URI="${TSR_LV2_URI}")

# Links a program (test, benchmark, tool) against the shared code: it gets the
# compiled JUCE modules from the static library and only the include paths and
# definitions of the modules, so JUCE is compiled once for all of them.
function(tsr_link_shared_code target)
  target_link_libraries(${target} PRIVATE TamsorZido TsrBinaryData)
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:TamsorZido,INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:TsrBinaryData,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:TamsorZido,COMPILE_DEFINITIONS>)
endfunction()

# Command-line renderer: runs the processor offline over a WAV file.
add_executable(tsr-render ${CMAKE_CURRENT_SOURCE_DIR}/tools/tsr_render.cpp)
tsr_link_shared_code(tsr-render)

# Offscreen picture of the plug-in window (docs, manual): tsr-screenshot OUT.png [options].
add_executable(tsr-screenshot ${CMAKE_CURRENT_SOURCE_DIR}/tools/tsr_screenshot.cpp)
tsr_link_shared_code(tsr-screenshot)

# The window picture hosts show in their plug-in browsers: Contents/Resources/Snapshots
# of the VST3 bundle, named after the component's class ID (JUCE derives it from the
# manufacturer and plug-in codes), at scale 1 and 2.
set(TSR_VST3_CLASS_ID ABCDEF019182FAEB4F72647854733131) # 0xABCDEF01 0x9182FAEB 'Ordx' 'Ts11'
set(tsr_snapshots "$<GENEX_EVAL:$<TARGET_PROPERTY:TamsorZido_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>/Contents/Resources/Snapshots")
add_dependencies(TamsorZido_VST3 tsr-screenshot)
add_custom_command(TARGET TamsorZido_VST3 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "${tsr_snapshots}"
  COMMAND $<TARGET_FILE:tsr-screenshot> "${tsr_snapshots}/${TSR_VST3_CLASS_ID}_snapshot.png" --size 860x500
  COMMAND $<TARGET_FILE:tsr-screenshot> "${tsr_snapshots}/${TSR_VST3_CLASS_ID}_snapshot_2.0x.png" --size 1720x1000
  VERBATIM)
