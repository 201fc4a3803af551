#pragma once

namespace tsr
{
// Finds acoustic feedback on the mono side-chain at the host rate. Each of the 32
// bands (one per analysis band) has a band-pass and three envelopes: fast (0.5 ms up,
// 30 ms down), slow (0.5 s) and the jitter of the fast one (50 ms). A band whose
// fast/slow ratio rises four times above its neighbours' for 50 ms, or that holds a
// steady (jitter below 1.5 %), dominant (five times the mean) tone for 200 ms, is
// pulled to 0.2 within 5 ms and released back to 1 within 100 ms once the condition
// ends. bandGain() is read once per hop by the gain computation.
class FeedbackDetector
{
public:
    static constexpr int kBands = 32;

    // Band b spans the previous band's upper edge (0 for band 0) to edges[b] (Hz).
    void init (double fs, const float* bandUpperEdgesHz);
    // Envelopes, counters and filter states to zero, every gain to 1.
    void reset() noexcept;

    void process (float x) noexcept;
    void processBlock (const float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            process (x[i]);
    }

    // The same step without AVX2, used where the CPU lacks it; tests compare the two.
    void processPortable (float x) noexcept { processScalar (lanes, x); }

    float bandGain (int band) const noexcept { return lanes.gain[band]; }

    // Per-band state, laid out for eight bands at a time (FeedbackDetector_avx2.cpp).
    struct Lanes
    {
        // Band-pass with 0 dB peak (b1 = 0), transposed direct form II.
        alignas (32) float b0[kBands] {}, b2[kBands] {}, a1[kBands] {}, a2[kBands] {};
        alignas (32) float s1[kBands] {}, s2[kBands] {};
        alignas (32) float fast[kBands] {}, slow[kBands] {}, prevFast[kBands] {}, jitter[kBands] {};
        // fast/slow where slow > 1e-6 (else 0), with two zero bands of padding on each
        // side so the neighbour sums need no bounds checks; `counted` is 1 where the
        // ratio counts.
        alignas (32) float ratio[kBands + 8] {};
        alignas (32) float counted[kBands + 8] {};
        alignas (32) int countA[kBands] {}, countB[kBands] {};
        alignas (32) float gain[kBands] {};
        float kUp = 0.0f, kDown = 0.0f, kSlow = 0.0f, kJitter = 0.0f;
        float down = 1.0f, up = 1.0f;
        int nA = 0, nB = 0;
    };

private:
    static void processScalar (Lanes& l, float x) noexcept;
    Lanes lanes;
};
} // namespace tsr
