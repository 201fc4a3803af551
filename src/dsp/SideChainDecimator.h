#pragma once

namespace tsr
{
// Brings the mono analysis side-chain from the host rate down to 48 kHz. The audio
// itself is never resampled; only this side-chain is. 96 and 192 kHz go through a
// fourth-order Butterworth low-pass at 22 kHz (two RBJ sections) and keep every 2nd
// or 4th sample; 48 kHz passes unfiltered. Any other rate is not this class's: the
// SideChainResampler takes the 44.1 kHz family, and the rest are unsupported.
class SideChainDecimator
{
public:
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };

    // Chooses the factor for fs (48000, 96000 or 192000 within 0.5 Hz), designs the
    // sections and clears the state. Returns whether fs is supported.
    bool configure (double fs);

    // One host-rate sample in; true when a 48 kHz sample was written to out.
    // The decimation phase carries over from call to call.
    bool process (float x, float& out) noexcept
    {
        if (! enabled)
            return false;
        if (factor == 1)
        {
            out = x;
            return true;
        }
        const float y = run (stage[1], run (stage[0], x));
        if (++count < factor)
            return false;
        count = 0;
        out = y;
        return true;
    }

    bool isEnabled() const noexcept { return enabled; }
    int getFactor() const noexcept { return factor; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    static float run (Section& s, float x) noexcept
    {
        const float y = s.b0 * x + s.s1;
        s.s1 = s.b1 * x - s.a1 * y + s.s2;
        s.s2 = s.b2 * x - s.a2 * y;
        return y;
    }

    Section stage[2];
    int factor = 1;
    int count = 0;
    bool enabled = false;
    double sampleRate = 0.0;
};
} // namespace tsr
