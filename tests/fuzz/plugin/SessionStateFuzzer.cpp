// Session bytes from a host: whatever they are, setStateInformation must not crash,
// must change nothing when it rejects them, and must leave every stored value in
// its range. An accepted state saved again restores the same parameters elsewhere.

#include "FuzzSupport.h"
#include "processor/SessionState.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Both instances are created once in LLVMFuzzerInitialize and reused, so each input starts from
// whatever state the previous one left.
TamsorLiveProAudioProcessor* target = nullptr;
TamsorLiveProAudioProcessor* copy = nullptr;

// Everything setStateInformation may change, compared exactly, float for float.
struct Snapshot
{
    std::vector<float> params;
    int w = 0, h = 0, instance = 0, groups = 0;
    juce::String track;

    static Snapshot of (TamsorLiveProAudioProcessor& p)
    {
        Snapshot s;
        for (auto* param : p.getParameters())
            s.params.push_back (param->getValue());
        s.w = p.editorWidth;
        s.h = p.editorHeight;
        s.instance = p.instanceNumber;
        s.groups = p.linkGroups.load();
        s.track = p.getUserTrackName();
        return s;
    }
    bool operator== (const Snapshot& o) const
    {
        return params == o.params && w == o.w && h == o.h && instance == o.instance && groups == o.groups
               && track == o.track;
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tsr::fuzz::initialise();
    target = new TamsorLiveProAudioProcessor();
    copy = new TamsorLiveProAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Sizes are passed on as int, so larger inputs are skipped.
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    auto& p = *target;
    const auto before = Snapshot::of (p);
    // Decoded separately first; the test treats a valid decode as the bytes being accepted.
    const bool accepted = tsr::decodeSessionState (data, (int) size, p.apvts.state.getType()).isValid();

    p.setStateInformation (data, (int) size);

    if (! accepted && ! (Snapshot::of (p) == before))
        tsr::fuzz::fail ("rejected bytes changed the instance");
    // These ranges are checked after every input, accepted or not, since a rejected input must
    // keep a state that already satisfied them.
    if (p.editorWidth < 160 || p.editorWidth > 1600 || p.editorHeight < 100 || p.editorHeight > 1000)
        tsr::fuzz::fail ("editor size out of range");
    if (p.linkGroups.load() < 0 || p.linkGroups.load() > 7 || p.instanceNumber < 1)
        tsr::fuzz::fail ("link groups or instance number out of range");
    const auto track = p.getUserTrackName();
    // A TRACK name has at most four characters, only capitals, digits and spaces, and no blanks at
    // either end.
    if (track.length() > 4 || ! track.containsOnly (" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") || track != track.trim())
        tsr::fuzz::fail ("TRACK name holds more than it may");
    tsr::fuzz::checkParameters (p);

    if (accepted)
    {
        juce::MemoryBlock saved;
        // Saved from target and loaded into copy, which still holds state from earlier inputs;
        // only parameter values are compared.
        p.getStateInformation (saved);
        copy->setStateInformation (saved.getData(), (int) saved.getSize());
        if (Snapshot::of (*copy).params != Snapshot::of (p).params)
            tsr::fuzz::fail ("a saved state does not restore the same parameters");
    }
    return 0;
}
