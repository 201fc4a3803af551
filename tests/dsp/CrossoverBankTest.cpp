#include "dsp/CrossoverBank.h"

#include "analysis/ErbBandLayout.h"
#include "support/AllocationCounter.h"
#include "support/BandGainVectors.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

using test::whiteNoise;

double measuredGainDb (CrossoverBank& bank, double fs, double freqHz)
{
    return test::steadyStateGainDb ([&] (float x) { return bank.process (x); }, fs, freqHz);
}

struct CrossoverFixture : ::testing::Test
{
    ErbBandLayout layout;
    CrossoverBank bank;
};
} // namespace

TEST_F (CrossoverFixture, UnityGainsReturnTheInputExactly)
{
    for (double fs : { 48000.0, 96000.0, 192000.0, 44100.0, 88200.0, 176400.0 })
    {
        bank.init (fs, layout.upperHz.data());
        bank.setReleaseMs (8.0f, fs);
        const float ones[32] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        bank.setGains (ones);
        const auto x = whiteNoise (20000, 1);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (bank.process (x[i]), x[i]) << fs << " sample " << i;
    }
}

TEST_F (CrossoverFixture, EqualGainsGiveAScaledCopyOnceSettled)
{
    bank.init (48000.0, layout.upperHz.data());
    std::vector<float> half (32, 0.5f);
    bank.setGains (half.data());
    const auto x = whiteNoise (48000, 2);
    for (int i = 0; i < 24000; ++i)
        bank.process (x[(size_t) i]);
    // The float glide may stop one step above its target, but all bands stop at the
    // same value, so the bands still telescope to one gain times the input.
    const float g = bank.getSmoothGains()[0];
    EXPECT_NEAR (g, 0.5f, 1e-6f);
    for (int i = 24000; i < 48000; ++i)
        ASSERT_EQ (bank.process (x[(size_t) i]), g * x[(size_t) i]) << i;
}

// Band 5 at 0: the output is x - (LP5 - LP4) x, a shallow band-stop between the
// band-4 and band-5 crossovers with first-order slopes.
TEST_F (CrossoverFixture, SingleBandAtZeroIsTheComplementaryBandStop)
{
    const double fs = 48000.0;
    bank.init (fs, layout.upperHz.data());
    std::vector<float> gains (32, 1.0f);
    gains[5] = 0.0f;
    bank.setGains (gains.data());

    auto lowPass = [&] (double fc, double f)
    {
        const double g = std::tan (kPi * fc / fs);
        const double a = g / (1.0 + g), b = (g - 1.0) / (g + 1.0);
        const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * f / fs);
        return a * (1.0 + z1) / (1.0 + b * z1);
    };
    double deepest = 0.0, deepestHz = 0.0;
    for (double f : { 60.0, 200.0, 400.0, 500.0, 550.0, 600.0, 700.0, 1000.0, 3000.0, 12000.0 })
    {
        const double expected =
            20.0 * std::log10 (std::abs (1.0 - lowPass (layout.upperHz[5], f) + lowPass (layout.upperHz[4], f)));
        const double measured = measuredGainDb (bank, fs, f);
        EXPECT_NEAR (measured, expected, 0.02) << f;
        if (measured < deepest)
        {
            deepest = measured;
            deepestHz = f;
        }
    }
    EXPECT_GE (deepestHz, 500.0);
    EXPECT_LE (deepestHz, 600.0);
    EXPECT_LT (deepest, -0.3);
    EXPECT_NEAR (measuredGainDb (bank, fs, 12000.0), 0.0, 0.05);
}

// The settled response for typical and extreme gain vectors. The sum of the bands is
// a weighted mean of the gains: it never rises above the largest wanted gain nor
// falls below the smallest, anywhere. The first-order bands overlap, so unequal
// neighbours pull each other: near unity by about half a dB, with deep contrasts by
// tens of dB (those cases check the range only).
TEST_F (CrossoverFixture, SettledResponseStaysBetweenTheWantedGains)
{
    struct Case
    {
        const char* name;
        test::BandGains gains;
        double maxBandErrorDb; // power average over each band against its wanted gain; < 0: not checked
    };
    const Case cases[] = {
        { "flat -6 dB", test::flatGains (0.5f), 1e-3 },
        { "flat 0.9", test::flatGains (0.9f), 1e-3 },
        { "clean speech 0.9..1", test::cleanSpeechGains(), 0.7 },
        { "alternating 1 / 0.9", test::alternatingGains (1.0f, 0.9f), 0.7 },
        { "noisy speech", test::noisySpeechGains(), -1.0 },
        { "alternating 1 / 0.01", test::alternatingGains (1.0f, 0.01f), -1.0 },
        { "step 1 | 0.01 at band 12", test::stepGains (12, 1.0f, 0.01f), -1.0 },
        { "step 0.01 | 1 at band 12", test::stepGains (12, 0.01f, 1.0f), -1.0 },
    };
    const auto edges = layout.fullBandEdgesHz (24000.0f);
    for (double fs : { 48000.0, 96000.0 })
    {
        std::vector<double> grid;
        for (double f = 20.0; f < fs / 2.0; f *= 1.01)
            grid.push_back (f);
        for (const auto& c : cases)
        {
            bank.init (fs, layout.upperHz.data());
            bank.setReleaseMs (8.0f, fs);
            bank.setGains (c.gains.data());
            std::vector<float> settle ((size_t) fs / 2, 0.0f);
            bank.processBlock (settle.data(), (int) settle.size());
            const auto h = test::impulseResponse ([&] (float* x, int n) { bank.processBlock (x, n); }, 8192);

            if (c.maxBandErrorDb >= 0.0)
            {
                const auto bands = test::bandAveragedDb (h, fs, edges.data(), 32);
                for (int b = 0; b < 32; ++b)
                    EXPECT_NEAR (bands[(size_t) b], 20.0 * std::log10 (c.gains[(size_t) b]), c.maxBandErrorDb)
                        << c.name << " at " << fs << " band " << b;
            }
            const double hiDb = 20.0 * std::log10 (*std::max_element (c.gains.begin(), c.gains.end()));
            const double loDb = 20.0 * std::log10 (*std::min_element (c.gains.begin(), c.gains.end()));
            const auto db = test::magnitudeDb (h, fs, grid);
            EXPECT_LE (*std::max_element (db.begin(), db.end()), hiDb + 0.01) << c.name << " at " << fs;
            EXPECT_GE (*std::min_element (db.begin(), db.end()), loDb - 0.01) << c.name << " at " << fs;
        }
    }
}

TEST_F (CrossoverFixture, AllBandsAtZeroSilenceTheOutput)
{
    bank.init (96000.0, layout.upperHz.data());
    std::vector<float> zeros (32, -3.0f); // clamped to 0
    bank.setGains (zeros.data());
    const auto x = whiteNoise (96000, 3);
    float last = 1.0f;
    for (float v : x)
        last = bank.process (v);
    EXPECT_LT (std::abs (last), 1e-30f); // denormal at most (the processor flushes those)
}

// Gains fall with the 0.5 ms attack and rise with the release time (15 ms at
// construction, replaced by setReleaseMs).
TEST_F (CrossoverFixture, GainsGlideWithAttackAndRelease)
{
    const double fs = 48000.0;
    bank.init (fs, layout.upperHz.data());
    std::vector<float> gains (32, 1.0f);
    gains[3] = 0.0f;
    bank.setGains (gains.data());
    for (int i = 0; i < 24; ++i) // 0.5 ms
        bank.process (0.0f);
    EXPECT_NEAR (bank.getSmoothGains()[3], std::exp (-1.0), 1e-4);
    EXPECT_EQ (bank.getSmoothGains()[4], 1.0f);

    for (int i = 0; i < 4800; ++i)
        bank.process (0.0f);
    gains[3] = 1.0f;
    bank.setGains (gains.data());
    for (int i = 0; i < 720; ++i) // 15 ms
        bank.process (0.0f);
    EXPECT_NEAR (bank.getSmoothGains()[3], 1.0 - std::exp (-1.0), 1e-3);

    gains[3] = 0.0f;
    bank.setGains (gains.data());
    for (int i = 0; i < 4800; ++i)
        bank.process (0.0f);
    bank.setReleaseMs (8.0f, fs);
    gains[3] = 1.0f;
    bank.setGains (gains.data());
    for (int i = 0; i < 384; ++i) // 8 ms
        bank.process (0.0f);
    EXPECT_NEAR (bank.getSmoothGains()[3], 1.0 - std::exp (-1.0), 1e-3);
}

TEST_F (CrossoverFixture, NonFiniteGainsDoNotPoisonTheOutput)
{
    bank.init (48000.0, layout.upperHz.data());
    std::vector<float> gains (32, 1.0f);
    gains[7] = std::nanf ("");
    gains[8] = INFINITY;
    bank.setGains (gains.data());
    for (float v : whiteNoise (4800, 4))
        ASSERT_TRUE (std::isfinite (bank.process (v)));
}

TEST_F (CrossoverFixture, ProcessingNeverAllocates)
{
    bank.init (48000.0, layout.upperHz.data());
    std::vector<float> gains (32, 0.3f);
    auto x = whiteNoise (4096, 5);
    test::AllocationCounter counter;
    bank.setReleaseMs (8.0f, 48000.0);
    bank.setGains (gains.data());
    for (int i = 0; i < 480; ++i)
        bank.process (x[(size_t) i]);
    bank.processBlock (x.data(), (int) x.size());
    EXPECT_EQ (counter.count(), 0);
}
} // namespace tsr
