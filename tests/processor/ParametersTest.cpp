/*
 * Checks the processor's eight host parameters through its parameter tree: their host order, names
 * and defaults, how a gesture write snaps and clamps plain values, how host text is parsed back
 * into values, and the skew that puts smooth_mul's neutral value at mid travel. Each test gets a
 * fresh processor from the fixture and reads results back both as the stored plain value and as
 * the displayed text.
 */
#include "processor/Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParametersTest : ::testing::Test
{
    TamsorLiveProAudioProcessor processor;

    // The ids used by the tests must exist, because the parameter lookup is dereferenced without a
    // check.
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    // Reads the stored plain value, not the normalised 0..1 value that the host sees.
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    juce::String text (const char* id) { return param (id).getCurrentValueAsText(); }
};

TEST_F (ParametersTest, HostOrderNamesAndDefaults)
{
    struct Row
    {
        const char* id;
        const char* name;
        float plain;
        const char* text;
    };
    // The rows follow host order: row i must match getParameters()[i], so adding or reordering a
    // parameter means editing this table and the count of 8 below.
    const Row rows[] = {
        { "strength", "Strength", 0.0f, "0.0" },        { "engine_type", "Engine", 0.0f, "LOW CPU" },
        { "dereverb_amount", "Dereverb", 0.0f, "0 %" }, { "smooth_mul", "Smooth", 1.0f, "1.0" },
        { "voice_mode", "Voice Mode", 0.0f, "SPEAK" },  { "latency_mode", "Latency", 0.0f, "ZERO" },
        { "drv_boost", "Dereverb Boost", 0.0f, "OFF" }, { "balance", "Balance", 100.0f, "MID" },
    };
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), rows[i].id);
        EXPECT_EQ (p->getName (100), rows[i].name);
        // The default is stored normalised, so it is converted back to plain units before
        // comparing.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), rows[i].plain);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), rows[i].text);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getLabel(), "");
    }
}

TEST_F (ParametersTest, GestureSnapsClampsAndDisplays)
{
    struct Row
    {
        const char* id;
        float set;
        float stored;
        const char* text;
    };
    // Worked cases: balance snaps to 50, 100 or 150 (74 goes to 50, 80 to 100, 130 to 150);
    // dereverb keeps 0.4 and 0.5 unsnapped but its text rounds them to 0 % and 1 %; smooth_mul
    // clamps 0.1 up to 0.25, which shows as 0.2 with one decimal.
    const Row rows[] = {
        { "strength", 37.53f, 37.5f, "37.5" },     { "strength", 120.0f, 100.0f, "100.0" },
        { "balance", 80.0f, 100.0f, "MID" },       { "balance", 74.0f, 50.0f, "DNS" },
        { "balance", 130.0f, 150.0f, "DRV" },      { "dereverb_amount", 37.5f, 37.5f, "38 %" },
        { "dereverb_amount", 0.4f, 0.4f, "0 %" },  { "dereverb_amount", 0.5f, 0.5f, "1 %" },
        { "smooth_mul", 0.1f, 0.25f, "0.2" },      { "smooth_mul", 2.371f, 2.37f, "2.4" },
        { "engine_type", 0.7f, 1.0f, "HIGH CPU" }, { "drv_boost", 5.0f, 2.0f, "+200" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.id) + " <- " + juce::String (r.set));
        // All rows write to one processor in turn, so each write starts from the value the
        // previous row left.
        tsr::setPlainValueAsGesture (param (r.id), r.set);
        EXPECT_NEAR (raw (r.id), r.stored, 1e-4f);
        EXPECT_EQ (text (r.id), r.text);
    }
}

TEST_F (ParametersTest, NonFiniteValueLeavesParameterAlone)
{
    tsr::setPlainValueAsGesture (param ("strength"), 42.0f);
    // A NaN write must be ignored, leaving the 42 from the line above in place.
    tsr::setPlainValueAsGesture (param ("strength"), std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (raw ("strength"), 42.0f);
    EXPECT_FALSE (tsr::setPlainValueAsGesture (processor.apvts, "no_such_id", 1.0f));
}

TEST_F (ParametersTest, HostTextEntry)
{
    struct Row
    {
        const char* id;
        const char* text;
        float plain;
    };
    // Text matching ignores case and surrounding spaces, numbers snap like set values (130 to 150,
    // 120 to 100), trailing units such as % or x are tolerated, and unrecognised text lands on 50.
    const Row rows[] = {
        { "balance", "dns", 50.0f },          { "balance", "  drv ", 150.0f }, { "balance", "Mid", 100.0f },
        { "balance", "130", 150.0f },         { "balance", "120", 100.0f },    { "balance", "junk", 50.0f },
        { "dereverb_amount", "42 %", 42.0f }, { "smooth_mul", "2.5x", 2.5f },  { "engine_type", "HIGH CPU", 1.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.id) + " <- '" + r.text + "'");
        auto& p = param (r.id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (r.text)), r.plain, 1e-4f);
    }
}

TEST_F (ParametersTest, SmoothMulPutsNeutralAtTheMiddle)
{
    auto& p = param ("smooth_mul");
    // Under the range's power skew, 0.5 maps to 0.25 + 3.75 * 0.5^(1/skew); for this to equal 1.0,
    // 0.5^(1/skew) must be 0.2, which gives skew = ln 0.5 / ln 0.2, about 0.430677.
    EXPECT_NEAR (tsr::smoothMulSkew(), 0.430677f, 1e-6f);
    EXPECT_NEAR (p.convertFrom0to1 (0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR (p.convertFrom0to1 (0.0f), 0.25f, 1e-6f);
    EXPECT_NEAR (p.convertFrom0to1 (1.0f), 4.0f, 1e-6f);
    EXPECT_NEAR (p.convertTo0to1 (1.0f), 0.5f, 1e-6f);
}
} // namespace
