/*
 * Builds the plug-in's parameter layout and the text conversions it uses, and sets parameters from
 * plain values as host-visible gestures. The display and parse lambdas in the layout call the free
 * functions here, so the same formatting applies wherever those functions are used.
 */
#include "processor/Parameters.h"

#include <cmath>

namespace tsr
{
namespace
{
using Float = juce::AudioParameterFloat;
using Choice = juce::AudioParameterChoice;
using FloatAttributes = juce::AudioParameterFloatAttributes;

juce::ParameterID pid (const char* id) { return juce::ParameterID { id, 0 }; }

// getFloatValue reads only the leading number and ignores trailing text, so "42 %" parses as 42
// and a word with no number gives 0.
float leadingNumber (const juce::String& text) { return text.getFloatValue(); }
} // namespace

const juce::StringArray& allParameterIds()
{
    static const juce::StringArray ids { ParamId::strength,  ParamId::engineType, ParamId::dereverbAmount,
                                         ParamId::smoothMul, ParamId::voiceMode,  ParamId::latencyMode,
                                         ParamId::drvBoost,  ParamId::balance };
    return ids;
}

// (1.0 - 0.25) / 3.75 = 0.2, and log 0.5 / log 0.2 ≈ 0.431, so 0.2^0.431 = 0.5 puts the default
// 1.0 at mid-travel.
float smoothMulSkew()
{
    // normalised = ((v - 0.25) / 3.75) ^ skew; v = 1.0 must map to 0.5.
    return (float) (std::log (0.5) / std::log ((1.0 - 0.25) / (4.0 - 0.25)));
}

// Rounds half up for non-negative values: 33.5 shows as "34 %".
juce::String dereverbToText (float value) { return juce::String ((int) (value + 0.5f)) + " %"; }

juce::String smoothMulToText (float value) { return juce::String (value, 1); }

juce::String balanceToText (float value)
{
    // The thresholds lie midway between the legal steps 50, 100 and 150: 74.9 shows DNS, 75 shows
    // MID and 125 shows DRV.
    if (value < 75.0f)
        return "DNS";
    if (value < 125.0f)
        return "MID";
    return "DRV";
}

float balanceFromText (const juce::String& text)
{
    // Matching ignores case and surrounding spaces, so " drv " gives 150; any other text falls
    // back to its leading number.
    const auto t = text.trim().toUpperCase();
    if (t == "DNS")
        return 50.0f;
    if (t == "DRV")
        return 150.0f;
    if (t == "MID")
        return 100.0f;
    return leadingNumber (t);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<Float> (
        pid (ParamId::strength), "Strength", juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f), 0.0f));

    layout.add (
        std::make_unique<Choice> (pid (ParamId::engineType), "Engine", juce::StringArray { "LOW CPU", "HIGH CPU" }, 0));

    layout.add (std::make_unique<Float> (
        pid (ParamId::dereverbAmount),
        "Dereverb",
        juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f),
        0.0f,
        FloatAttributes()
            .withStringFromValueFunction ([] (float v, int) { return dereverbToText (v); })
            .withValueFromStringFunction ([] (const juce::String& s) { return leadingNumber (s); })));

    layout.add (std::make_unique<Float> (
        pid (ParamId::smoothMul),
        "Smooth",
        juce::NormalisableRange<float> (0.25f, 4.0f, 0.01f, smoothMulSkew()),
        1.0f,
        FloatAttributes()
            .withStringFromValueFunction ([] (float v, int) { return smoothMulToText (v); })
            .withValueFromStringFunction ([] (const juce::String& s) { return leadingNumber (s); })));

    layout.add (
        std::make_unique<Choice> (pid (ParamId::voiceMode), "Voice Mode", juce::StringArray { "SPEAK", "SING" }, 0));

    layout.add (
        std::make_unique<Choice> (pid (ParamId::latencyMode), "Latency", juce::StringArray { "ZERO", "LOW" }, 0));

    layout.add (std::make_unique<Choice> (
        pid (ParamId::drvBoost), "Dereverb Boost", juce::StringArray { "OFF", "+150", "+200" }, 0));

    // An interval of 50 on 50..150 leaves only 50, 100 and 150 as legal values, the three values
    // the balance text functions name.
    layout.add (std::make_unique<Float> (
        pid (ParamId::balance),
        "Balance",
        juce::NormalisableRange<float> (50.0f, 150.0f, 50.0f, 1.0f),
        100.0f,
        FloatAttributes()
            .withStringFromValueFunction ([] (float v, int) { return balanceToText (v); })
            .withValueFromStringFunction ([] (const juce::String& s) { return balanceFromText (s); })));

    return layout;
}

void setPlainValueAsGesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    // A NaN or infinity is dropped before any gesture opens, so the host sees no change.
    if (! std::isfinite (plainValue))
        return;
    const auto& range = parameter.getNormalisableRange();
    // Clamps first and then snaps: a balance of 130 snaps to 150, and 200 is clamped to 150.
    const float snapped = range.snapToLegalValue (juce::jlimit (range.start, range.end, plainValue));
    // The begin/end pair makes the host record the change as one user edit.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (range.convertTo0to1 (snapped));
    parameter.endChangeGesture();
}

bool setPlainValueAsGesture (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue)
{
    // Returns false only for an unknown id; a known id returns true even when a non-finite value
    // was ignored.
    if (auto* p = state.getParameter (id))
    {
        setPlainValueAsGesture (*p, plainValue);
        return true;
    }
    return false;
}
} // namespace tsr
