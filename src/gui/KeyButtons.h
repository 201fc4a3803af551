#pragma once

// The key column and the header button: hand-drawn components (not framework
// buttons) that use the editor's TsrLookAndFeel for every drawing operation. Each
// has a title for screen readers and a tooltip; the editor gives each its look and
// feel pointer right after creating it and draws nothing useful without it.

#include "gui/TsrLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tsr
{
// What the keys share: the look and feel pointer, the held state that a release or
// the pointer leaving ends, and the tooltip.
class TsrKey : public juce::Component, public juce::SettableTooltipClient
{
public:
    TsrLookAndFeel* laf = nullptr;
    bool pressed = false;

    void mouseUp (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

protected:
    void release();
};

// BYPASS or DELTA: a key above an amber lock strip. A click on the strip (or the
// margin below it) locks or arms the key; a locked key ignores clicks, an armed one
// toggles and calls onClick.
class LockableButton : public TsrKey
{
public:
    explicit LockableButton (const juce::String& labelText);

    std::function<void()> onClick;
    std::function<void (bool)> onLockChanged;
    juce::String label;
    bool locked = false;
    bool on = false;

    void setLocked (bool shouldBeLocked);
    // Sets the on-state shown (the processor's flag) and repaints when it changed.
    void setOn (bool shouldBeOn);

    // Height at the bottom that belongs to the lock strip and the margin below it.
    static constexpr int lockZoneHeight = 26;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    // What a click on the key does: nothing when locked, else toggle and onClick.
    void pressKey();
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockableButton)
};

// Two keys for a two-choice parameter (CPU LOW/HIGH, LATENCY ZERO/LOW). A click on
// the unselected key writes the parameter as one host gesture; the keys follow the
// parameter when anything else changes it.
class TsrKeyPair : public TsrKey
{
public:
    TsrKeyPair (juce::AudioProcessorValueTreeState& state,
                const juce::String& parameterId,
                const juce::String& leftText,
                const juce::String& rightText);
    ~TsrKeyPair() override;

    juce::String leftLabel, rightLabel;
    int selected = 0;
    int pressedKey = -1;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;

    void parameterChanged (float plainValue);
    void select (int key);
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TsrKeyPair)
};

// LINK A, B, C: three toggles on the instance's link-group mask (bit 0 = A).
class TsrLinkKeys : public TsrKey
{
public:
    explicit TsrLinkKeys (std::atomic<int>& groups);

    int pressedKey = -1;

    // The key under x: the pitch is one key plus the 6-unit gap.
    int keyAt (float x) const;
    // Repaints when the mask differs from the one drawn last (another instance, a
    // restored session or the host may change it).
    void refresh();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::atomic<int>* linkGroups;
    int paintedMask = -1;

    void toggle (int key);
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TsrLinkKeys)
};

// PRESETS: calls onClick on the press, so the menu opens while the key is held.
class PresetMenuButton : public TsrKey
{
public:
    explicit PresetMenuButton (const juce::String& labelText);

    std::function<void()> onClick;
    juce::String label;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenuButton)
};
} // namespace tsr
