#pragma once

// The per-user folder "Tamsor Zido" in the user's Documents folder and the two
// small files in it: settings.txt (key=value lines) and editorsize.txt (the last
// editor size). Every write goes to a hidden temporary file beside the target that
// then replaces it, so a crash never leaves a half-written file. Reads fall back to
// defaults; write failures are not reported to the user.

#include <juce_core/juce_core.h>

namespace tsr
{
// Documents/"Tamsor Zido". When the Documents folder cannot be determined this is
// an invalid File, and the system behaves as if no per-user files existed.
juce::File getUserFolder();

// The folder joined with "settings.txt" (invalid when the folder is).
juce::File getSettingsFile();

// Writes text as the whole content of target: line feeds become CR LF, the bytes
// go to a hidden temporary file in the target's folder (16384-byte buffered), and
// that file then replaces the target. Returns whether the target was replaced; on
// any failure the previous file stays as it was.
bool replaceFileWithText (const juce::File& target, const juce::String& textWithLineFeeds);

// The bytes of a file that exists and is not a folder, else empty.
std::string readFileBytes (const juce::File& file);

// Reads editorsize.txt next to the settings file into width/height; values outside
// the accepted ranges, a missing file or a malformed one leave them unchanged.
void loadEditorSize (int& width, int& height);

// Stores the editor size in editorsize.txt (creating the folder if needed).
void saveEditorSize (int width, int height);

// Sets key=value in settings.txt, keeping every other non-blank line.
void writeSetting (const juce::String& key, const juce::String& value);

// Whether settingsFile exists and asks for the instance number to be shown always.
bool readForceInstanceNumberFlag (const juce::File& settingsFile);

// The process-wide flag, read from settings.txt on first use and cached; every
// instance in the process shares it. Message thread only.
bool& forceInstanceNumberFlag();

// Sets the cached flag and stores it as forceInstanceNo=1 or forceInstanceNo=0.
void setForceInstanceNumberFlag (bool on);
} // namespace tsr
