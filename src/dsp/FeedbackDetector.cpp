/*
 * Sets up the feedback detector. The constructor picks the step function and clears the state, and
 * reset zeroes filter states, envelopes, counters and scratch while setting every gain to 1. init
 * designs one band-pass per band and derives every rate, step and sample count from the host rate.
 * Because init ends with reset, it always leaves cleared state.
 */
#include "dsp/FeedbackDetector.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// One-pole coefficient 1 - exp(-1 / (fs T)); at fs = 48000 and T = 0.5 s it is about 4.17e-5.
float rateCoef (double fs, double seconds) { return (float) (1.0 - std::exp (-1.0 / (fs * seconds))); }
} // namespace

FeedbackDetector::FeedbackDetector()
{
    if (cpuHasAvx2Fma())
        step = feedbackStepAvx2;
    reset();
}

void FeedbackDetector::init (double fs, const float* edges)
{
    // A zero, negative or NaN rate falls back to 48 kHz.
    if (! (fs > 0.0))
        fs = 48000.0;

    FeedbackBandState& s = bands;
    for (int b = 0; b < kBands; ++b)
    {
        const double lo = b == 0 ? 0.0 : (double) edges[b - 1];
        const double hi = (double) edges[b];
        // Keep the centre below Nyquist so that a low host rate still gets stable
        // filters (at 48 kHz and above every centre is well inside).
        const double centre = std::min ((lo + hi) * 0.5, 0.49 * fs);
        // Q is the centre over the bandwidth, with the bandwidth taken as at least 50 Hz and Q
        // clamped to 1..12; for example, edges 1000..1200 give centre 1100, width 200 and q 5.5.
        const double q = std::clamp (centre / std::max (hi - lo, 50.0), 1.0, 12.0);
        const double w0 = 2.0 * kPi * centre / fs;
        const double alpha = std::sin (w0) / (2.0 * q);
        const double norm = 1.0 + alpha;
        s.bpB0[b] = (float) (alpha / norm);
        s.bpB2[b] = (float) (-alpha / norm);
        s.bpA1[b] = (float) (-2.0 * std::cos (w0) / norm);
        s.bpA2[b] = (float) ((1.0 - alpha) / norm);
    }

    s.kUp = rateCoef (fs, 0.0005);
    s.kDown = rateCoef (fs, 0.03);
    s.kSlow = rateCoef (fs, 0.5);
    s.kJitter = rateCoef (fs, 0.05);
    // Per-sample factors: 0.005 fs steps of downStep take 1 to 0.2, and 0.1 fs steps of upStep
    // take 0.2 back to 1.
    s.downStep = (float) std::pow ((double) kFloorGain, 1.0 / (fs * 0.005));
    s.upStep = (float) std::pow (1.0 / (double) kFloorGain, 1.0 / (fs * 0.1));
    s.nA = (int) (fs * 0.05);
    s.nB = (int) (fs * 0.2);

    reset();
}

void FeedbackDetector::reset() noexcept
{
    FeedbackBandState& s = bands;
    for (int b = 0; b < kBands; ++b)
    {
        s.s1[b] = s.s2[b] = 0.0f;
        s.fast[b] = s.slow[b] = s.prevFast[b] = s.jitter[b] = 0.0f;
        s.countA[b] = s.countB[b] = 0;
        s.gain[b] = 1.0f;
    }
    std::fill (std::begin (s.ratioPadded), std::end (s.ratioPadded), 0.0f);
    std::fill (std::begin (s.validPadded), std::end (s.validPadded), 0.0f);
}
} // namespace tsr
