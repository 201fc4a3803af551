#include "model/Kernels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tsr
{

void ConvLayer::configure (int in_, int out_, int kT_, int kF_, int stride_, int pad_, int groups_, int inW_)
{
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
    outW = (2 * pad + inW - kF) / stride + 1;
    history.assign (kT > 1 ? static_cast<size_t> (in) * inW : 0, 0.0f);
    // Per input channel and time tap, stride phase rows of the zero-padded
    // source, each with room for a full eight-lane load past the last output.
    phaseWidth = (inW + 2 * pad + stride - 1) / stride + 8;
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
    std::memcpy (concat, x, sizeof (float) * static_cast<size_t> (cx) * W);
    std::memcpy (concat + static_cast<size_t> (cx) * W, skip, sizeof (float) * static_cast<size_t> (cs) * W);
    if (! interleave)
    {
        k.conv (layer, concat, y);
        return;
    }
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
void linearScalar (const float* W, const float* b, int in, int out, const float* x, float* y)
{
    for (int o = 0; o < out; ++o)
    {
        const float* w = W + static_cast<size_t> (o) * in;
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
        y[o] = ((a0 + a1) + (a2 + a3)) + (b ? b[o] : 0.0f);
    }
}

void linearRowsScalar (const float* W,
                       const float* b,
                       int in,
                       int out,
                       const float* X,
                       int xStride,
                       float* Y,
                       int yStride,
                       int n)
{
    for (int r = 0; r < n; ++r)
        linearScalar (W, b, in, out, X + static_cast<size_t> (r) * xStride, Y + static_cast<size_t> (r) * yStride);
}

void gruStepScalar (const float* xg, const float* hg, float* h, int H)
{
    for (int j = 0; j < H; ++j)
    {
        const float r = sigmoid (xg[j] + hg[j]);
        const float z = sigmoid (xg[H + j] + hg[H + j]);
        const float n = gateTanh (xg[2 * H + j] + r * hg[2 * H + j]);
        h[j] = (1.0f - z) * n + z * h[j];
    }
}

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
                const float* src = (t == L.kT - 1 ? x : L.history.data()) + static_cast<size_t> (ic) * L.inW;
                const float* w = L.weight + ((static_cast<size_t> (o) * inG + m) * L.kT + t) * L.kF;
                // Output k reads src[k * stride - pad + f] where that lies inside the row.
                for (int f = 0; f < L.kF; ++f)
                {
                    const int shift = f - L.pad;
                    const int kLo = shift >= 0 ? 0 : (-shift + L.stride - 1) / L.stride;
                    const int last = L.inW - 1 - shift;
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
    if (L.kT > 1)
        std::memcpy (L.history.data(), x, sizeof (float) * L.history.size());
}

void filmScalar (float* x, int nc, int W, const float* head)
{
    for (int c = 0; c < nc; ++c)
    {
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

const KernelSet kScalar { "scalar",    linearScalar, linearRowsScalar, gruStepScalar,      layerNormScalar,
                          preluScalar, convScalar,   filmScalar,       filmPositionsScalar };

} // namespace

const KernelSet& scalarKernels() { return kScalar; }

const KernelSet* avx2Kernels()
{
    static const bool supported = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return supported ? &avx2::table() : nullptr;
}

const KernelSet& activeKernels()
{
    static const KernelSet& chosen = avx2Kernels() ? *avx2Kernels() : kScalar;
    return chosen;
}

} // namespace tsr
