#include "PluginProcessor.h"
#include "processor/Parameters.h"
#include "processor/Presets.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tsr
{
namespace
{
constexpr int groupA = 1, groupB = 2, groupC = 4;

float raw (TamsorLiveProAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// A user edit on the message thread: one host gesture, as the editor makes it.
void edit (TamsorLiveProAudioProcessor& p, const char* id, float plain) { setPlainValueAsGesture (p.apvts, id, plain); }

// Three instances: X in A, Y in A and B, Z in B, with strength 30, 50 and 70.
class LinkGroups : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        edit (x, "strength", 30.0f);
        edit (y, "strength", 50.0f);
        edit (z, "strength", 70.0f);
        x.linkGroups = groupA;
        y.linkGroups = groupA | groupB;
        z.linkGroups = groupB;
    }

    TamsorLiveProAudioProcessor x, y, z;
};

struct RelativeCase
{
    const char* name;
    int mover; // 0 = X, 1 = Y, 2 = Z
    float from, to;
    float expectX, expectY, expectZ; // strength afterwards, starting from X 30, Y 50, Z 70
};

class RelativeMoves : public LinkGroups, public ::testing::WithParamInterface<RelativeCase>
{
};

TEST_P (RelativeMoves, FollowTheSharedGroups)
{
    const auto& c = GetParam();
    TamsorLiveProAudioProcessor* procs[] = { &x, &y, &z };
    ASSERT_FLOAT_EQ (raw (*procs[c.mover], "strength"), c.from);
    edit (*procs[c.mover], "strength", c.to);
    EXPECT_NEAR (raw (x, "strength"), c.expectX, 1.0e-3f);
    EXPECT_NEAR (raw (y, "strength"), c.expectY, 1.0e-3f);
    EXPECT_NEAR (raw (z, "strength"), c.expectZ, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          RelativeMoves,
                          ::testing::Values (RelativeCase { "XMovesYButNotZ", 0, 30.0f, 40.0f, 40.0f, 60.0f, 70.0f },
                                             RelativeCase { "YMovesXAndZ", 1, 50.0f, 40.0f, 20.0f, 40.0f, 60.0f },
                                             RelativeCase { "ZMovesYButNotX", 2, 70.0f, 75.0f, 30.0f, 55.0f, 75.0f }),
                          [] (const auto& tc) { return std::string (tc.param.name); });

TEST_F (LinkGroups, SwitchesAreCopied)
{
    edit (x, "engine_type", 1.0f);
    EXPECT_EQ (raw (y, "engine_type"), 1.0f);
    EXPECT_EQ (raw (z, "engine_type"), 0.0f);

    edit (y, "latency_mode", 1.0f);
    EXPECT_EQ (raw (x, "latency_mode"), 1.0f);
    EXPECT_EQ (raw (z, "latency_mode"), 1.0f);

    edit (z, "voice_mode", 1.0f);
    EXPECT_EQ (raw (y, "voice_mode"), 1.0f);
    EXPECT_EQ (raw (x, "voice_mode"), 0.0f); // one level only: Y does not pass it on to X
}

TEST_F (LinkGroups, DereverbBoostIsNotLinked)
{
    edit (x, "drv_boost", 2.0f);
    EXPECT_EQ (raw (y, "drv_boost"), 0.0f);
}

TEST_F (LinkGroups, SmoothMovesBySameFaderTravel)
{
    // smooth_mul is skewed: 1.0 sits at the middle. Moving X from 1.0 to 4.0 is the
    // whole upper half; Y, starting lower, travels the same normalised distance.
    x.linkGroups = 0;
    y.linkGroups = 0;
    edit (y, "smooth_mul", 0.25f);
    x.linkGroups = groupA;
    y.linkGroups = groupA;
    edit (x, "smooth_mul", 4.0f);
    EXPECT_NEAR (raw (y, "smooth_mul"), 1.0f, 0.01f);
}

TEST_F (LinkGroups, ClampedTargetsLoseTheirOffset)
{
    y.linkGroups = 0;
    edit (x, "strength", 50.0f);
    edit (y, "strength", 80.0f);
    y.linkGroups = groupA;

    edit (x, "strength", 100.0f);
    EXPECT_NEAR (raw (y, "strength"), 100.0f, 1.0e-3f);
    edit (x, "strength", 50.0f);
    EXPECT_NEAR (raw (y, "strength"), 50.0f, 1.0e-3f);
}

TEST_F (LinkGroups, UngroupedInstanceNeitherSendsNorReceives)
{
    const float y0 = raw (y, "strength");
    x.linkGroups = 0;
    edit (x, "strength", 90.0f);
    EXPECT_FLOAT_EQ (raw (y, "strength"), y0);
    edit (y, "strength", y0 + 10.0f);
    EXPECT_FLOAT_EQ (raw (x, "strength"), 90.0f);
}

TEST_F (LinkGroups, AutomationOffTheMessageThreadStaysLocal)
{
    const float y0 = raw (y, "strength");
    std::thread audio (
        [this]
        {
            auto* p = x.apvts.getParameter ("strength");
            p->setValueNotifyingHost (p->convertTo0to1 (80.0f));
        });
    audio.join();
    EXPECT_FLOAT_EQ (raw (x, "strength"), 80.0f);
    EXPECT_FLOAT_EQ (raw (y, "strength"), y0);

    // The engine still recorded the automated value: the next user move is relative to it.
    edit (x, "strength", 90.0f);
    EXPECT_NEAR (raw (y, "strength"), y0 + 10.0f, 1.0e-3f);
}

TEST_F (LinkGroups, RestoringASessionIsNotPassedOn)
{
    juce::MemoryBlock stored;
    {
        TamsorLiveProAudioProcessor source;
        setPlainValueAsGesture (source.apvts, "strength", 77.0f);
        setPlainValueAsGesture (source.apvts, "engine_type", 1.0f);
        source.linkGroups = groupA;
        source.getStateInformation (stored);
    }
    const float y0 = raw (y, "strength");
    x.setStateInformation (stored.getData(), (int) stored.getSize());
    EXPECT_FLOAT_EQ (raw (x, "strength"), 77.0f);
    EXPECT_FLOAT_EQ (raw (y, "strength"), y0);
    EXPECT_FLOAT_EQ (raw (y, "engine_type"), 0.0f);
    EXPECT_FALSE (x.linkEngine->isSuppressed());

    // Linking works again afterwards, relative to the restored value.
    edit (x, "strength", 87.0f);
    EXPECT_NEAR (raw (y, "strength"), y0 + 10.0f, 1.0e-3f);
}

TEST_F (LinkGroups, FactoryProgramsPropagateLikeEdits)
{
    x.setCurrentProgram (10); // Lifesaver LL: strength 100, LOW latency
    EXPECT_NEAR (raw (y, "strength"), 100.0f, 1.0e-3f);
    EXPECT_EQ (raw (y, "latency_mode"), 1.0f);
    EXPECT_EQ (y.getCurrentProgram(), 0); // the program itself is not linked
}

TEST (LinkGroupsCap, AtMost64PartnersFollow)
{
    std::vector<std::unique_ptr<TamsorLiveProAudioProcessor>> procs;
    for (int i = 0; i < 66; ++i)
    {
        procs.push_back (std::make_unique<TamsorLiveProAudioProcessor>());
        procs.back()->linkGroups = groupC;
    }
    edit (*procs[0], "engine_type", 1.0f);
    int followed = 0;
    for (size_t i = 1; i < procs.size(); ++i)
        followed += raw (*procs[i], "engine_type") == 1.0f ? 1 : 0;
    EXPECT_EQ (followed, 64);
    EXPECT_EQ (raw (*procs.back(), "engine_type"), 0.0f); // the last in registry order is skipped
}

TEST (LinkGroupsLifetime, DestroyedInstancesLeaveTheRegistry)
{
    TamsorLiveProAudioProcessor a;
    a.linkGroups = groupA;
    {
        TamsorLiveProAudioProcessor b;
        b.linkGroups = groupA;
        edit (a, "strength", 10.0f);
        EXPECT_NEAR (raw (b, "strength"), 10.0f, 1.0e-3f);
    }
    edit (a, "strength", 20.0f); // must not touch the destroyed instance
    EXPECT_NEAR (raw (a, "strength"), 20.0f, 1.0e-3f);
}
} // namespace
} // namespace tsr
