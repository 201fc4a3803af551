#pragma once

#include "analysis/Framing.h"

namespace tsr
{
// Dereverb stage, run once per hop on the 481-bin analysis power spectrum. Every
// bin keeps a peak envelope of its (lightly smoothed) power that decays by 26 dB
// over 40 hops; while the power lies below that envelope (the reverberant tail
// after a syllable) the bin's gain drops in proportion, to at most -30.5 dB.
// A confident voice halves the depth.
class TailSuppressor
{
public:
    static constexpr int kBins = framing::bins;
    static constexpr float kMinGain = 0.03f;

    TailSuppressor() { reset(); }

    // Powers and envelopes to 0, gains to 1.
    void reset() noexcept;

    // One hop: power[481] = |X[k]|^2 (finite, >= 0: GainShaper passes its
    // sanitised copy of the record), voiceWeight 0..1, drvNorm = DEREVERB 0..1.
    // With drvNorm below 0.001 every gain is 1 and the envelopes stand still.
    void process (const float* power, float voiceWeight, float drvNorm) noexcept;

    // Gain of bin k (1 outside 0..480).
    float binGain (int k) const noexcept { return (k >= 0 && k < kBins) ? gains[k] : 1.0f; }
    const float* binGains() const noexcept { return gains; }

private:
    float smoothedPower[kBins] {};
    float envelope[kBins] {};
    float gains[kBins] {};
};
} // namespace tsr
