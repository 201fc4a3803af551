/*
 * Keeps every link engine in a process-wide registry. When a linked parameter of one engine
 * changes on the message thread, the change goes to the same parameter of up to maxTargets other
 * engines whose group mask shares a bit with the sender's. Each engine records the last plain
 * value of every linked parameter so a change can be turned into a normalised delta. The first
 * numRelative parameters add that delta to each target's own value; the rest copy the new
 * normalised value. A thread-local flag set around the pushes stops the targets' own listeners
 * from passing the change on again, so an edit travels one step.
 */
#include "processor/TsrLinkEngine.h"

#include "processor/Parameters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tsr
{
namespace
{
// Set while this thread passes a change on; the targets' own listeners run inside
// that on the same thread and must not pass it on again.
thread_local bool propagating = false;

// The lock guards every add, remove and scan of engines; engines are added by the constructor and
// removed by the destructor.
struct Registry
{
    juce::CriticalSection lock;
    std::vector<TsrLinkEngine*> engines; // creation order
};

// Never destroyed: the last instances may be deleted during static destruction.
Registry& registry()
{
    // C++ initialises a function-local static once, even when several threads make the first call
    // together.
    static Registry* r = new Registry();
    return *r;
}

// Clamps plain to the range, snaps it to a legal value and maps it to 0..1, so old and new values
// are compared on the same normalised scale.
float normalisedOf (const juce::RangedAudioParameter& p, float plain)
{
    const auto& range = p.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (juce::jlimit (range.start, range.end, plain)));
}

// Sets the flag to false on exit rather than restoring it, which is enough because
// parameterChanged returns before creating a scope when the flag is already set.
struct PropagatingScope
{
    PropagatingScope() { propagating = true; }
    ~PropagatingScope() { propagating = false; }
};
} // namespace

// The order matters: indices below numRelative are the relative faders, and indexOf and lastValue
// use positions in this array.
const std::array<const char*, TsrLinkEngine::numLinked>& TsrLinkEngine::linkedIds()
{
    static const std::array<const char*, numLinked> ids { ParamId::strength,   ParamId::balance,
                                                          ParamId::smoothMul,  ParamId::dereverbAmount,
                                                          ParamId::engineType, ParamId::voiceMode,
                                                          ParamId::latencyMode };
    return ids;
}

// A linear search over the linked ids; any parameter that is not linked gives -1 and is ignored.
int TsrLinkEngine::indexOf (const juce::String& id) noexcept
{
    const auto& ids = linkedIds();
    for (int i = 0; i < numLinked; ++i)
        if (id == ids[(size_t) i])
            return i;
    return -1;
}

// Seeds lastValue with the current values so the first change gives a delta from the real previous
// value; a parameter without a raw value stays at 0.
TsrLinkEngine::TsrLinkEngine (juce::AudioProcessorValueTreeState& s, const std::atomic<int>* g) : state (s), groups (g)
{
    for (auto& v : lastValue)
        v.store (0.0f);

    for (int i = 0; i < numLinked; ++i)
    {
        const juce::String id (linkedIds()[(size_t) i]);
        state.addParameterListener (id, this);
        if (auto* raw = state.getRawParameterValue (id))
            lastValue[(size_t) i].store (raw->load());
    }

    auto& r = registry();
    const juce::ScopedLock guard (r.lock);
    r.engines.push_back (this);
}

// Leaves the registry first, under the lock, so later scans by other engines no longer pick this
// engine's parameters as targets.
TsrLinkEngine::~TsrLinkEngine()
{
    {
        auto& r = registry();
        const juce::ScopedLock guard (r.lock);
        r.engines.erase (std::remove (r.engines.begin(), r.engines.end(), this), r.engines.end());
    }
    for (const auto* id : linkedIds())
        state.removeParameterListener (id, this);
}

void TsrLinkEngine::parameterChanged (const juce::String& parameterID, float newValue)
{
    const int i = indexOf (parameterID);
    if (i < 0)
        return;

    // The baseline is updated before any early return, so suppressed, propagated and off-thread
    // changes still move the value the next delta is measured from.
    const float old = lastValue[(size_t) i].exchange (newValue);

    if (propagating || suppress.load())
        return;

    // A null groups pointer or an empty mask means this instance is in no group.
    const int g = groups != nullptr ? groups->load() : 0;
    if (g == 0)
        return;

    // Host automation and any change from an audio or worker thread stays local.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    auto* own = state.getParameter (parameterID);
    if (own == nullptr)
        return;

    const float newNorm = normalisedOf (*own, newValue);
    const float delta = newNorm - normalisedOf (*own, old);
    const bool relative = i < numRelative;
    // Only faders skip tiny changes below 0.0001. Switches pass on even a zero delta, so
    // re-selecting a setting still aligns partners that differ.
    if (relative && std::abs (delta) < 0.0001f)
        return;

    std::vector<juce::RangedAudioParameter*> targets;
    {
        auto& r = registry();
        const juce::ScopedLock guard (r.lock);
        // A partner qualifies when its mask shares a bit with this one, e.g. 0b011 (A, B) and
        // 0b110 (B, C) share B; 0b001 and 0b100 do not.
        for (auto* e : r.engines)
        {
            if (e == this || e->groups == nullptr || (e->groups->load() & g) == 0)
                continue;
            if (auto* p = e->state.getParameter (parameterID))
                targets.push_back (p);
            if ((int) targets.size() >= maxTargets)
                break;
        }
    }

    // Targets are collected under the lock and set outside it; their listeners run inside
    // setValueNotifyingHost with the flag set, so they only record the new value.
    const PropagatingScope scope;
    for (auto* t : targets)
    {
        const float cur = t->getValue();
        // Example: strength moving from 0.40 to 0.50 normalised gives delta 0.10, and a target at
        // 0.95 becomes jlimit(0, 1, 1.05) = 1.
        const float v = relative ? juce::jlimit (0.0f, 1.0f, cur + delta) : newNorm;
        // A target already at the value gets no gesture, so the host sees no empty edit.
        if (std::abs (v - cur) >= 0.000001f)
        {
            t->beginChangeGesture();
            t->setValueNotifyingHost (v);
            t->endChangeGesture();
        }
    }
}
} // namespace tsr
