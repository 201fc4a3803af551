#include "TestHome.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::string& homePath()
{
    static std::string path;
    return path;
}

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
    std::string pattern = (std::filesystem::temp_directory_path() / "tsr-test-home-XXXXXX").string();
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

juce::String fileBytes (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb.toString();
}
} // namespace tsr::test
