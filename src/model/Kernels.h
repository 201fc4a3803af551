#pragma once
// Numeric building blocks of the voice network: the fast exponential and the
// activations built on it, dense products, the GRU cell, layer normalisation,
// the causal grouped convolution with its one-hop history, FiLM modulation.
//
// Every kernel exists twice: a plain scalar version (the reference) and an
// AVX2 + FMA version in Kernels_avx2.cpp. Both live behind a KernelSet table;
// activeKernels() picks the fast table once, when the CPU has AVX2 and FMA.
// Nothing here allocates except ConvLayer::configure, which runs at binding.
//
// Layouts: feature maps are channel-major (element (c, w) at c * W + w),
// per-position vectors position-major (element (p, c) at p * nc + c); linear
// weights are [out][in], convolution weights [out][in / groups][kT][kF], GRU
// weights [3 * H][in] with the gate blocks reset, update, new.
#include <cstdint>
#include <cstring>
#include <vector>

namespace tsr
{

// e^x from a degree-7 polynomial on the fractional part of x * log2(e) and a
// power of two written straight into the float's exponent. x is clamped to
// [-87, 87] first, so the exponent never leaves the normal range. A NaN is
// clamped to -87, as the vector version's max/min instructions do.
inline float fastExp (float x)
{
    x = x > -87.0f ? x : -87.0f;
    x = x < 87.0f ? x : 87.0f;
    const float t = x * 1.442695f;
    const float n = __builtin_floorf (t + 0.5f);
    const float f = t - n;
    float p = 1.5252734e-5f;
    p = p * f + 1.540353e-4f;
    p = p * f + 1.3333558e-3f;
    p = p * f + 9.618129e-3f;
    p = p * f + 5.550411e-2f;
    p = p * f + 0.2402265f;
    p = p * f + 0.6931472f;
    p = p * f + 1.0f;
    const uint32_t bits = static_cast<uint32_t> (static_cast<int32_t> (n) + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

inline float sigmoid (float x) { return 1.0f / (1.0f + fastExp (-x)); }

// tanh as the GRU's new gate computes it (the FiLM trunk uses std::tanh).
inline float gateTanh (float u) { return 2.0f / (1.0f + fastExp (-2.0f * u)) - 1.0f; }

// A causal 2-D convolution over (time, frequency): kT taps in time (1 or 2; the
// earlier tap reads the previous hop's input, kept in history), kF taps in
// frequency with zero padding, stride along frequency, grouped channels, an
// optional PReLU slope per output channel. The pointers refer to bound weights.
struct ConvLayer
{
    static constexpr int kMaxKF = 8;
    const float* weight = nullptr; // [out][in / groups][kT][kF]
    const float* bias = nullptr;   // [out]
    const float* slopes = nullptr; // [out] or null: no activation
    int in = 0, out = 0, kT = 1, kF = 1, stride = 1, pad = 0, groups = 1;
    int inW = 0, outW = 0;
    std::vector<float> history; // in * inW: the previous hop's input (kT == 2)
    // Work rows of the vectorised kernel: each source row zero-padded and split
    // into stride phase rows of phaseWidth floats.
    std::vector<float> padded;
    int phaseWidth = 0;

    // Sets the geometry and sizes the history and work buffers (zero-filled).
    // Throws std::logic_error for geometry the kernels do not support.
    void configure (int in, int out, int kT, int kF, int stride, int pad, int groups, int inW);
    void clearHistory();
    int weightCount() const { return out * (in / groups) * kT * kF; }
};

struct KernelSet
{
    const char* name;
    // y[o] = sum_i W[o][i] * x[i] + b[o]; b may be null.
    void (*linear) (const float* W, const float* b, int in, int out, const float* x, float* y);
    // The same product for n rows X + r * xStride -> Y + r * yStride.
    void (*linearRows) (const float* W,
                        const float* b,
                        int in,
                        int out,
                        const float* X,
                        int xStride,
                        float* Y,
                        int yStride,
                        int n);
    // One GRU update of h[H] from input gates xg[3H] and hidden gates hg[3H].
    void (*gruStep) (const float* xg, const float* hg, float* h, int H);
    // x = (x - mean) / sqrt(var + 1e-5) * w + b over n values (biased variance).
    void (*layerNorm) (const float* w, const float* b, int n, float* x);
    // x = x >= 0 ? x : slope * x over n values.
    void (*prelu) (float* x, int n, float slope);
    // y[out][outW] from x[in][inW] and the history; then the history takes x.
    void (*conv) (ConvLayer& layer, const float* x, float* y);
    // x[c][w] = (1 + head[c]) * x[c][w] + head[nc + c], channel-major x[nc][W].
    void (*film) (float* x, int nc, int W, const float* head);
    // The same modulation on a position-major map x[nPos][nc].
    void (*filmPositions) (float* x, int nPos, int nc, const float* head);
};

const KernelSet& scalarKernels();
// The AVX2 + FMA table, or null when this CPU cannot run it.
const KernelSet* avx2Kernels();
// The table the network runs with: AVX2 + FMA when available, else scalar.
const KernelSet& activeKernels();

// The decoder's convolution: the layer input is x[cx][W] followed by
// skip[cs][W] along the channel axis (copied into concat, which is what the
// history keeps). Without interleave y = conv output [out][W]; with interleave
// the conv output goes to z and y[i][2j] = z[2i][j], y[i][2j + 1] = z[2i + 1][j]
// ([out / 2][2W]).
void decoderConv (const KernelSet& k,
                  ConvLayer& layer,
                  const float* x,
                  int cx,
                  const float* skip,
                  int cs,
                  float* concat,
                  float* z,
                  float* y,
                  bool interleave);

// The AVX2 + FMA kernels themselves; only call when avx2Kernels() is not null.
namespace avx2
{
const KernelSet& table();
void fastExp8 (const float* x, float* y); // eight lanes of fastExp, for tests
} // namespace avx2

} // namespace tsr
