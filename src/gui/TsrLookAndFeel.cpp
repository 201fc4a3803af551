/*
 * Supplies the editor's shared look: fonts built from embedded typefaces that are loaded once per
 * process, a set of drawing operations, and overrides of LookAndFeel_V4. Each drawing operation
 * paints in layers: a gradient body first, then one-unit highlight and shadow lines through
 * line(), then usually an outline. The vertical fader draws its well, slot, scale and cap. It
 * places the cap by the slider's value along a travel that sits faderTrackInset inside each end.
 * getSliderThumbRadius returns that same inset, so the mouse and the cap agree. Other slider
 * styles are left to the base class.
 */
#include "gui/TsrLookAndFeel.h"

#include "JuceCompat.h"

#include <BinaryData.h>

#include <array>
#include <cmath>
#include <iterator>
#include <mutex>

namespace tsr
{
namespace
{
using juce::Colour;
using juce::Rectangle;

// Every font maker of the class goes through here, so all text uses one of the cached embedded
// typefaces rather than a font looked up by name.
juce::Font makeFont (FontFace face, float height, float kerning)
{
    juce::Font font = FontOptions (getTypeface (face)).withHeight (height);
    if (kerning != 0.0f)
        font = font.withExtraKerningFactor (kerning);
    return font;
}

// A one-unit-high line drawn as a filled rectangle, only when it has a width.
void line (juce::Graphics& g, Colour colour, float x, float y, float w, float h)
{
    // The check returns before setColour, so callers can pass sizes such as w - 8 without testing
    // them. A panel 6 wide gives -2 and draws nothing.
    if (w <= 0.0f || h <= 0.0f)
        return;
    g.setColour (colour);
    g.fillRect (Rectangle<float> (x, y, w, h));
}

// Callers put one-unit lines at trunc(y) + 1, so a fractional edge such as 10.6 still gets its
// line on whole row 11 rather than across two rows.
float trunc (float v) { return std::trunc (v); }

// A linear gradient (false = not radial) from the top edge straight down to the bottom edge. Stops
// added later with addColour are proportions along that height.
juce::ColourGradient vertical (Colour top, Colour bottom, Rectangle<float> r)
{
    return { top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false };
}
} // namespace

juce::Colour withAlphaOf (juce::Colour colour, float alpha)
{
    // The alpha is clamped first, so 1.5 gives 255 and -0.2 gives 0. 0.22 gives round(56.1) = 56.
    return colour.withAlpha ((juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f));
}

juce::Typeface::Ptr getTypeface (FontFace face)
{
    struct FontFile
    {
        const char* data;
        int size;
    };
    // In the order of FontFace.
    static const FontFile files[] = {
        { BinaryData::DMSansRegular_ttf, BinaryData::DMSansRegular_ttfSize },
        { BinaryData::DMSansMedium_ttf, BinaryData::DMSansMedium_ttfSize },
        { BinaryData::DMSansSemiBold_ttf, BinaryData::DMSansSemiBold_ttfSize },
        { BinaryData::DMSansBold_ttf, BinaryData::DMSansBold_ttfSize },
        { BinaryData::JetBrainsMonoRegular_ttf, BinaryData::JetBrainsMonoRegular_ttfSize },
        { BinaryData::JetBrainsMonoMedium_ttf, BinaryData::JetBrainsMonoMedium_ttfSize },
        { BinaryData::JetBrainsMonoBold_ttf, BinaryData::JetBrainsMonoBold_ttfSize },
        { BinaryData::OswaldRegular_ttf, BinaryData::OswaldRegular_ttfSize },
        { BinaryData::OswaldBold_ttf, BinaryData::OswaldBold_ttfSize },
        { BinaryData::DSEG14ClassicItalic_ttf, BinaryData::DSEG14ClassicItalic_ttfSize },
    };
    // The enum value is used directly as an index into files, made and typefaces, which all have
    // this one length.
    constexpr size_t count = std::size (files);

    // Each typeface is made on its first use, once per process whichever thread asks
    // first, and then shared by every editor of every instance.
    static std::array<std::once_flag, count> made;
    // The cached Ptr values live in statics, so each typeface stays alive for the rest of the
    // process once made.
    static std::array<juce::Typeface::Ptr, count> typefaces;
    const auto index = (size_t) face;
    // A value past the table gives null instead of reading past the arrays.
    if (index >= count)
        return nullptr;
    std::call_once (made[index],
                    [index] {
                        typefaces[index] =
                            juce::Typeface::createSystemTypefaceFor (files[index].data, (size_t) files[index].size);
                    });
    return typefaces[index];
}

// These colour IDs let framework-drawn slider text boxes and labels use the palette without each
// component setting colours. The transparent outline hides the text box's border.
TsrLookAndFeel::TsrLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, textPrimary);
    setColour (juce::Slider::textBoxBackgroundColourId, well);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, textSecondary);
}

TsrLookAndFeel::~TsrLookAndFeel() = default;

// ---- Fonts --------------------------------------------------------------------------------

juce::Font TsrLookAndFeel::uiFont (float height, int weight, float kerning)
{
    // The tests run from the highest weight down, and the first one that passes wins, so 650 gives
    // SemiBold.
    const auto face = weight >= 700   ? FontFace::dmSansBold
                      : weight >= 600 ? FontFace::dmSansSemiBold
                      : weight >= 500 ? FontFace::dmSansMedium
                                      : FontFace::dmSansRegular;
    return makeFont (face, height, kerning);
}

juce::Font TsrLookAndFeel::boldUiFont (float height) { return makeFont (FontFace::dmSansBold, height, 0.0f); }

juce::Font TsrLookAndFeel::monoFont (float height, int weight, float kerning)
{
    const auto face = weight >= 700 ? FontFace::monoBold : weight >= 500 ? FontFace::monoMedium : FontFace::monoRegular;
    return makeFont (face, height, kerning);
}

juce::Font TsrLookAndFeel::titleFont (float height, bool bold, float kerning)
{
    return makeFont (bold ? FontFace::oswaldBold : FontFace::oswaldRegular, height, kerning);
}

juce::Font TsrLookAndFeel::segmentFont (float height, float spacing)
{
    // The gap is turned into a kerning factor by dividing by the height: height 20 with spacing 2
    // gives 0.1. A zero height skips the division and leaves the default spacing.
    return makeFont (FontFace::segmentItalic, height, (spacing != 0.0f && height > 0.0f) ? spacing / height : 0.0f);
}

// ---- Drawing operations -------------------------------------------------------------------

void TsrLookAndFeel::drawPanel (juce::Graphics& g, Rectangle<float> r, float corner) const
{
    // Three stops make the body lighter at the top, through panelMid at half height, to darker at
    // the bottom. The two lines then add a faint top highlight and a bottom shadow, each inset 4
    // units at both ends.
    auto grad = vertical (panelTop, panelBottom, r);
    grad.addColour (0.5, panelMid);
    g.setGradientFill (grad);
    g.fillRoundedRectangle (r, corner);
    line (g, Colour (0x1effffff), r.getX() + 4, trunc (r.getY()) + 1, r.getWidth() - 8, 1);
    line (g, Colour (0x59000000), r.getX() + 4, trunc (r.getBottom()) - 1, r.getWidth() - 8, 1);
}

void TsrLookAndFeel::drawPlate (juce::Graphics& g, Rectangle<float> r) const
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // Three growing rounded rectangles are drawn before the body, so the body covers their middle
    // and only a soft shadow shows around and below it. With s = 1, 2.5 and 4, the alphas are
    // 0.22, 0.16 and 0.10, the downward shifts 1.5, 2.1 and 2.7, and the corners 4.5, 5.25 and 6.
    for (int k = 0; k < 3; ++k)
    {
        const float s = 1.0f + 1.5f * (float) k;
        g.setColour (withAlphaOf (juce::Colours::black, 0.22f - 0.06f * (float) k));
        g.fillRoundedRectangle ({ x - s, y - s + 1.5f + 0.6f * (float) k, w + 2 * s, h + 2 * s }, 4 + s / 2);
    }

    auto body = vertical (Colour (0xffeadeba), Colour (0xff8a7848), r);
    body.addColour (0.18, Colour (0xffd9cca0));
    body.addColour (0.45, Colour (0xffc4b487));
    body.addColour (0.62, Colour (0xffb6a274));
    body.addColour (0.85, Colour (0xff998463));
    g.setGradientFill (body);
    g.fillRoundedRectangle (r, 4);

    // Light and dark rows alternate two units apart and stop above bottom. For y = 10 and h = 8,
    // bottom is 17, the light rows are 11, 13 and 15, and the dark rows are 12, 14 and 16.
    const float bottom = trunc (y + h) - 1;
    for (float row = trunc (y) + 1; row < bottom; row += 2)
        line (g, Colour (0x16ffffff), x + 2, row, w - 4, 1);
    for (float row = trunc (y) + 2; row < bottom; row += 2)
        line (g, Colour (0x10000000), x + 2, row, w - 4, 1);

    // The bevel is drawn over the rows: two top highlights and two bottom shadows (the inner ones
    // inset 6), a light left edge and a dark right edge. The outline comes last so it sits on top
    // of everything.
    line (g, Colour (0xccffffff), x + 4, trunc (y) + 1, w - 8, 1);
    line (g, Colour (0x55ffffff), x + 6, trunc (y) + 2, w - 12, 1);
    line (g, Colour (0x80000000), x + 4, trunc (y + h) - 1, w - 8, 1);
    line (g, Colour (0x40000000), x + 6, trunc (y + h) - 2, w - 12, 1);
    line (g, Colour (0x66ffffff), trunc (x) + 1, y + 3, 1, h - 6);
    line (g, Colour (0x66000000), trunc (x + w) - 1, y + 3, 1, h - 6);

    g.setColour (Colour (0x99000000));
    g.drawRoundedRectangle (r, 4, 1);
}

void TsrLookAndFeel::drawValueBox (juce::Graphics& g,
                                   Rectangle<float> r,
                                   const juce::String& text,
                                   float textHeight) const
{
    drawValueBoxFrame (g, r);
    drawValueText (g, r, text, textHeight);
}

void TsrLookAndFeel::drawValueBoxFrame (juce::Graphics& g, Rectangle<float> r) const
{
    g.setGradientFill (vertical (Colour (0xff060504), Colour (0xff100d0a), r));
    g.fillRoundedRectangle (r, 2);
    g.setColour (Colour (0xff2a241d));
    g.drawRoundedRectangle (r, 2, 1);
    // A dark line just inside the top edge makes the box read as recessed.
    line (g, Colour (0xd9000000), r.getX() + 1, trunc (r.getY()) + 1, r.getWidth() - 2, 1);
}

void TsrLookAndFeel::drawValueText (juce::Graphics& g,
                                    Rectangle<float> r,
                                    const juce::String& text,
                                    float textHeight) const
{
    g.setColour (accent);
    g.setFont (monoFont (textHeight, 700, 0.0f));
    // The final true lets drawText shorten text that does not fit with an ellipsis instead of
    // letting it overflow.
    g.drawText (text, r, juce::Justification::centred, true);
}

void TsrLookAndFeel::drawLed (juce::Graphics& g, Rectangle<float> r, bool lit) const
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // Both states use a radial gradient (true) centred up and to the left, at 0.35 w and 0.3 h,
    // and reaching the bottom-right corner, so the bright spot sits upper left. Only the lit state
    // adds a halo 4 units beyond each side, underneath, and a thin light rim 0.5 inside.
    if (lit)
    {
        g.setColour (withAlphaOf (accent, 0.3f));
        g.fillEllipse (x - 4, y - 4, w + 8, h + 8);
        juce::ColourGradient grad (
            Colour (0xffd4ffba), x + 0.35f * w, y + 0.3f * h, Colour (0xff0a1605), x + w, y + h, true);
        grad.addColour (0.35, Colour (0xff7fd05a));
        grad.addColour (0.75, Colour (0xff2c6020));
        g.setGradientFill (grad);
        g.fillEllipse (r);
        g.setColour (Colour (0x80ffffff));
        g.drawEllipse (x + 0.5f, y + 0.5f, w - 1, h - 1, 0.5f);
    }
    else
    {
        g.setGradientFill (
            { Colour (0xff4a4035), x + 0.35f * w, y + 0.3f * h, Colour (0xff1a1410), x + w, y + h, true });
        g.fillEllipse (r);
        g.setColour (Colour (0xcc000000));
        g.drawEllipse (r, 0.5f);
    }
}

void TsrLookAndFeel::drawKeyFace (juce::Graphics& g, Rectangle<float> r, bool on, bool pressed) const
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // Pressed and on share the sunken look: a darker gradient, a 1.5-unit dark inner stroke, and a
    // translucent fill inset 1.5 that darkens the face further. The raised look below uses a top
    // highlight and a bottom shadow instead.
    if (on || pressed)
    {
        auto grad = vertical (Colour (0xff1a1612), Colour (0xff0a0807), r);
        grad.addColour (0.5, Colour (0xff100c08));
        g.setGradientFill (grad);
        g.fillRoundedRectangle (r, 3);
        g.setColour (Colour (0xbf000000));
        g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, w - 1, h - 1 }, 3, 1.5f);
        g.setColour (Colour (0x4d000000));
        g.fillRoundedRectangle ({ x + 1.5f, y + 1.5f, w - 3, h - 3 }, 2.5f);
    }
    else
    {
        auto grad = vertical (Colour (0xff2a241d), Colour (0xff100c08), r);
        grad.addColour (0.5, Colour (0xff1a1612));
        g.setGradientFill (grad);
        g.fillRoundedRectangle (r, 3);
        line (g, Colour (0x26ffffff), x + 2, trunc (y) + 1, w - 4, 1);
        line (g, Colour (0x80000000), x + 2, trunc (y + h) - 2, w - 4, 1);
        g.setColour (Colour (0x99000000));
        g.drawRoundedRectangle (r, 3, 1);
    }
}

void TsrLookAndFeel::drawLockStrip (juce::Graphics& g, Rectangle<float> r, bool locked) const
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // Locked gives a bright amber bar with a light top line and a dark bottom line. Unlocked gives
    // a dark recess with only an outline.
    if (locked)
    {
        auto grad = vertical (amberLight, Colour (0xff8a6420), r);
        grad.addColour (0.5, Colour (0xffc89538));
        g.setGradientFill (grad);
        g.fillRoundedRectangle (r, 2);
        line (g, Colour (0x99ffebb4), x + 2, trunc (y) + 1, w - 4, 1);
        line (g, Colour (0x7f3c280a), x + 2, trunc (y + h) - 1, w - 4, 1);
    }
    else
    {
        g.setGradientFill (vertical (Colour (0xff1a1612), Colour (0xff0e0b08), r));
        g.fillRoundedRectangle (r, 2);
        g.setColour (Colour (0x80000000));
        g.drawRoundedRectangle (r, 2, 1);
    }
}

void TsrLookAndFeel::drawPadlock (juce::Graphics& g, Rectangle<float> r, bool locked) const
{
    // For a strip 10 high, s is 8.5; from about 16.5 up it stays 14. A zero or negative height
    // draws nothing.
    const float s = padlockSize (r);
    if (s <= 0.0f)
        return;
    const auto box = r.withSizeKeepingCentre (s, s);
    const float cx = box.getCentreX();

    const Colour metal = locked ? amberDark : Colour (0xff5a5240);
    const Colour hole = locked ? amberLight : Colour (0xff1a1612);

    // Shackle: up from the body's left edge, over the top, and down into the body's
    // right edge only when locked; the open right leg is what marks ARMED.
    const Rectangle<float> body (cx - 0.43f * s, box.getY() + 0.5f * s, 0.86f * s, 0.5f * s);
    const float radius = 0.27f * s;
    const float stroke = juce::jmax (1.6f, 0.13f * s);
    // For s = 14 the radius is 3.78 and the stroke is max(1.6, 1.82) = 1.82. The arc's centre is
    // then 4.69 below the box top, so the outer edge of the stroke just touches the top.
    const float arcCentreY = box.getY() + stroke * 0.5f + radius;
    juce::Path shackle;
    shackle.startNewSubPath (cx - radius, body.getY());
    shackle.lineTo (cx - radius, arcCentreY);
    // JUCE measures arc angles clockwise from 12 o'clock, so -halfPi to halfPi runs from the left
    // side over the top to the right side. The arc joins on to the left leg's line.
    shackle.addCentredArc (
        cx, arcCentreY, radius, radius, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
    if (locked)
        shackle.lineTo (cx + radius, body.getY());
    g.setColour (metal);
    g.strokePath (shackle, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.fillRoundedRectangle (body, 1.4f);

    // The keyhole is a circle of diameter d, set slightly above the body's centre, with a narrow
    // slot below it; for s = 14, d is 2.52.
    const float d = 0.18f * s;
    g.setColour (hole);
    g.fillEllipse (body.getCentreX() - d / 2, body.getCentreY() - d * 0.75f, d, d);
    g.fillRect (Rectangle<float> (body.getCentreX() - d * 0.2f, body.getCentreY() - d * 0.25f, d * 0.4f, d * 0.8f));
}

void TsrLookAndFeel::drawFaderScale (juce::Graphics& g,
                                     Rectangle<float> sliderRect,
                                     float top,
                                     float bottom,
                                     float centreX,
                                     float slotHalfWidth) const
{
    juce::ignoreUnused (slotHalfWidth);
    static const char* const labels[] = { "10", "8", "6", "4", "2", "0" };
    const float x = sliderRect.getX(), w = sliderRect.getWidth();

    g.setFont (boldUiFont (10));
    // There are 26 evenly spaced ticks, and every fifth one (i = 0, 5, ..., 25) is major: longer,
    // thicker, brighter and labelled. labels[i / 5] runs from "10" at the top to "0" at the
    // bottom. For a track from 14 to 214, ticks come every 8 units, and "8" sits at 54.
    for (int i = 0; i <= 25; ++i)
    {
        const float yi = top + (bottom - top) * (float) i / 25.0f;
        const bool major = i % 5 == 0;
        const float length = major ? 14.0f : 8.0f;
        const float thickness = major ? 1.5f : 1.0f;
        const Colour colour (major ? 0xf2f5eeda : 0x99e8e1cd);
        // Ticks start 8.5 from the centre on both sides. A major tick ends 22.5 out, and each
        // label box keeps a 2-unit gap from it and from the slider's edge.
        line (g, colour, centreX - 8.5f - length, yi - 0.5f, length, thickness);
        line (g, colour, centreX + 8.5f, yi - 0.5f, length, thickness);

        if (major)
        {
            g.setColour (textPrimary);
            const auto* text = labels[i / 5];
            g.drawText (text,
                        Rectangle<float> (x + 2, yi - 6.5f, centreX - 22.5f - x - 4, 13),
                        juce::Justification::centredRight,
                        false);
            g.drawText (text,
                        Rectangle<float> (centreX + 24.5f, yi - 6.5f, x + w - centreX - 26.5f, 13),
                        juce::Justification::centredLeft,
                        false);
        }
    }
}

void TsrLookAndFeel::drawFaderCap (juce::Graphics& g, float cx, float cy, bool amberCap) const
{
    // The cap is 44 by 18, centred on the point. Its shadow runs from cy - 6.5 to cy + 14.5, so it
    // shows mostly below the cap.
    const Rectangle<float> k (cx - 22, cy - 9, 44, 18);

    g.setColour (Colour (0xb3000000));
    g.fillRoundedRectangle ({ cx - 23, cy - 6.5f, 46, 21 }, 2);

    // These colours are partly transparent, so the slot and scale drawn before the cap show
    // through it.
    juce::ColourGradient body = amberCap ? vertical (Colour (0xb3ffe496), Colour (0x99e8c46c), k)
                                         : vertical (Colour (0x9ffffcee), Colour (0x8ce8dec4), k);
    body.addColour (0.22, Colour (amberCap ? 0x61be9650 : 0x52e1dabe));
    body.addColour (0.5, Colour (amberCap ? 0x8cf8d480 : 0x73f8f2de));
    body.addColour (0.78, Colour (amberCap ? 0x569b7a37 : 0x4eaaa087));
    g.setGradientFill (body);
    g.fillRoundedRectangle (k, 2);

    // A gloss fades from white to transparent over the cap's top 3 units.
    g.setGradientFill ({ Colour (0xd9ffffff), cx - 22, cy - 8, Colour (0x00ffffff), cx - 22, cy - 5, false });
    g.fillRect (Rectangle<float> (cx - 20, cy - 8, 40, 3));

    // Five grooves have centres spread over 13.32 units, starting 2.34 below the cap's top. The
    // first is at about cy - 5.33 and the last at about cy + 5.33, and each is 1.5 thick, centred
    // on its point.
    for (int i = 0; i < 5; ++i)
        line (g, Colour (0x8c000000), cx - 18, cy - 9 + 2.34f + ((float) i + 0.5f) / 5.0f * 13.32f - 0.75f, 36, 1.5f);

    line (g, Colour (0x66ffffff), trunc (cx - 22) + 1, cy - 7, 1, 14);
    line (g, Colour (0x4d000000), trunc (cx + 22) - 1, cy - 7, 1, 14);
    g.setColour (Colour (0xb30f0c08));
    g.drawRoundedRectangle (k, 2, 1);

    // The green index line is wider than the cap (52 against 44), so it sticks out 4 units on each
    // side. A brighter 1.5-unit core lies over a 2.5-unit glow.
    line (g, greenGlow, cx - 26, cy - 1.25f, 52, 2.5f);
    line (g, greenMid, cx - 25, cy - 0.75f, 50, 1.5f);
}

// ---- Framework overrides ------------------------------------------------------------------

void TsrLookAndFeel::drawScrollbar (juce::Graphics& g,
                                    juce::ScrollBar&,
                                    int x,
                                    int y,
                                    int width,
                                    int height,
                                    bool isScrollbarVertical,
                                    int thumbStartPosition,
                                    int thumbSize,
                                    bool,
                                    bool)
{
    // The thumb is 5 units across, centred across the bar, and its gradient runs along its length:
    // downward when vertical, rightward when horizontal.
    if (thumbSize <= 0)
        return;
    const auto thumb =
        isScrollbarVertical
            ? Rectangle<float> ((float) x + (float) width / 2 - 2.5f, (float) thumbStartPosition, 5, (float) thumbSize)
            : Rectangle<float> (
                (float) thumbStartPosition, (float) y + (float) height / 2 - 2.5f, (float) thumbSize, 5);
    const auto end = isScrollbarVertical ? thumb.getBottomLeft() : thumb.getTopRight();
    g.setGradientFill ({ accent, thumb.getX(), thumb.getY(), Colour (0xff5fa54a), end.x, end.y, false });
    g.fillRoundedRectangle (thumb, 3);
    g.setColour (Colour (0x668de07a));
    g.drawRoundedRectangle (thumb.expanded (0.5f), 3, 1);
}

void TsrLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                           juce::Button& button,
                                           const juce::Colour&,
                                           bool shouldDrawButtonAsHighlighted,
                                           bool shouldDrawButtonAsDown)
{
    // The given background colour is ignored: only the state picks the white alpha, and down wins
    // over highlighted. Reducing by 0.5 keeps the 1-unit outline inside the bounds.
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    const juce::uint8 alpha = shouldDrawButtonAsDown ? 0x30 : shouldDrawButtonAsHighlighted ? 0x26 : 0x14;
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillRoundedRectangle (r, 4);
    g.setColour (Colour (0x1effffff));
    g.drawRoundedRectangle (r, 4, 1);
}

juce::Font TsrLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // For example, height 20 gives 9, clamped up to 10; 28 gives 12.6; 40 gives 14.
    return boldUiFont (juce::jlimit (10.0f, 14.0f, 0.45f * (float) buttonHeight));
}

// Keeps the label's own height but always uses bold DM Sans, whatever typeface the label was
// given.
juce::Font TsrLookAndFeel::getLabelFont (juce::Label& label) { return boldUiFont (label.getFont().getHeight()); }

int TsrLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // The framework insets the travel by the thumb radius at each end, which matches the top and
    // bottom used when drawing the cap.
    if (slider.getSliderStyle() == juce::Slider::LinearVertical)
        return faderTrackInset;
    return LookAndFeel_V4::getSliderThumbRadius (slider);
}

void TsrLookAndFeel::drawLinearSlider (juce::Graphics& g,
                                       int x,
                                       int y,
                                       int width,
                                       int height,
                                       float sliderPos,
                                       float minSliderPos,
                                       float maxSliderPos,
                                       juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // The framework passes the travel; the drawing uses the slider's whole bounds.
    const auto bounds = slider.getLocalBounds().toFloat();
    const float bx = bounds.getX(), by = bounds.getY(), bw = bounds.getWidth(), bh = bounds.getHeight();

    // Both ends have the same colour with a darker stop halfway, so the well darkens toward its
    // middle.
    juce::ColourGradient wellGrad (Colour (0xff100d0a), bx, by, Colour (0xff100d0a), bx, by + bh, false);
    wellGrad.addColour (0.5, Colour (0xff050403));
    g.setGradientFill (wellGrad);
    g.fillRoundedRectangle (bounds, 3);
    g.setColour (Colour (0x80000000));
    g.drawRoundedRectangle ({ bx + 0.5f, by + 0.5f, bw - 1, bh - 1 }, 3, 1);
    line (g, Colour (0x14ffffff), bx + 2, trunc (by) + 1, bw - 4, 1);

    // For a slider 228 high, top is 14, bottom is 214 and length is 200.
    const float top = by + (float) faderTrackInset;
    const float bottom = by + bh - (float) faderTrackInset;
    const float length = bottom - top;
    const float centreX = bx + bw / 2;
    const float slotX = centreX - 2.5f;

    juce::ColourGradient slot (Colour (0xff020201), slotX, top, Colour (0xff020201), slotX, bottom, false);
    slot.addColour (0.5, Colour (0xff0a0807));
    g.setGradientFill (slot);
    g.fillRoundedRectangle ({ slotX, top, 5, length }, 1);
    g.setColour (Colour (0x99000000));
    g.drawRoundedRectangle ({ slotX + 0.25f, top + 0.25f, 4.5f, length - 0.5f }, 1, 1);
    line (g, Colour (0x0affffff), trunc (slotX), top, 1, length);

    drawFaderScale (g, bounds, top, bottom, centreX, 2.5f);

    // valueToProportionOfLength follows the slider's own range and skew, and the clamp keeps the
    // cap on the travel. With p = 0.25 on the travel above, the cap centre is at 214 - 50 = 164.
    const float p = (float) juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (slider.getValue()));
    // A slider without the "amberCap" property gets the light cap.
    const bool amberCap = (bool) slider.getProperties().getWithDefault ("amberCap", false);
    drawFaderCap (g, centreX, bottom - length * p, amberCap);
}
} // namespace tsr
