// Compiled with -mavx2 -mfma. Contraction into fused multiply-adds is switched off so
// that every lane rounds exactly like the section-by-section reference.
#pragma GCC optimize("fp-contract=off")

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

// Glide of eight gains (lanes j..j+7) and, when any of them moved, their redesign.
// Lanes outside `mask` keep their gain; their coefficients are recomputed from the
// unchanged gain, which reproduces the stored values.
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

// Four sections j0..j0+3 each filter their own input sample in[j0 + k] and write the
// output to out[j0 + k + 1]. States of lanes outside `mask` are kept.
inline void biquadQuad (CascadeLanes& L, int j0, const float* in, float* out, __m256d mask, bool full) noexcept
{
    const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (in + j0));
    const __m256d s1 = _mm256_load_pd (L.s1 + j0);
    const __m256d s2 = _mm256_load_pd (L.s2 + j0);
    const __m256d y = _mm256_add_pd (_mm256_mul_pd (_mm256_load_pd (L.b0 + j0), x), s1);
    __m256d n1 = _mm256_add_pd (
        _mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (L.b1 + j0), x), _mm256_mul_pd (_mm256_load_pd (L.a1 + j0), y)),
        s2);
    __m256d n2 =
        _mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (L.b2 + j0), x), _mm256_mul_pd (_mm256_load_pd (L.a2 + j0), y));
    if (! full)
    {
        n1 = _mm256_blendv_pd (s1, n1, mask);
        n2 = _mm256_blendv_pd (s2, n2, mask);
    }
    _mm256_store_pd (L.s1 + j0, n1);
    _mm256_store_pd (L.s2 + j0, n2);
    _mm_storeu_ps (out + j0 + 1, _mm256_cvtpd_ps (y));
}
} // namespace

void cascadeGlideAndDesignAvx2 (CascadeLanes& L) noexcept
{
    const __m256 all = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
    for (int j = 0; j < CascadeLanes::kSections; j += 8)
        glideAndDesignGroup (L, j, all, true);
}

void cascadeWavefrontAvx2 (CascadeLanes& L, float* io, int n) noexcept
{
    constexpr int kLast = CascadeLanes::kSections - 1;
    std::fill (std::begin (L.wave[0]), std::end (L.wave[0]), 0.0f);
    std::fill (std::begin (L.wave[1]), std::end (L.wave[1]), 0.0f);
    const __m256i laneIndex = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    const __m256d allD = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    const __m256 all = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));

    // Diagonal d holds section j at sample d - j: every section on it is independent
    // of the others, as section j's input was made by section j - 1 on diagonal d - 1.
    for (int d = 0; d < n + kLast; ++d)
    {
        float* in = L.wave[d & 1];
        float* out = L.wave[(d + 1) & 1];
        if (d < n)
            in[0] = io[d];
        const int jLo = std::max (0, d - n + 1);
        const int jHi = std::min (kLast, d);
        for (int j = jLo & ~7; j <= jHi; j += 8)
        {
            const bool full = j >= jLo && j + 7 <= jHi;
            if (full)
            {
                glideAndDesignGroup (L, j, all, true);
                biquadQuad (L, j, in, out, allD, true);
                biquadQuad (L, j + 4, in, out, allD, true);
                continue;
            }
            const __m256i idx = _mm256_add_epi32 (laneIndex, _mm256_set1_epi32 (j));
            const __m256i active = _mm256_andnot_si256 (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (jLo), idx),
                                                        _mm256_cmpgt_epi32 (_mm256_set1_epi32 (jHi + 1), idx));
            glideAndDesignGroup (L, j, _mm256_castsi256_ps (active), false);
            biquadQuad (
                L, j, in, out, _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (active))), false);
            biquadQuad (L,
                        j + 4,
                        in,
                        out,
                        _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (active, 1))),
                        false);
        }
        if (jHi == kLast)
            io[d - kLast] = out[kLast + 1];
    }
}

void cascadeAccumulateAvx2 (float* resp, const float* r0, const float* r1, float f, int lo, int hi) noexcept
{
    // At the ends of the probe interval one row carries the whole weight: reading
    // only that row gives the same sums with half the memory traffic.
    if (f == 0.0f || f == 1.0f)
    {
        const float* r = f == 0.0f ? r0 : r1;
        int k = lo;
        for (; k + 8 <= hi; k += 8)
            _mm256_storeu_ps (resp + k, _mm256_add_ps (_mm256_loadu_ps (resp + k), _mm256_loadu_ps (r + k)));
        for (; k < hi; ++k)
            resp[k] += r[k];
        return;
    }
    const __m256 wf = _mm256_set1_ps (f);
    const __m256 w0 = _mm256_set1_ps (1.0f - f);
    int k = lo;
    for (; k + 8 <= hi; k += 8)
    {
        const __m256 add =
            _mm256_add_ps (_mm256_mul_ps (w0, _mm256_loadu_ps (r0 + k)), _mm256_mul_ps (wf, _mm256_loadu_ps (r1 + k)));
        _mm256_storeu_ps (resp + k, _mm256_add_ps (_mm256_loadu_ps (resp + k), add));
    }
    const float f0 = 1.0f - f;
    for (; k < hi; ++k)
        resp[k] += f0 * r0[k] + f * r1[k];
}
} // namespace tsr
