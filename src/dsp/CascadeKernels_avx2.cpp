// Compiled with -mavx2 -mfma. Contraction into fused multiply-adds is switched off so
// that every lane rounds exactly like the section-by-section form.
#pragma GCC optimize("fp-contract=off")

#include "dsp/CascadePowerMean.h"
#include "dsp/CascadeWavefront.inl"

namespace tsr
{
namespace
{
// Four sections j0..j0+3 each filter their own input sample in[j0 + k] and write the
// output to out[j0 + k + 1]. States of lanes outside `mask` are kept.
inline void biquadQuad (CascadeLanes& L, int j0, const float* in, float* out, __m256d mask, bool full) noexcept
{
    // Widens the four input floats to doubles, so the section arithmetic runs in double precision
    // while input and output stay float.
    const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (in + j0));
    const __m256d s1 = _mm256_load_pd (L.s1 + j0);
    const __m256d s2 = _mm256_load_pd (L.s2 + j0);
    // Transposed direct form II: y = b0 x + s1, then the new s1 = b1 x - a1 y + s2 and the new s2
    // = b2 x - a2 y, so y has to exist before either state is formed.
    const __m256d y = _mm256_add_pd (_mm256_mul_pd (_mm256_load_pd (L.b0 + j0), x), s1);
    __m256d n1 = _mm256_add_pd (
        _mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (L.b1 + j0), x), _mm256_mul_pd (_mm256_load_pd (L.a1 + j0), y)),
        s2);
    __m256d n2 =
        _mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (L.b2 + j0), x), _mm256_mul_pd (_mm256_load_pd (L.a2 + j0), y));
    // With `full` every lane is active and the blends are skipped; otherwise blendv reads the sign
    // bit of each 64-bit mask lane and gives inactive lanes their old state back.
    if (! full)
    {
        n1 = _mm256_blendv_pd (s1, n1, mask);
        n2 = _mm256_blendv_pd (s2, n2, mask);
    }
    _mm256_store_pd (L.s1 + j0, n1);
    _mm256_store_pd (L.s2 + j0, n2);
    // The output goes one slot further along, to out[j0 + k + 1], and is written for every lane
    // whatever the mask, narrowed back to float.
    _mm_storeu_ps (out + j0 + 1, _mm256_cvtpd_ps (y));
}
} // namespace

void cascadeWavefrontAvx2 (CascadeLanes& L, float* io, int n) noexcept
{
    runWavefront (
        L,
        io,
        n,
        [] (CascadeLanes& lanes, int j, const float* in, float* out, __m256i active, bool full)
        {
            // `active` holds eight 32-bit lane flags; each half is sign-extended to four 64-bit
            // flags to line up with the double lanes of one biquadQuad call, which covers sections
            // j..j+3 and then j+4..j+7.
            biquadQuad (
                lanes, j, in, out, _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (active))), full);
            biquadQuad (lanes,
                        j + 4,
                        in,
                        out,
                        _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (active, 1))),
                        full);
        });
}

void cascadeApplyRowsAvx2 (const CascadeRowOp* ops, int count, float* resp) noexcept
{
    // Each op adds scale * row[k] into resp[k] for k in [lo, hi); when hi <= lo neither loop runs.
    for (int i = 0; i < count; ++i)
    {
        const CascadeRowOp& op = ops[i];
        const __m256 s = _mm256_set1_ps (op.scale);
        int k = op.lo;
        // Eight floats per step, then a scalar tail; for example, lo 3 and hi 22 give vector steps
        // at 3 and 11 and a tail of 19..21.
        for (; k + 8 <= op.hi; k += 8)
            _mm256_storeu_ps (
                resp + k, _mm256_add_ps (_mm256_loadu_ps (resp + k), _mm256_mul_ps (s, _mm256_loadu_ps (op.row + k))));
        for (; k < op.hi; ++k)
            resp[k] += op.scale * op.row[k];
    }
}

// The same operations as powermean::exp2Poly and powermean::log2Poly, eight at a time.
namespace
{
using namespace powermean;

// Horner's rule with the first coefficient as the highest power; the first element is read
// unconditionally, so the list must not be empty.
inline __m256 horner (__m256 x, std::initializer_list<float> coefficientsHighFirst) noexcept
{
    auto it = coefficientsHighFirst.begin();
    __m256 acc = _mm256_set1_ps (*it++);
    for (; it != coefficientsHighFirst.end(); ++it)
        acc = _mm256_add_ps (_mm256_set1_ps (*it), _mm256_mul_ps (x, acc));
    return acc;
}

inline __m256 exp2Avx2 (__m256 u) noexcept
{
    // The clamp to [-100, 100] keeps n + 127 within 27..227, a valid normal-float exponent.
    u = _mm256_min_ps (_mm256_max_ps (u, _mm256_set1_ps (-100.0f)), _mm256_set1_ps (100.0f));
    // n is the nearest integer, so f = u - n lies in [-0.5, 0.5], the polynomial's range; the
    // trailing 1.0f in the list is the constant term.
    const __m256 n = _mm256_round_ps (u, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 f = _mm256_sub_ps (u, n);
    const __m256 p = horner (f, { kE6, kE5, kE4, kE3, kE2, kE1, 1.0f });
    // Builds 2^n by placing n + 127 in the exponent field; for example, n = 3 gives 130 << 23,
    // which is 8.0f.
    const __m256i bits = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n), _mm256_set1_epi32 (127)), 23);
    return _mm256_mul_ps (p, _mm256_castsi256_ps (bits));
}

inline __m256 log2Avx2 (__m256 x) noexcept
{
    // Splits x into exponent e and mantissa m in [1, 2) by forcing the exponent field to 127; this
    // holds only for normal positive x, as in log2Poly.
    const __m256i bits = _mm256_castps_si256 (x);
    __m256 e = _mm256_cvtepi32_ps (_mm256_sub_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (127)));
    __m256 m = _mm256_castsi256_ps (
        _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f800000)));
    // A mantissa above sqrt2 is halved and e raised by one, so m lies in [sqrt(1/2), sqrt(2)) and
    // z stays small; for example, m = 1.5 becomes 0.75 with e + 1.
    const __m256 above = _mm256_cmp_ps (m, _mm256_set1_ps (kSqrt2), _CMP_GT_OQ);
    m = _mm256_blendv_ps (m, _mm256_mul_ps (m, _mm256_set1_ps (0.5f)), above);
    e = _mm256_blendv_ps (e, _mm256_add_ps (e, _mm256_set1_ps (1.0f)), above);
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 z = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
    const __m256 z2 = _mm256_mul_ps (z, z);
    return _mm256_add_ps (e, _mm256_mul_ps (z, horner (z2, { kL9, kL7, kL5, kL3, kL1 })));
}
} // namespace

void cascadeDbToPowerAvx2 (const float* db, float* power, int n) noexcept
{
    int k = 0;
    // One multiply turns dB into log2 of power before exp2; the tail uses dbToPower, which does
    // the same steps.
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps (power + k,
                          exp2Avx2 (_mm256_mul_ps (_mm256_loadu_ps (db + k), _mm256_set1_ps (kLog2Of10Over10))));
    for (; k < n; ++k)
        power[k] = dbToPower (db[k]);
}

void cascadeMeanOfThreeToDbAvx2 (float* values, int n) noexcept
{
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        // Divides by 3, then adds 1e-12, in the same order as meanOfThreeToDb; the offset gives
        // log2 a positive normal input even for a zero sum.
        const __m256 x = _mm256_add_ps (_mm256_div_ps (_mm256_loadu_ps (values + k), _mm256_set1_ps (3.0f)),
                                        _mm256_set1_ps (1e-12f));
        _mm256_storeu_ps (values + k, _mm256_mul_ps (_mm256_set1_ps (kTenLog10Of2), log2Avx2 (x)));
    }
    for (; k < n; ++k)
        values[k] = meanOfThreeToDb (values[k]);
}
} // namespace tsr
