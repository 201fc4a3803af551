// The cascade's wavefront loop and its control step for eight sections, shared by the
// AVX2 and the AVX-512 kernels (included by CascadeKernels_avx2.cpp and
// CascadeKernels_avx512.cpp, each compiled for its instruction set). Contraction into
// fused multiply-adds is switched off by the including file.
#include "dsp/CascadeKernels.h"

#include <algorithm>
#include <immintrin.h>
#include <iterator>

namespace tsr
{
namespace
{
constexpr int kShelfLow = 0;
constexpr int kShelfHigh = 260;

// Control step of eight sections (lanes j..j+7): glide, and when any of them moved,
// their redesign. Lanes outside `mask` keep their gain; their coefficients are
// recomputed from the unchanged gain, which reproduces the stored values.
inline void glideAndDesignGroup (CascadeLanes& L, int j, __m256 mask, bool full) noexcept
{
    const __m256 s = _mm256_load_ps (L.smoothLin + j);
    const __m256 t = _mm256_load_ps (L.targetLin + j);
    const __m256 c = _mm256_blendv_ps (
        _mm256_set1_ps (L.releaseCoef), _mm256_set1_ps (L.attackCoef), _mm256_cmp_ps (t, s, _CMP_LT_OQ));
    __m256 g = _mm256_add_ps (t, _mm256_mul_ps (_mm256_sub_ps (s, t), c));
    if (! full)
        g = _mm256_blendv_ps (s, g, mask);
    _mm256_store_ps (L.smoothLin + j, g);

    const __m256 previous = _mm256_load_ps (L.coefGain + j);
    if (_mm256_movemask_ps (_mm256_cmp_ps (g, previous, _CMP_NEQ_UQ)) == 0)
        return;
    _mm256_store_ps (L.coefGain + j, g);

    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 gf = _mm256_max_ps (g, _mm256_set1_ps (0.001f));
    const __m256 A = _mm256_sqrt_ps (gf);
    const __m256 alpha = _mm256_load_ps (L.alpha + j);
    const __m256 inv = _mm256_div_ps (one, _mm256_add_ps (A, alpha));
    const __m256 b0 = _mm256_add_ps (one, _mm256_mul_ps (_mm256_mul_ps (alpha, _mm256_sub_ps (gf, one)), inv));
    const __m256 b1 = _mm256_mul_ps (_mm256_mul_ps (_mm256_load_ps (L.minusTwoCos + j), A), inv);
    const __m256 b2 = _mm256_mul_ps (_mm256_sub_ps (A, _mm256_mul_ps (alpha, gf)), inv);
    const __m256 a2 = _mm256_mul_ps (_mm256_sub_ps (A, alpha), inv);

    auto store = [] (double* dst, __m256 v)
    {
        _mm256_store_pd (dst, _mm256_cvtps_pd (_mm256_castps256_ps128 (v)));
        _mm256_store_pd (dst + 4, _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1)));
    };
    store (L.b0 + j, b0);
    store (L.b1 + j, b1);
    store (L.a1 + j, b1);
    store (L.b2 + j, b2);
    store (L.a2 + j, a2);

    // The two shelves are the only sections that are not peaking filters.
    if (j == (kShelfLow & ~7))
        L.storeCoefficients (kShelfLow, sectionCoefficients (L.design[kShelfLow], L.coefGain[kShelfLow]));
    if (j == (kShelfHigh & ~7))
        L.storeCoefficients (kShelfHigh, sectionCoefficients (L.design[kShelfHigh], L.coefGain[kShelfHigh]));
}

// Diagonal d holds section j at sample d - j: every section on it is independent of
// the others, as section j's input was made by section j - 1 on diagonal d - 1.
// filterGroup (L, j, in, out, active, full) runs sections j..j+7 on their inputs
// in[j + k], writes their outputs to out[j + k + 1] and keeps the state of lanes
// outside `active` (32-bit lane masks).
template <typename FilterGroup>
inline void runWavefront (CascadeLanes& L, float* io, int n, FilterGroup filterGroup) noexcept
{
    constexpr int kLast = CascadeLanes::kSections - 1;
    std::fill (std::begin (L.wave[0]), std::end (L.wave[0]), 0.0f);
    std::fill (std::begin (L.wave[1]), std::end (L.wave[1]), 0.0f);
    const __m256i laneIndex = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 all = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
    const int period = L.controlPeriod;

    // Diagonal d is a control step for all of its sections when (phase + d) is a
    // multiple of the control period.
    int untilStep = (period - L.phase) % period;
    for (int d = 0; d < n + kLast; ++d)
    {
        const bool step = untilStep == 0;
        untilStep = step ? period - 1 : untilStep - 1;
        float* in = L.wave[d & 1];
        float* out = L.wave[(d + 1) & 1];
        if (d < n)
            in[0] = io[d];
        const int jLo = std::max (0, d - n + 1);
        const int jHi = std::min (kLast, d);
        for (int j = jLo & ~7; j <= jHi; j += 8)
        {
            if (j >= jLo && j + 7 <= jHi)
            {
                if (step)
                    glideAndDesignGroup (L, j, all, true);
                filterGroup (L, j, in, out, _mm256_castps_si256 (all), true);
                continue;
            }
            const __m256i idx = _mm256_add_epi32 (laneIndex, _mm256_set1_epi32 (j));
            const __m256i active = _mm256_andnot_si256 (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (jLo), idx),
                                                        _mm256_cmpgt_epi32 (_mm256_set1_epi32 (jHi + 1), idx));
            if (step)
                glideAndDesignGroup (L, j, _mm256_castsi256_ps (active), false);
            filterGroup (L, j, in, out, active, false);
        }
        if (jHi == kLast)
            io[d - kLast] = out[kLast + 1];
    }
    L.phase = (L.phase + n) % period;
}
} // namespace
} // namespace tsr
