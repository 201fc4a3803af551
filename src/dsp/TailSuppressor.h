#pragma once

namespace tsr
{
// Dereverb per hop on the 481-bin analysis spectrum. Every bin keeps a smoothed power
// and a peak envelope that falls 26 dB in 40 hops; while the power lies below that
// envelope (the tail after a syllable) the bin's gain drops in proportion, down to
// 0.03 (-30.5 dB). A strong voice halves the depth.
class TailSuppressor
{
public:
    static constexpr int kBins = 481;

    TailSuppressor() { reset(); }

    // Powers and envelopes to 0, gains to 1.
    void reset() noexcept;

    // power: |X[k]|^2 of this hop; voiceWeight 0..1; drvNorm (DEREVERB) 0..1. Below
    // drvNorm 0.001 all gains are 1 and the state is left as it is.
    void process (const float* power, float voiceWeight, float drvNorm) noexcept;

    float binGain (int k) const noexcept { return gain[k]; }
    const float* binGains() const noexcept { return gain; }

private:
    float smoothedPower[kBins];
    float envelope[kBins];
    float gain[kBins];
};
} // namespace tsr
