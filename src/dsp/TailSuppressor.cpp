#include "dsp/TailSuppressor.h"

#include <algorithm>
#include <cmath>

namespace tsr
{
namespace
{
// Per hop: -26 dB in 40 hops.
const float kEnvelopeDecay = std::pow (0.05f, 1.0f / 40.0f);
} // namespace

void TailSuppressor::reset() noexcept
{
    std::fill (smoothedPower, smoothedPower + kBins, 0.0f);
    std::fill (envelope, envelope + kBins, 0.0f);
    std::fill (gain, gain + kBins, 1.0f);
}

void TailSuppressor::process (const float* power, float voiceWeight, float drvNorm) noexcept
{
    if (! (drvNorm >= 0.001f))
    {
        std::fill (gain, gain + kBins, 1.0f);
        return;
    }
    const float depth = (1.0f - 0.5f * std::clamp (voiceWeight, 0.0f, 1.0f)) * std::min (drvNorm, 1.0f);
    for (int k = 0; k < kBins; ++k)
    {
        // A non-finite or negative power counts as silence instead of poisoning the bin.
        const float x = std::isfinite (power[k]) && power[k] > 0.0f ? power[k] : 0.0f;
        smoothedPower[k] = 0.5f * smoothedPower[k] + 0.5f * x;
        if (smoothedPower[k] > envelope[k])
            envelope[k] = smoothedPower[k];
        else
            envelope[k] *= kEnvelopeDecay;
        const float r = envelope[k] > 1e-12f ? smoothedPower[k] / envelope[k] : 1.0f;
        gain[k] = std::max (1.0f - std::max (1.0f - r, 0.0f) * depth, 0.03f);
    }
}
} // namespace tsr
