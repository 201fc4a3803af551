#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tsr
{
// Parameter IDs: the same strings are used by the session state, the preset files
// and the link engine. Values are plain (0..100 for the faders, index for choices).
namespace ParamId
{
inline constexpr const char* strength = "strength";
inline constexpr const char* engineType = "engine_type";
inline constexpr const char* dereverbAmount = "dereverb_amount";
inline constexpr const char* smoothMul = "smooth_mul";
inline constexpr const char* voiceMode = "voice_mode";
inline constexpr const char* latencyMode = "latency_mode";
inline constexpr const char* drvBoost = "drv_boost";
inline constexpr const char* balance = "balance";
} // namespace ParamId

// All eight IDs in the order the host lists them.
const juce::StringArray& allParameterIds();

// Skew that puts smooth_mul's neutral value 1.0 at the middle of its normalised range.
float smoothMulSkew();

// The eight host parameters, in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Text conversions of the parameters that have their own.
juce::String dereverbToText (float value);
juce::String smoothMulToText (float value);
juce::String balanceToText (float value);
float balanceFromText (const juce::String& text);

// Sets a parameter to a plain value as one host gesture: the value is snapped to
// the range's legal values, normalised and sent between begin and end of a
// gesture, so hosts record it and every listener hears it. Presets, programs and
// the link engine write through this.
void setPlainValueAsGesture (juce::RangedAudioParameter& parameter, float plainValue);

// Looks the parameter up by ID; does nothing for an unknown ID. Returns whether it was found.
bool setPlainValueAsGesture (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue);
} // namespace tsr
