/*
 * Drives FrameAnalyzer one 480-sample hop at a time: the samples are appended, processHop analyses
 * the hop, and clearFill empties the input for the next one. Without a loaded network every hop
 * passes through with unit band gains. With the test architecture blob loaded, the tests check
 * silence handling, level normalisation, recurrent state and the deep-filter output.
 */
#include "analysis/FrameAnalyzer.h"
#include "support/BlobFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using tsr::FrameAnalyzer;

// The blob is built once; each call returns a copy, so each analyzer loads from its own buffer.
std::vector<std::uint8_t> networkBlob()
{
    static const auto blob = tsr::writeBlob (tsr::test::architectureBlob());
    return blob;
}

// Loads the blob, marks the engine active and resets it, so each test starts from the same engine
// state; a failed load is reported with engine.lastError.
struct LoadedAnalyzer
{
    std::unique_ptr<FrameAnalyzer> a = std::make_unique<FrameAnalyzer>();
    std::vector<std::uint8_t> blob = networkBlob();

    LoadedAnalyzer()
    {
        EXPECT_TRUE (a->loadBlob (blob.data(), blob.size())) << a->engine.lastError;
        a->engineActive = true;
        a->engine.reset();
    }

    // This is the same per-hop sequence that the tests without a network spell out: append the
    // whole hop, process it, then clear it.
    void hop (const std::vector<float>& x)
    {
        for (float v : x)
            a->append (v);
        a->processHop();
        a->clearFill();
    }
};

std::vector<float> constant (float v) { return std::vector<float> (480, v); }

std::vector<float> noise (std::mt19937& rng, float amplitude)
{
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> x (480);
    for (auto& v : x)
        v = d (rng);
    return x;
}

TEST (FrameAnalyzer, WithoutEngineEveryHopIsPassthroughWithVoiceProbPointThree)
{
    auto a = std::make_unique<FrameAnalyzer>();
    // A null, empty blob is rejected, so the analyzer runs without an engine.
    EXPECT_FALSE (a->loadBlob (nullptr, 0));
    std::mt19937 rng (1);
    for (int h = 0; h < 3; ++h)
    {
        for (float v : noise (rng, 0.3f))
            a->append (v);
        a->processHop();
        a->clearFill();
        EXPECT_FALSE (a->dfValid);
        EXPECT_FLOAT_EQ (a->voiceProb, 0.3f);
        for (float g : a->bandGains)
            EXPECT_EQ (g, 1.0f);
        // startupBlend stays at 0.5 in passthrough;
        // NetworkHopsHaveValidDeepFilterAndClearStartupBlend expects 0 once the network runs.
        EXPECT_EQ (a->startupBlend, 0.5f);
    }
}

TEST (FrameAnalyzer, SpectrumOfAToneCarriesTheWindowGain)
{
    // A 1 kHz sine of amplitude 1 falls on bin 20: with the transform's 1/960 and
    // the factor 2 its magnitude is the window's mean (half the amplitude per side, times 2).
    auto a = std::make_unique<FrameAnalyzer>();
    // Two hops fill the 960-sample window with tone, and the index h * 480 + i keeps the phase
    // continuous across hops.
    for (int h = 0; h < 2; ++h)
    {
        for (int i = 0; i < 480; ++i)
            a->append (std::sin (2.0f * 3.14159265f * 1000.0f * (float) (h * 480 + i) / 48000.0f));
        a->processHop();
        a->clearFill();
    }
    const tsr::AnalysisWindow w;
    double mean = 0.0;
    for (float v : w.w)
        mean += v / 960.0;
    EXPECT_NEAR (std::hypot (a->Xre[20], a->Xim[20]), mean, 1e-3);
    // Bin 40 lies at twice the tone's frequency, and a pure sine puts next to nothing there.
    EXPECT_LT (std::hypot (a->Xre[40], a->Xim[40]), 1e-3f);
}

TEST (FrameAnalyzer, SilentHopsPassThroughAndResetTheNetworkOnceAtTheFiftieth)
{
    LoadedAnalyzer la;
    auto& a = *la.a;
    for (int h = 1; h <= 52; ++h)
    {
        // 1e-4 is -80 dBFS, and the engine treats every such hop as silent.
        la.hop (constant (1e-4f));
        ASSERT_TRUE (a.dfValid);
        EXPECT_TRUE (a.engine.lastSilentOut());
        EXPECT_FLOAT_EQ (a.voiceProb, 0.0f);
        // silentHopCount equals the hop number through hop 52, so it is not cleared at the
        // fiftieth hop.
        EXPECT_EQ (a.engine.silentHopCount(), h);
        // Passthrough records make the deep-filtered spectrum the current hop.
        for (int k = 0; k < 256; ++k)
        {
            ASSERT_EQ (a.dfOutRe[k], a.Xre[k]);
            ASSERT_EQ (a.dfOutIm[k], a.Xim[k]);
        }
    }
}

TEST (FrameAnalyzer, AfterSilenceOnlyAHopStartingEarlyResumesTheNetwork)
{
    LoadedAnalyzer la;
    auto& a = *la.a;
    // An all-zero hop first puts the engine into its silent state.
    la.hop (constant (0.0f));
    // A tone that starts at sample 100: passed through, not silent.
    std::vector<float> late (480, 0.0f);
    for (int i = 100; i < 480; ++i)
        late[(size_t) i] = 0.1f * std::sin (0.07f * (float) i);
    la.hop (late);
    // Samples 0 to 99 are zero, which keeps this hop in passthrough even though it is not counted
    // as silent.
    EXPECT_FALSE (a.engine.lastSilentOut());
    EXPECT_FLOAT_EQ (a.voiceProb, 0.0f);
    for (float g : a.bandGains)
        EXPECT_EQ (g, 1.0f);

    // The next hop carries signal from its first sample: the network runs.
    std::mt19937 rng (3);
    // Noise from the first sample ends the passthrough, and voiceProb leaves 0.
    la.hop (noise (rng, 0.1f));
    EXPECT_FALSE (a.engine.lastSilentOut());
    EXPECT_NE (a.voiceProb, 0.0f);
}

TEST (FrameAnalyzer, LevelNormalisationRaisesQuietInputAtMostHundredfold)
{
    LoadedAnalyzer la;
    auto& a = *la.a;
    std::mt19937 rng (5);
    // At 0.5 amplitude the input needs no raising, so the gain is 1.
    la.hop (noise (rng, 0.5f));
    EXPECT_FLOAT_EQ (a.engine.currentNormGain(), 1.0f);
    // A -60 dBFS tone: once the tracker has decayed onto it, the gain is ~0.001 / rms.
    std::vector<float> tone (480);
    for (int i = 0; i < 480; ++i)
        tone[(size_t) i] = 1e-3f * std::sin (2.0f * 3.14159265f * (float) i / 48.0f);
    for (int h = 0; h < 300; ++h)
        la.hop (tone);
    // The sine's RMS is 1e-3 / √2 ≈ 7.07e-4, so the expected gain is 0.001 / 7.07e-4 ≈ 1.414,
    // within 0.02.
    EXPECT_NEAR (a.engine.currentNormGain(), 0.001f / (1e-3f / std::sqrt (2.0f)), 0.02f);
    for (int h = 0; h < 300; ++h)
        la.hop (constant (5e-4f));
    // After 300 hops of a constant 5e-4, the gain must stay at or below the cap of 100.
    EXPECT_LE (a.engine.currentNormGain(), 100.0f);
}

TEST (FrameAnalyzer, RecurrentStateMakesRepeatsDifferUntilReset)
{
    LoadedAnalyzer la;
    auto& a = *la.a;
    std::mt19937 rng (9);
    const auto x = noise (rng, 0.2f);
    // Runs three hops of the same noise and collects every band gain of each hop.
    auto run = [&]
    {
        std::vector<float> gains;
        for (int h = 0; h < 3; ++h)
        {
            la.hop (x);
            gains.insert (gains.end(), std::begin (a.bandGains), std::end (a.bandGains));
        }
        return gains;
    };
    const auto first = run();
    const auto second = run();
    // The second run starts from the state the first left behind, so the same input gives
    // different gains.
    EXPECT_NE (first, second);
    // Both the analyzer and its engine are reset; after that the run must repeat the first one
    // exactly.
    a.reset();
    a.engine.reset();
    const auto third = run();
    EXPECT_EQ (first, third);
}

TEST (FrameAnalyzer, NetworkHopsHaveValidDeepFilterAndClearStartupBlend)
{
    LoadedAnalyzer la;
    auto& a = *la.a;
    std::mt19937 rng (11);
    la.hop (noise (rng, 0.2f));
    EXPECT_TRUE (a.dfValid);
    // startupBlend drops to 0 as soon as the network runs, unlike the 0.5 of passthrough.
    EXPECT_EQ (a.startupBlend, 0.0f);
    for (float g : a.bandGains)
        EXPECT_TRUE (std::isfinite (g));
    // voiceProb must lie in 0..1 like a probability.
    EXPECT_GE (a.voiceProb, 0.0f);
    EXPECT_LE (a.voiceProb, 1.0f);
}
} // namespace
