#pragma once

// The four-character name of the TRACK display made from the host's track name.

#include <juce_core/juce_core.h>

namespace tsr
{
// Upper-cases the name and keeps space, 0-9 and A-Z; a trailing number keeps at most
// its last two digits; the letters before it come from the initials of two or more
// words, or from one word's first letter and its following consonants (no vowel, no
// digit, no letter repeating the one before it). Returns 0 to 4 characters, for
// example "Backing Vocal 1" -> "BV1", "Vocals" -> "VCLS", "Track 123" -> "TR23".
juce::String abbreviateTrackName (const juce::String& name);
} // namespace tsr
