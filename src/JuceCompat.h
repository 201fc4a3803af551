#pragma once

// Small bridge for framework calls that newer JUCE versions offer and 7.0.5 lacks.
#include <juce_graphics/juce_graphics.h>

namespace tsr
{
// Font construction from a typeface and a height, in the form newer JUCE spells
// juce::FontOptions (typeface).withHeight (h).
struct FontOptions
{
    juce::Typeface::Ptr typeface;
    float height = 14.0f;

    FontOptions() = default;
    explicit FontOptions (juce::Typeface::Ptr tf) : typeface (std::move (tf)) {}
    FontOptions withHeight (float h) const
    {
        auto copy = *this;
        copy.height = h;
        return copy;
    }
    juce::Font toFont() const
    {
        return typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height);
    }
    operator juce::Font() const { return toFont(); }
};
} // namespace tsr
