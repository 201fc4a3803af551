#include "dsp/FeedbackDetector.h"

#include "analysis/ErbBandLayout.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

struct FeedbackFixture : ::testing::Test
{
    static constexpr double fs = 48000.0;
    static constexpr int band = 20; // 2900 .. 3400 Hz
    ErbBandLayout layout;
    FeedbackDetector detector;
    double phase = 0.0;

    void SetUp() override { detector.init (fs, layout.upperHz.data()); }

    double centreHz (int b) const { return (layout.upperHz[(size_t) b - 1] + layout.upperHz[(size_t) b]) / 2.0; }

    // Runs `ms` milliseconds of a tone (amplitude 0 for silence) plus optional noise;
    // returns the band's gain after every sample.
    std::vector<float> run (double ms, double amplitude, double freqHz, const std::vector<float>* noise = nullptr,
                            int b = band)
    {
        const int n = (int) std::lround (ms * fs / 1000.0);
        std::vector<float> trace ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            float x = (float) (amplitude * std::sin (phase));
            phase += 2.0 * kPi * freqHz / fs;
            if (noise != nullptr)
                x += (*noise)[(size_t) i % noise->size()];
            detector.process (x);
            trace[(size_t) i] = detector.bandGain (b);
        }
        return trace;
    }

    // Index of the first sample at which the trace goes below `level`, or -1.
    static int firstBelow (const std::vector<float>& trace, float level)
    {
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i] < level)
                return (int) i;
        return -1;
    }
};
} // namespace

TEST_F (FeedbackFixture, SilenceAndBroadbandNoiseLeaveEveryBandAtUnity)
{
    run (500.0, 0.0, 1000.0);
    for (int b = 0; b < 32; ++b)
        EXPECT_EQ (detector.bandGain (b), 1.0f) << b;

    const auto noise = test::whiteNoise (48000 * 3, 4, 0.2f);
    float lowest = 1.0f;
    for (float v : noise)
    {
        detector.process (v);
        for (int b = 0; b < 32; ++b)
            lowest = std::min (lowest, detector.bandGain (b));
    }
    EXPECT_GT (lowest, 0.99f);
}

// A steady, dominant tone: the band drops after 200 ms, reaching 0.2 within 5 ms,
// stays there while the tone lasts, and climbs back to 1 within 100 ms once the
// condition ends. Bands far from the tone are untouched.
TEST_F (FeedbackFixture, SteadyToneIsPulledDownAfter200MsAndReleased)
{
    const auto on = run (400.0, 0.3, centreHz (band));
    const int drop = firstBelow (on, 1.0f);
    ASSERT_GT (drop, 0);
    EXPECT_NEAR (drop / fs * 1000.0, 200.0, 2.0);
    const int floor = firstBelow (on, 0.2001f);
    ASSERT_GT (floor, drop);
    EXPECT_NEAR ((floor - drop) / fs * 1000.0, 5.0, 0.5);
    EXPECT_EQ (on.back(), 0.2f);
    for (int b : { 0, 5, 10, 15, 27, 31 })
        EXPECT_EQ (detector.bandGain (b), 1.0f) << b;

    const auto off = run (600.0, 0.0, 1000.0);
    int riseStart = -1;
    for (size_t i = 1; i < off.size() && riseStart < 0; ++i)
        if (off[i] > off[i - 1])
            riseStart = (int) i - 1;
    ASSERT_GE (riseStart, 0);
    int back = -1;
    for (size_t i = (size_t) riseStart; i < off.size() && back < 0; ++i)
        if (off[i] == 1.0f)
            back = (int) i;
    ASSERT_GT (back, riseStart);
    EXPECT_NEAR ((back - riseStart) / fs * 1000.0, 100.0, 1.0);
}

TEST_F (FeedbackFixture, ResetRestoresUnityAndTheDetectorRunsAtEveryRate)
{
    run (300.0, 0.3, centreHz (band));
    ASSERT_LT (detector.bandGain (band), 0.3f);
    detector.reset();
    EXPECT_EQ (detector.bandGain (band), 1.0f);

    for (double rate : { 96000.0, 192000.0 })
    {
        FeedbackDetector d;
        d.init (rate, layout.upperHz.data());
        const int n = (int) (rate * 0.3);
        for (int i = 0; i < n; ++i)
            d.process ((float) (0.3 * std::sin (2.0 * kPi * centreHz (band) * i / rate)));
        EXPECT_LT (d.bandGain (band), 0.21f) << rate;
        EXPECT_EQ (d.bandGain (3), 1.0f) << rate;
    }
}

TEST_F (FeedbackFixture, VectorAndPortableStepsAgree)
{
    FeedbackDetector portable;
    portable.init (fs, layout.upperHz.data());
    const auto noise = test::whiteNoise (48000, 12, 0.05f);
    for (int i = 0; i < 48000; ++i)
    {
        // Noise, then a tone strong enough to be pulled down, then silence.
        const float tone = i > 8000 && i < 30000 ? (float) (0.3 * std::sin (2.0 * kPi * centreHz (band) * i / fs)) : 0.0f;
        const float x = (i < 30000 ? noise[(size_t) i] : 0.0f) + tone;
        detector.process (x);
        portable.processPortable (x);
        for (int b = 0; b < 32; ++b)
            ASSERT_NEAR (detector.bandGain (b), portable.bandGain (b), 1e-5f) << "sample " << i << " band " << b;
    }
    EXPECT_EQ (portable.bandGain (band), 1.0f);
}

TEST_F (FeedbackFixture, ProcessingNeverAllocates)
{
    const auto x = test::whiteNoise (4800, 2);
    test::AllocationCounter counter;
    detector.processBlock (x.data(), (int) x.size());
    EXPECT_EQ (counter.count(), 0);
}
} // namespace tsr
