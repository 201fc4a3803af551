/*
 * Works out one gain per bin each hop: power is smoothed, a peak envelope tracks it with a slow
 * decay, and the gain falls by how far the power sits below the envelope, scaled by depth.
 */
#include "dsp/TailSuppressor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tsr
{
namespace
{
// 0.05 ^ (1/40): the envelope falls by 26 dB in 40 hops (400 ms).
const float kEnvelopeDecay = (float) std::pow (0.05, 1.0 / 40.0);
} // namespace

void TailSuppressor::reset() noexcept
{
    for (int k = 0; k < kBins; ++k)
    {
        smoothedPower[k] = 0.0f;
        envelope[k] = 0.0f;
        gains[k] = 1.0f;
    }
}

void TailSuppressor::process (const float* power, float voiceWeight, float drvNorm) noexcept
{
    // Written negated so a NaN drvNorm also gives unity gains.
    if (! (drvNorm >= 0.001f))
    {
        std::fill (std::begin (gains), std::end (gains), 1.0f);
        return;
    }

    const float depth = (1.0f - 0.5f * std::clamp (voiceWeight, 0.0f, 1.0f)) * std::min (drvNorm, 1.0f);

    for (int k = 0; k < kBins; ++k)
    {
        const float p = 0.5f * smoothedPower[k] + 0.5f * power[k];
        smoothedPower[k] = p;
        envelope[k] = p > envelope[k] ? p : envelope[k] * kEnvelopeDecay;
        // With r = 0.25 and depth 1 the gain is 0.25.
        const float r = envelope[k] > 1e-12f ? p / envelope[k] : 1.0f;
        gains[k] = std::max (1.0f - std::max (1.0f - r, 0.0f) * depth, kMinGain);
    }
}
} // namespace tsr
