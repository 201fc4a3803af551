#pragma once

#include <juce_core/juce_core.h>

namespace tsr::test
{
// The temporary folder HOME points at for the whole test program. It is set before
// main runs, so every per-user file the code under test reads or writes lives in
// it and the real Documents folder is never touched.
juce::File homeFolder();

// Removes Documents/Tamsor Zido so a test starts without per-user files.
void clearUserFolder();

// A file's bytes as they are on disk (CR LF and all), empty when unreadable.
juce::String fileBytes (const juce::File& f);
} // namespace tsr::test
