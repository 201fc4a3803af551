// One full paint of the plug-in window (its own drawing and every child) into a
// software image, as a frame of the 30 Hz refresh costs it: at the design size and
// at the largest size. The window and an image of its size are made once; each
// iteration paints the whole component tree into it. The window is opaque, so its
// backing image on Linux is RGB like this one, and nothing needs clearing first.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "processor/Parameters.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{
void editorPaintBench (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI juceInit;
    const int width = (int) state.range (0), height = (int) state.range (1);

    auto processor = std::make_unique<TamsorLiveProAudioProcessor>();
    tsr::setPlainValueAsGesture (processor->apvts, tsr::ParamId::strength, 65.0f);
    tsr::setPlainValueAsGesture (processor->apvts, tsr::ParamId::dereverbAmount, 30.0f);
    processor->linkGroups = 5;
    processor->inputLevelDb = -18.0f;
    processor->outputLevelDb = -24.0f;
    processor->voiceMeter = 0.8f;
    processor->editorWidth = width;
    processor->editorHeight = height;
    auto editor = std::make_unique<TamsorLiveProAudioProcessorEditor> (*processor);
    editor->settleMeters();

    juce::Image frame (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (frame);
        editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    state.SetLabel (std::to_string (width) + "x" + std::to_string (height));

    editor.reset();
    processor.reset();
}
} // namespace

BENCHMARK (editorPaintBench)->Args ({ 860, 500 })->Args ({ 1720, 1000 })->Unit (benchmark::kMillisecond);
