#pragma once

#include "dsp/FeedbackBandState.h"

namespace tsr
{
// Finds acoustic feedback on the mono side-chain at the host rate. Each of the 32
// analysis bands has a band-pass, a fast envelope (0.5 ms up, 30 ms down), a slow
// envelope (0.5 s) and a jitter measure of the fast envelope (50 ms). A band is
// taken for feedback when
//   A: its fast/slow ratio is more than four times its neighbours' for 50 ms, or
//   B: it carries a steady (low-jitter), dominant tone for 200 ms.
// Its gain then falls to 0.2 within 5 ms and climbs back to 1 within 100 ms once
// the condition ends. The gains are read once per hop by the gain shaper.
class FeedbackDetector
{
public:
    static constexpr int kBands = FeedbackBandState::kBands;
    static constexpr float kFloorGain = FeedbackBandState::kFloorGain;

    // Picks the AVX2 + FMA step when the CPU has both.
    FeedbackDetector();

    // Designs the band-passes for the host rate; band b spans the upper edge of
    // band b - 1 (0 for band 0) to bandUpperEdgesHz[b]. Also resets the state.
    void init (double fs, const float* bandUpperEdgesHz);

    // Filter states, envelopes and counters to 0, every gain to 1.
    void reset() noexcept;

    // One host-rate sample of the mono side-chain.
    void process (float x) noexcept { step (bands, x); }

    // Gain of band b: 1 = no feedback, down to 0.2; 1 for b outside 0..31.
    float bandGain (int b) const noexcept { return (b >= 0 && b < kBands) ? bands.gain[b] : 1.0f; }
    const float* bandGains() const noexcept { return bands.gain; }
    // Each band's fast envelope (0.5 ms up, 30 ms down) after the latest sample.
    const float* fastEnvelopes() const noexcept { return bands.fast; }

    int riseSamples() const noexcept { return bands.nA; }
    int steadySamples() const noexcept { return bands.nB; }

    // For tests and benchmarks: run the step built for the baseline CPU.
    void useBaselineStep() noexcept { step = feedbackStepBaseline; }

private:
    friend struct FeedbackDetectorProbe; // tests drive the decision with chosen envelopes

    FeedbackBandState bands;
    void (*step) (FeedbackBandState&, float) noexcept = feedbackStepBaseline;
};
} // namespace tsr
