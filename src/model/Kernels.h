#pragma once
// Numeric building blocks of the voice network: the fast exponential and the
// activations built on it, dense products, the GRU cell, layer normalisation,
// the causal grouped convolution with its one-hop history, FiLM modulation.
//
// Every kernel exists as a plain scalar version (the reference) and as vector
// versions (Kernels_avx2.cpp, Kernels_avx512.cpp). They live behind KernelSet
// tables; activeKernels() picks the widest table the CPU runs, once.
// Nothing here allocates except ConvLayer::configure and packLinear/packGru,
// which run at binding.
//
// Layouts: feature maps are channel-major (element (c, w) at c * W + w),
// per-position vectors position-major (element (p, c) at p * nc + c); linear
// weights are [out][in], convolution weights [out][in / groups][kT][kF], GRU
// weights [3 * H][in] with the gate blocks reset, update, new. Dense weights
// reach the kernels packed (PackedMatrix) in the order each table reads them.
#include <cstdint>
#include <cstring>
#include <vector>

namespace tsr
{

// The degree-7 polynomial for 2^f, f in [-0.5, 0.5], highest power first.
inline constexpr float kExp2Polynomial[8] = { 1.5252734e-5f, 1.540353e-4f, 1.3333558e-3f, 9.618129e-3f,
                                              5.550411e-2f,  0.2402265f,   0.6931472f,    1.0f };

// e^x from kExp2Polynomial on the fractional part of x * log2(e) and a
// power of two written straight into the float's exponent. x is clamped to
// [-87, 87] first, so the exponent never leaves the normal range. A NaN is
// clamped to -87, as the vector versions' max/min instructions do.
inline float fastExp (float x)
{
    x = x > -87.0f ? x : -87.0f;
    x = x < 87.0f ? x : 87.0f;
    const float t = x * 1.442695f;
    const float n = __builtin_floorf (t + 0.5f);
    const float f = t - n;
    float p = kExp2Polynomial[0];
    for (int i = 1; i < 8; ++i)
        p = p * f + kExp2Polynomial[i];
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

struct KernelSet;

// Dense weights [out][in] in the order one kernel table reads them, made once
// at binding. Tables with panel == 0 (scalar) read the rows as they are. The
// vector tables read panels of `panel` outputs (outputs past `out` zero) in
// groups of `group` panels, the last group possibly smaller: within a group of
// n panels, input i's n * panel weights are contiguous, so a kernel that works
// on one group at a time reads one sequential stream. With half set the panels
// hold 16-bit floats (halfData), which the kernels widen on the fly: half the
// memory traffic, about 3 decimal digits.
struct PackedMatrix
{
    int in = 0, out = 0;
    int panel = 0, group = 0;
    bool half = false;
    std::vector<float> data;
    std::vector<std::uint16_t> halfData;
    int panels() const { return panel > 0 ? (out + panel - 1) / panel : 0; }
};

struct KernelSet
{
    const char* name;
    int panel;        // outputs per weight panel; 0: the container's row order
    int panelGroup;   // panels per group for linearRows
    int gruBlocks;    // blocks of `panel` units per pass of gruCell (groups of 3 * gruBlocks panels)
    bool halfWeights; // panels of 16-bit floats
    // Y[r][o] = sum_i W[o][i] * X[r][i] + b[o] for the n rows X + r * xStride ->
    // Y + r * yStride; b may be null.
    void (
        *linearRows) (const PackedMatrix& W, const float* b, const float* X, int xStride, float* Y, int yStride, int n);
    // One GRU update of h[H] from input gates xg[3H] and hidden gates hg[3H].
    void (*gruStep) (const float* xg, const float* hg, float* h, int H);
    // The same update with the hidden gates computed inside: hOut = cell(h) with
    // hg = Whh h + bhh, Whh packed by packGru(); hOut must not alias h.
    void (*gruCell) (const PackedMatrix& Whh, const float* bhh, const float* xg, const float* h, float* hOut, int H);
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
    // Narrows n floats to 16-bit floats (round to nearest even); null unless halfWeights.
    void (*toHalf) (const float* x, std::uint16_t* y, int n);
};

// Packs W[out][in] for table k.
void packLinear (const KernelSet& k, const float* W, int in, int out, PackedMatrix& m);
// Packs a GRU's hidden weights Whh[3H][H] for k.gruCell: for panel tables the
// rows are regrouped so that each block of `panel` units has its reset, update
// and new rows in three consecutive panels.
void packGru (const KernelSet& k, const float* Whh, int H, PackedMatrix& m);

// y = W x + b for one vector.
inline void linear (const KernelSet& k, const PackedMatrix& W, const float* b, const float* x, float* y)
{
    k.linearRows (W, b, x, 0, y, 0, 1);
}

const KernelSet& scalarKernels();
// The AVX2 + FMA table, or null when this CPU cannot run it.
const KernelSet* avx2Kernels();
// The AVX-512 table (dense products and GRU cells on 16 lanes, the rest from
// the AVX2 table), or null when this CPU cannot run it.
const KernelSet* avx512Kernels();
// The same tables with 16-bit float weights (F16C), or null.
const KernelSet* avx2HalfKernels();
const KernelSet* avx512HalfKernels();
// The table the network runs with: the widest of AVX-512, AVX2 + FMA and
// scalar that this CPU runs (32-bit weights).
const KernelSet& activeKernels();
// Every table this CPU runs, scalar first; for tests and benchmarks.
std::vector<const KernelSet*> availableKernels();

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

// The vector kernels themselves; only call when the matching accessor above
// is not null.
namespace avx2
{
const KernelSet& table();
const KernelSet& halfTable();
void fastExp8 (const float* x, float* y); // eight lanes of fastExp, for tests
void layerNorm (const float* w, const float* b, int n, float* x);
void prelu (float* x, int n, float slope);
void conv (ConvLayer& layer, const float* x, float* y);
void film (float* x, int nc, int W, const float* head);
void filmPositions (float* x, int nPos, int nc, const float* head);
void gruStep (const float* xg, const float* hg, float* h, int H);
void toHalf (const float* x, std::uint16_t* y, int n);
} // namespace avx2
namespace avx512
{
const KernelSet& table();
const KernelSet& halfTable();
} // namespace avx512

} // namespace tsr
