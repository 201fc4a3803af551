// AVX-512 versions of the dense products and the GRU cell (compiled with
// -mavx512f -mavx512bw -mavx512dq -mavx512vl; only reached through
// avx512Kernels() and avx512HalfKernels(), which check the CPU first): sixteen
// lanes per panel, twice the work per instruction of the AVX2 kernels. The
// other kernels of the table (convolutions, norms, FiLM, the batched GRU
// update) are the AVX2 ones, which this CPU also runs.
#include "model/Kernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tsr::avx512
{
namespace
{

// fastExp on sixteen lanes: the same clamp, polynomial and exponent bits.
inline __m512 exp16 (__m512 x)
{
    x = _mm512_min_ps (_mm512_max_ps (x, _mm512_set1_ps (-87.0f)), _mm512_set1_ps (87.0f));
    const __m512 t = _mm512_mul_ps (x, _mm512_set1_ps (1.442695f));
    const __m512 n = _mm512_roundscale_ps (_mm512_add_ps (t, _mm512_set1_ps (0.5f)), _MM_FROUND_TO_NEG_INF);
    const __m512 f = _mm512_sub_ps (t, n);
    __m512 p = _mm512_set1_ps (kExp2Polynomial[0]);
    for (int i = 1; i < 8; ++i)
        p = _mm512_fmadd_ps (p, f, _mm512_set1_ps (kExp2Polynomial[i]));
    const __m512i e = _mm512_slli_epi32 (_mm512_add_epi32 (_mm512_cvtps_epi32 (n), _mm512_set1_epi32 (127)), 23);
    return _mm512_mul_ps (p, _mm512_castsi512_ps (e));
}

// Sixteen lanes; a 4 x 6 tile of linearRows keeps 24 accumulators in the 32
// registers, and the GRU cell runs up to 7 blocks (112 units) in one pass.
struct V16
{
    using Reg = __m512;
    static constexpr int P = 16, kRows = 4, kPanels = 6, kGruBlocks = 7;
    static Reg zero() { return _mm512_setzero_ps(); }
    static Reg broadcast (float x) { return _mm512_set1_ps (x); }
    static Reg fmadd (Reg a, Reg b, Reg c) { return _mm512_fmadd_ps (a, b, c); }
    static Reg add (Reg a, Reg b) { return _mm512_add_ps (a, b); }
    static Reg sub (Reg a, Reg b) { return _mm512_sub_ps (a, b); }
    static Reg mul (Reg a, Reg b) { return _mm512_mul_ps (a, b); }
    static Reg widen (const float* p) { return _mm512_loadu_ps (p); }
    static Reg widen (const std::uint16_t* p)
    {
        return _mm512_cvtph_ps (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)));
    }
    static __mmask16 mask (int n) { return static_cast<__mmask16> ((1u << n) - 1u); }
    static Reg loadN (const float* p, int n)
    {
        return n == P ? _mm512_loadu_ps (p) : _mm512_maskz_loadu_ps (mask (n), p);
    }
    static void storeN (float* p, Reg v, int n)
    {
        if (n == P)
            _mm512_storeu_ps (p, v);
        else
            _mm512_mask_storeu_ps (p, mask (n), v);
    }
    static Reg sigmoid (Reg x)
    {
        const Reg one = _mm512_set1_ps (1.0f);
        return _mm512_div_ps (one, _mm512_add_ps (one, exp16 (_mm512_sub_ps (_mm512_setzero_ps(), x))));
    }
    static Reg gateTanh (Reg u)
    {
        const Reg one = _mm512_set1_ps (1.0f);
        const Reg e = exp16 (_mm512_mul_ps (u, _mm512_set1_ps (-2.0f)));
        return _mm512_sub_ps (_mm512_div_ps (_mm512_set1_ps (2.0f), _mm512_add_ps (one, e)), one);
    }
};

#include "model/PanelKernels.inl"

// The AVX2 kernels besides the dense products and the GRU cell (constant
// initialised: no order of initialisation between the two files).
constexpr KernelSet kOthers { "avx512",
                              0,
                              0,
                              0,
                              false,
                              nullptr,
                              avx2::gruStep,
                              nullptr,
                              avx2::layerNorm,
                              avx2::prelu,
                              avx2::conv,
                              avx2::film,
                              avx2::filmPositions,
                              avx2::toHalf };
constexpr KernelSet kAvx512 = panels::table<V16, float> ("avx512", kOthers);
constexpr KernelSet kAvx512Half = panels::table<V16, std::uint16_t> ("avx512-f16", kOthers);

} // namespace

const KernelSet& table() { return kAvx512; }

const KernelSet& halfTable() { return kAvx512Half; }

} // namespace tsr::avx512
