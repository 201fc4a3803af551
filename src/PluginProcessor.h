#pragma once

#include "analysis/Df3InferenceWorker.h"
#include "dsp/AudioPath.h"
#include "processor/TsrLinkEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TamsorLiveProAudioProcessor : public juce::AudioProcessor
{
public:
    TamsorLiveProAudioProcessor();
    ~TamsorLiveProAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void updateTrackProperties (const TrackProperties& properties) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Track name the host reported last (empty when it gave none); copied under trackNameLock.
    juce::String getHostTrackName() const;

    // The user's TRACK name: upper-cased, reduced to space, 0-9 and A-Z, at most four
    // characters, trimmed. An empty name returns the display to the host's name.
    void setUserTrackName (const juce::String& name);
    juce::String getUserTrackName() const;

    // ---- Shell members, in declaration order -----------------------------------------
    std::atomic<int> currentProgram { 0 };
    juce::AudioProcessorValueTreeState apvts;
    int editorWidth = 860;
    int editorHeight = 500;

private:
    juce::String hostTrackName;
    juce::CriticalSection trackNameLock;
    juce::String userTrackName;

public:
    int instanceNumber = 0;
    std::atomic<int> linkGroups { 0 };
    std::unique_ptr<tsr::TsrLinkEngine> linkEngine;

    // ---- Audio path (read by the editor) ----------------------------------------------
    std::atomic<float> inputLevelDb { -60.0f };  // IN meter, RMS in dB
    std::atomic<float> outputLevelDb { -60.0f }; // OUT meter, RMS in dB
    std::atomic<float> voiceMeter { 0.0f };      // VOICE meter, 0..1
    std::atomic<bool> deltaOn { false };         // DELTA button (not a parameter)
    std::atomic<bool> bypassOn { false };        // BYPASS button (not a parameter)
    std::atomic<bool> sampleRateSupported { true };
    std::atomic<int> hostSampleRate { 48000 };

    // Latency the audio path reported last (0, or the FIR bank's 127 samples).
    int getReportedLatency() const noexcept { return path.status().latencySamples; }
    bool isLowLatencyActive() const noexcept { return path.isLowLatencyActive(); }
    const tsr::Df3InferenceWorker& getWorker() const noexcept { return worker; }

private:
    static BusesProperties stereoBuses();

    // The audio path's side, see PluginProcessorAudio.cpp.
    tsr::AudioPath::Controls readControls() const noexcept;
    // Tells the host the path's latency after each build of a latency mode.
    void publishLatency();

    // The parameters the audio path reads, looked up once.
    struct ParameterHandles
    {
        std::atomic<float>* strength;
        std::atomic<float>* smoothMul;
        std::atomic<float>* engineType;
        std::atomic<float>* dereverbAmount;
        std::atomic<float>* latencyMode;
    };
    const ParameterHandles params;

    // Announces every parameter to the host again after a program change.
    struct ProgramAnnouncer final : juce::AsyncUpdater
    {
        explicit ProgramAnnouncer (TamsorLiveProAudioProcessor& p) : owner (p) {}
        void handleAsyncUpdate() override;
        TamsorLiveProAudioProcessor& owner;
    };
    ProgramAnnouncer programAnnouncer { *this };

    tsr::Df3InferenceWorker worker;
    tsr::AudioPath path { worker }; // after the worker, which it uses
    std::uint32_t latencyBuildsSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamsorLiveProAudioProcessor)
};

namespace tsr
{
// Runs a processor factory inside the construction guard: a standard-library
// exception or any other exception yields null and its diagnostic line; success
// yields the processor and "[TSR] ctor C++ returned OK".
juce::AudioProcessor* constructProcessorGuarded (const std::function<juce::AudioProcessor*()>& make);

// The guard around the real processor's constructor, as the entry point uses it.
juce::AudioProcessor* constructProcessorGuarded();
} // namespace tsr
