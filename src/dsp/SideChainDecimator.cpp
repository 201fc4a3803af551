/*
 * Sets the decimator up for a host rate: picks the keep-every-nth factor, designs both low-pass
 * sections only when decimating, and zeroes the section state and the decimation phase so the next
 * process() call starts clean.
 */
#include "dsp/SideChainDecimator.h"

#include <cmath>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// RBJ cookbook low-pass, normalised by a0 so the denominator is 1 + a1 z^-1 + a2 z^-2 as run()
// expects; b2 always equals b0.
void designLowPass (SideChainDecimator::Section& s, double fs, double fc, double q)
{
    const double w0 = 2.0 * kPi * fc / fs;
    const double cosW0 = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    s.b0 = (float) ((1.0 - cosW0) / 2.0 / a0);
    s.b1 = (float) ((1.0 - cosW0) / a0);
    s.b2 = s.b0;
    s.a1 = (float) (-2.0 * cosW0 / a0);
    s.a2 = (float) ((1.0 - alpha) / a0);
}
} // namespace

bool SideChainDecimator::configure (double fs)
{
    sampleRate = fs;
    enabled = true;
    if (std::abs (fs - 48000.0) < 0.5)
        factor = 1;
    else if (std::abs (fs - 96000.0) < 0.5)
        factor = 2;
    else if (std::abs (fs - 192000.0) < 0.5)
        factor = 4;
    else
    {
        factor = 1;
        enabled = false;
    }

    if (enabled && factor > 1)
    {
        // Together a fourth-order Butterworth response at 22 kHz.
        designLowPass (stage[0], fs, 22000.0, 0.541);
        designLowPass (stage[1], fs, 22000.0, 1.307);
    }
    for (auto& s : stage)
        s.s1 = s.s2 = 0.0f;
    count = 0;
    return enabled;
}
} // namespace tsr
