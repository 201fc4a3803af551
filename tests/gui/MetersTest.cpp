/*
 * Checks the editor's meters in two ways. Plain cases pin how a meter value maps to lit segments
 * and to readout text. A fixture builds the processor and an editor shown on the desktop, then
 * drives them by hand. Tests either push audio through processBlock or write the processor's level
 * fields directly, call timerCallback themselves in place of the editor's timer, and then read
 * getMeterValues or paint the whole editor into an image and sample pixels. The processor is
 * declared before the editor, so the editor, which is built from it, is destroyed first.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "processor/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tsr;
using Editor = TamsorLiveProAudioProcessorEditor;

TEST (MeterRules, SegmentsAndReadouts)
{
    struct Case
    {
        int column;
        float bar;
        int lit;
    };
    // Columns 0 and 1 take dB values and column 2 takes a fraction. The cases make 16 segments
    // full scale and clamp at both ends: 6 dB and 1.0 give 16, while -80 dB and -0.2 give 0. Both
    // -60 and -59 dB stay dark and -58 lights one segment.
    for (const auto c : { Case { 0, -60.0f, 0 },
                          Case { 0, -59.0f, 0 },
                          Case { 0, -58.0f, 1 },
                          Case { 0, -30.0f, 8 },
                          Case { 0, -3.75f, 15 },
                          Case { 1, 0.0f, 16 },
                          Case { 1, 6.0f, 16 },
                          Case { 1, -80.0f, 0 },
                          Case { 2, 1.0f, 16 },
                          Case { 2, 0.5f, 8 },
                          Case { 2, -0.2f, 0 } })
        EXPECT_EQ (Editor::litSegmentCount (Editor::meterFraction (c.column, c.bar)), c.lit)
            << c.column << ": " << c.bar;

    struct Readout
    {
        int column;
        float value;
        const char* text;
    };
    // Readouts round: -20.04 dB shows one decimal place, and 0.995 on column 2 rounds up to 100 %.
    for (const auto c : { Readout { 0, -60.0f, "-60.0 dB" },
                          Readout { 1, -20.04f, "-20.0 dB" },
                          Readout { 2, 0.995f, "100 %" },
                          Readout { 2, 0.73f, "73 %" },
                          Readout { 2, 0.0f, "0 %" } })
        EXPECT_EQ (Editor::meterReadout (c.column, c.value), c.text);
}

namespace
{
class MetersTest : public ::testing::Test
{
protected:
    void SetUp() override { test::clearUserFolder(); }

    std::unique_ptr<TamsorLiveProAudioProcessor> processor = std::make_unique<TamsorLiveProAudioProcessor>();
    std::unique_ptr<Editor> editor;

    Editor& openShowing()
    {
        // Assigning replaces any earlier editor, and the new one is fully built before the old one
        // is destroyed.
        editor = std::make_unique<Editor> (*processor);
        // Adding the editor to the desktop and showing it gives it a peer, as it would have in a
        // host's window.
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        return *editor;
    }

    juce::Image render()
    {
        // A cleared RGB software image the size of the editor. paintEntireComponent draws the
        // editor with all its children, overlays included.
        juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }
};
} // namespace

TEST_F (MetersTest, InMeterSettlesOnASteadyTone)
{
    // A 1 kHz tone at -20 dB RMS, stereo, in 10 ms blocks; the window ticks every
    // 33 ms as its timer would.
    processor->prepareToPlay (48000, 480);
    openShowing();
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    // A sine with peak 0.1·√2 has an RMS of 0.1, which is -20 dBFS.
    const float amplitude = 0.1f * std::sqrt (2.0f);
    int sample = 0;
    // 30 ticks × 3 blocks × 480 samples = 43,200 samples, or 0.9 s at 48 kHz. Three 10 ms blocks
    // put 30 ms between ticks.
    for (int tick = 0; tick < 30; ++tick)
    {
        for (int b = 0; b < 3; ++b)
        {
            // sample keeps counting across blocks, so the sine stays continuous at block edges.
            for (int i = 0; i < 480; ++i, ++sample)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (
                        ch,
                        i,
                        amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) sample / 48000));
            processor->processBlock (block, midi);
        }
        editor->timerCallback();
    }
    const auto m = editor->getMeterValues();
    EXPECT_NEAR (m.inBar, -20.0f, 1.0f);
    EXPECT_NEAR (m.inText, -20.0f, 6.0f) << "the readout follows more slowly";
    // At -20 dB the input meter must light 11 of the 16 segments, against 8 at -30 dB in the table
    // above.
    EXPECT_EQ (Editor::litSegmentCount (Editor::meterFraction (0, m.inBar)), 11);
    processor->releaseResources();
}

TEST_F (MetersTest, BypassDoesNotChangeTheMetersRules)
{
    processor->inputLevelDb = -12.0f;
    processor->outputLevelDb = -30.0f;
    processor->voiceMeter = 0.6f;
    // Index 0 holds the values seen without bypass and index 1 those seen with it.
    Editor::MeterValues seen[2];
    for (const bool bypass : { false, true })
    {
        processor->bypassOn = bypass;
        // Each pass gets a fresh editor ticked 10 times, so both passes start their smoothing from
        // the same state. The reset below destroys it before the next pass.
        openShowing();
        for (int tick = 0; tick < 10; ++tick)
            editor->timerCallback();
        seen[bypass ? 1 : 0] = editor->getMeterValues();
        editor.reset();
    }
    EXPECT_EQ (seen[0].inBar, seen[1].inBar);
    EXPECT_EQ (seen[0].outBar, seen[1].outBar);
    EXPECT_EQ (seen[0].voiceBar, seen[1].voiceBar);
    EXPECT_EQ (seen[0].inText, seen[1].inText);
    EXPECT_EQ (seen[0].voiceText, seen[1].voiceText);
}

TEST_F (MetersTest, BannerShowsOnlyAtAnUnsupportedRateAndNotOverTheOverlay)
{
    openShowing();
    const auto supported = render();
    processor->sampleRateSupported = false;
    // An unsupported rate of 44101 Hz.
    processor->hostSampleRate = 44100 + 1;
    const auto unsupported = render();
    editor->getAboutOverlay().setVisible (true);
    const auto overlayOpen = render();
    editor->getAboutOverlay().setVisible (false);

    // Red must exceed both green and blue by more than 12.
    auto reddish = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 12 && c.getRed() > c.getBlue() + 12; };
    // Inside the banner, left of its text: the banner's dark red.
    const juce::Point<int> bannerPixel { 40, 250 };
    EXPECT_FALSE (reddish (supported.getPixelAt (bannerPixel.x, bannerPixel.y)));
    EXPECT_TRUE (reddish (unsupported.getPixelAt (bannerPixel.x, bannerPixel.y)));
    EXPECT_FALSE (reddish (overlayOpen.getPixelAt (bannerPixel.x, bannerPixel.y)));
    // The window is dimmed except the title plate.
    const auto dimmed = unsupported.getPixelAt (800, 120), normal = supported.getPixelAt (800, 120);
    EXPECT_LT (dimmed.getBrightness(), normal.getBrightness() * 0.7f);
    // The title plate is not dimmed, so its pixel must match exactly.
    EXPECT_EQ (unsupported.getPixelAt (60, 30), supported.getPixelAt (60, 30));
}
