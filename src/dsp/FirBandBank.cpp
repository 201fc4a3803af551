/*
 * Runs a linear-phase FIR equaliser. designBands builds one windowed-sinc band-pass per band and
 * setGains stores the target gains. process glides the smoothed gains toward those targets, folds
 * them into one impulse response every kRebuildInterval samples, and convolves a mirrored input
 * history with that response through firDot. Until designBands sets taps, process returns its
 * input unchanged, and init keeps the current design.
 */
#include "dsp/FirBandBank.h"

#include "dsp/FirKernels.h"
#include "dsp/GainSmoothing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kConstructionReleaseSeconds = 0.015;
constexpr float kOutputLimit = 100.0f; // 40 dB above full scale
} // namespace

FirBandBank::FirBandBank() :
    bandFir (new float[(size_t) kMaxBands * kMaxTaps]()), storage (new float[(size_t) 4 * kMaxTaps]())
{
    // One block of 4 * kMaxTaps zeroed floats is split three ways: combined and reversed take
    // kMaxTaps each, and history takes the remaining 2 * kMaxTaps.
    combined = storage.get();
    reversed = combined + kMaxTaps;
    history = reversed + kMaxTaps; // 2 * kMaxTaps
    init (48000.0);
}

void FirBandBank::init (double fs)
{
    sampleRate = fs;
    attackCoef = onePoleCoefficient (kAttackSeconds, fs);
    releaseCoef = onePoleCoefficient (kConstructionReleaseSeconds, fs);
    std::fill (std::begin (targetGains), std::end (targetGains), 1.0f);
    std::fill (std::begin (smoothGains), std::end (smoothGains), 1.0f);
    std::fill (history, history + 2 * kMaxTaps, 0.0f);
    historyIndex = 0;
    rebuildCountdown = 0;
}

void FirBandBank::setReleaseMs (float ms, double fs)
{
    releaseCoef = onePoleCoefficient (std::max (ms, 0.5f) * 0.001, fs);
}

void FirBandBank::designBands (const float* edges, int bands, int requestedTaps) noexcept
{
    nBands = std::clamp (bands, 1, kMaxBands);
    // The length is made odd so there is an integer centre tap. For example, 64 becomes 63, and
    // 3000 clamps to 2048 and then becomes 2047.
    int n = std::clamp (requestedTaps, 64, kMaxTaps);
    if (n % 2 == 0)
        n -= 1;
    taps = n;

    const int c = (n - 1) / 2;
    std::fill (bandFir.get(), bandFir.get() + (size_t) kMaxBands * kMaxTaps, 0.0f);
    for (int i = 0; i < nBands; ++i)
    {
        const double lo = (double) edges[i] / sampleRate;
        const double hi = (double) edges[i + 1] / sampleRate;
        float* h = bandFir.get() + (size_t) i * kMaxTaps;
        for (int k = 0; k < n; ++k)
        {
            const double t = k - c;
            // Each band is the difference of two low-pass sincs, with the t = 0 limit written out
            // directly. For lo = 0 and hi = 0.5 the centre tap is 1 and every other tap is 0, so
            // the bands of a full split telescope to a unit impulse.
            const double v = std::abs (t) < 1e-6 ? 2.0 * hi - 2.0 * lo
                                                 : std::sin (2.0 * kPi * hi * t) / (kPi * t)
                                                       - std::sin (2.0 * kPi * lo * t) / (kPi * t);
            // This is a Blackman window: it is 0 at k = 0 and k = n - 1 and exactly 1 at the
            // centre, so the summed bands keep their unit centre tap.
            const double window =
                0.42 - 0.5 * std::cos (2.0 * kPi * k / (n - 1)) + 0.08 * std::cos (4.0 * kPi * k / (n - 1));
            h[k] = (float) (v * window);
        }
    }

    rebuildCombined();
    std::fill (history, history + 2 * kMaxTaps, 0.0f);
    historyIndex = 0;
    rebuildCountdown = 0;
}

void FirBandBank::setGains (const float* gains) noexcept
{
    // All 32 are kept, so gains set before a design are not lost.
    for (int b = 0; b < kMaxBands; ++b)
        targetGains[b] = std::isfinite (gains[b]) ? std::clamp (gains[b], 0.0025f, 1.0f) : 1.0f;
}

void FirBandBank::rebuildCombined() noexcept
{
    // The bands sum to a unit impulse at the centre tap, so the combined response is
    // that impulse plus each band's deviation from unity; bands at unity cost nothing.
    std::fill (combined, combined + taps, 0.0f);
    combined[(taps - 1) / 2] = 1.0f;
    for (int b = 0; b < nBands; ++b)
    {
        const float d = smoothGains[b] - 1.0f;
        if (std::abs (d) < 1e-6f)
            continue;
        const float* h = bandFir.get() + (size_t) b * kMaxTaps;
        for (int k = 0; k < taps; ++k)
            combined[k] += d * h[k];
    }
    for (int m = 0; m < taps; ++m)
        reversed[m] = combined[taps - 1 - m];
}

float FirBandBank::process (float x) noexcept
{
    if (taps == 0)
        return x;

    for (int b = 0; b < nBands; ++b)
    {
        const float t = targetGains[b];
        const float s = smoothGains[b];
        // A falling target uses attackCoef and a rising one uses releaseCoef. The coefficient is
        // the share of the remaining gap that is kept each sample.
        smoothGains[b] = t + (s - t) * (t < s ? attackCoef : releaseCoef);
    }
    if (--rebuildCountdown <= 0)
    {
        rebuildCombined();
        rebuildCountdown = kRebuildInterval;
    }

    history[historyIndex] = x;
    history[historyIndex + kMaxTaps] = x;
    // The newest `taps` inputs, oldest first, end at the mirrored write position.
    const float* window = history + historyIndex + kMaxTaps - taps + 1;
    const float y = firDot (reversed, window, taps);
    historyIndex = (historyIndex + 1) % kMaxTaps;

    if (! std::isfinite (y) || std::abs (y) > kOutputLimit)
        return 0.0f;
    return y;
}

void FirBandBank::processBlock (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = process (samples[i]);
}
} // namespace tsr
