#pragma once

// The information panel over the window, opened from the title plate. This is the
// plain first version: a dimmed window with the product name, version and a hint;
// a click anywhere or Escape closes it.

#include "gui/TsrLookAndFeel.h"

namespace tsr
{
class AboutOverlay : public juce::Component
{
public:
    explicit AboutOverlay (TsrLookAndFeel* sharedLook);

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

private:
    TsrLookAndFeel* laf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
} // namespace tsr
