#pragma once

#include "analysis/Framing.h"

#include <memory>

namespace tsr
{
// LOW latency engine: 32 linear-phase FIR band-passes (Blackman-windowed sinc
// differences, 255 taps) whose responses sum to a pure delay of 127 samples at every
// host rate. The per-hop band gains glide per sample; every 16 samples the combined
// impulse response (unit impulse plus each band's deviation from unity) is rebuilt,
// and each sample is one 255-tap dot product with it.
//
// All storage is allocated by the constructor: designBands() and process() never
// allocate, so a latency-mode switch can design on the audio thread.
class FirBandBank
{
public:
    static constexpr int kMaxBands = framing::bands;
    static constexpr int kMaxTaps = 2048;
    static constexpr int kRebuildInterval = 16;

    FirBandBank();

    // Stores fs, attack 0.5 ms and the construction-time release of 15 ms, unity
    // gains, clears the history. Keeps the current design.
    void init (double fs);

    void setReleaseMs (float ms, double fs);

    // Designs nBands band-passes between consecutive edges (Hz, nBands + 1 values,
    // edges[0] = 0 and edges[nBands] = fs / 2 for a full split) with requestedTaps
    // clamped to 64..2048 and made odd (256 gives 255). Rebuilds the combined response
    // from the current gains and clears the history.
    void designBands (const float* edgesHz, int nBands, int requestedTaps) noexcept;

    // Per-hop band gains, clamped to 0.0025..1 (-52..0 dB); a non-finite gain counts as 1.
    void setGains (const float* gains) noexcept;

    // One sample. Before any design the input passes unchanged. A non-finite output or
    // one above 100 in magnitude is replaced by 0.
    float process (float x) noexcept;

    void processBlock (float* samples, int n) noexcept;

    int getTaps() const noexcept { return taps; }
    // Delay in samples: (taps - 1) / 2, 127 for the standard design; 0 before a design.
    int getLatency() const noexcept { return taps > 0 ? (taps - 1) / 2 : 0; }
    int getBands() const noexcept { return nBands; }
    const float* getSmoothGains() const noexcept { return smoothGains; }
    const float* getCombinedResponse() const noexcept { return combined; }
    const float* getBandResponse (int band) const noexcept { return bandFir.get() + (size_t) band * kMaxTaps; }

private:
    void rebuildCombined() noexcept;

    double sampleRate = 48000.0;
    int taps = 0;
    int nBands = 0;
    std::unique_ptr<float[]> bandFir; // kMaxBands x kMaxTaps
    // `combined` holds h[k]; `reversed` holds h in reverse order for the dot product.
    float* combined = nullptr;
    float* reversed = nullptr;
    // The last kMaxTaps inputs, stored twice (at i and i + kMaxTaps) so the newest
    // `taps` samples are always contiguous.
    float* history = nullptr;
    std::unique_ptr<float[]> storage;
    int historyIndex = 0;
    int rebuildCountdown = 0;
    float targetGains[kMaxBands] {};
    float smoothGains[kMaxBands] {};
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
};
} // namespace tsr
