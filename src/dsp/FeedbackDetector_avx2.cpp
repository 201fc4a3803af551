// The feedback detector's per-sample step for eight bands at a time (AVX2). Same
// arithmetic as FeedbackDetector::processScalar, with divisions on safe denominators
// followed by selects in place of branches.
#include "dsp/FeedbackDetector.h"

#include <immintrin.h>

namespace tsr
{
void feedbackDetectorStepAvx2 (FeedbackDetector::Lanes& l, float xIn) noexcept
{
    constexpr int kBands = FeedbackDetector::kBands;
    const __m256 x = _mm256_set1_ps (xIn);
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 tiny = _mm256_set1_ps (1e-6f);

    __m256 fastSum = zero;
    // First pass, eight bands per iteration: band-pass, envelopes, jitter and the padded ratio and
    // flag scratch; kBands has to be a multiple of eight.
    for (int b = 0; b < kBands; b += 8)
    {
        // Transposed direct form II with b1 = 0: y = b0 x + s1, s1 = s2 - a1 y, s2 = b2 x - a2 y.
        const __m256 y = _mm256_add_ps (_mm256_mul_ps (_mm256_load_ps (l.b0 + b), x), _mm256_load_ps (l.s1 + b));
        const __m256 a1y = _mm256_mul_ps (_mm256_load_ps (l.a1 + b), y);
        _mm256_store_ps (l.s1 + b, _mm256_sub_ps (_mm256_load_ps (l.s2 + b), a1y));
        _mm256_store_ps (l.s2 + b, _mm256_sub_ps (_mm256_mul_ps (_mm256_load_ps (l.b2 + b), x),
                                                  _mm256_mul_ps (_mm256_load_ps (l.a2 + b), y)));

        const __m256 e = _mm256_and_ps (y, absMask);
        const __m256 fastOld = _mm256_load_ps (l.fast + b);
        // The fast envelope rises with kUp when |y| is above it and falls with kDown otherwise; a
        // NaN comparison picks kDown.
        const __m256 k = _mm256_blendv_ps (_mm256_set1_ps (l.kDown), _mm256_set1_ps (l.kUp),
                                           _mm256_cmp_ps (e, fastOld, _CMP_GT_OQ));
        const __m256 f = _mm256_add_ps (fastOld, _mm256_mul_ps (_mm256_sub_ps (e, fastOld), k));
        const __m256 slowOld = _mm256_load_ps (l.slow + b);
        const __m256 slow = _mm256_add_ps (slowOld, _mm256_mul_ps (_mm256_sub_ps (e, slowOld), _mm256_set1_ps (l.kSlow)));
        const __m256 jitterOld = _mm256_load_ps (l.jitter + b);
        // Jitter follows |f - previous fast|, so prevFast has to be read here before it is
        // overwritten with f below.
        const __m256 delta = _mm256_and_ps (_mm256_sub_ps (f, _mm256_load_ps (l.prevFast + b)), absMask);
        _mm256_store_ps (l.jitter + b, _mm256_add_ps (jitterOld, _mm256_mul_ps (_mm256_sub_ps (delta, jitterOld),
                                                                                _mm256_set1_ps (l.kJitter))));
        _mm256_store_ps (l.prevFast + b, f);
        _mm256_store_ps (l.fast + b, f);
        _mm256_store_ps (l.slow + b, slow);

        // A band whose slow envelope is not above 1e-6 stores ratio 0 and flag 0; the offset of 2
        // leaves the two pad slots on either side untouched.
        const __m256 counts = _mm256_cmp_ps (slow, tiny, _CMP_GT_OQ);
        const __m256 ratio = _mm256_div_ps (f, _mm256_max_ps (slow, tiny));
        _mm256_storeu_ps (l.ratio + b + 2, _mm256_and_ps (ratio, counts));
        _mm256_storeu_ps (l.counted + b + 2, _mm256_and_ps (one, counts));
        fastSum = _mm256_add_ps (fastSum, f);
    }
    // Horizontal sum of the eight lanes, used for five times the mean fast envelope over all
    // bands.
    __m128 s4 = _mm_add_ps (_mm256_castps256_ps128 (fastSum), _mm256_extractf128_ps (fastSum, 1));
    s4 = _mm_add_ps (s4, _mm_movehl_ps (s4, s4));
    s4 = _mm_add_ss (s4, _mm_shuffle_ps (s4, s4, 1));
    const __m256 fiveMean = _mm256_set1_ps (5.0f * (_mm_cvtss_f32 (s4) / (float) kBands));

    // Counters saturate at n + 1, so they cannot overflow and stay above the threshold n while
    // their condition holds.
    const __m256i limitA = _mm256_set1_epi32 (l.nA + 1), limitB = _mm256_set1_epi32 (l.nB + 1);
    const __m256i nA = _mm256_set1_epi32 (l.nA), nB = _mm256_set1_epi32 (l.nB);
    const __m256i oneI = _mm256_set1_epi32 (1);
    const __m256 milli = _mm256_set1_ps (0.001f);
    for (int b = 0; b < kBands; b += 8)
    {
        const __m256 fast = _mm256_load_ps (l.fast + b);
        const __m256 slow = _mm256_load_ps (l.slow + b);
        // A band is active when either envelope is at least 0.001; the unordered compare also
        // counts NaN as active.
        const __m256 active = _mm256_or_ps (_mm256_cmp_ps (slow, milli, _CMP_NLT_UQ), _mm256_cmp_ps (fast, milli, _CMP_NLT_UQ));

        // Offsets 0, 1, 3 and 4 of the padded arrays are bands b-2, b-1, b+1 and b+2, leaving out
        // the band itself at offset 2; the zero pads add neither ratio nor count.
        const __m256 sum = _mm256_add_ps (_mm256_add_ps (_mm256_loadu_ps (l.ratio + b), _mm256_loadu_ps (l.ratio + b + 1)),
                                          _mm256_add_ps (_mm256_loadu_ps (l.ratio + b + 3), _mm256_loadu_ps (l.ratio + b + 4)));
        const __m256 n = _mm256_add_ps (_mm256_add_ps (_mm256_loadu_ps (l.counted + b), _mm256_loadu_ps (l.counted + b + 1)),
                                        _mm256_add_ps (_mm256_loadu_ps (l.counted + b + 3), _mm256_loadu_ps (l.counted + b + 4)));
        // The neighbour mean is the sum over the counted neighbours, or 1 when none counts.
        const __m256 neighbours = _mm256_blendv_ps (one, _mm256_div_ps (sum, _mm256_max_ps (n, one)),
                                                    _mm256_cmp_ps (n, zero, _CMP_GT_OQ));
        const __m256 own = _mm256_blendv_ps (one, _mm256_loadu_ps (l.ratio + b + 2), _mm256_cmp_ps (slow, tiny, _CMP_GT_OQ));
        // Condition A: own ratio above four times the neighbour mean, slow envelope above 0.001,
        // and band active.
        const __m256 rising = _mm256_and_ps (_mm256_and_ps (_mm256_cmp_ps (_mm256_mul_ps (_mm256_set1_ps (4.0f), neighbours), own, _CMP_LT_OQ),
                                                            _mm256_cmp_ps (slow, milli, _CMP_GT_OQ)),
                                             active);

        const __m256 rel = _mm256_blendv_ps (one, _mm256_div_ps (_mm256_load_ps (l.jitter + b), _mm256_max_ps (fast, tiny)),
                                             _mm256_cmp_ps (fast, tiny, _CMP_GT_OQ));
        // Condition B: fast above 0.005, jitter relative to fast below 0.015, fast above five
        // times the mean, and band active.
        __m256 steady = _mm256_and_ps (_mm256_cmp_ps (fast, _mm256_set1_ps (0.005f), _CMP_GT_OQ),
                                       _mm256_cmp_ps (rel, _mm256_set1_ps (0.015f), _CMP_LT_OQ));
        steady = _mm256_and_ps (_mm256_and_ps (steady, _mm256_cmp_ps (fast, fiveMean, _CMP_GT_OQ)), active);

        // Each counter grows while its condition holds and drops to 0 on the first sample it
        // fails, through the AND with the mask.
        const __m256i countA = _mm256_and_si256 (_mm256_min_epi32 (_mm256_add_epi32 (_mm256_load_si256 ((const __m256i*) (l.countA + b)), oneI), limitA),
                                                 _mm256_castps_si256 (rising));
        const __m256i countB = _mm256_and_si256 (_mm256_min_epi32 (_mm256_add_epi32 (_mm256_load_si256 ((const __m256i*) (l.countB + b)), oneI), limitB),
                                                 _mm256_castps_si256 (steady));
        _mm256_store_si256 ((__m256i*) (l.countA + b), countA);
        _mm256_store_si256 ((__m256i*) (l.countB + b), countB);

        // A band is pulled down once either counter passes its threshold; with nA = 2400 at 48 kHz
        // that takes 2401 consecutive rising samples.
        const __m256 pull = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_cmpgt_epi32 (countA, nA), _mm256_cmpgt_epi32 (countB, nB)));
        const __m256 g = _mm256_load_ps (l.gain + b);
        // A pulled band falls by the down factor per sample, floored at 0.2; any other band rises
        // by the up factor, capped at 1.
        const __m256 lower = _mm256_max_ps (_mm256_mul_ps (g, _mm256_set1_ps (l.down)), _mm256_set1_ps (0.2f));
        const __m256 raise = _mm256_min_ps (_mm256_mul_ps (g, _mm256_set1_ps (l.up)), one);
        _mm256_store_ps (l.gain + b, _mm256_blendv_ps (raise, lower, pull));
    }
}
} // namespace tsr
