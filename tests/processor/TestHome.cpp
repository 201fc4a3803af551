/*
 * Points HOME at a fresh temporary folder during static initialisation and removes that folder
 * when the program exits. It also provides helpers built on that folder: clearing the per-user
 * folder, reading a file's raw bytes, and a fake xdg-open that logs what it is asked to open.
 * FakeDesktopOpener prepends its script folder to PATH on construction and puts the saved PATH
 * back on destruction.
 */
#include "TestHome.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// A function-local static, so the string exists whenever it is first used, even from another
// static initialiser.
std::string& homePath()
{
    static std::string path;
    return path;
}

// Registered with atexit; the error_code overload keeps a failed removal from throwing during
// exit.
void removeHome()
{
    std::error_code ignored;
    if (! homePath().empty())
        std::filesystem::remove_all (homePath(), ignored);
}

// Runs during static initialisation, before main and before anything can ask the
// framework for the Documents folder. Without a ~/.config/user-dirs.dirs in the
// new home, the framework's Documents folder is $HOME/Documents.
const bool homeIsSet = []
{
    // mkdtemp rewrites the trailing six X characters in place, so the pattern must be a writable
    // buffer that ends in them.
    std::string pattern = (std::filesystem::temp_directory_path() / "tsr-test-home-XXXXXX").string();
    // Without a private home, tests would run against the real one, so the program stops here.
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();
    homePath() = pattern;
    setenv ("HOME", pattern.c_str(), 1);
    std::atexit (removeHome);
    return true;
}();
} // namespace

namespace tsr::test
{
juce::File homeFolder() { return juce::File (juce::String (homePath())); }

void clearUserFolder() { homeFolder().getChildFile ("Documents").getChildFile ("Tamsor Zido").deleteRecursively(); }

FakeDesktopOpener::FakeDesktopOpener()
{
    folder = homeFolder().getChildFile ("fake-desktop");
    // Starting from an empty folder drops any log left by an earlier instance.
    folder.deleteRecursively();
    folder.createDirectory();
    log = folder.getChildFile ("opened.log");
    const auto script = folder.getChildFile ("xdg-open");
    // The script joins all its arguments with spaces and appends them to the log as one line.
    script.replaceWithText (
        "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
    script.setExecutePermission (true);
    // The fallback is used when PATH is unset, so that restoring it later still yields a usable
    // search path.
    previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    // Being first on PATH makes this script win over the system's xdg-open for this process and
    // its children.
    setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
}

FakeDesktopOpener::~FakeDesktopOpener()
{
    setenv ("PATH", previousPath.toRawUTF8(), 1);
    folder.deleteRecursively();
}

juce::StringArray FakeDesktopOpener::waitForOpened (int count) const
{
    juce::StringArray lines;
    // Polls every 20 ms until 10000 ms have passed. If the count is never reached, it returns
    // whatever lines exist.
    for (int waited = 0; waited < 10000; waited += 20)
    {
        // trimEnd drops the final newline so that fromLines does not add an empty last entry.
        lines = juce::StringArray::fromLines (log.loadFileAsString().trimEnd());
        lines.removeEmptyStrings();
        if (lines.size() >= count)
            break;
        juce::Thread::sleep (20);
    }
    return lines;
}

juce::String fileBytes (const juce::File& f)
{
    juce::MemoryBlock mb;
    // Raw bytes are read with no line-ending conversion, so tests can compare CR LF exactly.
    f.loadFileAsData (mb);
    return mb.toString();
}
} // namespace tsr::test
