/*
 * Shared helpers for the plugin fuzzers. A one-time setup gives the process a fresh HOME and
 * starts the framework. A range check runs over every parameter, and an abort prints the failed
 * check.
 */
#include "FuzzSupport.h"

#include "processor/Parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tsr::fuzz
{
void initialise()
{
    // Repeated calls return early, so the home folder and framework are set up once per process.
    static bool done = false;
    if (done)
        return;
    done = true;

    std::string home = (std::filesystem::temp_directory_path() / "tsr-fuzz-home-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX of the string's own buffer in place.
    if (mkdtemp (home.data()) == nullptr)
        fail ("cannot create a temporary home");
    setenv ("HOME", home.c_str(), 1);

    // Lives for the whole run; the fuzzing thread is the message thread.
    static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

void checkParameters (TamsorLiveProAudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();
        // Written as a negated range test so that NaN, which fails every comparison, is caught
        // too.
        if (! (v >= 0.0f && v <= 1.0f))
            fail ("a parameter left its range");
    }
    for (const auto& id : allParameterIds())
    {
        const auto* ranged = p.apvts.getParameter (id);
        const float raw = p.apvts.getRawParameterValue (id)->load();
        const auto& range = ranged->getNormalisableRange();
        // Raw values are checked against the range in plain units, not normalised ones.
        if (! (raw >= range.start && raw <= range.end))
            fail ("a raw parameter value left its range");
    }
}

void fail (const char* what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
} // namespace tsr::fuzz
