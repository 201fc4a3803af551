/*
 * Checks the FIR band bank end to end: tap-count rounding, reconstruction of a delayed impulse
 * from the band responses, unity gains as an exact delay, pass-through without a design, a
 * linear-phase single-band cut, gain gliding, the output guard and allocation-free operation. The
 * fixture's prepare runs init, setReleaseMs and then designBands, in the order the bank is used in
 * every test.
 */
#include "dsp/FirBandBank.h"

#include "analysis/ErbBandLayout.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

struct FirFixture : ::testing::Test
{
    ErbBandLayout layout;
    FirBandBank bank;
    std::vector<float> unity = std::vector<float> (32, 1.0f);

    // The full split: 0, the upper edges of bands 0..30, Nyquist.
    std::array<float, 33> edges (double fs) const { return layout.fullBandEdgesHz ((float) (fs * 0.5)); }

    void prepare (double fs)
    {
        bank.init (fs);
        bank.setReleaseMs (8.0f, fs);
        bank.designBands (edges (fs).data(), 32, 256);
    }
};
} // namespace

TEST_F (FirFixture, TapCountIsOddAndBounded)
{
    // Requested counts become odd, clamped to 63..2047: 256 drops to 255, 10 rises to 63, 5000
    // falls to 2047.
    const std::pair<int, int> cases[] = { { 256, 255 }, { 255, 255 }, { 10, 63 }, { 64, 63 }, { 5000, 2047 } };
    const auto e = edges (48000.0);
    for (const auto& [requested, expected] : cases)
    {
        bank.designBands (e.data(), 32, requested);
        EXPECT_EQ (bank.getTaps(), expected) << requested;
        // Latency is the centre tap, e.g. (255 - 1) / 2 = 127.
        EXPECT_EQ (bank.getLatency(), (expected - 1) / 2) << requested;
    }
}

TEST_F (FirFixture, BandsSumToAUnitImpulseAtTheCentreTap)
{
    prepare (96000.0);
    ASSERT_EQ (bank.getTaps(), 255);
    for (int k = 0; k < 255; ++k)
    {
        double sum = 0.0;
        for (int b = 0; b < 32; ++b)
            sum += bank.getBandResponse (b)[k];
        // The 32 band responses add up to a unit impulse at the centre tap, so equal gains give a
        // pure delay.
        EXPECT_NEAR (sum, k == 127 ? 1.0 : 0.0, 2e-6) << k;
    }
}

TEST_F (FirFixture, UnityGainsAreAPureDelayOf127SamplesAtEveryRate)
{
    for (double fs : { 48000.0, 96000.0, 192000.0, 44100.0, 88200.0, 176400.0 })
    {
        prepare (fs);
        EXPECT_EQ (bank.getLatency(), 127);
        bank.setGains (unity.data());
        const auto x = test::whiteNoise (3000, 1);
        for (int i = 0; i < (int) x.size(); ++i)
        {
            const float y = bank.process (x[(size_t) i]);
            // Exact equality: with unity gains each output is the input from 127 samples before,
            // and the first 127 outputs come from the zeroed history.
            ASSERT_EQ (y, i >= 127 ? x[(size_t) i - 127] : 0.0f) << fs << " sample " << i;
        }
    }
}

TEST_F (FirFixture, WithoutADesignTheInputPassesUnchanged)
{
    FirBandBank fresh;
    fresh.init (48000.0);
    // With no design there is no delay and process returns each sample as it came in.
    EXPECT_EQ (fresh.getLatency(), 0);
    for (float v : test::whiteNoise (100, 2))
        EXPECT_EQ (fresh.process (v), v);
}

// One band at the floor: its range is cut by about 52 dB, the rest passes, and the
// response stays linear-phase (symmetric impulse response, delay 127 everywhere).
TEST_F (FirFixture, SingleBandAtTheFloorIsCutWithLinearPhase)
{
    const double fs = 48000.0;
    prepare (fs);
    const int band = 28; // 13300 .. 15400 Hz
    auto gains = unity;
    // 0.0025 is about -52 dB (20·log10 0.0025 ≈ -52.04).
    gains[band] = 0.0025f;
    bank.setGains (gains.data());
    const double centre = (layout.upperHz[band - 1] + layout.upperHz[band]) / 2.0;
    auto response = [&] (double f)
    { return test::steadyStateResponse ([&] (float x) { return bank.process (x); }, fs, f, 0.1, 0.2); };

    // Measured at the band centre; the -45..-60 dB window leaves room for leakage from the
    // neighbouring bands.
    const double cutDb = 20.0 * std::log10 (std::abs (response (centre)));
    EXPECT_LT (cutDb, -45.0);
    EXPECT_GT (cutDb, -60.0);
    EXPECT_NEAR (bank.getSmoothGains()[band], 0.0025f, 1e-6f);

    for (double f : { 300.0, 1000.0, 5000.0, 10000.0, 20000.0 })
    {
        const auto h = response (f);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (h)), 0.0, 0.05) << f;
        // A delay of 127 samples gives phase -2πf·127/fs, wrapped into ±π by remainder so that it
        // can be compared with arg.
        const double expectedPhase = std::remainder (-2.0 * kPi * f * 127.0 / fs, 2.0 * kPi);
        EXPECT_NEAR (std::remainder (std::arg (h) - expectedPhase, 2.0 * kPi), 0.0, 0.01) << f;
    }

    const float* h = bank.getCombinedResponse();
    // Taps mirrored about index 127 (h[k] = h[254 - k]) are what makes the phase linear.
    for (int k = 0; k < 127; ++k)
        EXPECT_NEAR (h[k], h[254 - k], 1e-6f) << k;
}

TEST_F (FirFixture, GainsGlideWithAttackAndRelease)
{
    const double fs = 48000.0;
    prepare (fs);
    auto gains = unity;
    gains[10] = -1.0f; // clamped to 0.0025
    bank.setGains (gains.data());
    for (int i = 0; i < 24; ++i) // 0.5 ms
        bank.process (0.0f);
    // 24 samples at 48 kHz is 0.5 ms, one attack time constant: 0.0025 + 0.9975·e^-1 ≈ 0.3695.
    EXPECT_NEAR (bank.getSmoothGains()[10], 0.0025 + (1.0 - 0.0025) * std::exp (-1.0), 1e-4);
    // 4800 samples (100 ms) let the gain settle at the floor before the release starts.
    for (int i = 0; i < 4800; ++i)
        bank.process (0.0f);
    gains[10] = 1.0f;
    bank.setGains (gains.data());
    for (int i = 0; i < 384; ++i) // 8 ms
        bank.process (0.0f);
    // 384 samples is the 8 ms release set in prepare: the gain has covered 1 - e^-1 of the way
    // back towards 1.
    EXPECT_NEAR (bank.getSmoothGains()[10], 1.0 - (1.0 - 0.0025) * std::exp (-1.0), 1e-3);
}

TEST_F (FirFixture, OutputGuardReplacesHugeAndNonFiniteSamples)
{
    prepare (48000.0);
    bank.setGains (unity.data());
    std::vector<float> x (1000, 0.25f);
    x[400] = 1000.0f;
    x[20] = std::nanf ("");
    for (int i = 0; i < (int) x.size(); ++i)
    {
        const float y = bank.process (x[(size_t) i]);
        ASSERT_TRUE (std::isfinite (y)) << i;
        // The NaN spoils every dot product while it is inside the 255-tap window
        // (samples 20..274); the huge sample comes out 127 samples after it went in.
        if ((i >= 20 && i < 20 + 255) || i == 527)
            EXPECT_EQ (y, 0.0f) << i;
        else if (i >= 127)
            EXPECT_EQ (y, 0.25f) << i;
    }
}

TEST_F (FirFixture, DesignAndProcessingNeverAllocate)
{
    bank.init (192000.0);
    const auto e = edges (192000.0);
    auto x = test::whiteNoise (4096, 3);
    std::vector<float> gains (32, 0.3f);
    // The counter starts after the fixture and the test signals are built, so only design,
    // setGains and processBlock are counted.
    test::AllocationCounter counter;
    bank.designBands (e.data(), 32, 256);
    bank.setGains (gains.data());
    bank.processBlock (x.data(), (int) x.size());
    EXPECT_EQ (counter.count(), 0);
}
} // namespace tsr
