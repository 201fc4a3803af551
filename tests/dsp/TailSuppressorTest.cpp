/*
 * Tests TailSuppressor, which turns the per-bin power of each hop into per-bin gains. Each test
 * feeds flat spectra through process() with a voice weight and drv, then reads binGain() back. The
 * tests cover five behaviours: a falling tail is cut against a decaying envelope, and steady or
 * rising power keeps unity. Off values of drv pass everything and freeze the state, reset() clears
 * it, and processing never allocates.
 */
#include "dsp/TailSuppressor.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tsr
{
namespace
{
// Every bin holds the same power, so one bin's gain stands for all of them.
std::vector<float> flat (float p) { return std::vector<float> (TailSuppressor::kBins, p); }
// About 0.9278 per hop; 40 hops multiply the envelope by exactly 0.05.
const float kDecay = (float) std::pow (0.05, 1.0 / 40.0);
} // namespace

// After one loud hop the smoothed power halves per hop while the envelope decays
// by 0.05^(1/40): the gain follows 1 - (1 - ratio) * depth down to 0.03.
TEST (TailSuppressor, TailAfterALoudHopFollowsTheEnvelope)
{
    struct Case
    {
        float voiceWeight;
        float drv;
        float depth;
    };
    // Each depth equals drv * (1 - voiceWeight / 2), for example 0.5 * (1 - 0.25) = 0.375.
    const Case cases[] = { { 0.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 0.5f }, { 0.0f, 0.4f, 0.4f }, { 0.5f, 0.5f, 0.375f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "voice " << c.voiceWeight << " drv " << c.drv);
        TailSuppressor tail;
        tail.process (flat (1.0f).data(), c.voiceWeight, c.drv);
        EXPECT_EQ (tail.binGain (7), 1.0f) << "the loud hop itself keeps its gain";
        const auto silence = flat (0.0f);
        for (int n = 1; n <= 12; ++n)
        {
            tail.process (silence.data(), c.voiceWeight, c.drv);
            // At depth 1, hop 1 gives 0.5 / 0.9278 = 0.539 and hop 6 gives about 0.024, which the
            // 0.03 floor replaces; at depth 0.5 the gain never falls below 0.5, so the floor is
            // never reached.
            const float ratio = std::pow (0.5f, (float) n) / std::pow (kDecay, (float) n);
            const float want = std::max (1.0f - (1.0f - ratio) * c.depth, TailSuppressor::kMinGain);
            ASSERT_NEAR (tail.binGain (0), want, 1e-5f) << "hop " << n;
            ASSERT_NEAR (tail.binGain (480), want, 1e-5f) << "hop " << n;
        }
    }
}

TEST (TailSuppressor, SteadyOrRisingPowerKeepsUnity)
{
    TailSuppressor tail;
    for (int n = 0; n < 50; ++n)
    {
        tail.process (flat (0.3f).data(), 0.0f, 1.0f);
        for (int k = 0; k < TailSuppressor::kBins; ++k)
            ASSERT_EQ (tail.binGain (k), 1.0f) << "hop " << n << " bin " << k;
    }
    for (int n = 0; n < 10; ++n)
    {
        tail.process (flat (0.3f * std::pow (2.0f, (float) n)).data(), 0.0f, 1.0f);
        ASSERT_EQ (tail.binGain (100), 1.0f);
    }
}

// A step down by 26 dB is a tail for 40 hops: the envelope needs that long to
// meet the new level.
TEST (TailSuppressor, EnvelopeFalls26DbIn40Hops)
{
    TailSuppressor tail;
    tail.process (flat (2.0f).data(), 0.0f, 1.0f); // smoothed power and envelope at 1
    // Just above 0.05. At hop 40 the envelope (exactly 0.05) sits below this level and the gain
    // returns to 1, while at hop 39 it is about 0.0539 and still above.
    const auto low = flat (0.05f * 1.0001f);
    int firstUnity = -1;
    for (int n = 1; n <= 45 && firstUnity < 0; ++n)
    {
        tail.process (low.data(), 0.0f, 1.0f);
        if (tail.binGain (50) == 1.0f)
            firstUnity = n;
    }
    EXPECT_EQ (firstUnity, 40);
}

// DEREVERB off: unity everywhere and the envelopes stand still until it is on again.
TEST (TailSuppressor, DereverbOffGivesUnityAndFreezesTheState)
{
    // reference never sees the off hops, so it shows what frozen must match once drv is on again.
    TailSuppressor frozen, reference;
    frozen.process (flat (1.0f).data(), 0.0f, 1.0f);
    reference.process (flat (1.0f).data(), 0.0f, 1.0f);
    frozen.process (flat (0.0f).data(), 0.0f, 1.0f);
    reference.process (flat (0.0f).data(), 0.0f, 1.0f);
    ASSERT_LT (frozen.binGain (3), 1.0f);

    for (float drv : { 0.0f, 0.0009f, -1.0f })
    {
        frozen.process (flat (0.0f).data(), 0.0f, drv);
        for (int k = 0; k < TailSuppressor::kBins; ++k)
            ASSERT_EQ (frozen.binGain (k), 1.0f) << "drv " << drv << " bin " << k;
    }
    frozen.process (flat (0.0f).data(), 0.0f, 1.0f);
    reference.process (flat (0.0f).data(), 0.0f, 1.0f);
    // Equal gains show the off hops left the smoothed power and envelope as they were.
    EXPECT_EQ (frozen.binGain (3), reference.binGain (3));

    frozen.reset();
    EXPECT_EQ (frozen.binGain (3), 1.0f);
    frozen.process (flat (0.0f).data(), 0.0f, 1.0f);
    EXPECT_EQ (frozen.binGain (3), 1.0f) << "after a reset there is no envelope to fall from";
    EXPECT_EQ (frozen.binGain (-1), 1.0f);
    EXPECT_EQ (frozen.binGain (481), 1.0f);
}
TEST (TailSuppressor, ProcessingNeverAllocates)
{
    TailSuppressor tail;
    // Built before the counter starts, because flat() allocates a vector on each call.
    const auto loud = flat (1.0f);
    const auto quiet = flat (0.01f);
    test::AllocationCounter counter;
    for (int n = 0; n < 50; ++n)
        tail.process (n % 10 == 0 ? loud.data() : quiet.data(), 0.3f, 0.8f);
    EXPECT_EQ (counter.count(), 0);
}
} // namespace tsr
