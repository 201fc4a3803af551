/*
 * Holds the scalar reference kernels, the scalar KernelSet, weight packing and the choice of
 * table. Packing reorders dense [out][in] weights into the layout one table reads, so a
 * PackedMatrix must come from packLinear or packGru with the same KernelSet whose linearRows or
 * gruCell later reads it. ConvLayer::configure sizes the history and the padded work rows the
 * convolution kernels use, and each conv call overwrites history with its input, so calls must
 * follow hop order. decoderConv joins decoder input and skip channels and can interleave output
 * row pairs.
 */
#include "model/Kernels.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tsr
{

void ConvLayer::configure (int in_, int out_, int kT_, int kF_, int stride_, int pad_, int groups_, int inW_)
{
    // 2 * pad + inW >= kF makes outW at least 1. kF is capped at kMaxKF because the vector conv
    // keeps its kF offsets in a fixed array.
    if (groups_ < 1 || in_ % groups_ != 0 || out_ % groups_ != 0 || kT_ < 1 || kT_ > 2 || kF_ < 1 || kF_ > kMaxKF
        || stride_ < 1 || pad_ < 0 || inW_ < 1 || 2 * pad_ + inW_ < kF_)
        throw std::logic_error ("unsupported convolution geometry");
    in = in_;
    out = out_;
    kT = kT_;
    kF = kF_;
    stride = stride_;
    pad = pad_;
    groups = groups_;
    inW = inW_;
    // Example: inW 64, pad 1, kF 3, stride 2 gives (2 + 64 - 3) / 2 + 1 = 32 outputs.
    outW = (2 * pad + inW - kF) / stride + 1;
    // Only two-tap layers keep history; the zero fill makes the first hop see silence as its
    // previous input.
    history.assign (kT > 1 ? static_cast<size_t> (in) * inW : 0, 0.0f);
    // Per input channel and time tap, stride phase rows of the zero-padded
    // source, each with room for a full eight-lane load past the last output.
    phaseWidth = (inW + 2 * pad + stride - 1) / stride + 8;
    // Example: inW 64, pad 1, stride 2 gives phaseWidth 67 / 2 + 8 = 41. The padding slots are
    // never written later, so they stay zero.
    padded.assign (static_cast<size_t> (in) * kT * stride * phaseWidth, 0.0f);
}

void ConvLayer::clearHistory() { std::fill (history.begin(), history.end(), 0.0f); }

void decoderConv (const KernelSet& k,
                  ConvLayer& layer,
                  const float* x,
                  int cx,
                  const float* skip,
                  int cs,
                  float* concat,
                  float* z,
                  float* y,
                  bool interleave)
{
    const int W = layer.inW;
    // concat is [cx + cs][W] with the x rows first, then the skip rows; the conv reads it as its
    // input channels and copies it into history.
    std::memcpy (concat, x, sizeof (float) * static_cast<size_t> (cx) * W);
    std::memcpy (concat + static_cast<size_t> (cx) * W, skip, sizeof (float) * static_cast<size_t> (cs) * W);
    if (! interleave)
    {
        k.conv (layer, concat, y);
        return;
    }
    // Row pairs (2i, 2i + 1) of z merge into row i of y element by element; e.g. y row 1 is z2[0],
    // z3[0], z2[1], z3[1] and so on.
    k.conv (layer, concat, z);
    const int outW = layer.outW;
    for (int i = 0; i < layer.out / 2; ++i)
    {
        const float* even = z + static_cast<size_t> (2 * i) * outW;
        const float* odd = even + outW;
        float* row = y + static_cast<size_t> (i) * 2 * outW;
        for (int j = 0; j < outW; ++j)
        {
            row[2 * j] = even[j];
            row[2 * j + 1] = odd[j];
        }
    }
}

namespace
{

// Four interleaved partial sums per dot product (lane i mod 4), as a 4-lane
// SIMD unit would form them; the compiler may map them onto SSE registers.
float dotScalar (const float* w, const float* x, int in)
{
    // Example in 6: a0 sums i 0, 4 and 5, a1 i 1, a2 i 2, a3 i 3; the pairwise final sum fixes the
    // rounding order.
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    int i = 0;
    for (; i + 4 <= in; i += 4)
    {
        a0 += w[i] * x[i];
        a1 += w[i + 1] * x[i + 1];
        a2 += w[i + 2] * x[i + 2];
        a3 += w[i + 3] * x[i + 3];
    }
    for (; i < in; ++i)
        a0 += w[i] * x[i];
    return (a0 + a1) + (a2 + a3);
}

// Scalar tables read W.data as plain [out][in] rows. With both strides 0 and n 1, as linear()
// passes, this is one matrix-vector product.
void linearRowsScalar (const PackedMatrix& W, const float* b, const float* X, int xStride, float* Y, int yStride, int n)
{
    for (int r = 0; r < n; ++r)
    {
        const float* x = X + static_cast<size_t> (r) * xStride;
        float* y = Y + static_cast<size_t> (r) * yStride;
        for (int o = 0; o < W.out; ++o)
            y[o] = dotScalar (W.data.data() + static_cast<size_t> (o) * W.in, x, W.in) + (b ? b[o] : 0.0f);
    }
}

// h is the previous state; r scales only the hidden part of the new gate, and z blends the
// candidate n with h.
float gruUnit (float xr, float xz, float xn, float hr, float hz, float hn, float h)
{
    const float r = sigmoid (xr + hr);
    const float z = sigmoid (xz + hz);
    const float n = gateTanh (xn + r * hn);
    return (1.0f - z) * n + z * h;
}

void gruStepScalar (const float* xg, const float* hg, float* h, int H)
{
    for (int j = 0; j < H; ++j)
        h[j] = gruUnit (xg[j], xg[H + j], xg[2 * H + j], hg[j], hg[H + j], hg[2 * H + j], h[j]);
}

// Unit j takes three dot products with Whh rows j, H + j and 2H + j (packGru keeps plain rows for
// scalar tables); every hOut[j] reads all of h, which is why hOut must not alias h.
void gruCellScalar (const PackedMatrix& Whh, const float* bhh, const float* xg, const float* h, float* hOut, int H)
{
    auto gate = [&] (int row) { return dotScalar (Whh.data.data() + static_cast<size_t> (row) * H, h, H) + bhh[row]; };
    for (int j = 0; j < H; ++j)
        hOut[j] = gruUnit (xg[j], xg[H + j], xg[2 * H + j], gate (j), gate (H + j), gate (2 * H + j), h[j]);
}

// Two passes: the mean first, then the biased variance of the deviations; 1e-5 keeps inv finite
// for a constant input.
void layerNormScalar (const float* w, const float* b, int n, float* x)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    const float mean = sum / static_cast<float> (n);
    float var = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float d = x[i] - mean;
        var += d * d;
    }
    var /= static_cast<float> (n);
    const float inv = 1.0f / std::sqrt (var + 1e-5f);
    for (int i = 0; i < n; ++i)
        x[i] = (x[i] - mean) * inv * w[i] + b[i];
}

void preluScalar (float* x, int n, float slope)
{
    for (int i = 0; i < n; ++i)
        if (x[i] < 0.0f)
            x[i] *= slope;
}

// Each output row starts at its bias, accumulates every input channel of its group over the time
// and frequency taps, then gets its PReLU.
void convScalar (ConvLayer& L, const float* x, float* y)
{
    const int inG = L.in / L.groups, outG = L.out / L.groups;
    for (int o = 0; o < L.out; ++o)
    {
        const int g = o / outG;
        float* yo = y + static_cast<size_t> (o) * L.outW;
        for (int k = 0; k < L.outW; ++k)
            yo[k] = L.bias[o];
        for (int m = 0; m < inG; ++m)
        {
            const int ic = g * inG + m;
            for (int t = 0; t < L.kT; ++t)
            {
                // The last time tap reads the current input; with kT 2, tap 0 reads the previous
                // hop from history.
                const float* src = (t == L.kT - 1 ? x : L.history.data()) + static_cast<size_t> (ic) * L.inW;
                const float* w = L.weight + ((static_cast<size_t> (o) * inG + m) * L.kT + t) * L.kF;
                // Output k reads src[k * stride - pad + f] where that lies inside the row.
                for (int f = 0; f < L.kF; ++f)
                {
                    const int shift = f - L.pad;
                    // kLo is the first k whose source index k * stride + shift is not negative,
                    // ceil(-shift / stride); e.g. pad 1, f 0, stride 2 gives shift -1 and kLo 1.
                    const int kLo = shift >= 0 ? 0 : (-shift + L.stride - 1) / L.stride;
                    const int last = L.inW - 1 - shift;
                    // kHi stops before the source passes inW - 1; e.g. inW 64, shift 2, stride 2:
                    // last 61, kHi min(32, 31) = 31, since k 31 would read index 64. last < 0
                    // leaves no outputs for this tap.
                    const int kHi = last < 0 ? 0 : std::min (L.outW, last / L.stride + 1);
                    if (L.stride == 1)
                    { // contiguous: lets the compiler use SIMD
                        const float* s = src + shift;
                        for (int k = kLo; k < kHi; ++k)
                            yo[k] += s[k] * w[f];
                    }
                    else
                    {
                        for (int k = kLo; k < kHi; ++k)
                            yo[k] += src[k * L.stride + shift] * w[f];
                    }
                }
            }
        }
        if (L.slopes)
            preluScalar (yo, L.outW, L.slopes[o]);
    }
    // History takes x only after every output has read the old history.
    if (L.kT > 1)
        std::memcpy (L.history.data(), x, sizeof (float) * L.history.size());
}

void filmScalar (float* x, int nc, int W, const float* head)
{
    for (int c = 0; c < nc; ++c)
    {
        // head holds nc gain offsets, then nc biases; a zero head leaves x unchanged.
        const float g = 1.0f + head[c], be = head[nc + c];
        float* row = x + static_cast<size_t> (c) * W;
        for (int w = 0; w < W; ++w)
            row[w] = g * row[w] + be;
    }
}

void filmPositionsScalar (float* x, int nPos, int nc, const float* head)
{
    for (int p = 0; p < nPos; ++p)
    {
        float* row = x + static_cast<size_t> (p) * nc;
        for (int c = 0; c < nc; ++c)
            row[c] = (1.0f + head[c]) * row[c] + head[nc + c];
    }
}

// panel 0 makes packLinear and packGru keep plain rows; toHalf is null because halfWeights is
// false.
const KernelSet kScalar { "scalar",
                          0,
                          0,
                          0,
                          false,
                          linearRowsScalar,
                          gruStepScalar,
                          gruCellScalar,
                          layerNormScalar,
                          preluScalar,
                          convScalar,
                          filmScalar,
                          filmPositionsScalar,
                          nullptr };

// Rows [out][in] into panels of k.panel outputs in groups of `group` panels.
void packPanels (const KernelSet& k, const float* W, int in, int out, int group, PackedMatrix& m)
{
    m.in = in;
    m.out = out;
    m.panel = k.panel;
    m.group = group;
    m.half = k.halfWeights;
    m.halfData.clear();
    if (k.panel == 0)
    {
        m.data.assign (W, W + static_cast<size_t> (in) * out);
        return;
    }
    // Outputs past out stay zero in the last panel.
    const int P = k.panel, total = m.panels();
    std::vector<float> panels (static_cast<size_t> (total) * in * P, 0.0f);
    if (panels.empty()) // a layer without inputs or outputs: nothing to pack
    {
        m.data.clear();
        return;
    }
    for (int o = 0; o < out; ++o)
    {
        // Example P 8, group 3, out 40: five panels in groups {0, 1, 2} and {3, 4}. Output 27 is
        // in panel 3, with group start 3 and n 2, so its weights start at 3 * in * 8 + 3, input i
        // at + i * 16.
        const int p = o / P, g0 = p - p % group, n = std::min (group, total - g0);
        float* dst = panels.data() + static_cast<size_t> (g0) * in * P + (p - g0) * P + o % P;
        for (int i = 0; i < in; ++i)
            dst[static_cast<size_t> (i) * n * P] = W[static_cast<size_t> (o) * in + i];
    }
    if (! k.halfWeights)
    {
        m.data = std::move (panels);
        return;
    }
    // Half tables keep only halfData; data is left empty.
    m.data.clear();
    m.halfData.resize (panels.size());
    k.toHalf (panels.data(), m.halfData.data(), static_cast<int> (panels.size()));
}

} // namespace

void packLinear (const KernelSet& k, const float* W, int in, int out, PackedMatrix& m)
{
    packPanels (k, W, in, out, k.panelGroup, m);
}

void packGru (const KernelSet& k, const float* Whh, int H, PackedMatrix& m)
{
    if (k.panel == 0)
    {
        packLinear (k, Whh, H, 3 * H, m);
        return;
    }
    // Block b's units b * P .. b * P + P - 1: reset rows, update rows, new rows.
    const int P = k.panel, blocks = (H + P - 1) / P;
    std::vector<float> rows (static_cast<size_t> (blocks) * 3 * P * H, 0.0f);
    for (int b = 0; b < blocks; ++b)
        for (int g = 0; g < 3; ++g)
            for (int q = 0; q < P && b * P + q < H; ++q)
                std::memcpy (rows.data() + (static_cast<size_t> (3 * b + g) * P + q) * H,
                             Whh + (static_cast<size_t> (g) * H + b * P + q) * H,
                             sizeof (float) * H);
    // One group is 3 * gruBlocks panels, the blocks gruCell handles per pass.
    packPanels (k, rows.data(), H, blocks * 3 * P, 3 * k.gruBlocks, m);
}

const KernelSet& scalarKernels() { return kScalar; }

// Each accessor checks the CPU before touching a vector table.
const KernelSet* avx2Kernels() { return cpuHasAvx2Fma() ? &avx2::table() : nullptr; }

const KernelSet* avx2HalfKernels() { return cpuHasAvx2Fma() && cpuHasF16c() ? &avx2::halfTable() : nullptr; }

const KernelSet* avx512Kernels() { return cpuHasAvx512() ? &avx512::table() : nullptr; }

const KernelSet* avx512HalfKernels() { return cpuHasAvx512() ? &avx512::halfTable() : nullptr; }

// Half-weight tables are never chosen here; only availableKernels lists them.
const KernelSet& activeKernels()
{
    if (const KernelSet* k = avx512Kernels())
        return *k;
    if (const KernelSet* k = avx2Kernels())
        return *k;
    return kScalar;
}

std::vector<const KernelSet*> availableKernels()
{
    // Order: scalar, then AVX2, AVX2 half, AVX-512 and AVX-512 half, skipping those this CPU
    // lacks.
    std::vector<const KernelSet*> all { &kScalar };
    for (const KernelSet* k : { avx2Kernels(), avx2HalfKernels(), avx512Kernels(), avx512HalfKernels() })
        if (k)
            all.push_back (k);
    return all;
}

} // namespace tsr
