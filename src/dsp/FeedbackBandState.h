#pragma once

#include "analysis/Framing.h"

namespace tsr
{
// Everything the feedback detector updates per host sample, as plain arrays over
// the 32 bands so that each step runs across bands in SIMD lanes. The step exists
// twice: built for the baseline CPU and for AVX2 + FMA (chosen at run time).
struct FeedbackBandState
{
    static constexpr int kBands = framing::bands;
    static constexpr int kPad = 2; // neighbour sums read two bands either side
    static constexpr float kFloorGain = 0.2f;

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
    // envelope is too small to count) and whether it counts, with zero padding.
    alignas (32) float ratioPadded[kBands + 2 * kPad] {};
    alignas (32) float validPadded[kBands + 2 * kPad] {};

    float kUp = 0.0f, kDown = 0.0f, kSlow = 0.0f, kJitter = 0.0f;
    float downStep = 1.0f, upStep = 1.0f;
    int nA = 0, nB = 0;
};

// One host-rate sample: band-passes, envelopes, then the decision.
void feedbackStepBaseline (FeedbackBandState& s, float x) noexcept;
void feedbackStepAvx2 (FeedbackBandState& s, float x) noexcept;

// The decision alone, from the current envelopes (meanFast = mean of fast).
void feedbackDecideBaseline (FeedbackBandState& s, float meanFast) noexcept;
} // namespace tsr
