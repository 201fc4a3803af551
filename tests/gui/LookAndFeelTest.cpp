/*
 * Tests TsrLookAndFeel by what it returns and what it paints. Embedded typefaces must load by face
 * with the right family and style and be reused. Font helpers must map weights to faces and letter
 * spacing to kerning. Fader, LED and padlock drawing is checked by rendering into software images
 * and probing pixels: a scan for the green index line and an average colour under the cap for the
 * fader, and paintedArea for the sizes.
 */
#include "GuiTestSupport.h"
#include "gui/TsrLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tsr;

TEST (LookAndFeelFonts, EveryEmbeddedFileGivesItsFamilyAndStyleOncePerProcess)
{
    struct Case
    {
        FontFace face;
        const char* family;
        const char* style;
    };
    const Case cases[] = {
        { FontFace::dmSansRegular, "DM Sans", "Regular" },
        { FontFace::dmSansMedium, "DM Sans", "Medium" },
        { FontFace::dmSansSemiBold, "DM Sans", "SemiBold" },
        { FontFace::dmSansBold, "DM Sans", "Bold" },
        { FontFace::monoRegular, "JetBrains Mono", "Regular" },
        { FontFace::monoMedium, "JetBrains Mono", "Medium" },
        { FontFace::monoBold, "JetBrains Mono", "Bold" },
        { FontFace::oswaldRegular, "Oswald", "Regular" },
        { FontFace::oswaldBold, "Oswald", "Bold" },
        { FontFace::segmentItalic, "DSEG14 Classic", "Italic" },
    };
    for (const auto& c : cases)
    {
        const auto tf = getTypeface (c.face);
        ASSERT_NE (tf, nullptr) << c.family << " " << c.style;
        EXPECT_EQ (tf->getName(), juce::String (c.family));
        // The style is compared with spaces removed and case ignored, so a style reported as "Semi
        // Bold" still matches "SemiBold".
        EXPECT_TRUE (tf->getStyle().removeCharacters (" ").equalsIgnoreCase (c.style))
            << c.family << ": " << tf->getStyle();
        // A second call must return the same typeface object, showing that each face is created
        // only once.
        EXPECT_EQ (getTypeface (c.face).get(), tf.get()) << "made again for " << c.family;
    }
}

TEST (LookAndFeelFonts, WeightsPickTheirStylesAndSpacingBecomesKerning)
{
    struct Case
    {
        juce::Font font;
        FontFace face;
    };
    // uiFont moves to Medium at 500, SemiBold from 500 to 699 and Bold at 700. monoFont has no
    // SemiBold, so 699 still gives Medium.
    const Case cases[] = {
        { TsrLookAndFeel::uiFont (10, 499), FontFace::dmSansRegular },
        { TsrLookAndFeel::uiFont (10, 500), FontFace::dmSansMedium },
        { TsrLookAndFeel::uiFont (10, 699), FontFace::dmSansSemiBold },
        { TsrLookAndFeel::uiFont (10, 700), FontFace::dmSansBold },
        { TsrLookAndFeel::monoFont (10, 499), FontFace::monoRegular },
        { TsrLookAndFeel::monoFont (10, 699), FontFace::monoMedium },
        { TsrLookAndFeel::monoFont (10, 700), FontFace::monoBold },
        { TsrLookAndFeel::titleFont (10, false), FontFace::oswaldRegular },
        { TsrLookAndFeel::boldUiFont (10), FontFace::dmSansBold },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.font.getTypefacePtr().get(), getTypeface (c.face).get()) << c.font.getTypefaceName();

    // An extra gap of 2 units between characters of a 21-unit font.
    EXPECT_FLOAT_EQ (TsrLookAndFeel::segmentFont (21, 2).getExtraKerningFactor(), 2.0f / 21.0f);
    // With no spacing the kerning factor is zero, since the factor is spacing divided by size.
    EXPECT_FLOAT_EQ (TsrLookAndFeel::segmentFont (21, 0).getExtraKerningFactor(), 0.0f);
}

namespace
{
// Renders a 104 x 324 vertical slider with a 0..100 range. A void amberCap leaves the property
// unset, so the tests can tell an absent property from false. The look and feel is detached before
// the slider is destroyed.
juce::Image renderFader (TsrLookAndFeel& laf, double value, juce::var amberCap)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&laf);
    slider.setRange (0.0, 100.0);
    slider.setValue (value, juce::dontSendNotification);
    if (! amberCap.isVoid())
        slider.getProperties().set ("amberCap", amberCap);
    slider.setBounds (0, 0, 104, 324);
    auto image = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
    slider.setLookAndFeel (nullptr);
    return image;
}

// The row of the cap's green index line: left of the cap body only the index
// line and its glow are green.
float indexLineY (const juce::Image& image)
{
    // The probe column is x = 28, 24 units left of the slider centre at 52.
    const int x = 52 - 24;
    int best = -1;
    float bestGreen = -1000;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto c = image.getPixelAt (x, y);
        // The row where green most exceeds red wins; adding 0.5 gives that pixel row's centre.
        const float green = (float) c.getGreen() - (float) c.getRed();
        if (green > bestGreen)
            bestGreen = green, best = y;
    }
    return (float) best + 0.5f;
}

float capRedOverBlue (const juce::Image& image, float capY)
{
    float sum = 0;
    int n = 0;
    // The window is 15 rows by 31 columns, 465 pixels around the cap centre; a higher average of
    // red minus blue means a warmer cap.
    for (int y = (int) capY - 7; y <= (int) capY + 7; ++y)
        for (int x = 52 - 15; x <= 52 + 15; ++x, ++n)
            sum += (float) image.getPixelAt (x, y).getRed() - (float) image.getPixelAt (x, y).getBlue();
    return sum / (float) n;
}
} // namespace

TEST (LookAndFeelFader, CapSitsOnTheEndTicksAndTakesItsColourFromTheProperty)
{
    TsrLookAndFeel laf;
    // Travel from 14 units below the top to 14 above the bottom of the 324-unit slider.
    EXPECT_NEAR (indexLineY (renderFader (laf, 0.0, {})), 324 - 14, 1.0) << "minimum: the 0 tick";
    EXPECT_NEAR (indexLineY (renderFader (laf, 100.0, {})), 14, 1.0) << "maximum: the 10 tick";
    // Half travel sits at 14 + (324 - 28) * 0.5 = 162.
    EXPECT_NEAR (indexLineY (renderFader (laf, 50.0, {})), 162, 1.0);

    const float cream = capRedOverBlue (renderFader (laf, 50.0, {}), 162);
    const float creamFalse = capRedOverBlue (renderFader (laf, 50.0, false), 162);
    const float amber = capRedOverBlue (renderFader (laf, 50.0, true), 162);
    EXPECT_NEAR (cream, creamFalse, 1.0f) << "no property draws the cream cap";
    EXPECT_GT (amber, cream + 15.0f) << "amber " << amber << ", cream " << cream;
}

TEST (LookAndFeelDrawing, LedGlowAndPadlockSizes)
{
    TsrLookAndFeel laf;
    struct LedCase
    {
        bool lit;
        int size;
    };
    // A lit LED's glow spreads to about 14 pixels across, while a dark one stays at its 6-pixel
    // size.
    for (const auto c : { LedCase { true, 14 }, LedCase { false, 6 } })
    {
        const auto area = test::paintedArea (test::render (40,
                                                           40,
                                                           [&] (auto& g) {
                                                               laf.drawLed (g, { 20, 20, 6, 6 }, c.lit);
                                                           }));
        // Edge pixels of the outline and the smoothing add up to two.
        EXPECT_NEAR (area.getWidth(), c.size, 2) << (c.lit ? "lit" : "dark");
        EXPECT_NEAR (area.getHeight(), c.size, 2) << (c.lit ? "lit" : "dark");
    }

    // The padlock is min(14, 0.85 h) tall, centred on the strip.
    struct PadlockCase
    {
        float stripHeight, size;
    };
    // The height is min(14, 0.85 * 20 = 17) = 14 for a 20-unit strip, and 0.85 * 10 = 8.5 for a
    // 10-unit strip.
    for (const auto c : { PadlockCase { 20, 14 }, PadlockCase { 10, 8.5f } })
    {
        const auto area = test::paintedArea (test::render (60,
                                                           60,
                                                           [&] (auto& g) {
                                                               laf.drawPadlock (g, { 10, 10, 40, c.stripHeight }, true);
                                                           }));
        EXPECT_NEAR ((float) area.getHeight(), c.size, 1.5f) << "strip " << c.stripHeight;
        EXPECT_NEAR ((float) area.getCentreY(), 10 + c.stripHeight / 2, 1.0f);
    }
}

TEST (LookAndFeelDrawing, OnlyTheLockedPadlockClosesItsShackle)
{
    TsrLookAndFeel laf;
    // A 14 x 14 padlock drawn four times larger.
    auto rightLegAlpha = [&] (bool locked)
    {
        const auto image = test::render (56,
                                         56,
                                         [&] (auto& g)
                                         {
                                             // The 4x scale makes the thin shackle cover whole
                                             // pixels, so one probe can see it.
                                             g.addTransform (juce::AffineTransform::scale (4.0f));
                                             laf.drawPadlock (g, { 0, 0, 14, 14 }, locked);
                                         });
        // Right leg: x = 7 + 0.27 * 14, a little above the body's top at y = 7.
        return image.getPixelAt ((int) ((7 + 0.27f * 14) * 4), (int) (6.2f * 4)).getAlpha();
    };
    EXPECT_GT (rightLegAlpha (true), 200);
    // On an unlocked padlock that point must stay fully transparent.
    EXPECT_EQ (rightLegAlpha (false), 0);
}
