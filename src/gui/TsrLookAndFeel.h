#pragma once

// The window's look: palette, the four embedded font families, the vertical fader,
// the scrollbar thumb and the drawing operations every editor component shares
// (recessed panel, brass plate, readout box, LED, key face, lock strip, padlock).

#include <juce_gui_basics/juce_gui_basics.h>

namespace tsr
{
// The ten embedded font files. Each typeface is made from its data once per process,
// on first use, and shared by every editor of every instance.
enum class FontFace
{
    dmSansRegular,
    dmSansMedium,
    dmSansSemiBold,
    dmSansBold,
    monoRegular,
    monoMedium,
    monoBold,
    oswaldRegular,
    oswaldBold,
    segmentItalic
};

juce::Typeface::Ptr getTypeface (FontFace face);

class TsrLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TsrLookAndFeel();
    ~TsrLookAndFeel() override;

    // ---- Palette ---------------------------------------------------------------------
    const juce::Colour panelMid { 0xff2a2520 };
    const juce::Colour panelTop { 0xff38322b };
    const juce::Colour panelBottom { 0xff1a1612 };
    const juce::Colour well { 0xff0c0a08 };
    const juce::Colour textPrimary { 0xffe6dfca };
    const juce::Colour textSecondary { 0xffc8bb98 };
    const juce::Colour accent { 0xff8de07a };
    const juce::Colour greenDark { 0xff2c5827 };
    const juce::Colour amber { 0xffd8a345 };
    const juce::Colour amberLight { 0xfff3c668 };
    const juce::Colour amberDark { 0xff2a1a08 };
    const juce::Colour greenMid { 0xff5fa57a };
    const juce::Colour greenGlow { 0x808de07a };

    // ---- Fonts (kerning 0 leaves the font's own spacing) -------------------------------
    // DM Sans: weight >= 700 Bold, 600..699 SemiBold, 500..599 Medium, else Regular.
    static juce::Font uiFont (float height, int weight = 400, float kerning = 0.0f);
    static juce::Font boldUiFont (float height);
    // JetBrains Mono: weight < 500 Regular, 500..699 Medium, >= 700 Bold.
    static juce::Font monoFont (float height, int weight = 400, float kerning = 0.0f);
    // Oswald Bold or Regular.
    static juce::Font titleFont (float height, bool bold, float kerning = 0.0f);
    // DSEG14 Classic Italic; spacing is an extra gap in design units between characters.
    static juce::Font segmentFont (float height, float spacing = 0.0f);

    // ---- Shared drawing operations (rectangles in the caller's units) -----------------
    void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner) const;
    void drawPlate (juce::Graphics& g, juce::Rectangle<float> r) const;
    void drawValueBox (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, float textHeight) const;
    // The two halves of drawValueBox, for callers that keep the box in a cached layer.
    void drawValueBoxFrame (juce::Graphics& g, juce::Rectangle<float> r) const;
    void drawValueText (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, float textHeight) const;
    void drawLed (juce::Graphics& g, juce::Rectangle<float> r, bool lit) const;
    void drawKeyFace (juce::Graphics& g, juce::Rectangle<float> r, bool on, bool pressed) const;
    void drawLockStrip (juce::Graphics& g, juce::Rectangle<float> r, bool locked) const;
    void drawPadlock (juce::Graphics& g, juce::Rectangle<float> r, bool locked) const;
    void drawFaderScale (juce::Graphics& g,
                         juce::Rectangle<float> sliderRect,
                         float trackTop,
                         float trackBottom,
                         float centreX,
                         float slotHalfWidth) const;
    void drawFaderCap (juce::Graphics& g, float centreX, float centreY, bool amberCap) const;

    // The padlock's size on a strip rectangle: min(14, 0.85 h).
    static float padlockSize (juce::Rectangle<float> r) { return juce::jmin (14.0f, 0.85f * r.getHeight()); }
    // The fader's travel inside the slider: 14 units from the top and the bottom.
    static constexpr int faderTrackInset = 14;

    // ---- Framework overrides ------------------------------------------------------------
    void drawScrollbar (juce::Graphics&,
                        juce::ScrollBar&,
                        int x,
                        int y,
                        int width,
                        int height,
                        bool isScrollbarVertical,
                        int thumbStartPosition,
                        int thumbSize,
                        bool isMouseOver,
                        bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&,
                               juce::Button&,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           juce::Slider::SliderStyle,
                           juce::Slider&) override;
    // The vertical fader maps the mouse onto the same travel its cap is drawn on.
    int getSliderThumbRadius (juce::Slider&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TsrLookAndFeel)
};

// colour with its alpha byte replaced by round(alpha * 255).
juce::Colour withAlphaOf (juce::Colour colour, float alpha);
} // namespace tsr
