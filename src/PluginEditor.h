#pragma once

#include "PluginProcessor.h"
#include "gui/AboutOverlay.h"
#include "gui/InlineValueEditor.h"
#include "gui/KeyButtons.h"
#include "gui/TsrLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The plug-in window. Every child is laid out on an 860 x 500 design canvas that is
// scaled uniformly to the window, so the window resizes freely (160 x 93 up to
// 1720 x 1000, aspect 1.72) without anything moving relative to anything else. A
// 33 ms timer smooths the meters, follows BYPASS and DELTA and repaints.
class TamsorLiveProAudioProcessorEditor : public juce::AudioProcessorEditor,
                                          public juce::Timer,
                                          public juce::TooltipClient,
                                          private juce::ComponentListener
{
public:
    explicit TamsorLiveProAudioProcessorEditor (TamsorLiveProAudioProcessor& processor);
    ~TamsorLiveProAudioProcessorEditor() override;

    static constexpr int designWidth = 860, designHeight = 500;
    static constexpr int minWidth = 160, minHeight = 93, maxWidth = 1720, maxHeight = 1000;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    juce::String getTooltip() override;

    // The size a window opens at for a stored size: clamped to the limits and, when
    // its aspect is off by more than a pixel (the stored file and the session accept
    // each dimension on its own), the largest window of the canvas's aspect inside it.
    static juce::Point<int> openingSize (int storedWidth, int storedHeight);

    // min(height / 500, width / 860) for the current size.
    float getUiScale() const;

    // What the TRACK display shows, worked out on every paint.
    juce::String displayedTrackName() const;
    void openTrackNameEditor();
    void showTrackMenu();
    // The TRACK display's right-click menu: 1 renames, 2 returns to the host's name.
    juce::PopupMenu createTrackMenu();
    void showValueEditor();
    // Opens the information panel over a dimmed picture of the window as it is now.
    void showAboutOverlay();
    // The information panel (hidden until the title plate is clicked).
    tsr::AboutOverlay& getAboutOverlay() { return *aboutOverlay; }

    // The smoothed meter values the window draws.
    struct MeterValues
    {
        float inBar, outBar, voiceBar, inText, outText, voiceText;
    };
    MeterValues getMeterValues() const { return { inBar, outBar, voiceBar, inText, outText, voiceText }; }
    // Sets the smoothed values to the processor's current levels, as if they had been
    // steady for a while (for pictures of the window at given levels).
    void settleMeters();

    // The meters' rules for column 0 (IN), 1 (OUT) or 2 (VOICE): the lit fraction of a
    // bar value (dB from -60 for IN and OUT, 0..1 for VOICE), the number of its 16
    // segments lit, and the readout of a text value ("-20.0 dB", "73 %").
    static float meterFraction (int column, float barValue);
    static int litSegmentCount (float fraction);
    static juce::String meterReadout (int column, float textValue);

    // Design-canvas rectangles the window's own mouse handling uses.
    static juce::Rectangle<float> trackStripArea() { return { 421, 29, 100, 41 }; }
    static juce::Rectangle<float> titlePlateArea() { return { 14, 14, 352, 54 }; }
    static juce::Rectangle<float> meterPanelArea() { return { 580, 84, 266, 402 }; }
    // The readout box under a fader with slider bounds b (design units).
    static juce::Rectangle<float> valueBoxArea (juce::Rectangle<int> b)
    {
        return { (float) b.getX() + (float) b.getWidth() / 2 - 37, (float) b.getBottom() + 8, 74, 27 };
    }

private:
    TamsorLiveProAudioProcessor& processor;
    tsr::TsrLookAndFeel laf;
    juce::Slider strengthSlider, dereverbSlider;
    std::unique_ptr<juce::SliderParameterAttachment> strengthAttachment, dereverbAttachment;
    tsr::InlineValueEditor valueEditor;
    tsr::LockableButton bypassButton { "BYPASS" };
    tsr::LockableButton deltaButton { "DELTA" };
    tsr::PresetMenuButton presetsButton { "PRESETS" };
    tsr::TrackNameEditor trackNameEditor;
    std::unique_ptr<tsr::TsrLinkKeys> linkKeys;
    std::unique_ptr<tsr::TsrKeyPair> cpuKeys, latencyKeys;
    float inBar = -60.0f, outBar = -60.0f, voiceBar = 0.0f;
    float inText = -60.0f, outText = -60.0f, voiceText = 0.0f;
    bool sizeTracking = false;
    std::unique_ptr<tsr::AboutOverlay> aboutOverlay;
    juce::Image grainImage;
    // The preset save dialog, kept until the editor closes or the next save replaces it.
    std::unique_ptr<juce::FileChooser> saveChooser;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    bool hits (juce::Point<float> pixel, juce::Rectangle<float> designRect) const;
    // While an entry field is open, a click on the window's background takes the
    // focus (so the field commits); otherwise the window leaves the keyboard to the host.
    void componentVisibilityChanged (juce::Component& field) override;
    void setUpSlider (juce::Slider& slider, int index, const juce::String& title, const juce::String& tip);
    void setUpEntryField (juce::TextEditor& field);
    void setUpLockableButton (tsr::LockableButton& button, std::atomic<bool>& flag, const juce::String& tip);
    void commitStrength (double shownValue);
    void showPresetMenu();

    // Painting in two layers: what stays the same from frame to frame is drawn once
    // per window size into staticLayer; every frame draws that image and then the
    // values on top (meters, readouts, TRACK name, status).
    juce::Image staticLayer;
    // The meter panel with every segment lit; a frame draws the lit part of each bar
    // from it.
    juce::Image litMeters;
    void drawStaticLayer (juce::Graphics& g);
    // The background's grain texture on the 860 x 500 canvas.
    static juce::Image makeGrain();
    void drawLitSegments (juce::Graphics& g, int column, int count) const;
    void drawValues (juce::Graphics& g);

    struct MeterLayout
    {
        juce::Rectangle<float> bar, segments, readout, label;
    };
    static MeterLayout meterLayout (int column);
    static juce::Rectangle<float> meterSegment (const MeterLayout& m, int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamsorLiveProAudioProcessorEditor)
};
