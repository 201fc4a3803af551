#pragma once

// Presets: the twelve factory programs offered to the host, and user presets as
// small editable text files (*.tsrpreset) in Documents/Tamsor Zido/Presets. A
// preset sets six parameters; everything else (voice mode, dereverb boost, link
// groups, TRACK name, editor size) stays as it is.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace tsr
{
// The six values a preset carries. The defaults are what a preset file reader
// starts from, so keys missing from a file take these values.
struct PresetValues
{
    int engineType = 0;  // 0 = LOW CPU, 1 = HIGH CPU
    int latencyMode = 0; // 0 = ZERO, 1 = LOW
    float strength = 0.0f;
    float smoothMul = 1.0f;
    float dereverbAmount = 0.0f;
    float balance = 100.0f;
};

struct FactoryProgram
{
    const char* name; // without the latency suffix
    PresetValues values;
};

inline constexpr int numFactoryPrograms = 12;
const std::array<FactoryProgram, numFactoryPrograms>& factoryPrograms();

// The host-facing program name: the row's name plus " [ZL]" or " [LL]"; empty for
// an index outside the table.
juce::String factoryProgramName (int index);

// Sets engine_type, latency_mode, strength, smooth_mul, dereverb_amount and
// balance, in that order, each snapped and clamped and sent as one host gesture.
// A parameter missing from the tree is skipped.
void applyPresetValues (juce::AudioProcessorValueTreeState& state, const PresetValues& values);

// The current values of the six parameters as a preset stores them (the two
// choices rounded to the nearest index).
PresetValues currentPresetValues (juce::AudioProcessorValueTreeState& state);

// The ten lines of a preset file, each ending in a line feed.
juce::String composePresetText (const PresetValues& values);

// Writes the preset through a temporary file that replaces file (CR LF line ends).
// Returns whether file was replaced.
bool writePresetFile (const juce::File& file, const PresetValues& values);

// Reads key=value lines into values: "#" starts a comment, keys are matched without
// regard to case or spacing, a decimal comma is accepted, unknown keys (version
// included) are ignored, later lines override earlier ones. No range checks; the
// parameters clamp when the values are applied. Returns whether at least one of
// the six keys was present.
bool parsePresetText (const juce::String& text, PresetValues& values);

// parsePresetText on a file's bytes: UTF-8 (a byte-order mark is skipped, bytes
// that are not UTF-8, such as a comment saved in another encoding, become '?') or
// UTF-16 with a byte-order mark.
bool parsePresetData (const void* data, size_t size, PresetValues& values);

// parsePresetData on a file's content. False for an empty path, a missing file, a
// folder or a file too large to be a preset; values are then untouched.
bool readPresetFile (const juce::File& file, PresetValues& values);

// Largest file readPresetFile looks at.
inline constexpr juce::int64 maxPresetFileBytes = 1 << 20;

// Documents/Tamsor Zido/Presets (invalid when the Documents folder is unknown).
juce::File getPresetsFolder();

// Every *.tsrpreset file directly in folder, sorted by path ignoring case.
juce::Array<juce::File> findUserPresets (const juce::File& folder);
juce::Array<juce::File> findUserPresets();

// Saves the current parameter values as a preset at chosen, with its extension
// replaced by (or extended with) ".tsrpreset". An empty path (a cancelled dialog)
// writes nothing. Returns whether the file was written.
bool savePresetAs (const juce::File& chosen, juce::AudioProcessorValueTreeState& state);
} // namespace tsr
