#include "dsp/SideChainResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

struct RateCase
{
    double fs;
    int up, down;
};
const RateCase kRates[] = { { 44100.0, 160, 147 }, { 88200.0, 80, 147 }, { 176400.0, 40, 147 } };

// The 48 kHz output of one second of a unit sine at freqHz (host rate fs).
std::vector<float> resampledSine (double fs, double freqHz)
{
    SideChainResampler r;
    EXPECT_TRUE (r.configure (fs));
    std::vector<float> out;
    float y[SideChainResampler::kMaxOutputsPerInput];
    for (int i = 0; i < (int) fs; ++i)
    {
        const int n = r.process ((float) std::sin (2.0 * kPi * freqHz * i / fs), y);
        out.insert (out.end(), y, y + n);
    }
    return out;
}

// Complex amplitude of freqHz in x (48 kHz) over its second half, Hann-windowed so
// that a strong tone elsewhere does not leak into the measurement.
std::complex<double> amplitudeAt (const std::vector<float>& x, double freqHz)
{
    const int from = (int) x.size() / 2, n = (int) x.size() - from;
    std::complex<double> acc = 0.0;
    double weight = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / n);
        acc += w * (double) x[(size_t) (from + i)] * std::polar (1.0, -2.0 * kPi * freqHz * (from + i) / 48000.0);
        weight += w;
    }
    return 2.0 * acc / weight;
}

double db (double a) { return 20.0 * std::log10 (std::max (a, 1.0e-12)); }
} // namespace

TEST (SideChainResampler, RateDecision)
{
    for (const auto& c : kRates)
        for (double offset : { 0.0, -0.4, 0.4 })
        {
            SideChainResampler r;
            EXPECT_TRUE (r.configure (c.fs + offset)) << c.fs + offset;
            EXPECT_EQ (r.getInterpolation(), c.up);
            EXPECT_EQ (r.getDecimation(), c.down);
        }
    for (double fs : { 48000.0, 96000.0, 192000.0, 44099.4, 32000.0, 22050.0, 0.0, -44100.0 })
    {
        SideChainResampler r;
        r.configure (44100.0);
        EXPECT_FALSE (r.configure (fs)) << fs;
        float out[2] = { 7.0f, 7.0f };
        EXPECT_EQ (r.process (1.0f, out), 0) << fs;
        EXPECT_EQ (out[0], 7.0f);
    }
}

TEST (SideChainResampler, EveryTenMillisecondsGivesOneHopOfSamples)
{
    // 480 outputs per 441, 882 or 1764 inputs, hop after hop, and each hop's 480th
    // output on the same input of its hop: the hops are exactly 10 ms apart.
    for (const auto& c : kRates)
    {
        SideChainResampler r;
        ASSERT_TRUE (r.configure (c.fs));
        const int hop = (int) (c.fs / 100.0);
        long produced = 0;
        int firstHopEnd = -1;
        float out[SideChainResampler::kMaxOutputsPerInput];
        for (int h = 1; h <= 50; ++h)
        {
            for (int i = 0; i < hop; ++i)
            {
                const int n = r.process (0.0f, out);
                ASSERT_LE (n, c.up > c.down ? 2 : 1);
                if (produced < 480L * h && produced + n >= 480L * h)
                {
                    if (firstHopEnd < 0)
                        firstHopEnd = i;
                    ASSERT_EQ (i, firstHopEnd) << c.fs << " hop " << h;
                }
                produced += n;
            }
            ASSERT_EQ (produced, 480L * h) << c.fs << " hop " << h;
        }
    }
}

TEST (SideChainResampler, PassesTheVoiceBandFlatWithItsStatedDelay)
{
    for (const auto& c : kRates)
        for (double f : { 100.0, 1000.0, 7000.0, 15000.0, 19500.0 })
        {
            SideChainResampler r;
            r.configure (c.fs);
            const auto a = amplitudeAt (resampledSine (c.fs, f), f);
            EXPECT_NEAR (db (std::abs (a)), 0.0, 0.01) << c.fs << " Hz, tone " << f;
            // sin(w (t - d)) measured against e^(-iwt): phase -pi/2 - w d.
            const double expected = -0.5 * kPi - 2.0 * kPi * f * r.getDelaySamples() / c.fs;
            EXPECT_NEAR (std::remainder (std::arg (a) - expected, 2.0 * kPi), 0.0, 1.0e-3) << c.fs << " tone " << f;
        }
}

TEST (SideChainResampler, KeepsImagesAndAliasesOutOfTheVoiceBand)
{
    // Each tone's image (raising 44.1 kHz) or alias (lowering) would land at
    // `lands`, inside the analysed band.
    struct Case
    {
        double fs, tone, lands;
    };
    const Case cases[] = {
        { 44100.0, 10000.0, 13900.0 }, // image at 34.1 kHz folds to 13.9 kHz
        { 44100.0, 19000.0, 22900.0 }, // image at 25.1 kHz folds to 22.9 kHz
        { 88200.0, 30000.0, 18000.0 },  { 88200.0, 40000.0, 8000.0 },
        { 176400.0, 60000.0, 12000.0 }, { 176400.0, 85000.0, 11000.0 },
    };
    for (const auto& c : cases)
    {
        const auto y = resampledSine (c.fs, c.tone);
        EXPECT_LT (db (std::abs (amplitudeAt (y, c.lands))), -70.0) << c.fs << " Hz, tone " << c.tone;
    }
}

TEST (SideChainResampler, DelayStaysBelowAMillisecond)
{
    for (const auto& c : kRates)
    {
        SideChainResampler r;
        r.configure (c.fs);
        EXPECT_GT (r.getDelaySamples(), 0.0);
        EXPECT_LT (r.getDelaySamples() / c.fs, 0.001) << c.fs;
    }
}
} // namespace tsr
