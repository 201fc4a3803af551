#pragma once

// Small text fields that open over a display in the window: Return commits, Escape
// closes without committing, losing the focus while open commits.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tsr
{
class EntryField : public juce::TextEditor
{
public:
    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;

protected:
    // Hands the text to the owner's callback; the field then hides.
    virtual void commitText() = 0;

private:
    void commit();
};

// The number a typed value starts with ("7", " 3.5 ", "-2", "4,5", "7.25 dB"), or
// nothing when the text does not begin with a finite number.
std::optional<double> parseTypedNumber (const juce::String& text);

// The typed STRENGTH entry. Text that does not start with a number commits nothing,
// so a slip of the keyboard cannot throw the fader to 0.
class InlineValueEditor : public EntryField
{
public:
    std::function<void (double)> onCommit;

private:
    void commitText() override;
};

// The typed TRACK name (the field only: the display and its menu are drawn by the
// editor). Commits the text trimmed at both ends.
class TrackNameEditor : public EntryField
{
public:
    std::function<void (const juce::String&)> onCommit;

private:
    void commitText() override;
};
} // namespace tsr
