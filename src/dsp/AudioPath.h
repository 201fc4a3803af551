#pragma once

#include "analysis/Framing.h"
#include "analysis/InferenceLink.h"
#include "dsp/ChannelState.h"
#include "dsp/FeedbackDetector.h"
#include "dsp/GainShaper.h"
#include "dsp/OnsetGuard.h"
#include "dsp/SideChainDecimator.h"
#include "dsp/SideChainResampler.h"
#include "dsp/TailSuppressor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tsr
{
// The whole real-time path of one instance, without the host: per channel a gain
// engine filtering in place at the host rate, and beside it the mono side-chain
// (feedback detector, conversion to 48 kHz, the inference link) whose newest
// analysis becomes new gains once per 480 side-chain samples, i.e. every 10 ms.
//
// Rates: 48, 96 and 192 kHz reach 48 kHz through the SideChainDecimator, 44.1, 88.2
// and 176.4 kHz through the SideChainResampler; a hop is then 480, 960, 1920 or 441,
// 882, 1764 host samples. Every engine, glide and fade is designed for the host
// rate, and only the side-chain is converted, so ZERO latency stays free of delay at
// every supported rate. Other rates are unsupported (rateSupported false): the
// processor passes them through.
//
// Per block: the input meter; then in chunks of up to 1024 samples, first the
// side-chain of the chunk sample by sample (hop boundaries, gains, the onset
// guard's checks and the latency-switch fade), then every channel's engine over
// the spans between those events, so that the engines run their block kernels and
// new gains take effect at their own sample. Then the VOICE meter, the copy into
// surplus outputs and the output meter.
//
// Each hop's gains are computed once, from the analysis of that hop: at its
// boundary when the link already has it (offline renders wait for it there), else
// at the first sample at which the worker has published it, which in real time is
// usually the start of the next block. A hop whose analysis is still missing at
// the next boundary takes the newest result there, so the gains are never later
// than one hop.
//
// The OnsetGuard raises the hop's gains to 1 in the bands where a word starts,
// from the quarter hop it is heard until the network's gains have caught up.
//
// Engines: ZERO latency uses the CrossoverBank (CPU LOW) or the
// PeakingCascadeFilterBank (CPU HIGH), both without delay; LOW latency uses the
// FirBandBank for both CPU modes, with the dry signal delayed by the same
// latency for DELTA. A latency change fades out (5 ms one-pole), rebuilds at the
// first block that starts faded, and fades back in once the FIR delay line holds
// signal.
//
// Invariants:
// - prepare() and release() come from the host's message thread, never during
//   process(); every buffer is sized in prepare(), and process() never allocates,
//   locks or logs (the FIR design of a latency switch runs on preallocated storage).
// - The gains are computed once per hop on the side-chain and shared by all
//   channels: a stereo pair is gain-linked while each channel filters with its own
//   state.
// - Unprepared (before prepare, after release): process() leaves the audio alone
//   and only updates the meters.
class AudioPath
{
public:
    // What the host's parameters ask for, read once per block.
    struct Controls
    {
        HopControls hop;         // STRENGTH, smooth_mul, CPU mode, DEREVERB (clamped)
        bool lowLatency = false; // latency mode LOW: the FIR bank, 127 samples late
        bool delta = false;      // output what is removed instead of what is kept
        bool offline = false;    // the host renders offline: wait for each hop's analysis
        bool onsetGuard = true;  // open bands at word onsets before the network's gains arrive

        // From the parameters' plain values: the ranges clamped once here, a
        // non-finite smooth_mul taken as 1 and a non-finite DEREVERB as 0.
        static Controls fromParameters (float strength,
                                        float smoothMul,
                                        float engineType,
                                        float dereverbAmount,
                                        float latencyMode) noexcept;
    };

    // What the host and the editor are shown, updated by every process() call.
    struct Status
    {
        float inputLevelDb = -60.0f;     // IN meter: largest channel RMS of the block, in dB
        float outputLevelDb = -60.0f;    // OUT meter
        float voiceMeter = 0.0f;         // VOICE meter, 0..1
        bool rateSupported = true;       // the side-chain can run at the prepared rate
        int latencySamples = 0;          // 0, or the FIR bank's delay in LOW latency
        std::uint32_t latencyBuilds = 0; // counts latency-path builds; the host is told after each
    };

    static constexpr int chunkSize = 1024;

    explicit AudioPath (InferenceLink& inferenceLink) : link (inferenceLink) {}

    // ---- message thread, never during process() ---------------------------------
    // Builds numChannels channel states for the rate, clears every state and builds
    // the LOW latency path straight away (no fade) when lowLatency is set.
    void prepare (double sampleRate, int maxBlockSize, int numChannels, bool lowLatency);
    void release() noexcept { prepared = false; }

    // ---- audio thread ---------------------------------------------------------------
    // Processes numSamples samples of channels in place. Channels below numInputs
    // carry input; numOutputs channels are written (outputs past the processed
    // channels receive a copy of the last one).
    void process (float* const* channels,
                  int numInputs,
                  int numOutputs,
                  int numSamples,
                  const Controls& controls) noexcept;

    const Status& status() const noexcept { return state; }

    // ---- inspection (tests, benchmarks, tools) -----------------------------------
    bool isLowLatencyActive() const noexcept { return lowLatencyActive; }
    const ChannelHopGains& hopGains() const noexcept { return gains; }
    int numChannels() const noexcept { return (int) channels.size(); }

private:
    void buildLatencyMode (bool low) noexcept;
    void computeHopGains (const HopControls& controls) noexcept;
    void handOverGains (int event, GainEngine engine, int numChannels) noexcept;
    void processSpan (ChannelState& cs, float* data, int offset, int n, bool highEngine, bool delta) noexcept;

    // The shortest hop is 441 host samples (10 ms at 44.1 kHz; 480 at 48 kHz), so a
    // chunk of 1024 samples holds at most three hop boundaries at every supported rate.
    static constexpr int shortestHop = 441;
    static constexpr int maxHopsPerChunk = (chunkSize + shortestHop - 1) / shortestHop;
    static_assert (maxHopsPerChunk == 3, "a chunk holds at most three hop boundaries");
    static_assert (shortestHop <= framing::hop, "48 kHz hops are no shorter than 44.1 kHz ones");
    // The guard checks every quarter hop (110 samples at 44.1 kHz); an event is a hop's
    // gains (at its boundary or when its analysis arrives), a change of the guard's
    // open bands, or both at one sample.
    static constexpr int shortestCheck = 110;
    static constexpr int maxEventsPerChunk = 2 * maxHopsPerChunk + (chunkSize + shortestCheck - 1) / shortestCheck;

    InferenceLink& link;
    std::vector<std::unique_ptr<ChannelState>> channels;
    bool prepared = false;
    double sampleRate = 0.0;

    SideChainDecimator decimator; // 48, 96, 192 kHz
    SideChainResampler resampler; // 44.1, 88.2, 176.4 kHz
    FeedbackDetector feedbackDetector;
    TailSuppressor tailSuppressor;
    GainShaper gainShaper;
    OnsetGuard onsetGuard;
    InferenceResult hopResult; // the copy of the newest result taken at each hop
    ChannelHopGains gains;     // computed on the side-chain, applied to every channel

    int eventAt[maxEventsPerChunk] {};
    bool eventNewHop[maxEventsPerChunk] {}; // a hop's gains, not only the guard's change
    std::array<float, framing::bands> eventBandGains[maxEventsPerChunk] {};
    std::array<float, framing::fineGains> eventFineGains[maxEventsPerChunk] {};
    float fadeAt[chunkSize] {};
    float dryScratch[chunkSize] {};

    bool hopPending = false; // a hop's gains wait for its analysis

    bool lowLatencyActive = false;
    int firLatency = 0;
    bool switchPending = false;
    float fadeGain = 1.0f, fadeTarget = 1.0f, fadeCoef = 0.0f;
    int fadeHoldSamples = 0; // samples the fade-in waits after entering LOW latency

    Status state;
};
} // namespace tsr
