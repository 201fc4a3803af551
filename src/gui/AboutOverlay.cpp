/*
 * Shows an information panel: a fixed 628 by 399 panel centred in the component over an optional
 * backdrop image, with a read-only scrolling text editor, a checkbox row, a close circle and three
 * keys. area() gives every rectangle relative to the centred origin, so hit tests and painting
 * always agree. Clicks on the close controls or outside the panel hide the overlay; hiding drops
 * the backdrop, and showing takes keyboard focus so Escape works.
 */
#include "gui/AboutOverlay.h"

#include "gui/ResourceExport.h"
#include "processor/UserFiles.h"

namespace tsr
{
namespace
{
using juce::Colour;
using juce::Rectangle;

// Panel size in component pixels; every area() offset is measured from its top-left corner.
constexpr float panelW = 628, panelH = 399;

// Half-open: a point on the right or bottom edge is outside, so touching areas never both claim
// it.
bool inside (Rectangle<float> r, juce::Point<float> p)
{
    return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
}

void text (juce::Graphics& g, const juce::String& s, Rectangle<float> r, juce::Justification j)
{
    g.drawText (s, r, j, true);
}
} // namespace

// laf is not owned here and may be null, in which case the three keys are not drawn.
AboutOverlay::AboutOverlay (TsrLookAndFeel* sharedLook) : laf (sharedLook)
{
    setTitle ("About Tamsor Zido");
    // The overlay takes clicks itself, including those outside the panel, which mouseDown uses to
    // hide it.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    aboutText.setMultiLine (true, true);
    aboutText.setReadOnly (true);
    aboutText.setScrollbarsShown (true);
    aboutText.setCaretVisible (false);
    aboutText.setLineSpacing (1.6f);
    aboutText.setFont (TsrLookAndFeel::monoFont (11, 400, 0));
    aboutText.setColour (juce::TextEditor::backgroundColourId, Colour (0xff0b0a07));
    aboutText.setColour (juce::TextEditor::textColourId, Colour (0xffd6d0bf));
    aboutText.setColour (juce::TextEditor::outlineColourId, Colour (0xb3000000));
    // Same colour focused or not, so taking focus changes nothing visible.
    aboutText.setColour (juce::TextEditor::focusedOutlineColourId, Colour (0xb3000000));
    aboutText.setColour (juce::TextEditor::highlightColourId, Colour (0x402e2820));
    aboutText.setText (informationText(), juce::dontSendNotification);
    aboutText.setTitle ("About Tamsor Zido");
    addAndMakeVisible (aboutText);
}

AboutOverlay::~AboutOverlay() = default;

juce::String AboutOverlay::informationText()
{
    const juce::String ruler = "\n\n" + juce::String::repeatedString ("-", 51) + "\n\n";
    // Sections are hard-wrapped to about the ruler's 51-character width and joined by the ruler;
    // productWebSite() supplies the last line.
    return "Version 1.1.6\n"
           "\n"
           "Tamsor Zido is made by the Tamsor team: design,\n"
           "signal processing, the voice network and code.\n"
           "\n"
           "AI-driven voice processing for live and studio use.\n"
           "Zero-latency output suitable for live monitoring."
           + ruler
           + "THIRD-PARTY SOFTWARE\n"
             "\n"
             "The full licence texts are in NOTICES.txt, opened\n"
             "with the LICENSES key below.\n"
             "\n"
             "- JUCE 7.0.5 framework and the Steinberg VST3 SDK\n"
             "  as shipped by Debian: GNU GPL v3 (the licence\n"
             "  under which this build uses them)\n"
             "- KissFFT 131.1.0: BSD-3-Clause\n"
             "- Band layout derived from DeepFilterNet:\n"
             "  MIT / Apache-2.0\n"
             "- Fonts DM Sans, Oswald, JetBrains Mono and\n"
             "  DSEG14: SIL Open Font License 1.1\n"
             "- C++ runtime (libstdc++, libgcc): GPL v3 with\n"
             "  the GCC Runtime Library Exception\n"
             "- System libraries loaded at run time (GNU C\n"
             "  Library, FreeType, libpng, libjpeg-turbo,\n"
             "  zlib): their own licences, see NOTICES.txt\n"
             "\n"
             "Tamsor Zido itself is free software under the\n"
             "GNU General Public License, version 3.\n"
             "\n"
             "VST is a registered trademark of Steinberg Media\n"
             "Technologies GmbH."
           + ruler
           + "DISCLAIMER\n"
             "\n"
             "This software is provided as is, without warranty\n"
             "of any kind. The authors are not liable for any\n"
             "damage arising from its use."
           + ruler + "Contact: support@tamsor.example\n" + productWebSite();
}

// ---- Geometry -------------------------------------------------------------------------------

juce::Point<float> AboutOverlay::origin() const
{
    // Centring can give negative coordinates when the component is smaller than the panel; a width
    // of 800 puts the panel's left edge at 86.
    return { ((float) getWidth() - panelW) / 2, ((float) getHeight() - panelH) / 2 };
}

Rectangle<float> AboutOverlay::area (Area which) const
{
    const auto o = origin();
    const float d = o.x, e = o.y;
    switch (which)
    {
        case Area::panel:
            return { d, e, panelW, panelH };
        case Area::closeCircle:
            return { d + 586, e + 12, 28, 28 };
        case Area::forceOption:
            return { d + 300, e + 16, 278, 25 };
        case Area::text:
            // Snapped to whole pixels here, so the second rounding in resized() changes nothing.
            return Rectangle<float> (d + 26, e + 155.5f, 576, 168).toNearestInt().toFloat();
        case Area::closeKey:
            return { d + 26, e + 338.5f, 126, 36 };
        case Area::manualKey:
            return { d + 162, e + 338.5f, 126, 36 };
        case Area::licensesKey:
            return { d + 298, e + 338.5f, 126, 36 };
    }
    // Only reached for a value outside the enum; gives an empty rectangle, which inside() never
    // hits.
    return {};
}

// The editor is the only child; each resize re-centres it with the panel.
void AboutOverlay::resized() { aboutText.setBounds (area (Area::text).toNearestInt()); }

// ---- Events ---------------------------------------------------------------------------------

void AboutOverlay::mouseMove (const juce::MouseEvent& event)
{
    // Positions are taken in the overlay's own coordinates, matching area().
    const auto p = event.getEventRelativeTo (this).position;
    const bool close = inside (area (Area::closeKey), p), manual = inside (area (Area::manualKey), p),
               notices = inside (area (Area::licensesKey), p);
    // Repaints only when one of the three hover flags changes.
    if (close == closeHovered && manual == manualHovered && notices == noticesHovered)
        return;
    closeHovered = close;
    manualHovered = manual;
    noticesHovered = notices;
    repaint();
}

void AboutOverlay::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.getEventRelativeTo (this).position;
    // Tests run in order: the checkbox strip, the manual and licences keys, then the close circle
    // or key; a click outside the panel also hides, while other clicks inside it do nothing.
    if (inside (area (Area::forceOption), p))
    {
        // Toggles the flag that paint() reads back through forceInstanceNumberFlag().
        setForceInstanceNumberFlag (! forceInstanceNumberFlag());
        repaint();
    }
    else if (inside (area (Area::manualKey), p))
        openManual();
    else if (inside (area (Area::licensesKey), p))
        openNotices();
    else if (inside (area (Area::closeCircle), p) || inside (area (Area::closeKey), p))
        setVisible (false);
    else if (! inside (area (Area::panel), p))
        setVisible (false);
}

bool AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only Escape with shift, ctrl and alt all up closes; anything else returns false so the key
    // can go on to other handlers.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown())
    {
        setVisible (false);
        return true;
    }
    return false;
}

void AboutOverlay::setBackdrop (const juce::Image& dimmedWindow)
{
    backdrop = dimmedWindow;
    // Opaque only with a backdrop: without one paint() fills with a translucent colour and what
    // lies beneath must show through.
    setOpaque (backdrop.isValid());
    repaint();
}

void AboutOverlay::visibilityChanged()
{
    // Hiding releases the backdrop image, so the next showing paints the plain fill unless a new
    // backdrop is set.
    if (! isVisible())
        setBackdrop ({});
    // Escape reaches the overlay only while it holds the focus.
    if (isVisible() && isShowing())
        grabKeyboardFocus();
}

// ---- Painting -------------------------------------------------------------------------------

void AboutOverlay::paint (juce::Graphics& g)
{
    if (backdrop.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // Stretches the backdrop to the component size on each axis independently, whatever the
        // image's aspect.
        g.drawImageTransformed (backdrop,
                                juce::AffineTransform::scale ((float) getWidth() / (float) backdrop.getWidth(),
                                                              (float) getHeight() / (float) backdrop.getHeight()));
    }
    else
        g.fillAll (Colour (0xe1080604));
    const auto panel = area (Area::panel);
    const float d = panel.getX(), e = panel.getY();

    // Soft shadow, reaching further below the panel than above it.
    for (int i = 0; i < 4; ++i)
    {
        // Four rings spread 4, 10, 16 and 22 px, alpha 0.16 down to 0.055; each rises only 0.4 s
        // above the panel but reaches 1.6 s below it, so for i = 0 that is 1.6 px up and 6.4 px
        // down.
        const float s = 4.0f + 6.0f * (float) i;
        g.setColour (juce::Colours::black.withAlpha (0.16f - 0.035f * (float) i));
        g.fillRoundedRectangle ({ d - s, e - 0.4f * s, panelW + 2 * s, panelH + 2 * s }, 12 + s / 2);
    }
    // Vertical body gradient, lighter at the top, with an extra stop at 55 %.
    juce::ColourGradient body (Colour (0xff38322b), d, e, Colour (0xff201b15), d, e + panelH, false);
    body.addColour (0.55, Colour (0xff2a2520));
    g.setGradientFill (body);
    g.fillRoundedRectangle (panel, 12);
    // Radial highlight centred near the top-left, fading to transparent at the bottom-right
    // corner, laid over the body.
    g.setGradientFill ({ Colour (0x29504637),
                         d + 0.22f * panelW,
                         e + 0.12f * panelH,
                         Colour (0x00504637),
                         d + panelW,
                         e + panelH,
                         true });
    g.fillRoundedRectangle (panel, 12);
    g.setColour (Colour (0x1effffff));
    // One-pixel highlight along the top, placed on the whole pixel row one below the truncated
    // panel top.
    g.fillRect (Rectangle<float> (d + 10, std::trunc (e) + 1, panelW - 20, 1));
    g.setColour (Colour (0x12fffae6));
    // Inset by half the 1.5 px stroke so the outline stays inside the panel.
    g.drawRoundedRectangle ({ d + 0.75f, e + 0.75f, panelW - 1.5f, panelH - 1.5f }, 12, 1.5f);

    juce::AttributedString title;
    title.setJustification (juce::Justification::topLeft);
    title.append ("Tamsor ", TsrLookAndFeel::titleFont (25, false, 0.03f), Colour (0xffe8e2d2));
    title.append ("ZIDO", TsrLookAndFeel::titleFont (25, true, 0.06f), Colour (0xffe8e2d2));
    title.draw (g, { d + 26, e + 22, 300, 26 });
    g.setColour (Colour (0xffb4a87e));
    g.setFont (TsrLookAndFeel::uiFont (9, 600, 0.28f));
    text (g,
          juce::String (juce::CharPointer_UTF8 ("AI \xc2\xb7 VOICE \xc2\xb7 PROCESSOR")),
          { d + 26, e + 51, 300, 12 },
          juce::Justification::centredLeft);

    const auto circle = area (Area::closeCircle);
    g.setGradientFill ({ Colour (0xff4a4335), d + 586, e + 12, Colour (0xff38322b), d + 586, e + 40, false });
    g.fillEllipse (circle);
    g.setColour (Colour (0x80000000));
    g.drawEllipse (circle, 1);
    g.setColour (Colour (0xffc8bb98));
    g.setFont (TsrLookAndFeel::uiFont (13, 400, 0));
    text (g, juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), circle, juce::Justification::centred);

    // The row sits 20 px below the panel top, inside the forceOption strip (x 300 to 578, y 16 to
    // 41), so clicks on the box at x 555 to 572 or on the label's right part toggle it.
    drawForceToggle (g, "Force instance # (instead of name)", 20, forceInstanceNumberFlag());
    drawOverlayButton (g, area (Area::closeKey), "CLOSE", closeHovered);
    drawOverlayButton (g, area (Area::manualKey), "MANUAL", manualHovered);
    drawOverlayButton (g, area (Area::licensesKey), "LICENSES", noticesHovered);
}

void AboutOverlay::drawForceToggle (juce::Graphics& g, const juce::String& label, float rowOffset, bool ticked) const
{
    const auto o = origin();
    const float y = o.y + rowOffset;
    g.setColour (Colour (0xffe8e2d2));
    g.setFont (TsrLookAndFeel::uiFont (12, 400, 0));
    // Right-justified so the label ends 8 px left of the box.
    text (g, label, { o.x + 26, y, 521, 17 }, juce::Justification::centredRight);

    const Rectangle<float> box (o.x + 555, y, 17, 17);
    g.setColour (Colour (0xff14110c));
    g.fillRoundedRectangle (box, 3);
    g.setColour (Colour (0xb3000000));
    g.fillRect (Rectangle<float> (o.x + 557, std::trunc (y) + 1, 13, 1));
    g.setColour (Colour (0x66e8e1cd));
    g.drawRoundedRectangle (box, 3, 1);
    if (! ticked)
        return;
    juce::Path tick;
    tick.startNewSubPath (box.getX() + 4, box.getY() + 9);
    tick.lineTo (box.getX() + 7.5f, box.getY() + 12.5f);
    tick.lineTo (box.getX() + 13, box.getY() + 4.5f);
    // Stroked twice, wide and translucent then narrow and opaque, so the tick has a soft halo.
    for (auto pass : { std::make_pair (3.2f, Colour (0x668de07a)), std::make_pair (1.8f, Colour (0xff8de07a)) })
    {
        g.setColour (pass.second);
        g.strokePath (tick,
                      juce::PathStrokeType (pass.first, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void AboutOverlay::drawOverlayButton (juce::Graphics& g,
                                      Rectangle<float> r,
                                      const juce::String& label,
                                      bool hovered) const
{
    // Nothing is drawn without a look-and-feel, not even the label.
    if (laf == nullptr)
        return;
    laf->drawPanel (g, r, 4);
    // Face inset 4 px on each side, clamped so a key smaller than 8 px gives an empty face rather
    // than a negative size.
    const Rectangle<float> inner (
        r.getX() + 4, r.getY() + 4, juce::jmax (0.0f, r.getWidth() - 8), juce::jmax (0.0f, r.getHeight() - 8));
    laf->drawKeyFace (g, inner, false, hovered);
    g.setColour (Colour (0xffc8bb98));
    g.setFont (TsrLookAndFeel::uiFont (10.5f, 700, 0.22f));
    text (g, label, inner, juce::Justification::centred);
}
} // namespace tsr
