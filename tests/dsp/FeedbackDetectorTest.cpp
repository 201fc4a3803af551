#include "dsp/FeedbackDetector.h"

#include "analysis/ErbBandLayout.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tsr
{
// Drives the per-sample decision with chosen envelopes, so that each condition
// can be checked on its own.
struct FeedbackDetectorProbe
{
    static void setBand (FeedbackDetector& d, int b, float fast, float slow, float jitter)
    {
        d.bands.fast[b] = fast;
        d.bands.slow[b] = slow;
        d.bands.jitter[b] = jitter;
    }
    static void decide (FeedbackDetector& d)
    {
        float sum = 0.0f;
        for (float f : d.bands.fast)
            sum += f;
        feedbackDecideBaseline (d.bands, sum / (float) FeedbackDetector::kBands);
    }
};

namespace
{
constexpr double kPi = 3.14159265358979323846;
const double kRates[] = { 48000.0, 96000.0, 192000.0 };

// The detector runs the AVX2 + FMA step when the CPU has it; the signal tests
// cover the baseline step as well.
const bool kBaselineStep[] = { false, true };
const char* stepName (bool baseline) { return baseline ? "baseline step" : "default step"; }

double bandCentreHz (const ErbBandLayout& layout, int b)
{
    const double lo = b == 0 ? 0.0 : (double) layout.upperHz[(size_t) b - 1];
    return 0.5 * (lo + (double) layout.upperHz[(size_t) b]);
}

struct Rng
{
    uint32_t state = 12345u;
    float next() // uniform in -1..1
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
};

// Runs the decision n times and returns the first call (1-based) at which the
// gain of band b has fallen below 1, or 0 when it never did.
int callsUntilFirstDrop (FeedbackDetector& d, int b, int n)
{
    for (int i = 1; i <= n; ++i)
    {
        FeedbackDetectorProbe::decide (d);
        if (d.bandGain (b) < 1.0f)
            return i;
    }
    return 0;
}
} // namespace

// Condition A: a band whose fast/slow ratio is more than four times the mean of
// its neighbours' (those with a usable slow envelope), with slow above 0.001.
TEST (FeedbackDetector, RiseConditionNeedsFourTimesTheNeighbours)
{
    struct Case
    {
        const char* what;
        int band;
        float ownFast, ownSlow;
        float nbrFast, nbrSlow; // bands within two of the own band
        bool fires;
    };
    const Case cases[] = {
        { "ratio 5 against 1", 10, 0.05f, 0.01f, 0.01f, 0.01f, true },
        { "ratio exactly 4 times", 10, 0.04f, 0.01f, 0.01f, 0.01f, false },
        { "neighbours rise as well", 10, 0.05f, 0.01f, 0.02f, 0.01f, false },
        { "own slow envelope too small", 10, 0.005f, 0.0009f, 0.01f, 0.01f, false },
        { "silent neighbours count as ratio 1", 10, 0.05f, 0.01f, 0.003f, 0.0f, true },
        { "band 0 has neighbours on one side", 0, 0.05f, 0.01f, 0.01f, 0.01f, true },
        { "band 31 has neighbours on one side", 31, 0.05f, 0.01f, 0.02f, 0.01f, false },
    };
    const ErbBandLayout layout;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        FeedbackDetector d;
        d.init (48000.0, layout.upperHz.data());
        // A noisy background (jitter far above 1.5 % of fast) keeps condition B out.
        for (int b = 0; b < 32; ++b)
        {
            const bool nbr = b != c.band && std::abs (b - c.band) <= 2;
            const bool own = b == c.band;
            FeedbackDetectorProbe::setBand (d,
                                            b,
                                            own   ? c.ownFast
                                            : nbr ? c.nbrFast
                                                  : 0.01f,
                                            own   ? c.ownSlow
                                            : nbr ? c.nbrSlow
                                                  : 0.01f,
                                            0.01f);
        }
        const int drop = callsUntilFirstDrop (d, c.band, d.riseSamples() + 10);
        if (c.fires)
            EXPECT_EQ (drop, d.riseSamples() + 1) << "more than 50 ms of the condition";
        else
            EXPECT_EQ (drop, 0);
    }
}

// Condition B: a steady tone (jitter below 1.5 % of fast), above 0.005 and more
// than five times the mean fast envelope of all bands.
TEST (FeedbackDetector, SteadyConditionNeedsALowJitterDominantTone)
{
    struct Case
    {
        const char* what;
        float ownFast;
        float ownJitter;
        float otherFast;
        bool fires;
    };
    const Case cases[] = {
        { "steady dominant tone", 0.1f, 0.001f, 0.002f, true },
        { "jitter above 1.5 %", 0.1f, 0.0016f, 0.002f, false },
        { "too weak", 0.005f, 0.00001f, 0.0001f, false },
        { "not dominant", 0.1f, 0.001f, 0.03f, false },
    };
    const ErbBandLayout layout;
    const int band = 14;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        FeedbackDetector d;
        d.init (48000.0, layout.upperHz.data());
        // fast/slow is the same in every band (that of a sine), so condition A stays out.
        for (int b = 0; b < 32; ++b)
        {
            const float f = b == band ? c.ownFast : c.otherFast;
            FeedbackDetectorProbe::setBand (d, b, f, f / 1.57f, b == band ? c.ownJitter : 0.01f);
        }
        const int drop = callsUntilFirstDrop (d, band, d.steadySamples() + 10);
        if (c.fires)
            EXPECT_EQ (drop, d.steadySamples() + 1) << "more than 200 ms of the condition";
        else
            EXPECT_EQ (drop, 0);
    }
}

// Once a condition has held long enough the gain falls to 0.2 in 5 ms, stays
// there while the condition lasts and climbs back to 1 in 100 ms after it ends.
TEST (FeedbackDetector, GainFallsIn5MsAndRecoversIn100Ms)
{
    const ErbBandLayout layout;
    for (double fs : kRates)
    {
        SCOPED_TRACE (fs);
        FeedbackDetector d;
        d.init (fs, layout.upperHz.data());
        for (int b = 0; b < 32; ++b)
            FeedbackDetectorProbe::setBand (d, b, b == 5 ? 0.05f : 0.01f, 0.01f, 0.01f);
        ASSERT_EQ (callsUntilFirstDrop (d, 5, d.riseSamples() + 1), d.riseSamples() + 1);

        const int fiveMs = (int) std::lround (fs * 0.005);
        int calls = 1;
        while (d.bandGain (5) > FeedbackDetector::kFloorGain && calls < 10 * fiveMs)
        {
            FeedbackDetectorProbe::decide (d);
            ++calls;
        }
        EXPECT_NEAR (calls, fiveMs, 1 + fiveMs / 1000);
        for (int i = 0; i < fiveMs; ++i)
            FeedbackDetectorProbe::decide (d);
        EXPECT_EQ (d.bandGain (5), FeedbackDetector::kFloorGain);
        EXPECT_EQ (d.bandGain (4), 1.0f);

        FeedbackDetectorProbe::setBand (d, 5, 0.01f, 0.01f, 0.01f);
        const int hundredMs = (int) std::lround (fs * 0.1);
        calls = 0;
        while (d.bandGain (5) < 1.0f && calls < 10 * hundredMs)
        {
            FeedbackDetectorProbe::decide (d);
            ++calls;
        }
        EXPECT_NEAR (calls, hundredMs, 1 + hundredMs / 1000) << "the float step drifts a few samples";
    }
}

namespace
{
// A detector for the rate, on the default or the baseline step.
struct DetectorCase
{
    bool baseline;
    double fs;
};

std::vector<DetectorCase> detectorCases (std::initializer_list<double> rates)
{
    std::vector<DetectorCase> cases;
    for (bool baseline : kBaselineStep)
        for (double fs : rates)
            cases.push_back ({ baseline, fs });
    return cases;
}

void prepare (FeedbackDetector& d, const DetectorCase& c, const ErbBandLayout& layout)
{
    if (c.baseline)
        d.useBaselineStep();
    d.init (c.fs, layout.upperHz.data());
}
} // namespace

// A steady tone at a band's centre is cut after 200 ms (plus the band-pass
// settling time) at every supported rate; the bands away from it stay at 1.
// When the tone stops, the steady condition lasts while the fast envelope
// decays (30 ms time constant) to 0.005, then the gain is back within 100 ms.
TEST (FeedbackDetector, SteadyToneIsCutAfter200MsAndReleased)
{
    const ErbBandLayout layout;
    for (const DetectorCase& c : detectorCases ({ 48000.0, 96000.0, 192000.0, 44100.0, 88200.0 }))
        for (int band : { 0, 3, 12, 20, 31 })
            for (float amp : { 0.3f, 0.03f })
            {
                SCOPED_TRACE (testing::Message() << stepName (c.baseline) << ", " << c.fs << " Hz, band " << band
                                                 << ", amplitude " << amp);
                FeedbackDetector d;
                prepare (d, c, layout);
                const double fs = c.fs;
                const double w = 2.0 * kPi * bandCentreHz (layout, band) / fs;
                long firstDrop = -1, atFloor = -1;
                float farthestMin = 1.0f;
                for (long n = 0; n < (long) (fs * 0.3); ++n)
                {
                    d.process (amp * (float) std::sin (w * (double) n));
                    const float g = d.bandGain (band);
                    if (firstDrop < 0 && g < 1.0f)
                        firstDrop = n;
                    if (atFloor < 0 && g <= FeedbackDetector::kFloorGain)
                        atFloor = n;
                    for (int b = 0; b < 32; ++b)
                        if (std::abs (b - band) >= 2)
                            farthestMin = std::min (farthestMin, d.bandGain (b));
                }
                const double dropMs = 1000.0 * (double) firstDrop / fs;
                EXPECT_GE (dropMs, 200.0);
                EXPECT_LE (dropMs, 206.0);
                EXPECT_NEAR ((double) (atFloor - firstDrop), fs * 0.005, 1.0 + fs * 5e-6);
                EXPECT_EQ (farthestMin, 1.0f) << "bands two or more away stay untouched";

                long firstRise = -1, atUnity = -1;
                for (long n = 0; n < (long) (fs * 0.4) && atUnity < 0; ++n)
                {
                    d.process (0.0f);
                    const float g = d.bandGain (band);
                    if (firstRise < 0 && g > FeedbackDetector::kFloorGain)
                        firstRise = n;
                    if (g >= 1.0f)
                        atUnity = n;
                }
                ASSERT_GE (firstRise, 0);
                ASSERT_GE (atUnity, 0);
                const double decayMs = 30.0 * std::log (amp / 0.005);
                EXPECT_LE (1000.0 * (double) firstRise / fs, decayMs + 10.0);
                EXPECT_NEAR ((double) (atUnity - firstRise), fs * 0.1, 1.0 + fs * 1e-4);
            }
}

TEST (FeedbackDetector, BroadbandNoiseIsNotFeedback)
{
    const ErbBandLayout layout;
    for (const DetectorCase& c : detectorCases ({ 48000.0, 192000.0 }))
        for (float amp : { 0.5f, 0.01f })
        {
            SCOPED_TRACE (testing::Message() << stepName (c.baseline) << ", " << c.fs << " Hz, amplitude " << amp);
            FeedbackDetector d;
            prepare (d, c, layout);
            Rng rng;
            float lowest = 1.0f;
            for (long n = 0; n < (long) (c.fs * 1.5); ++n)
            {
                d.process (amp * rng.next());
                for (int b = 0; b < 32; ++b)
                    lowest = std::min (lowest, d.bandGain (b));
            }
            EXPECT_EQ (lowest, 1.0f);
        }
}

TEST (FeedbackDetector, ResetAndNewRateStartOver)
{
    const ErbBandLayout layout;
    FeedbackDetector d;
    d.init (48000.0, layout.upperHz.data());
    EXPECT_EQ (d.riseSamples(), 2400);
    EXPECT_EQ (d.steadySamples(), 9600);
    const double w = 2.0 * kPi * bandCentreHz (layout, 12) / 48000.0;
    for (long n = 0; n < 12000; ++n)
        d.process (0.3f * (float) std::sin (w * (double) n));
    ASSERT_EQ (d.bandGain (12), FeedbackDetector::kFloorGain);

    d.reset();
    EXPECT_EQ (d.bandGain (12), 1.0f);
    d.process (0.0f);
    EXPECT_EQ (d.bandGain (12), 1.0f) << "no envelope survives a reset";

    d.init (192000.0, layout.upperHz.data());
    EXPECT_EQ (d.riseSamples(), 9600);
    EXPECT_EQ (d.steadySamples(), 38400);
    EXPECT_EQ (d.bandGain (-1), 1.0f);
    EXPECT_EQ (d.bandGain (32), 1.0f);
}
TEST (FeedbackDetector, ProcessingNeverAllocates)
{
    const ErbBandLayout layout;
    for (const DetectorCase& c : detectorCases ({ 48000.0 }))
    {
        SCOPED_TRACE (stepName (c.baseline));
        FeedbackDetector d;
        prepare (d, c, layout);
        const double w = 2.0 * kPi * bandCentreHz (layout, 12) / c.fs;
        test::AllocationCounter counter;
        for (long n = 0; n < (long) (c.fs * 0.3); ++n)
            d.process (0.3f * (float) std::sin (w * (double) n));
        EXPECT_EQ (counter.count(), 0);
        EXPECT_LT (d.bandGain (12), 1.0f) << "the tone was found, so every path ran";
    }
}
} // namespace tsr
