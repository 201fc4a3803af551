// One full paint of the plug-in window (its own drawing and every child) into a
// software image, as a frame of the 30 Hz refresh costs it: at the design size and
// at the largest size, with the meters moving from frame to frame, and once more
// with the information panel open over the window. The window and an image of its
// size are made once; each iteration sets new meter levels and paints the whole
// component tree into it. The window is opaque, so its backing image on Linux is RGB
// like this one, and nothing needs clearing first.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "processor/Parameters.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>

namespace
{
void editorPaintBench (benchmark::State& state)
{
    // Kept until the process ends: destroyed among the other static objects at exit,
    // it crashed in JUCE's shutdown of its singletons.
    static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInit);
    const int width = (int) state.range (0), height = (int) state.range (1);
    const bool aboutOpen = state.range (2) != 0;

    auto processor = std::make_unique<TamsorLiveProAudioProcessor>();
    tsr::setPlainValueAsGesture (processor->apvts, tsr::ParamId::strength, 65.0f);
    tsr::setPlainValueAsGesture (processor->apvts, tsr::ParamId::dereverbAmount, 30.0f);
    processor->linkGroups = 5;
    processor->editorWidth = width;
    processor->editorHeight = height;
    auto editor = std::make_unique<TamsorLiveProAudioProcessorEditor> (*processor);
    if (aboutOpen)
        editor->showAboutOverlay();

    juce::Image frame (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    int frameNumber = 0;
    for (auto _ : state)
    {
        // Levels that sweep the whole scale over about two seconds of frames.
        const float phase = (float) (frameNumber++ % 64) / 64.0f;
        processor->inputLevelDb = -60.0f + 60.0f * phase;
        processor->outputLevelDb = -60.0f + 50.0f * std::abs (std::sin (6.2832f * phase));
        processor->voiceMeter = 1.0f - phase;
        editor->settleMeters();

        juce::Graphics g (frame);
        editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    state.SetLabel (std::to_string (width) + "x" + std::to_string (height) + (aboutOpen ? " about open" : ""));

    editor.reset();
    processor.reset();
}
} // namespace

BENCHMARK (editorPaintBench)
    ->Args ({ 860, 500, 0 })
    ->Args ({ 1720, 1000, 0 })
    ->Args ({ 860, 500, 1 })
    ->Args ({ 1720, 1000, 1 })
    ->Unit (benchmark::kMillisecond);
