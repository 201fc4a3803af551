// Opening and closing the window many times while the audio thread runs: each
// editor is built, shown, ticked and torn down against a live processor.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "processor/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// Fifty editors are created from one processor while a separate thread keeps calling processBlock,
// so every construction, paint and deletion overlaps live audio processing.
TEST (EditorLifetime, OpenCloseFiftyTimesWhileAudioRuns)
{
    tsr::test::clearUserFolder();
    TamsorLiveProAudioProcessor processor;
    const int block = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, block);
    processor.prepareToPlay (48000.0, block);

    // stop ends the audio loop once all rounds are done; blocks counts processed blocks so the end
    // can check that the audio thread really ran.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            double phase = 0;
            while (! stop.load())
            {
                // The phase advances 0.0577 radians per sample, and the same 0.3-amplitude sine is
                // written to both channels.
                for (int i = 0; i < block; ++i, phase += 0.0577)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.3f * (float) std::sin (phase));
                processor.processBlock (buffer, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    for (int round = 0; round < 50; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto& ours = dynamic_cast<TamsorLiveProAudioProcessorEditor&> (*editor);
        // Only the first editor opens at 860 x 500; each later one must reopen at the 1000 x 581
        // that the previous round set before deleting its editor.
        if (round == 0)
            EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 860, 500));
        else
            EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1000, 581)) << "round " << round;

        // Only even rounds put the window on the desktop, so both shown and never-shown editors
        // get ticked, painted and torn down.
        if (round % 2 == 0)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }
        for (int tick = 0; tick < 3; ++tick)
            ours.timerCallback();
        if (auto* fader = dynamic_cast<juce::Slider*> (editor->findChildWithID ("strength")))
            fader->setValue ((round * 7) % 101, juce::sendNotificationSync);
        editor->setSize (1000, 581);
        juce::Image frame (juce::Image::ARGB, 1000, 581, true, juce::SoftwareImageType());
        juce::Graphics g (frame);
        editor->paintEntireComponent (g, true);
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // The audio thread is stopped only after the last round, so every editor lived and died while
    // processBlock was running.
    stop = true;
    audio.join();
    processor.releaseResources();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (processor.editorWidth, 1000);
    EXPECT_EQ (processor.editorHeight, 581);
}
