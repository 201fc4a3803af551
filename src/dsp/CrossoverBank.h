#pragma once

#include "analysis/Framing.h"

namespace tsr
{
// CPU LOW zero-latency engine: a complementary split into 32 bands made of
// first-order low-passes at the band edges, one gain per band. Band 0 is LP0(x),
// band i is LPi(x) - LPi-1(x), band 31 is x - LP30(x); the weighted sum of the
// bands telescopes to topWeight * x + sum of (g[i] - g[i+1]) * LPi(x), so equal
// gains g give exactly g * x and the output carries no delay.
class CrossoverBank
{
public:
    static constexpr int kBands = framing::bands;
    static constexpr int kCrossovers = kBands - 1;

    CrossoverBank();

    // Designs the 31 low-passes at the upper edges of bands 0..30 (Hz, clamped to
    // 20 Hz .. 0.45 fs), clears the state, sets unity gains, attack 0.5 ms and the
    // construction-time release of 15 ms.
    void init (double fs, const float* bandUpperEdgesHz);

    // Release time (gain rising) in ms; values below 0.5 ms count as 0.5 ms.
    void setReleaseMs (float ms, double fs);

    // The 32 per-hop target gains, clamped to 0..1; a non-finite gain counts as 1.
    void setGains (const float* gains) noexcept;

    float process (float x) noexcept;

    // In-place run over n samples; the same as n calls of process().
    void processBlock (float* samples, int n) noexcept;

    const float* getSmoothGains() const noexcept { return smoothGains; }

private:
    double sampleRate = 48000.0;
    // The 31 first-order low-passes v = a (x + x1) - b y1; they share the input,
    // so x1 (the previous input) is common to all of them.
    alignas (32) float lpA[kCrossovers] {};
    alignas (32) float lpB[kCrossovers] {};
    alignas (32) float lpY1[kCrossovers] {};
    float x1 = 0.0f;
    alignas (32) float targetGains[kBands] {};
    alignas (32) float smoothGains[kBands] {};
    alignas (32) float weights[kCrossovers] {};
    float topWeight = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
};
} // namespace tsr
