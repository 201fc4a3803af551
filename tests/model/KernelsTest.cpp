// The network kernels: exact edge cases of the scalar reference, and every
// vector table this CPU runs (AVX2, AVX-512, each with 32- and 16-bit weights)
// against the reference on random data, on shapes with and without tails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "model/Fft960.h"
#include "model/Kernels.h"

namespace tsr
{
namespace
{

// Uniform values in [lo, hi), repeatable for a given generator state.
std::vector<float> randomVector (size_t n, std::mt19937& rng, float lo = -1.0f, float hi = 1.0f)
{
    std::uniform_real_distribution<float> d (lo, hi);
    std::vector<float> v (n);
    for (float& x : v)
        x = d (rng);
    return v;
}

// The tolerance is tol * (1 + |a|): absolute near zero, relative for large values, with a taken as
// the reference side.
void expectNear (const std::vector<float>& a, const std::vector<float>& b, float tol)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], tol * (1.0f + std::fabs (a[i]))) << "index " << i;
}

TEST (Kernels, FastExpIsExactAtZeroClampedAndAccurate)
{
    EXPECT_EQ (fastExp (0.0f), 1.0f);
    // Inputs beyond ±87 are clamped, so they give exactly the clamped result.
    EXPECT_EQ (fastExp (100.0f), fastExp (87.0f));
    EXPECT_EQ (fastExp (-100.0f), fastExp (-87.0f));
    EXPECT_TRUE (std::isfinite (fastExp (87.0f)));
    EXPECT_EQ (fastExp (std::nanf ("")), fastExp (-87.0f)); // no float-to-int conversion of a NaN
    EXPECT_GT (fastExp (-87.0f), 0.0f);
    // About 109 points across [-20, 20], held to a relative error of 2e-6.
    for (float x = -20.0f; x <= 20.0f; x += 0.37f)
        EXPECT_NEAR (fastExp (x) / std::exp (x), 1.0f, 2e-6f) << "x = " << x;
}

TEST (Kernels, SigmoidAndGateTanh)
{
    EXPECT_EQ (sigmoid (0.0f), 0.5f);
    EXPECT_EQ (gateTanh (0.0f), 0.0f);
    EXPECT_NEAR (gateTanh (0.8f), std::tanh (0.8f), 1e-6f);
    EXPECT_NEAR (sigmoid (-3.0f), 1.0f / (1.0f + std::exp (3.0f)), 1e-7f);
}

// Runs a check on the scalar table and every vector table the CPU runs.
template <typename Check>
void forEachKernelSet (Check check)
{
    for (const KernelSet* k : availableKernels())
    {
        SCOPED_TRACE (k->name);
        check (*k);
    }
}

TEST (Kernels, GruStepWithFullUpdateGateKeepsTheState)
{
    forEachKernelSet (
        [] (const KernelSet& k)
        {
            // 13 is not a multiple of 8 or 16, so the vector tables also run their tail code.
            const int H = 13;
            std::mt19937 rng (3);
            std::vector<float> xg = randomVector (3 * H, rng), hg = randomVector (3 * H, rng),
                               h = randomVector (H, rng);
            for (int j = 0; j < H; ++j)
                xg[H + j] = 200.0f; // z = 1
            const std::vector<float> before = h;
            k.gruStep (xg.data(), hg.data(), h.data(), H);
            EXPECT_EQ (h, before);
        });
}

TEST (Kernels, LayerNormOfAConstantIsTheBias)
{
    forEachKernelSet (
        [] (const KernelSet& k)
        {
            std::mt19937 rng (4);
            // 80 fills whole vectors, 13 leaves a tail.
            for (int n : { 80, 13 })
            {
                // A constant input has zero variance and normalizes to 0, so the result is b
                // exactly whatever w holds.
                std::vector<float> x (n, 3.25f), w = randomVector (n, rng), b = randomVector (n, rng);
                k.layerNorm (w.data(), b.data(), n, x.data());
                EXPECT_EQ (x, b);
            }
        });
}

TEST (Kernels, ConvUsesAZeroHistoryAfterAReset)
{
    // One channel, two time taps, three frequency taps, padding 1.
    const float w[6] = { 0.5f, -1.0f, 2.0f, /* current hop: */ 1.0f, 10.0f, 100.0f };
    const float bias = 0.25f;
    forEachKernelSet (
        [&] (const KernelSet& k)
        {
            ConvLayer L;
            // Arguments in the order of the Geometry struct below: in, out, kT, kF, stride, pad,
            // groups, input width.
            L.configure (1, 1, 2, 3, 1, 1, 1, 8);
            L.weight = w;
            L.bias = &bias;
            const std::vector<float> a = { 1, 2, 3, 4, 5, 6, 7, 8 }, b = { 0, 1, 0, 0, 0, 0, 0, -1 };
            std::vector<float> y1 (8), y2 (8), y3 (8);
            // The first hop after configure sees a zero history, so only the current-hop taps
            // count.
            k.conv (L, a.data(), y1.data());
            for (int i = 0; i < 8; ++i)
            {
                const float left = i > 0 ? a[i - 1] : 0.0f, right = i < 7 ? a[i + 1] : 0.0f;
                // For position 0: 0.25 + 1 * 0 + 10 * 1 + 100 * 2 = 210.25, the left neighbour
                // being padding.
                EXPECT_FLOAT_EQ (y1[i], bias + 1.0f * left + 10.0f * a[i] + 100.0f * right);
            }
            k.conv (L, b.data(), y2.data()); // previous hop a through the first time tap
            // For position 0: the previous-hop taps give -1 * 1 + 2 * 2 = 3, the current hop gives
            // 100 * b[1] = 100, so y2[0] = 103.25.
            EXPECT_FLOAT_EQ (y2[0], bias + (-1.0f * a[0] + 2.0f * a[1]) + 100.0f * b[1]);
            // After clearHistory the same input must reproduce the first hop exactly.
            L.clearHistory();
            k.conv (L, a.data(), y3.data());
            EXPECT_EQ (y3, y1);
        });
}

TEST (Kernels, DecoderConvInterleavesPairsOfChannels)
{
    std::mt19937 rng (5);
    ConvLayer L;
    // 112 inputs are the 80 channels of x plus the 32 of the skip input, concatenated.
    L.configure (112, 48, 2, 3, 1, 1, 2, 16);
    const std::vector<float> w = randomVector (L.weightCount(), rng), b = randomVector (48, rng),
                             s = randomVector (48, rng, 0.0f, 0.5f);
    L.weight = w.data();
    L.bias = b.data();
    L.slopes = s.data();
    const std::vector<float> x = randomVector (80 * 16, rng), skip = randomVector (32 * 16, rng);
    // y starts at -7 so that any slot the interleaved layout leaves unwritten shows up.
    std::vector<float> concat (112 * 16), z (48 * 16), plain (48 * 16), y (24 * 32, -7.0f);
    decoderConv (scalarKernels(), L, x.data(), 80, skip.data(), 32, concat.data(), z.data(), plain.data(), false);
    // Cleared so the interleaved run sees the same zero history as the plain one.
    L.clearHistory();
    decoderConv (scalarKernels(), L, x.data(), 80, skip.data(), 32, concat.data(), z.data(), y.data(), true);
    for (int i = 0; i < 24; ++i)
        for (int j = 0; j < 16; ++j)
        {
            // Row i of width 32 alternates channel 2i and channel 2i + 1: position j of channel 2i
            // lands at 2j.
            EXPECT_EQ (y[i * 32 + 2 * j], plain[(2 * i) * 16 + j]);
            EXPECT_EQ (y[i * 32 + 2 * j + 1], plain[(2 * i + 1) * 16 + j]);
        }
    // The history keeps the concatenated input.
    EXPECT_TRUE (std::equal (x.begin(), x.end(), L.history.begin()));
    // The skip channels follow the 80 * 16 values of x in the history.
    EXPECT_TRUE (std::equal (skip.begin(), skip.end(), L.history.begin() + 80 * 16));
}

TEST (Kernels, FilmScalesAndShiftsPerChannelInBothLayouts)
{
    forEachKernelSet (
        [] (const KernelSet& k)
        {
            const int nc = 9, W = 11;
            std::mt19937 rng (6);
            const std::vector<float> head = randomVector (2 * nc, rng), x0 = randomVector (nc * W, rng);
            // pm holds the same values position-major: position w, channel c at w * nc + c.
            std::vector<float> cm = x0, pm (nc * W);
            for (int c = 0; c < nc; ++c)
                for (int w = 0; w < W; ++w)
                    pm[w * nc + c] = x0[c * W + w];
            k.film (cm.data(), nc, W, head.data());
            k.filmPositions (pm.data(), W, nc, head.data());
            for (int c = 0; c < nc; ++c)
                for (int w = 0; w < W; ++w)
                {
                    // The first nc head values scale as 1 + head[c], the next nc shift.
                    const float want = (1.0f + head[c]) * x0[c * W + w] + head[nc + c];
                    EXPECT_NEAR (cm[c * W + w], want, 1e-6f);
                    EXPECT_NEAR (pm[w * nc + c], want, 1e-6f);
                }
        });
}

TEST (Fft960, ImpulseGivesOneOver960InEveryBin)
{
    Fft960 fft;
    std::vector<std::complex<float>> in (960), out (960);
    in[0] = 1.0f;
    fft.forward (in.data(), out.data());
    for (int k = 0; k < 960; ++k)
    {
        // The forward transform is scaled by 1/960, so an impulse at 0 gives a flat spectrum of
        // 1/960.
        EXPECT_FLOAT_EQ (out[k].real(), 1.0f / 960.0f) << k;
        EXPECT_FLOAT_EQ (out[k].imag(), 0.0f) << k;
    }
}

TEST (Fft960, CosineLandsInItsBinWithTheForwardSign)
{
    Fft960 fft;
    std::vector<std::complex<float>> in (960), out (960);
    // Exactly 7 periods in 960 samples, so all energy falls in bins 7 and 960 - 7 = 953.
    for (int n = 0; n < 960; ++n)
        in[n] = std::sin (2.0 * M_PI * 7.0 * n / 960.0);
    fft.forward (in.data(), in.data()); // in place is allowed
    // The result was written in place into in.
    out = in;
    // sin = (e^{jwn} - e^{-jwn}) / 2j: bin 7 holds -j/2, bin 953 holds +j/2.
    EXPECT_NEAR (out[7].imag(), -0.5f, 1e-5f);
    EXPECT_NEAR (out[953].imag(), 0.5f, 1e-5f);
    // The neighbouring bin stays empty because the period count is whole.
    EXPECT_NEAR (std::abs (out[8]), 0.0f, 1e-5f);
}

// ---- vector kernels against the scalar reference ----------------------------

// The value a weight has in a 16-bit float table (round to nearest even), so
// that those tables can be held to the reference on the same weights.
float roundedToHalf (float x)
{
    // Zero and non-finite values are returned unchanged.
    if (x == 0.0f || ! std::isfinite (x))
        return x;
    int e = 0;
    std::frexp (x, &e);                      // |x| in [2^(e-1), 2^e)
    // Keeps 11 significant bits with a floor of 2^-24 for small values; for 1 + 1/2048, e is 1 and
    // step is -10, the scaled value 1024.5 rounds to 1024 and gives 1.0.
    const int step = std::max (e - 11, -24); // 11 significant bits, subnormals below 2^-14
    // nearbyint rounds in the current mode, which by default is to nearest, ties to even.
    return std::nearbyint (std::ldexp (x, -step)) * std::ldexp (1.0f, step); // ties to even
}

class FastKernels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every table except the scalar reference is a candidate.
        for (const KernelSet* k : availableKernels())
            if (k != &ref)
                fast.push_back (k);
        if (fast.empty())
            GTEST_SKIP() << "CPU without AVX2 + FMA";
    }
    // The weights a table computes with.
    static std::vector<float> asSeenBy (const KernelSet& k, std::vector<float> w)
    {
        if (k.halfWeights)
            for (float& x : w)
                x = roundedToHalf (x);
        return w;
    }
    const KernelSet& ref = scalarKernels();
    std::vector<const KernelSet*> fast;
    // One generator per test, so each test draws the same sequence on every run.
    std::mt19937 rng { 11 };
};

TEST_F (FastKernels, FastExpMatchesScalar)
{
    // Covers both clamps, a NaN, zero and values in range.
    const std::vector<float> x = { -100.0f, -87.0f, -20.5f, std::nanf (""), 0.0f, 0.3f, 42.0f, 100.0f };
    float y[8];
    // Processes exactly eight floats.
    avx2::fastExp8 (x.data(), y);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (y[i] / fastExp (x[i]), 1.0f, 3e-6f) << x[i];
    EXPECT_EQ (y[3], y[1]); // NaN clamps to -87 in both versions
    // An all-zero input must give exactly 1.
    avx2::fastExp8 (std::vector<float> (8, 0.0f).data(), y);
    EXPECT_EQ (y[0], 1.0f);
}

TEST_F (FastKernels, HalfWeightsRoundToNearestEven)
{
    // 1 + 1/2048 lies halfway between 1 and the next half value 1 + 2^-10; 1 + 3/2048 lies halfway
    // between mantissas 1 and 2 and goes to the even 2.
    const std::vector<float> x = {
        1.0f, 1.0f + 1.0f / 2048, 1.0f + 3.0f / 2048, -0.3f, 1e-6f, 65504.0f, 0.0f, 2.5e-8f
    };
    std::vector<std::uint16_t> h (x.size());
    // Only tables with 16-bit weights have a half conversion to check.
    for (const KernelSet* k : fast)
        if (k->halfWeights)
        {
            k->toHalf (x.data(), h.data(), static_cast<int> (x.size()));
            EXPECT_EQ (h[0], 0x3C00);
            EXPECT_EQ (h[1], 0x3C00); // halfway: to the even 1.0
            EXPECT_EQ (h[2], 0x3C02); // halfway: to the even 1 + 2^-9
            EXPECT_EQ (h[5], 0x7BFF); // largest finite half
            EXPECT_EQ (h[6], 0x0000);
        }
}

// Packed products on the network's shapes and on odd ones: outputs that end
// inside a panel of 8 or 16, row counts that end inside a row tile, one input.
TEST_F (FastKernels, LinearAndLinearRowsMatchScalar)
{
    struct Size
    {
        int in, out, rows;
    } sizes[] = { { 112, 336, 16 }, { 80, 336, 16 }, { 224, 80, 16 }, { 481, 64, 1 },  { 4, 32, 1 },
                  { 13, 7, 5 },     { 128, 192, 3 }, { 1, 17, 9 },    { 96, 160, 16 }, { 40, 41, 7 } };
    for (const Size& s : sizes)
    {
        // X has a row stride of s.in + 3, so the input rows are not contiguous and the stride
        // argument is exercised.
        const std::vector<float> W = randomVector (size_t (s.in) * s.out, rng), b = randomVector (s.out, rng),
                                 X = randomVector (size_t (s.in + 3) * s.rows, rng);
        for (const KernelSet* k : fast)
        {
            SCOPED_TRACE (std::string (k->name) + " " + std::to_string (s.in) + "x" + std::to_string (s.out) + " x"
                          + std::to_string (s.rows));
            PackedMatrix P, R;
            // P is packed by the table under test; R is packed by the reference from the weights
            // as that table stores them.
            packLinear (*k, W.data(), s.in, s.out, P);
            const std::vector<float> seen = asSeenBy (*k, W);
            packLinear (ref, seen.data(), s.in, s.out, R);
            // Each shape runs once with a bias and once without.
            for (const float* bias : { b.data(), static_cast<const float*> (nullptr) })
            {
                // Guard values after each row's outputs must survive.
                std::vector<float> A (size_t (s.out + 1) * s.rows, -9.0f), C (A.size(), -9.0f);
                ref.linearRows (R, bias, X.data(), s.in + 3, A.data(), s.out + 1, s.rows);
                k->linearRows (P, bias, X.data(), s.in + 3, C.data(), s.out + 1, s.rows);
                expectNear (A, C, 1e-5f);
            }
        }
    }
}

// The fused GRU cell (hidden product and gates in one pass) against the scalar
// product followed by the gate update, for hidden sizes with and without a
// partial block of 8 or 16 units and with several passes over the blocks.
TEST_F (FastKernels, GruCellMatchesProductThenGruStep)
{
    for (int H : { 112, 64, 13, 17, 40 })
    {
        const std::vector<float> Whh = randomVector (size_t (3 * H) * H, rng, -0.3f, 0.3f),
                                 bhh = randomVector (3 * H, rng), xg = randomVector (3 * H, rng, -3, 3),
                                 h = randomVector (H, rng);
        for (const KernelSet* k : availableKernels())
        {
            SCOPED_TRACE (std::string (k->name) + " H " + std::to_string (H));
            const std::vector<float> seen = asSeenBy (*k, Whh);
            PackedMatrix rows, cellWeights;
            packLinear (ref, seen.data(), H, 3 * H, rows);
            // got has one slot past H at -9, which the cell must not write.
            std::vector<float> hg (3 * H), want = h, got (H + 1, -9.0f);
            // A single row of h with strides of 0 gives the hidden gate inputs plus bias.
            ref.linearRows (rows, bhh.data(), h.data(), 0, hg.data(), 0, 1);
            ref.gruStep (xg.data(), hg.data(), want.data(), H);
            // packGru receives the unrounded weights; the table does its own rounding, which is
            // why the reference uses seen.
            packGru (*k, Whh.data(), H, cellWeights);
            k->gruCell (cellWeights, bhh.data(), xg.data(), h.data(), got.data(), H);
            EXPECT_EQ (got[H], -9.0f);
            got.resize (H);
            // The scalar table's fused cell must agree bit for bit with its own product followed
            // by gruStep.
            if (k == &ref)
                EXPECT_EQ (got, want);
            else
                expectNear (want, got, 2e-6f);
        }
    }
}

TEST_F (FastKernels, GruStepLayerNormAndPreluMatchScalar)
{
    for (int H : { 112, 64, 13 })
        for (const KernelSet* fastK : fast)
        {
            SCOPED_TRACE (std::string (fastK->name) + " " + std::to_string (H));
            // Gate inputs up to ±4 reach into the flat ends of sigmoid and tanh.
            const std::vector<float> xg = randomVector (3 * H, rng, -4, 4), hg = randomVector (3 * H, rng, -4, 4);
            std::vector<float> h1 = randomVector (H, rng), h2 = h1;
            ref.gruStep (xg.data(), hg.data(), h1.data(), H);
            fastK->gruStep (xg.data(), hg.data(), h2.data(), H);
            expectNear (h1, h2, 1e-6f);

            const std::vector<float> w = randomVector (H, rng), b = randomVector (H, rng);
            std::vector<float> x1 = randomVector (H, rng, -3, 5), x2 = x1;
            ref.layerNorm (w.data(), b.data(), H, x1.data());
            fastK->layerNorm (w.data(), b.data(), H, x2.data());
            expectNear (x1, x2, 1e-5f);

            std::vector<float> p1 = randomVector (H, rng), p2 = p1;
            ref.prelu (p1.data(), H, 0.3f);
            fastK->prelu (p2.data(), H, 0.3f);
            // Compared exactly: PReLU is one multiply or pass-through per element.
            EXPECT_EQ (p1, p2);
        }
}

TEST_F (FastKernels, ConvMatchesScalarForEveryLayerGeometryOverTwoHops)
{
    struct Geometry
    {
        const char* name;
        int in, out, kT, kF, stride, pad, groups, inW;
        bool slopes;
    } layers[] = {
        { "enc_erb.0", 1, 16, 2, 3, 1, 1, 1, 64, true },  { "enc_erb.1", 16, 24, 2, 3, 2, 1, 2, 64, true },
        { "enc_erb.2", 24, 32, 2, 3, 2, 1, 2, 32, true }, { "enc_lf.0", 2, 16, 2, 5, 4, 2, 1, 256, true },
        { "enc_lf.1", 16, 24, 2, 5, 4, 2, 2, 64, true },  { "fusion", 56, 80, 1, 1, 1, 0, 1, 16, true },
        { "dec.0", 112, 48, 2, 3, 1, 1, 2, 16, true },    { "dec.1", 48, 32, 2, 3, 1, 1, 2, 32, true },
        { "dec.2", 32, 16, 2, 3, 1, 1, 2, 64, true },     { "head_comp", 16, 3, 1, 1, 1, 0, 1, 64, false },
        { "odd width", 4, 6, 2, 3, 1, 1, 2, 21, false },
    };
    for (const Geometry& g : layers)
        for (const KernelSet* fastK : fast)
        {
            SCOPED_TRACE (std::string (fastK->name) + " " + g.name);
            // Two layers because each conv call updates the layer's history.
            ConvLayer a, b;
            a.configure (g.in, g.out, g.kT, g.kF, g.stride, g.pad, g.groups, g.inW);
            b.configure (g.in, g.out, g.kT, g.kF, g.stride, g.pad, g.groups, g.inW);
            const std::vector<float> w = randomVector (a.weightCount(), rng), bias = randomVector (g.out, rng),
                                     s = randomVector (g.out, rng, 0, 0.5f);
            for (ConvLayer* l : { &a, &b })
            {
                l->weight = w.data();
                l->bias = bias.data();
                // Layers without slopes pass nullptr.
                l->slopes = g.slopes ? s.data() : nullptr;
            }
            // The second hop uses the history written by the first.
            for (int hop = 0; hop < 2; ++hop)
            {
                const std::vector<float> x = randomVector (size_t (g.in) * g.inW, rng);
                std::vector<float> ya (size_t (g.out) * a.outW), yb (ya.size());
                ref.conv (a, x.data(), ya.data());
                fastK->conv (b, x.data(), yb.data());
                expectNear (ya, yb, 1e-5f);
                // Histories hold copies of the input, so they must match exactly.
                EXPECT_EQ (a.history, b.history);
            }
        }
}

TEST_F (FastKernels, FilmMatchesScalar)
{
    // 160 head values are scales and shifts for 80 channels over 16 positions.
    const std::vector<float> head = randomVector (160, rng), x = randomVector (80 * 16, rng);
    for (const KernelSet* fastK : fast)
    {
        SCOPED_TRACE (fastK->name);
        std::vector<float> a = x, b = x;
        ref.film (a.data(), 80, 16, head.data());
        fastK->film (b.data(), 80, 16, head.data());
        expectNear (a, b, 1e-6f);
        // Reset to the same input before the position-major pass.
        a = x;
        b = x;
        ref.filmPositions (a.data(), 16, 80, head.data());
        fastK->filmPositions (b.data(), 16, 80, head.data());
        expectNear (a, b, 1e-6f);
    }
}

} // namespace
} // namespace tsr
