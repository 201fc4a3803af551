#pragma once

// The session state an instance stores in the host's project: the parameter tree
// in the framework's XML-in-binary form ("VC2!", length, one line of XML, zero
// byte) with five extra properties on the root. Decoding is all or nothing: bytes
// that are not such a state, or not ours, are rejected as a whole.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tsr
{
// The per-instance values stored beside the parameters.
struct SessionExtras
{
    int editorWidth = 860;
    int editorHeight = 500;
    int instanceNumber = 0;
    int linkGroups = 0;
    juce::String userTrackName;
};

// Flushes the parameters, adds the extras to a copy of the tree (userTrackName
// only when not empty) and writes it into dest.
void writeSessionState (juce::AudioProcessorValueTreeState& state,
                        const SessionExtras& extras,
                        juce::MemoryBlock& dest);

// The stored tree, with its type set to stateType; invalid when the bytes are not
// a state in the XML-in-binary form or its root is not stateType (ignoring case).
juce::ValueTree decodeSessionState (const void* data, int sizeInBytes, const juce::Identifier& stateType);

// The extras of a decoded tree. The editor size defaults to current's and is
// clamped to its accepted ranges, linkGroups is clamped to 0..7, instanceNumber
// defaults to 0 and userTrackName to empty (both as stored, unchecked).
SessionExtras readSessionExtras (const juce::ValueTree& tree, const SessionExtras& current);

// Readies a decoded tree for replacing the parameter state:
// - every stored value is converted to a number here (as the framework would, but
//   without its overflow on long exponents);
// - a stored value that reads as NaN ("nan") becomes the parameter's current value,
//   so a damaged session cannot put NaN into a parameter the audio thread reads
//   (infinities need nothing: the range clamps them);
// - a parameter without a PARAM child gets one holding its current value. The
//   framework would otherwise create an empty child and reset the parameter to its
//   default; with it, a parameter the session does not mention keeps its value.
void prepareParameterTree (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state);

// The TRACK name as stored: upper case, only space, 0-9 and A-Z, at most four
// characters, no leading or trailing spaces.
juce::String sanitiseTrackName (const juce::String& name);
} // namespace tsr
