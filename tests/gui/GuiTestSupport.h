/*
 * Header-only helpers for the GUI tests. mouseAt builds a mouse event aimed at one component, and
 * click sends a down then an up event straight to that component's own handlers. render draws with
 * a callback into an offscreen software ARGB image, and paintedArea measures where that drawing
 * left any alpha.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tsr::test
{
// A mouse event at pos (in c's own coordinates) as the framework would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c,
                                 juce::Point<float> pos,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 int clicks = 1)
{
    // The same time stamp and position serve as both the event and the mouse-down values, so the
    // event reads as a press at pos with no drag. The component is both the event and the
    // originating component.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             pos,
                             mods,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &c,
                             &c,
                             now,
                             pos,
                             now,
                             clicks,
                             false);
}

inline void click (juce::Component& c, float x, float y)
{
    const auto down = mouseAt (c, { x, y });
    c.mouseDown (down);
    // The release carries no modifiers, since no button is held after mouseUp.
    c.mouseUp (mouseAt (c, { x, y }, juce::ModifierKeys()));
}

// Draws into a transparent ARGB image of the given size (software renderer).
inline juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// The smallest rectangle holding every pixel with a non-zero alpha.
inline juce::Rectangle<int> paintedArea (const juce::Image& image)
{
    // The area starts empty and the first visible pixel seeds it; a fully transparent image
    // returns an empty rectangle.
    juce::Rectangle<int> area;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                      : area.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    return area;
}
} // namespace tsr::test
