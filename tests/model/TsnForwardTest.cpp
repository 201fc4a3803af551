// One hop of the bound network: recurrent state, reset, no allocation, the
// output layouts and the smoother's mixing.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "model/TsnModel.h"
#include "support/AllocationCounter.h"
#include "support/NetworkStore.h"

namespace tsr
{
namespace
{

using test::ArchitectureOptions;
using test::loadNetworkStore;

// Builds a 481-bin complex spectrum whose real and imaginary parts are normal with standard
// deviation 0.01. The generator is seeded, so equal seeds give bit-identical hops, which the reset
// and kernel comparisons below rely on.
std::vector<std::complex<float>> randomSpectrum (uint32_t seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> d (0.0f, 0.01f);
    std::vector<std::complex<float>> X (481);
    for (auto& x : X)
        x = { d (rng), d (rng) };
    return X;
}

// One fixed control set is passed on every hop in these tests, so differences between runs come
// only from state, weights or kernels.
const float kControls[4] = { 1.0f, 1.3f, 0.5f, 0.5f };

// Loads a generated network store of the given architecture and binds the model at construction.
// The result is kept in bound and error for the test to assert on. Tests that edit store tensors
// afterwards call checkAndBind again themselves.
struct BoundModel
{
    explicit BoundModel (const ArchitectureOptions& shape = {})
    {
        loadNetworkStore (store, shape);
        bound = model.checkAndBind (store, &error);
    }
    TensorStore store;
    TsnModel model;
    std::string error;
    bool bound = false;
};

// Every field is compared with ==, including the float vectors, so a match means bit-identical
// outputs, not merely close ones.
bool sameOutputs (const ModelOutputs& a, const ModelOutputs& b)
{
    return a.gains == b.gains && a.dfCoefs == b.dfCoefs && a.pSpeech == b.pSpeech && a.pFeedback == b.pFeedback
           && a.comp == b.comp && a.beta == b.beta && a.vad == b.vad;
}

void expectInUnitRange (const std::vector<float>& v)
{
    for (float x : v)
    {
        EXPECT_GE (x, 0.0f);
        EXPECT_LE (x, 1.0f);
    }
}

// Runs for the default shape and for a three-block core with hidden size 128, so that state from
// every block is covered by the reset check.
TEST (TsnForward, StateCarriesOverHopsAndResetRepeatsExactly)
{
    for (const ArchitectureOptions& shape : { ArchitectureOptions {}, ArchitectureOptions { 128, 3, 64, 96 } })
    {
        SCOPED_TRACE (shape.coreBlocks);
        BoundModel m (shape);
        ASSERT_TRUE (m.bound) << m.error;
        const auto X = randomSpectrum (1);
        ModelOutputs first, second, again;
        m.model.forward (X.data(), kControls, first);
        m.model.forward (X.data(), kControls, second);
        // Input and controls are the same on both hops, so any difference can only come from
        // recurrent state left by the first hop.
        EXPECT_FALSE (sameOutputs (first, second));
        m.model.resetState();
        m.model.forward (X.data(), kControls, again);
        // After resetState the third hop must repeat the first bit for bit, so the reset has to
        // restore every piece of state a fresh bind starts with.
        EXPECT_TRUE (sameOutputs (first, again));

        for (const ModelOutputs* o : { &first, &second })
        {
            expectInUnitRange (o->gains);
            expectInUnitRange (o->pSpeech);
            expectInUnitRange (o->pFeedback);
            expectInUnitRange (o->comp);
            // Beta is only checked against an upper bound of 0.9, and vad must lie strictly
            // between 0 and 1.
            for (float b : o->beta)
                EXPECT_LE (b, 0.9f);
            for (float c : o->dfCoefs)
                EXPECT_TRUE (std::isfinite (c));
            EXPECT_GT (o->vad, 0.0f);
            EXPECT_LT (o->vad, 1.0f);
        }
    }
}

TEST (TsnForward, AllZeroInputGivesTheFloorLevelAndNoLowFrequencyFeatures)
{
    BoundModel m;
    ASSERT_TRUE (m.bound) << m.error;
    const ModelSettings& s = m.model.settings();
    const std::vector<std::complex<float>> X (481);
    // For a zero spectrum every band is at -100 dB, and the running mean starts at erbMeanStart.
    // Each hop it moves by mean = (1 - alpha)(-100) + alpha mean. Example with erbMeanStart -70
    // and alpha 0.95: hop 1 gives -5 - 66.5 = -71.5, so every feature is -28.5 / erbDivisor.
    float mean = s.erbMeanStart;
    for (int hop = 0; hop < 3; ++hop)
    {
        m.model.forward (X.data(), kControls);
        mean = (1.0f - s.alpha) * -100.0f + s.alpha * mean; // 10 log10(0 + 1e-10)
        // The mean is updated before the check, so hop n's features are normalised by a mean that
        // already includes hop n.
        for (float f : m.model.erbFeatures())
            EXPECT_NEAR (f, (-100.0f - mean) / s.erbDivisor, 1e-4f);
        // A zero spectrum must give exactly zero low-frequency features, not just small ones.
        for (float f : m.model.lowFrequencyFeatures())
            EXPECT_EQ (f, 0.0f);
    }
    for (float g : m.model.outputs().gains)
        EXPECT_TRUE (std::isfinite (g));
    for (float c : m.model.outputs().dfCoefs)
        EXPECT_TRUE (std::isfinite (c));
}

TEST (TsnForward, AHopAllocatesNothing)
{
    for (const KernelSet* k : availableKernels())
    {
        SCOPED_TRACE (k->name);
        BoundModel m;
        ASSERT_TRUE (m.bound) << m.error;
        m.model.useKernels (*k);
        const auto X = randomSpectrum (2);
        // The copy is made before the counter exists, so its own allocation is not counted.
        ModelOutputs external = m.model.outputs(); // already sized: no resize either
        long allocations = 0;
        {
            test::AllocationCounter counter;
            for (int hop = 0; hop < 5; ++hop)
            {
                m.model.forward (X.data(), kControls);
                m.model.forward (X.data(), kControls, external);
            }
            m.model.resetState();
            m.model.forward (X.data(), kControls);
            // The count is read inside the scope, while the counter is still alive.
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);

        // An outputs record that is not sized yet is sized on first use; this
        // also shows that the counter sees the vectors' allocations.
        ModelOutputs unsized;
        test::AllocationCounter counter;
        m.model.forward (X.data(), kControls, unsized);
        EXPECT_GT (counter.count(), 0);
        // Sizing on first use gives the record 64 gains.
        EXPECT_EQ (unsized.gains.size(), 64u);
    }
}

// Every vector table with 32-bit weights computes the scalar reference's network
// (the 16-bit weight tables are held to the trained model by the parity test).
TEST (TsnForward, FastKernelsGiveTheScalarResult)
{
    // The reference runs four hops with seeds 10 to 13 using scalar kernels. The hops are kept so
    // that each vector kernel set replays exactly the same sequence. Comparing only after four
    // hops lets any drift build up in the recurrent state.
    BoundModel a;
    ASSERT_TRUE (a.bound);
    a.model.useKernels (scalarKernels());
    std::vector<std::vector<std::complex<float>>> hops;
    for (uint32_t hop = 0; hop < 4; ++hop)
    {
        hops.push_back (randomSpectrum (10 + hop));
        a.model.forward (hops.back().data(), kControls);
    }
    const ModelOutputs& x = a.model.outputs();
    for (const KernelSet* fast : availableKernels())
    {
        // The scalar set itself is skipped, and so are the 16-bit weight sets.
        if (fast == &scalarKernels() || fast->halfWeights)
            continue;
        SCOPED_TRACE (fast->name);
        BoundModel b;
        ASSERT_TRUE (b.bound);
        b.model.useKernels (*fast);
        for (const auto& X : hops)
            b.model.forward (X.data(), kControls);
        const ModelOutputs& y = b.model.outputs();
        // A tolerance of 1e-4 allows for differences in float summation order between kernels.
        for (int i = 0; i < 64; ++i)
        {
            EXPECT_NEAR (x.gains[i], y.gains[i], 1e-4f);
            EXPECT_NEAR (x.pSpeech[i], y.pSpeech[i], 1e-4f);
        }
        for (size_t i = 0; i < x.dfCoefs.size(); ++i)
            EXPECT_NEAR (x.dfCoefs[i], y.dfCoefs[i], 1e-4f);
        EXPECT_NEAR (x.vad, y.vad, 1e-4f);
    }
}

TEST (TsnForward, DeepFilterOutputsAreBinMajorWithFiveTaps)
{
    BoundModel m;
    // Position-independent head output d = bias: bin 16p + l, tap t takes
    // (d[10l + 2t], d[10l + 2t + 1]) at every position p.
    auto& w = m.store.tensors.at ("df_h2.weight").data;
    // With zero weights the head's output is its bias, whatever the input.
    std::fill (w.begin(), w.end(), 0.0f);
    auto& bias = m.store.tensors.at ("df_h2.bias").data;
    // Bias element i holds the value i, so each coefficient shows which of the 160 head outputs it
    // came from.
    for (int i = 0; i < 160; ++i)
        bias[i] = static_cast<float> (i);
    ASSERT_TRUE (m.model.checkAndBind (m.store, nullptr));
    const auto X = randomSpectrum (3);
    m.model.forward (X.data(), kControls);
    const std::vector<float>& df = m.model.outputs().dfCoefs;
    // The layout is bin-major with taps inside: the real part is at 2(5k + t) and the imaginary
    // part follows it. Example: bin 17, tap 2 gives l = 1, so df[174] must be 14 and df[175] must
    // be 15.
    for (int k = 0; k < 256; ++k)
        for (int t = 0; t < 5; ++t)
        {
            // The 256 bins cycle through 16 groups. Each group holds 10 values (5 taps, real and
            // imaginary), which matches the 160 bias entries.
            const int l = k % 16;
            ASSERT_EQ (df[2 * (5 * k + t)], 10 * l + 2 * t) << "bin " << k << " tap " << t;
            ASSERT_EQ (df[2 * (5 * k + t) + 1], 10 * l + 2 * t + 1) << "bin " << k << " tap " << t;
        }
}

// Makes the raw gain of every band sigma(rawLogit) and the smoother's mixing
// factor sigma(betaLogit), whatever the input.
void fixGainsAndMixing (TensorStore& s, float rawLogit, float betaLogit, float betaMax)
{
    // Zeroing both weight matrices reduces the gain head and the smoother's output layer to their
    // biases.
    for (const char* zeroed : { "head_gain.weight", "smoother.lin.weight" })
    {
        auto& v = s.tensors.at (zeroed).data;
        std::fill (v.begin(), v.end(), 0.0f);
    }
    s.tensors.at ("head_gain.bias").data[0] = rawLogit;
    auto& lb = s.tensors.at ("smoother.lin.bias").data;
    std::fill (lb.begin(), lb.end(), betaLogit);
    // Element 8 of the config floats is read as betaMax; the settings test below sees the same
    // mapping.
    s.tensors.at ("meta.cfg_floats").data[8] = betaMax;
}

TEST (TsnForward, SmootherMixesRawGainsWithThePreviousHop)
{
    const auto X = randomSpectrum (4);
    {
        SCOPED_TRACE ("beta bound 0: gains are the raw gains");
        BoundModel m;
        // The logit of 5 would give a beta near 1, but a bound of 0 forces beta to 0. The gains
        // must therefore equal sigmoid(0.7) exactly.
        fixGainsAndMixing (m.store, 0.7f, 5.0f, 0.0f);
        ASSERT_TRUE (m.model.checkAndBind (m.store, nullptr));
        m.model.forward (X.data(), kControls);
        for (int b = 0; b < 64; ++b)
        {
            EXPECT_EQ (m.model.outputs().gains[b], sigmoid (0.7f));
            EXPECT_EQ (m.model.outputs().beta[b], 0.0f);
        }
    }
    {
        SCOPED_TRACE ("beta 0.5 after a reset: halfway between raw gain and unity");
        BoundModel m;
        // A logit of 0 gives beta 0.5, which is under the 0.9 bound. After a reset the previous
        // gains act as unity. With raw = sigmoid(-1) ≈ 0.269, hop 1 gives 0.634 and hop 2 gives
        // 0.5 · 0.269 + 0.5 · 0.634 ≈ 0.452.
        fixGainsAndMixing (m.store, -1.0f, 0.0f, 0.9f);
        ASSERT_TRUE (m.model.checkAndBind (m.store, nullptr));
        m.model.forward (X.data(), kControls);
        const float raw = sigmoid (-1.0f);
        for (int b = 0; b < 64; ++b)
            EXPECT_FLOAT_EQ (m.model.outputs().gains[b], 0.5f * raw + 0.5f);
        m.model.forward (X.data(), kControls); // previous gains now (raw + 1) / 2
        for (int b = 0; b < 64; ++b)
            EXPECT_FLOAT_EQ (m.model.outputs().gains[b], 0.5f * raw + 0.25f * (raw + 1.0f));
    }
}

TEST (TsnForward, EachCoreBlockIsFollowedByItsOwnFilmHead)
{
    BoundModel m (ArchitectureOptions { 112, 3, 64, 96 });
    ASSERT_TRUE (m.bound) << m.error;
    const auto X = randomSpectrum (5);
    ModelOutputs before, after;
    m.model.forward (X.data(), kControls, before);
    // The fourth head modulates the output of the third block.
    auto& bias = m.store.tensors.at ("film.heads.3.bias").data;
    for (float& v : bias)
        v += 0.5f;
    // The reset makes the second run start from the same state as the first, so the bias change is
    // the only difference.
    m.model.resetState();
    m.model.forward (X.data(), kControls, after);
    EXPECT_NE (before.dfCoefs, after.dfCoefs);
}

} // namespace
} // namespace tsr
