#pragma once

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
    static constexpr int kBands = 32;
    static constexpr float kFloorGain = 0.2f;

    FeedbackDetector();

    // Designs the band-passes for the host rate; band b spans the upper edge of
    // band b - 1 (0 for band 0) to bandUpperEdgesHz[b]. Also resets the state.
    void init (double fs, const float* bandUpperEdgesHz);

    // Filter states, envelopes and counters to 0, every gain to 1.
    void reset() noexcept;

    // One host-rate sample of the mono side-chain.
    void process (float x) noexcept;

    // Gain of band b: 1 = no feedback, down to 0.2; 1 for b outside 0..31.
    float bandGain (int b) const noexcept { return (b >= 0 && b < kBands) ? gain[b] : 1.0f; }
    const float* bandGains() const noexcept { return gain; }

    int riseSamples() const noexcept { return nA; }
    int steadySamples() const noexcept { return nB; }

private:
    friend struct FeedbackDetectorProbe; // tests drive the decision with chosen envelopes

    // The per-sample decision over the 32 bands from the current envelopes.
    void decide (float meanFast) noexcept;

    // Neighbour sums read two bands either side; the padding holds zeros.
    static constexpr int kPad = 2;

    // Band-pass b0, b2 (b1 = 0), a1, a2 and the transposed direct form II state.
    alignas (32) float bpB0[kBands] {};
    alignas (32) float bpB2[kBands] {};
    alignas (32) float bpA1[kBands] {};
    alignas (32) float bpA2[kBands] {};
    alignas (32) float s1[kBands] {};
    alignas (32) float s2[kBands] {};

    alignas (32) float fast[kBands] {};
    alignas (32) float slow[kBands] {};
    alignas (32) float prevFast[kBands] {};
    alignas (32) float jitter[kBands] {};
    alignas (32) int countA[kBands] {};
    alignas (32) int countB[kBands] {};
    alignas (32) float gain[kBands] {};

    // Scratch of the decision: each band's fast/slow ratio (0 when its slow
    // envelope is too small to count) and whether it counts, with padding.
    alignas (32) float ratioPadded[kBands + 2 * kPad] {};
    alignas (32) float validPadded[kBands + 2 * kPad] {};

    float kUp = 0.0f, kDown = 0.0f, kSlow = 0.0f, kJitter = 0.0f;
    float downStep = 1.0f, upStep = 1.0f;
    int nA = 0, nB = 0;
};
} // namespace tsr
