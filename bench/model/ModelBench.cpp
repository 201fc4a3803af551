// Network kernels and one forward hop on every kernel table. The first
// argument of each case selects the table (KernelBenchSupport.h): 0 scalar,
// 1 AVX2 + FMA, 2 AVX-512, 3 and 4 the same two with 16-bit weights.
#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <vector>

#include "KernelBenchSupport.h"
#include "model/Fft960.h"
#include "model/Kernels.h"
#include "model/TsnModel.h"
#include "support/NetworkStore.h"

namespace tsr
{
namespace
{

// Fills n floats uniformly in [-1, 1) from a fixed seed, so every run and every kernel table sees
// the same data; each operand below takes its own seed so that weights, bias and input differ.
std::vector<float> randomVector (size_t n, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (float& x : v)
        x = d (rng);
    return v;
}

using bench::allKernelTables;
using bench::kernelsFor;

void BM_Linear336x112 (benchmark::State& state)
{
    const KernelSet* k = kernelsFor (state);
    // kernelsFor has already marked the case skipped; returning here keeps the null table from
    // being dereferenced.
    if (! k)
        return;
    const std::vector<float> W = randomVector (336 * 112, 1), b = randomVector (336, 2), x = randomVector (112, 3);
    PackedMatrix P;
    // Packing happens once, outside the timed loop, and with the same table that later runs the
    // product, so only linear is measured: 336 outputs from 112 inputs.
    packLinear (*k, W.data(), 112, 336, P);
    std::vector<float> y (336);
    for (auto _ : state)
    {
        linear (*k, P, b.data(), x.data(), y.data());
        benchmark::DoNotOptimize (y.data());
    }
}
BENCHMARK (BM_Linear336x112)->Apply (allKernelTables);

// The batched input-gate product of a core GRU: 16 positions, 80 -> 336.
void BM_LinearRows16x80x336 (benchmark::State& state)
{
    const KernelSet* k = kernelsFor (state);
    if (! k)
        return;
    const std::vector<float> W = randomVector (336 * 80, 1), b = randomVector (336, 2), X = randomVector (16 * 80, 3);
    PackedMatrix P;
    packLinear (*k, W.data(), 80, 336, P);
    std::vector<float> Y (16 * 336);
    for (auto _ : state)
    {
        // Sixteen input rows of 80 values each give sixteen output rows of 336, all from one
        // packed matrix.
        k->linearRows (P, b.data(), X.data(), 80, Y.data(), 336, 16);
        benchmark::DoNotOptimize (Y.data());
    }
}
BENCHMARK (BM_LinearRows16x80x336)->Apply (allKernelTables);

// One intra-GRU step, H = 112, both directions as the core runs them (about
// 300 KB of hidden weights). range(1) = 0: the hidden product, then the gate
// update (two kernels); 1: the fused cell.
void BM_GruStepH112 (benchmark::State& state)
{
    const KernelSet* k = kernelsFor (state);
    if (! k)
        return;
    const int H = 112;
    const bool fused = state.range (1) != 0;
    const std::vector<float> Wf = randomVector (3 * H * H, 4), Wb = randomVector (3 * H * H, 5),
                             bhh = randomVector (3 * H, 6), xg = randomVector (3 * H, 7);
    // One packed matrix per direction: forward weights use seed 4 and backward weights use seed 5.
    PackedMatrix P[2];
    // The fused cell takes the GRU packing, while the two-kernel path packs the same weights as an
    // ordinary 3H-output linear layer.
    for (int d = 0; d < 2; ++d)
        if (fused)
            packGru (*k, (d ? Wb : Wf).data(), H, P[d]);
        else
            packLinear (*k, (d ? Wb : Wf).data(), H, 3 * H, P[d]);
    // h holds both directions' hidden states back to back, starting at zero and carried across
    // iterations; hg is scratch for the 3H hidden-gate products.
    std::vector<float> hg (3 * H), h (2 * H, 0.0f), next (H);
    for (auto _ : state)
    {
        for (int d = 0; d < 2; ++d)
        {
            float* hd = h.data() + d * H;
            if (fused)
            {
                k->gruCell (P[d], bhh.data(), xg.data(), hd, next.data(), H);
                // The cell writes its new state into next, and this copy makes it the state that
                // the next iteration reads.
                std::copy (next.begin(), next.end(), hd);
            }
            else
            {
                // Hidden product first, then gruStep combines it with the fixed input gates and
                // updates hd in place.
                linear (*k, P[d], bhh.data(), hd, hg.data());
                k->gruStep (xg.data(), hg.data(), hd, H);
            }
        }
        benchmark::DoNotOptimize (h.data());
    }
}
// Both dimensions are listed so that every table runs both the split and the fused variant; tables
// this CPU cannot run are skipped inside.
BENCHMARK (BM_GruStepH112)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } });

// Just the gate update of the GRU cell (exponentials), H = 112.
void BM_GruGatesH112 (benchmark::State& state)
{
    const KernelSet* k = kernelsFor (state);
    if (! k)
        return;
    const int H = 112;
    const std::vector<float> xg = randomVector (3 * H, 7), hg = randomVector (3 * H, 8);
    // The state keeps evolving across iterations, since gruStep updates h in place.
    std::vector<float> h (H, 0.0f);
    for (auto _ : state)
    {
        k->gruStep (xg.data(), hg.data(), h.data(), H);
        benchmark::DoNotOptimize (h.data());
    }
}
BENCHMARK (BM_GruGatesH112)->Apply (allKernelTables);

// Convolutions with the geometry of dec.0 (stride 1, the largest layer) and
// enc_erb.1 (stride 2).
void runConv (benchmark::State& state, int in, int out, int kF, int stride, int pad, int groups, int inW)
{
    const KernelSet* k = kernelsFor (state);
    if (! k)
        return;
    ConvLayer L;
    L.configure (in, out, 2, kF, stride, pad, groups, inW);
    const std::vector<float> w = randomVector (L.weightCount(), 9), b = randomVector (out, 10), s (out, 0.25f),
                             x = randomVector (size_t (in) * inW, 11);
    // The layer only points at these vectors, which live until runConv returns.
    L.weight = w.data();
    L.bias = b.data();
    L.slopes = s.data();
    // Output length comes from outW, which configure derives from the input width, kernel, stride
    // and padding.
    std::vector<float> y (size_t (out) * L.outW);
    for (auto _ : state)
    {
        k->conv (L, x.data(), y.data());
        benchmark::DoNotOptimize (y.data());
    }
}
void BM_ConvStride1Dec0 (benchmark::State& state) { runConv (state, 112, 48, 3, 1, 1, 2, 16); }
void BM_ConvStride1Dec2 (benchmark::State& state) { runConv (state, 32, 16, 3, 1, 1, 2, 64); }
void BM_ConvStride2EncErb1 (benchmark::State& state) { runConv (state, 16, 24, 3, 2, 1, 2, 64); }
// Only tables 0 and 1, scalar and AVX2 + FMA, are measured for the convolutions.
BENCHMARK (BM_ConvStride1Dec0)->Arg (0)->Arg (1);
BENCHMARK (BM_ConvStride1Dec2)->Arg (0)->Arg (1);
BENCHMARK (BM_ConvStride2EncErb1)->Arg (0)->Arg (1);

// Uses no kernel table, so there is one case; the input is real-valued noise placed in complex
// slots.
void BM_Fft960 (benchmark::State& state)
{
    Fft960 fft;
    std::vector<std::complex<float>> in (960), out (960);
    const std::vector<float> x = randomVector (960, 12);
    for (int i = 0; i < 960; ++i)
        in[i] = x[i];
    for (auto _ : state)
    {
        fft.forward (in.data(), out.data());
        benchmark::DoNotOptimize (out.data());
    }
}
BENCHMARK (BM_Fft960);

// One hop of the full network (embedded shapes, random weights).
void BM_ForwardHop (benchmark::State& state)
{
    const KernelSet* k = kernelsFor (state);
    if (! k)
        return;
    TensorStore store;
    test::loadNetworkStore (store);
    TsnModel model;
    std::string error;
    // A store that fails to bind skips the case and reports the model's error text.
    if (! model.checkAndBind (store, &error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    model.useKernels (*k);
    // Two values per bin, the real and imaginary parts of 481 bins, scaled down to a small level.
    const std::vector<float> noise = randomVector (2 * 481, 13);
    std::vector<std::complex<float>> X (481);
    for (int i = 0; i < 481; ++i)
        X[i] = { 0.01f * noise[2 * i], 0.01f * noise[2 * i + 1] };
    const float controls[4] = { 1.0f, 1.0f, 0.5f, 0.5f };
    for (auto _ : state)
    {
        model.forward (X.data(), controls);
        benchmark::DoNotOptimize (model.outputs().gains.data());
    }
}
BENCHMARK (BM_ForwardHop)->Apply (allKernelTables)->Unit (benchmark::kMicrosecond);

} // namespace
} // namespace tsr
