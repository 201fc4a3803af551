#include "dsp/SideChainResampler.h"

#include "dsp/FirKernels.h"

#include <algorithm>
#include <cmath>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kPassHz = 20000.0;
constexpr double kOutputRate = 48000.0;
constexpr double kKaiserBeta = 7.86; // about 80 dB of stop-band rejection
constexpr double kStopBandDb = 80.0;

struct RateCase
{
    double rate;
    int up, down;
};
constexpr RateCase kRates[] = { { 44100.0, 160, 147 }, { 88200.0, 80, 147 }, { 176400.0, 40, 147 } };

// Modified Bessel function of the first kind, order 0 (power series).
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1.0e-12 * sum; ++k)
    {
        const double h = x / (2.0 * k);
        term *= h * h;
        sum += term;
    }
    return sum;
}
} // namespace

bool SideChainResampler::configure (double fs)
{
    enabled = false;
    for (const auto& r : kRates)
        if (std::abs (fs - r.rate) < 0.5)
        {
            enabled = true;
            up = r.up;
            down = r.down;
        }
    if (! enabled)
    {
        up = down = 1;
        taps = 0;
        return false;
    }

    // Transition from the pass-band edge to the first frequency that would land below
    // 20 kHz as an image (raising) or alias (lowering); Kaiser's estimate of the length
    // for it, rounded up to whole groups of eight taps per phase.
    const double rate = fs;
    const double stopHz = std::min (rate, kOutputRate) - kPassHz;
    const double cutoffHz = 0.5 * (kPassHz + stopHz);
    const double transition = 2.0 * kPi * (stopHz - kPassHz) / rate;
    const int estimate = (int) std::ceil ((kStopBandDb - 8.0) / (2.285 * transition)) + 1;
    taps = (estimate + 7) / 8 * 8;

    // Prototype at rate up * fs, length up * taps, centred between its middle taps;
    // each phase is normalised to unity gain at DC.
    const int length = up * taps;
    const double centre = 0.5 * (length - 1);
    const double fc = cutoffHz / (rate * up); // cycles per prototype sample
    coefficients.assign ((size_t) length, 0.0f);
    const double norm = besselI0 (kKaiserBeta);
    for (int p = 0; p < up; ++p)
    {
        std::vector<double> phase ((size_t) taps);
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const int n = p + k * up; // prototype index meeting input i - k
            const double t = n - centre;
            const double sinc = std::abs (t) < 1.0e-9 ? 2.0 * fc : std::sin (2.0 * kPi * fc * t) / (kPi * t);
            const double r = t / (0.5 * (length - 1));
            const double window = besselI0 (kKaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
            phase[(size_t) k] = sinc * window;
            sum += phase[(size_t) k];
        }
        // Tap k meets input i - k; stored oldest first for the dot product.
        for (int k = 0; k < taps; ++k)
            coefficients[(size_t) (p * taps + taps - 1 - k)] = (float) (phase[(size_t) k] / sum);
    }

    history.assign ((size_t) 2 * taps, 0.0f);
    historyIndex = 0;
    nextOutput = 0;
    return true;
}

int SideChainResampler::process (float x, float* out) noexcept
{
    if (! enabled)
        return 0;

    history[(size_t) historyIndex] = x;
    history[(size_t) (historyIndex + taps)] = x;
    historyIndex = historyIndex + 1 == taps ? 0 : historyIndex + 1;
    const float* window = history.data() + historyIndex;

    // Outputs fall at multiples of `down` on the raised grid; this input sits at 0
    // and the next at `up`. The phase of an output is its offset behind this input.
    int produced = 0;
    while (nextOutput < up)
    {
        out[produced++] = firDot (coefficients.data() + (size_t) nextOutput * (size_t) taps, window, taps);
        nextOutput += down;
    }
    nextOutput -= up;
    return produced;
}

double SideChainResampler::getDelaySamples() const noexcept
{
    return enabled ? (up * (double) taps - 1.0) / (2.0 * up) : 0.0;
}
} // namespace tsr
