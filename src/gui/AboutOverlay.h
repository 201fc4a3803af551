#pragma once

// The information panel over the window, opened from the title plate: version,
// description and the third-party notices in a scrollable text, the option that
// makes every TRACK display show its instance number, and the keys CLOSE, MANUAL
// (the user manual) and LICENSES (the full licence texts). CLOSE, the close circle,
// Escape or a click outside the panel hide it.

#include "gui/TsrLookAndFeel.h"

namespace tsr
{
class AboutOverlay : public juce::Component
{
public:
    explicit AboutOverlay (TsrLookAndFeel* sharedLook);
    ~AboutOverlay() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The panel's parts, in the overlay's units, for the overlay's current size.
    enum class Area
    {
        panel,
        closeCircle,
        forceOption,
        text,
        closeKey,
        manualKey,
        licensesKey
    };
    juce::Rectangle<float> area (Area which) const;

    // The window behind the panel, already dimmed, in window pixels. With it the
    // overlay is opaque and draws this picture instead of dimming the live window,
    // so a frame behind it costs nothing; it is dropped when the overlay hides.
    void setBackdrop (const juce::Image& dimmedWindow);

    // The text of the scrollable information field.
    static juce::String informationText();

    bool closeHovered = false, manualHovered = false, noticesHovered = false;

private:
    TsrLookAndFeel* laf;
    juce::TextEditor aboutText;
    juce::Image backdrop;

    juce::Point<float> origin() const;
    void drawForceToggle (juce::Graphics& g, const juce::String& label, float rowOffset, bool ticked) const;
    void drawOverlayButton (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, bool hovered) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
} // namespace tsr
