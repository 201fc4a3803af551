#pragma once

#include "analysis/Framing.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tsr
{
struct ErbBandLayout;
struct InferenceResult;
class TailSuppressor;

// Engine choice of the CPU mode parameter.
enum class GainEngine : int
{
    low = 0,  // 32 band gains (CrossoverBank, FirBandBank)
    high = 1, // also 264 fine gains (PeakingCascadeFilterBank)
};

// The parameters the gain computation reads, taken once per block.
struct HopControls
{
    float strengthNorm = 1.0f; // STRENGTH / 100, 0..1
    float smoothMul = 1.0f;    // recovery limit, 0.25..4; above 1 a rising gain moves 1/smoothMul of the way per hop
    GainEngine engine = GainEngine::low;
    float drvNorm = 0.0f; // DEREVERB / 100, 0..1
};

// The gains of one hop and their memory, computed once per hop on the side-chain
// and applied to every channel (the AudioPath holds one).
struct ChannelHopGains
{
    static constexpr int kBands = framing::bands;
    static constexpr int kFineGains = framing::fineGains;

    float smoothedVoice = 0.0f;
    float midBandLevel = 0.0f; // drives the VOICE meter
    std::array<float, kBands> bandGains;
    std::array<float, kBands> heldBandGains;
    std::array<float, kFineGains> fineGains;
    std::array<float, kFineGains> heldFineGains;

    ChannelHopGains()
    {
        bandGains.fill (1.0f);
        heldBandGains.fill (1.0f);
        fineGains.fill (1.0f);
        heldFineGains.fill (1.0f);
    }
};

// Processor-wide memory of the gain computation: the pause gate, the level
// references and the voice protection of the feedback stage.
struct GainShaperState
{
    static constexpr int kBands = framing::bands;

    float noiseFloor = 0.001f;                  // tracked floor of the hop peak
    int floorCount = 0;                         // hops in a row with the peak above twice noiseFloor
    int quietHops = 0;                          // hops since speech was last seen, up to 100000
    int voicedHops = 0;                         // loud, voiced hops in a row, up to 1000
    float pauseWeight = 0.0f;                   // 0..1, how strongly the pause gate pulls the gains down
    std::array<float, kBands> pauseSmoothed {}; // slowly smoothed band gains, the gate's target
    bool pauseSmoothedReady = false;
    float refLevelDb = 0.0f; // reference level of voiced passages
    bool refValid = false;
    std::array<float, 5> peakRingDb {}; // the last five hop peaks in dB
    int peakRingIndex = 0;
    int presentHops = 0; // hops in a row above the presence threshold, up to 1000

    // Per-hop values; a reset leaves them alone.
    bool speechActive = false;
    float midGainAtHop = 0.0f; // mean of band gains 6..17 before the pause gate
    std::array<float, kBands> preGateGains {};
    float voicePresence = 0.0f; // decaying voice presence
    std::array<float, kBands> voiceProtect {};

    // The reset of prepareToPlay.
    void reset() noexcept;
};

// Turns one InferenceResult into the gains of a hop: model gains -> per-bin
// deep-filter ratios -> -80 dB floor -> smooth_mul recovery limit -> pause gate
// -> STRENGTH -> dereverb tail -> feedback suppression with voice protection ->
// (CPU LOW) -26 dB floor outside feedback bands. It writes channel 0's gains and
// leaves the hand-over to the engines to the caller. Nothing allocates per hop.
//
// Per hop, on the audio thread:
//   worker.readLatestResult (result);
//   shaper.computeHopGains (result, controls, feedbackDetector.bandGains(), tailSuppressor, gains);
//   then every channel's engine takes gains.bandGains (32) or, with CPU HIGH in
//   ZERO latency, gains.fineGains (264).
class GainShaper
{
public:
    static constexpr int kBands = framing::bands;
    static constexpr int kBins = framing::bins;
    static constexpr int kDfBins = framing::dfBins;
    static constexpr int kFineGains = framing::fineGains;

    // Uses the analysis band layout (ErbBandLayout).
    GainShaper();
    explicit GainShaper (const ErbBandLayout& layout);

    // Band b covers bins starts[b] .. starts[b] + sizes[b] - 1 (32 entries each).
    void setBandLayout (const int32_t* starts, const int32_t* sizes) noexcept;

    // The prepareToPlay reset of the state.
    void reset() noexcept { shaperState.reset(); }

    // One hop. feedbackBandGains = the detector's 32 band gains (null: none); the tail
    // suppressor is advanced here when STRENGTH and DEREVERB are both above 0.1 %.
    // Writes ch0's bandGains (and with CPU HIGH its fineGains), their held copies,
    // smoothedVoice and midBandLevel.
    void computeHopGains (const InferenceResult& result,
                          const HopControls& controls,
                          const float* feedbackBandGains,
                          TailSuppressor& tail,
                          ChannelHopGains& ch0) noexcept;

    const GainShaperState& state() const noexcept { return shaperState; }
    GainShaperState& state() noexcept { return shaperState; }

    // The band that holds analysis bin k (k = 0..255).
    int bandOfBin (int k) const noexcept { return binBand[(std::size_t) k]; }
    const uint8_t* bandOfBins() const noexcept { return binBand.data(); }

private:
    void sanitise (const InferenceResult& result) noexcept;
    float smoothVoice (ChannelHopGains& ch0) const noexcept;
    void updateMidBandLevel (GainEngine engine, ChannelHopGains& ch0) noexcept;
    void modelBandGains (float smoothMul, ChannelHopGains& ch0) const noexcept;
    void modelFineGains (float smoothMul, ChannelHopGains& ch0) const noexcept;
    void pauseGate (GainEngine engine, ChannelHopGains& ch0) noexcept;
    void applyStrength (float strengthNorm, GainEngine engine, ChannelHopGains& ch0) const noexcept;
    void applyDereverb (float strengthNorm,
                        GainEngine engine,
                        const TailSuppressor& tail,
                        ChannelHopGains& ch0) noexcept;
    void applyFeedback (float strengthNorm,
                        GainEngine engine,
                        const float* feedbackBandGains,
                        ChannelHopGains& ch0) noexcept;

    // Band sums of the processed and reference powers; false when the band is
    // not fully inside the deep-filtered bins or its reference power is ~0.
    bool dfBandRatio (int b, float& ratio) const noexcept;

    GainShaperState shaperState;

    std::array<int32_t, kBands> bandStart {};
    std::array<int32_t, kBands> bandSize {};
    std::array<uint8_t, kDfBins> binBand {};

    // A finite copy of this hop's analysis words.
    std::array<float, kBands> modelGains {};
    std::array<float, kBins> power {};
    std::array<float, kDfBins> processed {};
    std::array<float, kDfBins> reference {};
    float voiceProb = 0.0f;
    float peak = 0.0f;
    bool dfValid = false;
    bool silentOut = false;

    std::array<float, kBands> tailBandGains {};
};
} // namespace tsr
