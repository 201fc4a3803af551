/*
 * Runs the 32-band complementary crossover one sample at a time. init designs the 31 first-order
 * low-passes and clears all state, and setGains stores the per-hop targets. process then smooths
 * the gains toward those targets, turns them into the telescoped weights, and adds the weighted
 * low-pass outputs to the scaled dry term. After init, setReleaseMs replaces only the release
 * coefficient.
 */
#include "dsp/CrossoverBank.h"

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
} // namespace

CrossoverBank::CrossoverBank() { init (48000.0, nullptr); }

void CrossoverBank::init (double fs, const float* edges)
{
    sampleRate = fs;
    for (int i = 0; i < kCrossovers; ++i)
    {
        const double edge = edges != nullptr ? (double) edges[i] : 1000.0;
        const double fc = std::clamp (edge, 20.0, 0.45 * fs);
        // Prewarped bilinear design, g = tan(pi fc / fs), a = g / (1 + g), b = (g - 1) / (g + 1);
        // at fc = fs / 4, g = 1 gives a = 0.5 and b = 0.
        const double g = std::tan (kPi * fc / fs);
        lpA[i] = (float) (g / (1.0 + g));
        lpB[i] = (float) ((g - 1.0) / (g + 1.0));
        lpY1[i] = 0.0f;
        weights[i] = 0.0f;
    }
    x1 = 0.0f;
    std::fill (std::begin (targetGains), std::end (targetGains), 1.0f);
    std::fill (std::begin (smoothGains), std::end (smoothGains), 1.0f);
    topWeight = 1.0f;
    attackCoef = onePoleCoefficient (kAttackSeconds, fs);
    releaseCoef = onePoleCoefficient (kConstructionReleaseSeconds, fs);
}

void CrossoverBank::setReleaseMs (float ms, double fs)
{
    releaseCoef = onePoleCoefficient (std::max (ms, 0.5f) * 0.001, fs);
}

void CrossoverBank::setGains (const float* gains) noexcept
{
    for (int i = 0; i < kBands; ++i)
        targetGains[i] = std::isfinite (gains[i]) ? std::clamp (gains[i], 0.0f, 1.0f) : 1.0f;
}

float CrossoverBank::process (float x) noexcept
{
    for (int i = 0; i < kBands; ++i)
    {
        const float t = targetGains[i];
        const float s = smoothGains[i];
        // A falling gain (s > t) moves with the attack coefficient and a rising one with the
        // release coefficient.
        smoothGains[i] = t + (s - t) * (s > t ? attackCoef : releaseCoef);
    }
    // The weights come from the smoothed gains, never the raw targets, so a new target changes the
    // output only gradually.
    topWeight = smoothGains[kBands - 1];
    for (int i = 0; i < kCrossovers; ++i)
        weights[i] = smoothGains[i] - smoothGains[i + 1];

    // x + x1 is formed once, before x1 advances, so every low-pass sees the same previous input.
    const float sum = x + x1;
    for (int i = 0; i < kCrossovers; ++i)
        lpY1[i] = lpA[i] * sum - lpB[i] * lpY1[i];
    x1 = x;

    // Four partial sums keep the reduction short; with equal gains every weight
    // is exactly 0, so the result is still exactly topWeight * x.
    float acc[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    // The loop takes weights 0..27 in blocks of four and the next three lines add 28..30, covering
    // all 31 crossovers.
    for (int i = 0; i < 28; i += 4)
        for (int k = 0; k < 4; ++k)
            acc[k] += weights[i + k] * lpY1[i + k];
    acc[0] += weights[28] * lpY1[28];
    acc[1] += weights[29] * lpY1[29];
    acc[2] += weights[30] * lpY1[30];
    return topWeight * x + ((acc[0] + acc[1]) + (acc[2] + acc[3]));
}

void CrossoverBank::processBlock (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = process (samples[i]);
}
} // namespace tsr
