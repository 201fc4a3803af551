#include "dsp/FeedbackDetector.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tsr
{
void feedbackDetectorStepAvx2 (FeedbackDetector::Lanes& l, float x) noexcept;

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kFloorGain = 0.2f;
} // namespace

void FeedbackDetector::init (double fs, const float* edges)
{
    auto& l = lanes;
    for (int b = 0; b < kBands; ++b)
    {
        const double lo = b == 0 ? 0.0 : (double) edges[b - 1];
        const double hi = (double) edges[b];
        const double centre = (lo + hi) / 2.0;
        const double q = std::clamp (centre / std::max (hi - lo, 50.0), 1.0, 12.0);
        const double w0 = 2.0 * kPi * centre / fs;
        const double alpha = std::sin (w0) / (2.0 * q);
        l.b0[b] = (float) (alpha / (1.0 + alpha));
        l.b2[b] = (float) (-alpha / (1.0 + alpha));
        l.a1[b] = (float) (-2.0 * std::cos (w0) / (1.0 + alpha));
        l.a2[b] = (float) ((1.0 - alpha) / (1.0 + alpha));
    }
    l.kUp = (float) (1.0 - std::exp (-1.0 / (fs * 0.0005)));
    l.kDown = (float) (1.0 - std::exp (-1.0 / (fs * 0.03)));
    l.kSlow = (float) (1.0 - std::exp (-1.0 / (fs * 0.5)));
    l.kJitter = (float) (1.0 - std::exp (-1.0 / (fs * 0.05)));
    l.down = (float) std::pow ((double) kFloorGain, 1.0 / (fs * 0.005));
    l.up = (float) std::pow (1.0 / kFloorGain, 1.0 / (fs * 0.1));
    l.nA = (int) (fs * 0.05);
    l.nB = (int) (fs * 0.2);
    reset();
}

void FeedbackDetector::reset() noexcept
{
    auto& l = lanes;
    for (float* a : { l.s1, l.s2, l.fast, l.slow, l.prevFast, l.jitter })
        std::fill (a, a + kBands, 0.0f);
    std::fill (std::begin (l.ratio), std::end (l.ratio), 0.0f);
    std::fill (std::begin (l.counted), std::end (l.counted), 0.0f);
    std::fill (std::begin (l.countA), std::end (l.countA), 0);
    std::fill (std::begin (l.countB), std::end (l.countB), 0);
    std::fill (std::begin (l.gain), std::end (l.gain), 1.0f);
}

void FeedbackDetector::process (float x) noexcept
{
    if (cpuHasAvx2())
        feedbackDetectorStepAvx2 (lanes, x);
    else
        processScalar (lanes, x);
}

void FeedbackDetector::processScalar (Lanes& l, float x) noexcept
{
    float fastSum = 0.0f;
    for (int b = 0; b < kBands; ++b)
    {
        const float y = l.b0[b] * x + l.s1[b];
        l.s1[b] = -l.a1[b] * y + l.s2[b];
        l.s2[b] = l.b2[b] * x - l.a2[b] * y;

        const float e = std::abs (y);
        const float f = l.fast[b] + (e - l.fast[b]) * (e > l.fast[b] ? l.kUp : l.kDown);
        l.slow[b] += (e - l.slow[b]) * l.kSlow;
        l.jitter[b] += (std::abs (f - l.prevFast[b]) - l.jitter[b]) * l.kJitter;
        l.prevFast[b] = f;
        l.fast[b] = f;
        const bool counts = l.slow[b] > 1e-6f;
        l.ratio[b + 2] = counts ? f / l.slow[b] : 0.0f;
        l.counted[b + 2] = counts ? 1.0f : 0.0f;
        fastSum += f;
    }
    const float meanFast = fastSum / (float) kBands;

    // Counters saturate just past their limits so that a tone held for hours cannot
    // overflow them; only "count > limit" matters.
    for (int b = 0; b < kBands; ++b)
    {
        if (l.slow[b] < 0.001f && l.fast[b] < 0.001f)
        {
            l.countA[b] = l.countB[b] = 0;
            l.gain[b] = std::min (l.gain[b] * l.up, 1.0f);
            continue;
        }
        // Neighbours b-2 .. b+2 without b itself; the padding bands never count.
        const float sum = (l.ratio[b] + l.ratio[b + 1]) + (l.ratio[b + 3] + l.ratio[b + 4]);
        const float n = (l.counted[b] + l.counted[b + 1]) + (l.counted[b + 3] + l.counted[b + 4]);
        const float neighbours = n > 0.0f ? sum / n : 1.0f;
        const float own = l.slow[b] > 1e-6f ? l.ratio[b + 2] : 1.0f;
        const bool rising = 4.0f * neighbours < own && l.slow[b] > 0.001f;
        l.countA[b] = rising ? std::min (l.countA[b] + 1, l.nA + 1) : 0;

        const float rel = l.fast[b] > 1e-6f ? l.jitter[b] / l.fast[b] : 1.0f;
        const bool steady = l.fast[b] > 0.005f && rel < 0.015f && l.fast[b] > 5.0f * meanFast;
        l.countB[b] = steady ? std::min (l.countB[b] + 1, l.nB + 1) : 0;

        if (l.countA[b] > l.nA || l.countB[b] > l.nB)
            l.gain[b] = std::max (l.gain[b] * l.down, kFloorGain);
        else
            l.gain[b] = std::min (l.gain[b] * l.up, 1.0f);
    }
}
} // namespace tsr
