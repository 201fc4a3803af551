#include "dsp/TailSuppressor.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tsr
{
namespace
{
struct TailFixture : ::testing::Test
{
    TailSuppressor tail;
    std::vector<float> loud = std::vector<float> (TailSuppressor::kBins, 1.0f);
    std::vector<float> quiet = std::vector<float> (TailSuppressor::kBins, 0.0f);

    void hops (const std::vector<float>& power, int count, float voice, float drv)
    {
        for (int i = 0; i < count; ++i)
            tail.process (power.data(), voice, drv);
    }
};
} // namespace

TEST_F (TailFixture, SteadySpectrumKeepsUnity)
{
    hops (loud, 50, 0.0f, 1.0f);
    for (int k = 0; k < TailSuppressor::kBins; ++k)
        EXPECT_EQ (tail.binGain (k), 1.0f) << k;
}

// After a burst the smoothed power halves every hop while the envelope falls only
// 26 dB in 40 hops: the tail is pulled down, to 0.03 at full depth, and a strong
// voice halves the depth.
TEST_F (TailFixture, TailAfterABurstIsSuppressedInProportionToTheDepth)
{
    struct Case
    {
        float voice, drv, settled;
    };
    for (const Case& c : { Case { 0.0f, 1.0f, 0.03f }, Case { 1.0f, 1.0f, 0.5f }, Case { 0.0f, 0.5f, 0.5f },
                           Case { 2.0f, 0.4f, 0.8f } })
    {
        tail.reset();
        hops (loud, 10, c.voice, c.drv);
        hops (quiet, 1, c.voice, c.drv);
        // One hop after the burst the power has halved and the envelope fallen one step.
        const float depth = (1.0f - 0.5f * std::min (c.voice, 1.0f)) * c.drv;
        const float r = 0.5f / std::pow (0.05f, 1.0f / 40.0f);
        EXPECT_NEAR (tail.binGain (7), std::max (1.0f - (1.0f - r) * depth, 0.03f), 1e-5f) << c.voice << " " << c.drv;
        hops (quiet, 20, c.voice, c.drv);
        EXPECT_NEAR (tail.binGain (7), c.settled, 1e-4f) << c.voice << " " << c.drv;
    }
}

TEST_F (TailFixture, EnvelopeFallsTwentySixDecibelsInFortyHops)
{
    // A bin whose power falls exactly at the envelope's rate is not a tail.
    const float decay = std::pow (0.05f, 1.0f / 40.0f);
    std::vector<float> power (TailSuppressor::kBins, 1.0f);
    hops (power, 30, 0.0f, 1.0f);
    float level = 1.0f;
    for (int hop = 0; hop < 40; ++hop)
    {
        level *= decay;
        std::fill (power.begin(), power.end(), level);
        tail.process (power.data(), 0.0f, 1.0f);
    }
    EXPECT_NEAR (20.0 * std::log10 (level), -26.0, 0.05);
    EXPECT_GT (tail.binGain (100), 0.95f);
}

TEST_F (TailFixture, NoDereverbMeansUnityAndFrozenState)
{
    hops (loud, 10, 0.0f, 1.0f);
    hops (quiet, 5, 0.0f, 0.0005f);
    for (int k = 0; k < TailSuppressor::kBins; ++k)
        ASSERT_EQ (tail.binGain (k), 1.0f) << k;
    // The burst is still remembered when DEREVERB comes back.
    hops (quiet, 1, 0.0f, 1.0f);
    EXPECT_LT (tail.binGain (0), 0.6f);
}

TEST_F (TailFixture, BadPowersCountAsSilence)
{
    hops (loud, 10, 0.0f, 1.0f);
    std::vector<float> bad (TailSuppressor::kBins, std::nanf (""));
    bad[1] = INFINITY;
    bad[2] = -5.0f;
    hops (bad, 3, 0.0f, 1.0f);
    hops (loud, 10, 0.0f, 1.0f);
    for (int k = 0; k < TailSuppressor::kBins; ++k)
        ASSERT_TRUE (std::isfinite (tail.binGain (k))) << k;
    EXPECT_NEAR (tail.binGain (1), 1.0f, 1e-3f);
}

TEST_F (TailFixture, ProcessingNeverAllocates)
{
    test::AllocationCounter counter;
    hops (loud, 3, 0.2f, 0.7f);
    EXPECT_EQ (counter.count(), 0);
}
} // namespace tsr
