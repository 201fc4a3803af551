#pragma once

// Link groups: instances in one process that share at least one of the groups A,
// B, C follow each other's edits. Faders move by the same normalised amount (each
// instance keeps its own offset), switches take the same setting. Only edits made
// on the message thread travel; host automation on the audio thread stays local.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace tsr
{
class TsrLinkEngine : public juce::AudioProcessorValueTreeState::Listener
{
public:
    // Linked parameters: the first four move relatively, the other three absolutely.
    static constexpr int numLinked = 7;
    static constexpr int numRelative = 4;
    static const std::array<const char*, numLinked>& linkedIds();

    // Most partners one change is passed on to (in registry order).
    static constexpr int maxTargets = 64;

    // Listens to state's linked parameters and joins the process-wide registry.
    // groups points at the owner's group bitmask (bit 0 = A, 1 = B, 2 = C).
    TsrLinkEngine (juce::AudioProcessorValueTreeState& state, const std::atomic<int>* groups);
    ~TsrLinkEngine() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // While set (a session restore), changes are recorded but not passed on.
    void setSuppressed (bool shouldSuppress) noexcept { suppress.store (shouldSuppress); }
    bool isSuppressed() const noexcept { return suppress.load(); }

    // The last plain value this engine saw for linked parameter i.
    float getLastValue (int i) const noexcept { return lastValue[(size_t) i].load(); }

    // Suppresses propagation for the lifetime of the object.
    struct ScopedSuppress
    {
        explicit ScopedSuppress (TsrLinkEngine& e) : engine (e) { engine.setSuppressed (true); }
        ~ScopedSuppress() { engine.setSuppressed (false); }
        TsrLinkEngine& engine;
    };

private:
    static int indexOf (const juce::String& id) noexcept;

    juce::AudioProcessorValueTreeState& state;
    const std::atomic<int>* groups;
    std::array<std::atomic<float>, numLinked> lastValue;
    std::atomic<bool> suppress { false };

    JUCE_DECLARE_NON_COPYABLE (TsrLinkEngine)
};
} // namespace tsr
