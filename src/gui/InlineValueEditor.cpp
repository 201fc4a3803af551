/*
 * Return and a focus loss while the field is still visible both go through commit, which runs the
 * subclass's commitText and then hides the field; InlineValueEditor passes on only text that
 * starts with a finite number, and TrackNameEditor passes on the trimmed text.
 */
#include "gui/InlineValueEditor.h"

#include <cmath>

namespace tsr
{
bool EntryField::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        commit();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        // Hiding first means the focusLost that follows finds the field invisible and commits
        // nothing.
        setVisible (false);
        return true;
    }
    return TextEditor::keyPressed (key);
}

void EntryField::focusLost (FocusChangeType cause)
{
    TextEditor::focusLost (cause);
    // Hiding the field moves the focus away too; only a field still open commits.
    if (isVisible())
        commit();
}

void EntryField::commit()
{
    commitText();
    setVisible (false);
}

std::optional<double> parseTypedNumber (const juce::String& text)
{
    // A comma counts as the decimal point. After an optional sign and an optional dot a digit must
    // follow: "-.5" passes, while "abc" and "." give nothing.
    const auto t = text.trim().replaceCharacter (',', '.');
    int i = 0;
    if (t[i] == '+' || t[i] == '-')
        ++i;
    if (t[i] == '.')
        ++i;
    if (! juce::CharacterFunctions::isDigit (t[i]))
        return std::nullopt;
    const double value = t.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

void InlineValueEditor::commitText()
{
    if (! onCommit)
        return;
    if (const auto value = parseTypedNumber (getText()))
        onCommit (*value);
}

void TrackNameEditor::commitText()
{
    if (onCommit)
        onCommit (getText().trim());
}
} // namespace tsr
