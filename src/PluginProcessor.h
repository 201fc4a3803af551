#pragma once

#include "analysis/Df3InferenceWorker.h"
#include "analysis/InferenceResult.h"
#include "dsp/ChannelState.h"
#include "dsp/FeedbackDetector.h"
#include "dsp/GainShaper.h"
#include "dsp/SideChainDecimator.h"
#include "dsp/TailSuppressor.h"
#include "processor/TsrLinkEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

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
    int getReportedLatency() const noexcept { return reportedLatency; }
    bool isLowLatencyActive() const noexcept { return lowLatencyActive; }
    const tsr::Df3InferenceWorker& getWorker() const noexcept { return worker; }

private:
    static BusesProperties stereoBuses();

    // Audio path, see PluginProcessorAudio.cpp.
    void buildLatencyMode (bool low);
    void computeHopGains (const tsr::HopControls& controls, int numChannels);
    void handOverHopGains (int hop, tsr::GainEngine engine, int numChannels) noexcept;
    void processSpan (tsr::ChannelState& cs, float* data, int offset, int n, bool highEngine, bool delta) noexcept;

    // A block is processed in chunks: first the side-chain of the whole chunk sample
    // by sample (feedback detector, decimator, worker, hop gains, fade), then each
    // channel's engine over the spans between hop boundaries, so the engines can run
    // their block kernels. At 48 kHz a chunk holds at most three hop boundaries.
    static constexpr int chunkSize = 1024;
    static constexpr int maxHopsPerChunk = 3;
    int hopAt[maxHopsPerChunk] {};
    std::array<float, tsr::ChannelHopGains::kBands> hopBandGains[maxHopsPerChunk] {};
    std::array<float, tsr::ChannelHopGains::kFineGains> hopFineGains[maxHopsPerChunk] {};
    float fadeAt[chunkSize] {};
    float dryScratch[chunkSize] {};

    std::vector<std::unique_ptr<tsr::ChannelState>> channelStates;
    double currentSampleRate = 0.0;
    tsr::SideChainDecimator decimator;
    tsr::FeedbackDetector feedbackDetector;
    tsr::TailSuppressor tailSuppressor;
    tsr::GainShaper gainShaper; // holds the processor-wide GainShaperState
    tsr::InferenceResult hopResult; // the copy of the newest result taken at each hop
    bool lowLatencyActive = false;
    int firLatency = 0;
    int reportedLatency = 0;
    bool switchPending = false;
    float fadeGain = 1.0f, fadeTarget = 1.0f, fadeCoef = 0.0f;
    float releaseMsApplied = -1.0f;
    int fadeHoldSamples = 0; // samples the fade-in waits after entering LOW latency

    tsr::Df3InferenceWorker worker;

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
