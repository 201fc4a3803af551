// Compiled with AVX-512 F, BW, DQ and VL. Contraction into fused multiply-adds is
// switched off so that every lane rounds exactly like the section-by-section form.
// (The conversions use their zero-masked forms with a full mask: the unmasked ones
// trip a false uninitialised-value warning in GCC 12's headers.)
#pragma GCC optimize("fp-contract=off")

#include "dsp/CascadeWavefront.inl"

namespace tsr
{
namespace
{
// Eight sections j0..j0+7 each filter their own input sample in[j0 + k] and write the
// output to out[j0 + k + 1]. States of lanes outside `active` are kept.
inline void biquadOct (CascadeLanes& L, int j0, const float* in, float* out, __mmask8 active) noexcept
{
    const __m512d x = _mm512_maskz_cvtps_pd ((__mmask8) 0xff, _mm256_loadu_ps (in + j0));
    const __m512d s1 = _mm512_load_pd (L.s1 + j0);
    const __m512d s2 = _mm512_load_pd (L.s2 + j0);
    const __m512d y = _mm512_add_pd (_mm512_mul_pd (_mm512_load_pd (L.b0 + j0), x), s1);
    const __m512d n1 = _mm512_add_pd (
        _mm512_sub_pd (_mm512_mul_pd (_mm512_load_pd (L.b1 + j0), x), _mm512_mul_pd (_mm512_load_pd (L.a1 + j0), y)),
        s2);
    const __m512d n2 =
        _mm512_sub_pd (_mm512_mul_pd (_mm512_load_pd (L.b2 + j0), x), _mm512_mul_pd (_mm512_load_pd (L.a2 + j0), y));
    _mm512_mask_store_pd (L.s1 + j0, active, n1);
    _mm512_mask_store_pd (L.s2 + j0, active, n2);
    _mm256_storeu_ps (out + j0 + 1, _mm512_maskz_cvtpd_ps ((__mmask8) 0xff, y));
}
} // namespace

void cascadeWavefrontAvx512 (CascadeLanes& L, float* io, int n) noexcept
{
    runWavefront (L,
                  io,
                  n,
                  [] (CascadeLanes& lanes, int j, const float* in, float* out, __m256i active, bool full)
                  {
                      const __mmask8 mask =
                          full ? (__mmask8) 0xff : (__mmask8) _mm256_movemask_ps (_mm256_castsi256_ps (active));
                      biquadOct (lanes, j, in, out, mask);
                  });
}

void cascadeApplyRowsAvx512 (const CascadeRowOp* ops, int count, float* resp) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const CascadeRowOp& op = ops[i];
        const __m512 s = _mm512_set1_ps (op.scale);
        for (int k = op.lo; k < op.hi; k += 16)
        {
            const __mmask16 m = op.hi - k >= 16 ? (__mmask16) 0xffff : (__mmask16) ((1u << (op.hi - k)) - 1u);
            const __m512 add = _mm512_mul_ps (s, _mm512_maskz_loadu_ps (m, op.row + k));
            _mm512_mask_storeu_ps (resp + k, m, _mm512_add_ps (_mm512_maskz_loadu_ps (m, resp + k), add));
        }
    }
}
} // namespace tsr
