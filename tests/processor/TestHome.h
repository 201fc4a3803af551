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

// A stand-in for the desktop's default handler: an "xdg-open" script, first on
// PATH for this process and its children, that appends each argument it gets as a
// line to a log. The framework opens documents and web addresses through it.
class FakeDesktopOpener
{
public:
    FakeDesktopOpener();
    ~FakeDesktopOpener();
    // Waits (up to 10 s) until at least count documents were opened; returns all so far.
    juce::StringArray waitForOpened (int count) const;

private:
    juce::File folder, log;
    juce::String previousPath;
};
} // namespace tsr::test
