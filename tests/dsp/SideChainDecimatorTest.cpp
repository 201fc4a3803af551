/*
 * Tests SideChainDecimator, which accepts host rates near 48, 96 or 192 kHz, reduces them to 48
 * kHz by a factor of 1, 2 or 4, and returns true from process only on inputs that write an output
 * sample. The tests check which rates configure accepts, the output phase across block sizes and
 * reconfiguration, and the low-pass response in dB relative to a unit sine's RMS.
 */
#include "dsp/SideChainDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Unsupported rates are expected to report a factor of 1.
struct RateCase
{
    double fs;
    bool supported;
    int factor;
};

// RMS of the 48 kHz output of a sine at freqHz after the filter has settled.
double outputRms (double fs, double freqHz)
{
    SideChainDecimator d;
    d.configure (fs);
    // Only inputs after the first quarter second are counted, so the filter's start-up transient
    // stays out of the RMS.
    const int n = (int) fs; // one second
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        float out = 0.0f;
        if (d.process ((float) std::sin (2.0 * kPi * freqHz * i / fs), out) && i > n / 4)
        {
            sum += (double) out * out;
            ++count;
        }
    }
    // std::max guards against dividing by zero if no output was counted.
    return std::sqrt (sum / std::max (count, 1));
}
} // namespace

TEST (SideChainDecimator, RateDecision)
{
    // The cases accept offsets of 0.3 and 0.4 Hz from a supported rate but reject 47999.4, which
    // is 0.6 Hz off. Zero and negative rates are rejected too.
    const RateCase cases[] = {
        { 48000.0, true, 1 },  { 47999.6, true, 1 },  { 48000.4, true, 1 },  { 47999.4, false, 1 },
        { 96000.0, true, 2 },  { 96000.3, true, 2 },  { 192000.0, true, 4 }, { 191999.6, true, 4 },
        { 44100.0, false, 1 }, { 88200.0, false, 1 }, { 0.0, false, 1 },     { -48000.0, false, 1 },
    };
    for (const auto& c : cases)
    {
        SideChainDecimator d;
        EXPECT_EQ (d.configure (c.fs), c.supported) << c.fs;
        EXPECT_EQ (d.isEnabled(), c.supported) << c.fs;
        EXPECT_EQ (d.getFactor(), c.factor) << c.fs;
        float out = 123.0f;
        // An output on the very first input is expected only at factor 1. At factors 2 and 4 the
        // first output comes on input index 1 or 3.
        EXPECT_EQ (d.process (0.5f, out), c.supported && c.factor == 1) << c.fs;
    }
}

TEST (SideChainDecimator, UnsupportedRateNeverOutputs)
{
    SideChainDecimator d;
    EXPECT_FALSE (d.configure (44100.0));
    float out = 7.0f;
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE (d.process (1.0f, out));
    // A false return must leave out unwritten.
    EXPECT_EQ (out, 7.0f);
}

TEST (SideChainDecimator, FortyEightKilohertzPassesEverySampleUnfiltered)
{
    SideChainDecimator d;
    ASSERT_TRUE (d.configure (48000.0));
    for (int i = 0; i < 100; ++i)
    {
        const float x = (float) std::sin (0.37 * i) * 0.9f;
        float out = 0.0f;
        ASSERT_TRUE (d.process (x, out));
        // Exact equality: at factor 1 the sample passes through with no filtering.
        EXPECT_EQ (out, x);
    }
}

// Outputs come at input index factor-1, 2*factor-1, ... counted from configure,
// however the input is cut into blocks.
TEST (SideChainDecimator, OutputCountAndPhaseCarryAcrossOddBlocks)
{
    for (double fs : { 96000.0, 192000.0 })
    {
        SideChainDecimator whole;
        whole.configure (fs);
        const int factor = whole.getFactor();
        // 4801 is odd, so the last input never completes a group. That gives 2400 outputs at
        // factor 2 and 1200 at factor 4.
        const int total = 4801;
        std::vector<float> input (total);
        for (int i = 0; i < total; ++i)
            input[(size_t) i] = (float) std::sin (0.01 * i) + 0.1f * (float) std::cos (1.3 * i);

        std::vector<int> indices;
        std::vector<float> reference;
        for (int i = 0; i < total; ++i)
        {
            float out;
            if (whole.process (input[(size_t) i], out))
            {
                indices.push_back (i);
                reference.push_back (out);
            }
        }
        ASSERT_EQ ((int) indices.size(), total / factor) << fs;
        for (size_t k = 0; k < indices.size(); ++k)
            ASSERT_EQ (indices[k], (int) (k + 1) * factor - 1) << fs;

        // Same signal in blocks of odd, changing sizes.
        SideChainDecimator blocks;
        blocks.configure (fs);
        // The sizes include a zero block and sizes that are not multiples of the factor, so the
        // decimation phase must carry across block boundaries.
        const int sizes[] = { 1, 7, 3, 480, 13, 0, 5, 999 };
        std::vector<float> produced;
        int pos = 0;
        for (int b = 0; pos < total; ++b)
        {
            const int n = std::min (sizes[b % 8], total - pos);
            for (int i = 0; i < n; ++i, ++pos)
            {
                float out;
                if (blocks.process (input[(size_t) pos], out))
                    produced.push_back (out);
            }
        }
        EXPECT_EQ (produced, reference) << fs;
    }
}

TEST (SideChainDecimator, ReconfigureRestartsThePhase)
{
    SideChainDecimator d;
    d.configure (192000.0);
    float out;
    EXPECT_FALSE (d.process (1.0f, out));
    EXPECT_FALSE (d.process (1.0f, out));
    // Two inputs have already been consumed. Without a phase restart, the next output would come
    // on i = 1 rather than 3.
    d.configure (192000.0);
    int firstOutput = -1;
    for (int i = 0; i < 8 && firstOutput < 0; ++i)
        if (d.process (1.0f, out))
            firstOutput = i;
    EXPECT_EQ (firstOutput, 3);
}

TEST (SideChainDecimator, LowPassKeepsSpeechAndAttenuatesThirtyKilohertz)
{
    // A unit sine has RMS 1/sqrt(2), so 0 dB here means unity passband gain.
    const double passRms = 1.0 / std::sqrt (2.0);
    for (double fs : { 96000.0, 192000.0 })
    {
        EXPECT_NEAR (20.0 * std::log10 (outputRms (fs, 1000.0) / passRms), 0.0, 0.1) << fs;
        // A 30 kHz tone would alias to 18 kHz at 48 kHz; the fourth-order low-pass
        // at 22 kHz must push it well down first.
        const double stopDb = 20.0 * std::log10 (outputRms (fs, 30000.0) / passRms);
        // The bound is -15 dB at 96 kHz but only -10 dB at 192 kHz.
        EXPECT_LT (stopDb, fs < 100000.0 ? -15.0 : -10.0) << fs;
    }
}
} // namespace tsr
