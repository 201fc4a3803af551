// AVX2 + FMA versions of the network kernels (compiled with -mavx2 -mfma -mf16c;
// only reached through avx2Kernels() and avx2HalfKernels(), which check the CPU
// first). They compute the formulas of the scalar kernels in Kernels.cpp;
// results differ only in the last bits from fused multiply-add and summation
// order (and, with 16-bit weights, from the rounded weights). The AVX-512 table
// reuses the kernels that are not dense products.
#include "model/Kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tsr::avx2
{
namespace
{

// _mm256_max_ps returns its second operand for a NaN, so NaN lanes become -87. n is floor(t + 0.5)
// and already whole, so the integer conversion is exact; n + 127 shifted into the exponent field
// gives 2^n.
inline __m256 exp8 (__m256 x)
{
    x = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (-87.0f)), _mm256_set1_ps (87.0f));
    const __m256 t = _mm256_mul_ps (x, _mm256_set1_ps (1.442695f));
    const __m256 n = _mm256_floor_ps (_mm256_add_ps (t, _mm256_set1_ps (0.5f)));
    const __m256 f = _mm256_sub_ps (t, n);
    __m256 p = _mm256_set1_ps (kExp2Polynomial[0]);
    // Horner's rule with fused multiply-adds, highest power first.
    for (int i = 1; i < 8; ++i)
        p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (kExp2Polynomial[i]));
    const __m256i e = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvtps_epi32 (n), _mm256_set1_epi32 (127)), 23);
    return _mm256_mul_ps (p, _mm256_castsi256_ps (e));
}

inline __m256 sigmoid8 (__m256 x)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    // 1 / (1 + e^-x), the scalar sigmoid's formula.
    return _mm256_div_ps (one, _mm256_add_ps (one, exp8 (_mm256_sub_ps (_mm256_setzero_ps(), x))));
}

inline __m256 gateTanh8 (__m256 u)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    // 2 / (1 + e^(-2u)) - 1, as gateTanh.
    const __m256 e = exp8 (_mm256_mul_ps (u, _mm256_set1_ps (-2.0f)));
    return _mm256_sub_ps (_mm256_div_ps (_mm256_set1_ps (2.0f), _mm256_add_ps (one, e)), one);
}

inline float hsum (__m256 v)
{
    // Adds the upper 128-bit half onto the lower one, then lanes 2 and 3 onto 0 and 1, then lane 1
    // onto lane 0.
    __m128 s = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    s = _mm_add_ps (s, _mm_movehl_ps (s, s));
    s = _mm_add_ss (s, _mm_shuffle_ps (s, s, 0x55));
    return _mm_cvtss_f32 (s);
}

} // namespace

// Eight units per pass; unit j's gates sit at j, H + j and 2H + j in both xg and hg. The last H %
// 8 units use the scalar formulas.
void gruStep (const float* xg, const float* hg, float* h, int H)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    int j = 0;
    for (; j + 8 <= H; j += 8)
    {
        const __m256 r = sigmoid8 (_mm256_add_ps (_mm256_loadu_ps (xg + j), _mm256_loadu_ps (hg + j)));
        const __m256 z = sigmoid8 (_mm256_add_ps (_mm256_loadu_ps (xg + H + j), _mm256_loadu_ps (hg + H + j)));
        // The fmadd forms xn + r * hn, the argument of the new gate.
        const __m256 n =
            gateTanh8 (_mm256_fmadd_ps (r, _mm256_loadu_ps (hg + 2 * H + j), _mm256_loadu_ps (xg + 2 * H + j)));
        const __m256 hv = _mm256_loadu_ps (h + j);
        // (1 - z) * n + z * h, updated in place; each lane reads only its own h.
        _mm256_storeu_ps (h + j, _mm256_fmadd_ps (_mm256_sub_ps (one, z), n, _mm256_mul_ps (z, hv)));
    }
    for (; j < H; ++j)
    {
        const float r = sigmoid (xg[j] + hg[j]);
        const float z = sigmoid (xg[H + j] + hg[H + j]);
        const float n = gateTanh (xg[2 * H + j] + r * hg[2 * H + j]);
        h[j] = (1.0f - z) * n + z * h[j];
    }
}

// The same two passes as the scalar version; hsum reduces the vector partial sums, and the tail is
// added after.
void layerNorm (const float* w, const float* b, int n, float* x)
{
    __m256 acc = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        acc = _mm256_add_ps (acc, _mm256_loadu_ps (x + i));
    float sum = hsum (acc);
    for (int j = i; j < n; ++j)
        sum += x[j];
    const float mean = sum / static_cast<float> (n);
    const __m256 mv = _mm256_set1_ps (mean);
    acc = _mm256_setzero_ps();
    for (i = 0; i + 8 <= n; i += 8)
    {
        const __m256 d = _mm256_sub_ps (_mm256_loadu_ps (x + i), mv);
        acc = _mm256_fmadd_ps (d, d, acc);
    }
    float var = hsum (acc);
    for (int j = i; j < n; ++j)
        var += (x[j] - mean) * (x[j] - mean);
    var /= static_cast<float> (n);
    const float inv = 1.0f / std::sqrt (var + 1e-5f);
    const __m256 iv = _mm256_set1_ps (inv);
    for (i = 0; i + 8 <= n; i += 8)
    {
        const __m256 d = _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (x + i), mv), iv);
        _mm256_storeu_ps (x + i, _mm256_fmadd_ps (d, _mm256_loadu_ps (w + i), _mm256_loadu_ps (b + i)));
    }
    for (; i < n; ++i)
        x[i] = (x[i] - mean) * inv * w[i] + b[i];
}

void prelu (float* x, int n, float slope)
{
    const __m256 a = _mm256_set1_ps (slope), zero = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = _mm256_loadu_ps (x + i);
        // Ordered less-than is false for NaN, so NaN lanes keep v, as in the scalar loop.
        _mm256_storeu_ps (x + i, _mm256_blendv_ps (v, _mm256_mul_ps (v, a), _mm256_cmp_ps (v, zero, _CMP_LT_OQ)));
    }
    for (; i < n; ++i)
        if (x[i] < 0.0f)
            x[i] *= slope;
}

// NO output rows (same group, weights wStride apart) x NC eight-lane chunks,
// read from the phase rows: y[k] += sum over (m, t, f) of
// W * phase row (m, t, f mod stride)[k + f / stride]. Each source load feeds
// all NO outputs.
template <int NO, int NC>
inline void
    convTile (const ConvLayer& L, const int* offset, const float* w, int wStride, const float* rows, int inG, float* y)
{
    // Accumulators start from y, which conv has already filled with the bias.
    __m256 acc[NO][NC];
    for (int q = 0; q < NO; ++q)
        for (int c = 0; c < NC; ++c)
            acc[q][c] = _mm256_loadu_ps (y + static_cast<size_t> (q) * L.outW + 8 * c);
    // mt walks the group's (channel, time tap) rows; per mt the phase rows advance by stride *
    // phaseWidth and the weights by kF.
    const int taps = inG * L.kT;
    for (int mt = 0; mt < taps; ++mt)
    {
        const float* src = rows + static_cast<size_t> (mt) * L.stride * L.phaseWidth;
        const float* wr = w + static_cast<size_t> (mt) * L.kF;
        for (int f = 0; f < L.kF; ++f)
        {
            __m256 sv[NC];
            for (int c = 0; c < NC; ++c)
                sv[c] = _mm256_loadu_ps (src + offset[f] + 8 * c);
            for (int q = 0; q < NO; ++q)
            {
                const __m256 wv = _mm256_broadcast_ss (wr + static_cast<size_t> (q) * wStride + f);
                for (int c = 0; c < NC; ++c)
                    acc[q][c] = _mm256_fmadd_ps (wv, sv[c], acc[q][c]);
            }
        }
    }
    for (int q = 0; q < NO; ++q)
        for (int c = 0; c < NC; ++c)
            _mm256_storeu_ps (y + static_cast<size_t> (q) * L.outW + 8 * c, acc[q][c]);
}

// All full chunks of NO output rows starting at output o (eight accumulators
// per tile where the width allows).
template <int NO>
inline void convRows (const ConvLayer& L, const int* offset, int o, const float* rows, int inG, float* y)
{
    const int wStride = inG * L.kT * L.kF;
    const float* w = L.weight + static_cast<size_t> (o) * wStride;
    float* yo = y + static_cast<size_t> (o) * L.outW;
    // Only whole eight-lane chunks; conv sums the columns past 8 * full itself.
    const int full = L.outW / 8;
    int c = 0;
    // NO <= 2 with NC 4 keeps at most 8 accumulators; NO 4 stops at NC 2 for the same count.
    if constexpr (NO <= 2)
        for (; c + 4 <= full; c += 4)
            convTile<NO, 4> (L, offset, w, wStride, rows + 8 * c, inG, yo + 8 * c);
    for (; c + 2 <= full; c += 2)
        convTile<NO, 2> (L, offset, w, wStride, rows + 8 * c, inG, yo + 8 * c);
    for (; c < full; ++c)
        convTile<NO, 1> (L, offset, w, wStride, rows + 8 * c, inG, yo + 8 * c);
}

// Every source row (input channel, time tap) is zero-padded and split into
// stride phase rows, so that eight consecutive outputs of any stride read
// eight consecutive floats. Rows are ordered (ic, t), matching the weights'
// [m][t] blocks within a group.
void conv (ConvLayer& L, const float* x, float* y)
{
    // Source rows are copied into the padded buffer; positions never written stay zero from
    // configure and supply the padding.
    const int S = L.stride, pw = L.phaseWidth;
    for (int ic = 0; ic < L.in; ++ic)
        for (int t = 0; t < L.kT; ++t)
        {
            const float* src = (t == L.kT - 1 ? x : L.history.data()) + static_cast<size_t> (ic) * L.inW;
            float* rows = L.padded.data() + (static_cast<size_t> (ic) * L.kT + t) * S * pw;
            if (S == 1)
            {
                // Stride 1 has a single phase row: the source shifted right by pad.
                std::memcpy (rows + L.pad, src, sizeof (float) * L.inW);
            }
            else
            {
                for (int j = 0; j < L.inW; ++j)
                {
                    // Padded position q goes to phase row q mod S at index q / S; e.g. S 2, pad 1:
                    // j 0 lands in phase row 1, index 0.
                    const int q = j + L.pad;
                    rows[(q % S) * pw + q / S] = src[j];
                }
            }
        }
    // Frequency tap f reads phase row f mod stride, shifted by f / stride.
    int offset[ConvLayer::kMaxKF];
    // Output k with tap f reads padded position k * S + f, which is phase row f mod S at index k +
    // f / S; e.g. S 2, f 3 gives offset pw + 1.
    for (int f = 0; f < L.kF; ++f)
        offset[f] = (f % S) * pw + f / S;
    const int inG = L.in / L.groups, outG = L.out / L.groups;
    const int full = L.outW / 8;
    // Bias first; the tiles and the tail loop add onto y.
    for (int o = 0; o < L.out; ++o)
        for (int k = 0; k < L.outW; ++k)
            y[static_cast<size_t> (o) * L.outW + k] = L.bias[o];
    for (int g = 0; g < L.groups; ++g)
    {
        // Group g's rows start after the inG * kT rows of each earlier group.
        const float* rows = L.padded.data() + static_cast<size_t> (g) * inG * L.kT * S * pw;
        const int oEnd = (g + 1) * outG;
        int o = g * outG;
        // Wide rows take pairs of outputs with four-chunk tiles; narrow rows take four outputs at
        // once, so each load still feeds several.
        if (full >= 4)
            for (; o + 2 <= oEnd; o += 2)
                convRows<2> (L, offset, o, rows, inG, y);
        else
            for (; o + 4 <= oEnd; o += 4)
                convRows<4> (L, offset, o, rows, inG, y);
        // Outputs left over from the pairs or quads.
        for (; o < oEnd; ++o)
            convRows<1> (L, offset, o, rows, inG, y);
        // Outputs past the last full chunk.
        for (o = g * outG; o < oEnd; ++o)
        {
            const float* w = L.weight + static_cast<size_t> (o) * inG * L.kT * L.kF;
            // Columns past the last full chunk are summed in scalar over the same rows and
            // offsets.
            for (int k = 8 * full; k < L.outW; ++k)
            {
                float acc = 0.0f;
                for (int mt = 0; mt < inG * L.kT; ++mt)
                    for (int f = 0; f < L.kF; ++f)
                        acc += w[mt * L.kF + f] * rows[static_cast<size_t> (mt) * S * pw + offset[f] + k];
                y[static_cast<size_t> (o) * L.outW + k] += acc;
            }
        }
    }
    // PReLU only after the bias and every tap are summed.
    if (L.slopes)
        for (int o = 0; o < L.out; ++o)
            prelu (y + static_cast<size_t> (o) * L.outW, L.outW, L.slopes[o]);
    // History takes x last; the padded rows already hold this hop's copy of the old history.
    if (L.kT > 1)
        std::memcpy (L.history.data(), x, sizeof (float) * L.history.size());
}

void film (float* x, int nc, int W, const float* head)
{
    for (int c = 0; c < nc; ++c)
    {
        const float gs = 1.0f + head[c], bs = head[nc + c];
        const __m256 g = _mm256_set1_ps (gs), be = _mm256_set1_ps (bs);
        float* row = x + static_cast<size_t> (c) * W;
        int w = 0;
        for (; w + 8 <= W; w += 8)
            _mm256_storeu_ps (row + w, _mm256_fmadd_ps (g, _mm256_loadu_ps (row + w), be));
        for (; w < W; ++w)
            row[w] = gs * row[w] + bs;
    }
}

void filmPositions (float* x, int nPos, int nc, const float* head)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    for (int p = 0; p < nPos; ++p)
    {
        float* row = x + static_cast<size_t> (p) * nc;
        int c = 0;
        for (; c + 8 <= nc; c += 8)
        {
            // Gains 1 + head[c] and biases head[nc + c] are loaded eight channels at a time.
            const __m256 g = _mm256_add_ps (one, _mm256_loadu_ps (head + c));
            _mm256_storeu_ps (row + c, _mm256_fmadd_ps (g, _mm256_loadu_ps (row + c), _mm256_loadu_ps (head + nc + c)));
        }
        for (; c < nc; ++c)
            row[c] = (1.0f + head[c]) * row[c] + head[nc + c];
    }
}

// Rounds to nearest even with exceptions suppressed; the tail converts one value at a time with
// the same rounding.
void toHalf (const float* x, std::uint16_t* y, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (y + i),
                          _mm256_cvtps_ph (_mm256_loadu_ps (x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        y[i] = static_cast<std::uint16_t> (_cvtss_sh (x[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

namespace
{

// Eight lanes; a 4 x 3 tile of linearRows keeps 12 accumulators, 3 weight
// vectors and the broadcast input in the 16 registers.
struct V8
{
    using Reg = __m256;
    static constexpr int P = 8, kRows = 4, kPanels = 3, kGruBlocks = 4;
    static Reg zero() { return _mm256_setzero_ps(); }
    static Reg broadcast (float x) { return _mm256_set1_ps (x); }
    static Reg fmadd (Reg a, Reg b, Reg c) { return _mm256_fmadd_ps (a, b, c); }
    static Reg add (Reg a, Reg b) { return _mm256_add_ps (a, b); }
    static Reg sub (Reg a, Reg b) { return _mm256_sub_ps (a, b); }
    static Reg mul (Reg a, Reg b) { return _mm256_mul_ps (a, b); }
    static Reg widen (const float* p) { return _mm256_loadu_ps (p); }
    // Eight 16-bit floats (16 bytes) widened to eight floats.
    static Reg widen (const std::uint16_t* p)
    {
        return _mm256_cvtph_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)));
    }
    static __m256i mask (int n)
    {
        // Lane i is all ones when i < n; e.g. n 3 enables lanes 0 to 2, so masked loads and stores
        // touch only the first n floats.
        return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (n), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    }
    // A full register needs no mask.
    static Reg loadN (const float* p, int n) { return n == P ? _mm256_loadu_ps (p) : _mm256_maskload_ps (p, mask (n)); }
    static void storeN (float* p, Reg v, int n)
    {
        if (n == P)
            _mm256_storeu_ps (p, v);
        else
            _mm256_maskstore_ps (p, mask (n), v);
    }
    static Reg sigmoid (Reg x) { return sigmoid8 (x); }
    static Reg gateTanh (Reg x) { return gateTanh8 (x); }
};

#include "model/PanelKernels.inl"

// The AVX2 kernels besides the dense products and the GRU cell.
constexpr KernelSet kOthers { "avx2",  0,         0,     0,    false, nullptr,       gruStep,
                              nullptr, layerNorm, prelu, conv, film,  filmPositions, toHalf };
// kOthers supplies every entry except the dense products; panels::table builds the float and
// 16-bit weight tables from it.
constexpr KernelSet kAvx2 = panels::table<V8, float> ("avx2", kOthers);
constexpr KernelSet kAvx2Half = panels::table<V8, std::uint16_t> ("avx2-f16", kOthers);

} // namespace

const KernelSet& table() { return kAvx2; }

const KernelSet& halfTable() { return kAvx2Half; }

// Unaligned load and store; x and y must each hold eight floats.
void fastExp8 (const float* x, float* y) { _mm256_storeu_ps (y, exp8 (_mm256_loadu_ps (x))); }

} // namespace tsr::avx2
