#include "gui/AboutOverlay.h"

namespace tsr
{
AboutOverlay::AboutOverlay (TsrLookAndFeel* sharedLook) : laf (sharedLook)
{
    setTitle ("About Tamsor Zido");
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
}

void AboutOverlay::mouseDown (const juce::MouseEvent&) { setVisible (false); }

bool AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::returnKey)
    {
        setVisible (false);
        return true;
    }
    return false;
}

void AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xb3000000));
    if (laf == nullptr)
        return;
    const auto panel = getLocalBounds().toFloat().withSizeKeepingCentre (628, 399);
    laf->drawPanel (g, panel, 8);
    g.setColour (laf->textPrimary);
    g.setFont (TsrLookAndFeel::titleFont (26, true, 0.06f));
    g.drawText ("Tamsor ZIDO", panel.withTrimmedTop (22).withHeight (34), juce::Justification::centred, true);
    g.setColour (laf->textSecondary);
    g.setFont (TsrLookAndFeel::monoFont (12, 500));
    g.drawText ("v1.1.6", panel.withTrimmedTop (60).withHeight (18), juce::Justification::centred, true);
    g.setFont (TsrLookAndFeel::uiFont (12, 500));
    g.drawText (
        "Click anywhere to close", panel.withTrimmedTop (350).withHeight (20), juce::Justification::centred, true);
}
} // namespace tsr
