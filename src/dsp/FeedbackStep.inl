// The per-sample step of the feedback detector. Included by FeedbackStep.cpp and
// FeedbackStep_avx2.cpp, which compile it for different instruction sets; the
// anonymous namespace keeps the two copies apart. It calls no library template
// (min, max, fabs), whose shared out-of-line copy the linker could take from the
// AVX2 build for both.
#include "dsp/FeedbackBandState.h"

namespace tsr
{
namespace
{
inline float absf (float v) noexcept { return v < 0.0f ? -v : v; }
inline float minf (float a, float b) noexcept { return b < a ? b : a; }
inline float maxf (float a, float b) noexcept { return a < b ? b : a; }
inline int mini (int a, int b) noexcept { return b < a ? b : a; }

inline void decideBands (FeedbackBandState& s, float meanFast) noexcept
{
    constexpr int kBands = FeedbackBandState::kBands;
    constexpr int kPad = FeedbackBandState::kPad;

    // Written without branches (bitwise & on the conditions, divisions done
    // unconditionally) so that both loops run across bands in SIMD lanes.

    // Each band's fast/slow ratio, counted only where the slow envelope is usable.
    for (int b = 0; b < kBands; ++b)
    {
        const float usable = s.slow[b] > 1e-6f ? 1.0f : 0.0f;
        s.ratioPadded[b + kPad] = usable * (s.fast[b] / maxf (s.slow[b], 1e-6f));
        s.validPadded[b + kPad] = usable;
    }

    // Counters saturate just above the longer hold time, so a condition that
    // lasts for hours cannot overflow them.
    const int countCap = (s.nA > s.nB ? s.nA : s.nB) + 1;
    for (int b = 0; b < kBands; ++b)
    {
        const float f = s.fast[b];
        const float sl = s.slow[b];
        const bool loud = (sl >= 0.001f) | (f >= 0.001f);

        // Mean ratio of up to two neighbours either side (1 when none counts):
        // 4 * nbr < f / sl, written without the divisions.
        const float nbrSum = s.ratioPadded[b] + s.ratioPadded[b + 1] + s.ratioPadded[b + 3] + s.ratioPadded[b + 4];
        const float nbrCount = s.validPadded[b] + s.validPadded[b + 1] + s.validPadded[b + 3] + s.validPadded[b + 4];
        const float none = nbrCount > 0.0f ? 0.0f : 1.0f; // then nbrSum is 0 as well
        const float sumOrOne = nbrSum + none;
        const float countOrOne = nbrCount + none;
        const bool rising = (sl > 0.001f) & (4.0f * sumOrOne * sl < f * countOrOne);

        // Steady, dominant tone: jitter / fast < 0.015 while fast stands out.
        const bool steady = (f > 0.005f) & (s.jitter[b] < 0.015f * f) & (f > 5.0f * meanFast);

        const int a = mini (s.countA[b] + 1, countCap) * (int) (loud & rising);
        const int c = mini (s.countB[b] + 1, countCap) * (int) (loud & steady);
        s.countA[b] = a;
        s.countB[b] = c;

        const bool feedback = (a > s.nA) | (c > s.nB);
        const float down = maxf (s.gain[b] * s.downStep, FeedbackBandState::kFloorGain);
        const float up = minf (s.gain[b] * s.upStep, 1.0f);
        s.gain[b] = feedback ? down : up;
    }
}

inline void stepBands (FeedbackBandState& s, float x) noexcept
{
    float sumFast = 0.0f;
    for (int b = 0; b < FeedbackBandState::kBands; ++b)
    {
        const float y = s.bpB0[b] * x + s.s1[b];
        s.s1[b] = s.s2[b] - s.bpA1[b] * y;
        s.s2[b] = s.bpB2[b] * x - s.bpA2[b] * y;

        const float e = absf (y);
        const float f = s.fast[b] + (e - s.fast[b]) * (e > s.fast[b] ? s.kUp : s.kDown);
        s.slow[b] += (e - s.slow[b]) * s.kSlow;
        s.jitter[b] += (absf (f - s.prevFast[b]) - s.jitter[b]) * s.kJitter;
        s.prevFast[b] = f;
        s.fast[b] = f;
        sumFast += f;
    }
    decideBands (s, sumFast * (1.0f / (float) FeedbackBandState::kBands));
}
} // namespace
} // namespace tsr
