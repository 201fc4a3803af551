#include "dsp/FeedbackDetector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

float rateCoef (double fs, double seconds) { return (float) (1.0 - std::exp (-1.0 / (fs * seconds))); }
} // namespace

FeedbackDetector::FeedbackDetector()
{
    for (float& g : gain)
        g = 1.0f;
}

void FeedbackDetector::init (double fs, const float* edges)
{
    if (! (fs > 0.0))
        fs = 48000.0;

    for (int b = 0; b < kBands; ++b)
    {
        const double lo = b == 0 ? 0.0 : (double) edges[b - 1];
        const double hi = (double) edges[b];
        // Keep the centre below Nyquist so that a low host rate still gets stable
        // filters (at 48 kHz and above every centre is well inside).
        const double centre = std::min ((lo + hi) * 0.5, 0.49 * fs);
        const double q = std::clamp (centre / std::max (hi - lo, 50.0), 1.0, 12.0);
        const double w0 = 2.0 * kPi * centre / fs;
        const double alpha = std::sin (w0) / (2.0 * q);
        const double norm = 1.0 + alpha;
        bpB0[b] = (float) (alpha / norm);
        bpB2[b] = (float) (-alpha / norm);
        bpA1[b] = (float) (-2.0 * std::cos (w0) / norm);
        bpA2[b] = (float) ((1.0 - alpha) / norm);
    }

    kUp = rateCoef (fs, 0.0005);
    kDown = rateCoef (fs, 0.03);
    kSlow = rateCoef (fs, 0.5);
    kJitter = rateCoef (fs, 0.05);
    downStep = (float) std::pow ((double) kFloorGain, 1.0 / (fs * 0.005));
    upStep = (float) std::pow (1.0 / (double) kFloorGain, 1.0 / (fs * 0.1));
    nA = (int) (fs * 0.05);
    nB = (int) (fs * 0.2);

    reset();
}

void FeedbackDetector::reset() noexcept
{
    for (int b = 0; b < kBands; ++b)
    {
        s1[b] = s2[b] = 0.0f;
        fast[b] = slow[b] = prevFast[b] = jitter[b] = 0.0f;
        countA[b] = countB[b] = 0;
        gain[b] = 1.0f;
    }
    std::fill (std::begin (ratioPadded), std::end (ratioPadded), 0.0f);
    std::fill (std::begin (validPadded), std::end (validPadded), 0.0f);
}

void FeedbackDetector::process (float x) noexcept
{
    // Band-passes and envelopes; every band is independent, so this loop runs
    // across bands in SIMD lanes.
    float sumFast = 0.0f;
    for (int b = 0; b < kBands; ++b)
    {
        const float y = bpB0[b] * x + s1[b];
        s1[b] = s2[b] - bpA1[b] * y;
        s2[b] = bpB2[b] * x - bpA2[b] * y;

        const float e = std::fabs (y);
        const float f = fast[b] + (e - fast[b]) * (e > fast[b] ? kUp : kDown);
        slow[b] += (e - slow[b]) * kSlow;
        jitter[b] += (std::fabs (f - prevFast[b]) - jitter[b]) * kJitter;
        prevFast[b] = f;
        fast[b] = f;
        sumFast += f;
    }
    decide (sumFast * (1.0f / (float) kBands));
}

void FeedbackDetector::decide (float meanFast) noexcept
{
    // Written without branches (bitwise & on the conditions, divisions done
    // unconditionally) so that both loops run across bands in SIMD lanes.

    // Each band's fast/slow ratio, counted only where the slow envelope is usable.
    for (int b = 0; b < kBands; ++b)
    {
        const float usable = slow[b] > 1e-6f ? 1.0f : 0.0f;
        ratioPadded[b + kPad] = usable * (fast[b] / std::max (slow[b], 1e-6f));
        validPadded[b + kPad] = usable;
    }

    // Counters saturate just above the longer hold time, so a condition that
    // lasts for hours cannot overflow them.
    const int countCap = std::max (nA, nB) + 1;
    for (int b = 0; b < kBands; ++b)
    {
        const float f = fast[b];
        const float s = slow[b];
        const bool loud = (s >= 0.001f) | (f >= 0.001f);

        // Mean ratio of up to two neighbours either side (1 when none counts):
        // 4 * nbr < f / s, written without the divisions.
        const float nbrSum = ratioPadded[b] + ratioPadded[b + 1] + ratioPadded[b + 3] + ratioPadded[b + 4];
        const float nbrCount = validPadded[b] + validPadded[b + 1] + validPadded[b + 3] + validPadded[b + 4];
        const float none = nbrCount > 0.0f ? 0.0f : 1.0f; // then nbrSum is 0 as well
        const float sumOrOne = nbrSum + none;
        const float countOrOne = nbrCount + none;
        const bool rising = (s > 0.001f) & (4.0f * sumOrOne * s < f * countOrOne);

        // Steady, dominant tone: jitter / fast < 0.015 while fast stands out.
        const bool steady = (f > 0.005f) & (jitter[b] < 0.015f * f) & (f > 5.0f * meanFast);

        const int a = std::min (countA[b] + 1, countCap) * (int) (loud & rising);
        const int c = std::min (countB[b] + 1, countCap) * (int) (loud & steady);
        countA[b] = a;
        countB[b] = c;

        const bool feedback = (a > nA) | (c > nB);
        const float down = std::max (gain[b] * downStep, kFloorGain);
        const float up = std::min (gain[b] * upStep, 1.0f);
        gain[b] = feedback ? down : up;
    }
}
} // namespace tsr
