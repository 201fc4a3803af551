/*
 * Builds and runs the editor window: two faders and several keys bound to the processor's
 * parameters and flags, a painted panel with three level meters, a track-name display and popup
 * menus. The controls are placed in fixed design units, and resized scales them with one
 * transform, while the mouse hit tests scale design rectangles into window pixels. Painting caches
 * the unchanging artwork and a fully lit copy of the meters as images at screen resolution. Each
 * frame then only clips the lit parts of the meters and draws the changing text. A 33 ms timer
 * smooths the processor's level readings, syncs the button states and repaints, and two hidden
 * text fields open on double-click to type a STRENGTH value or a track name.
 */
#include "PluginEditor.h"

#include "gui/TrackName.h"
#include "processor/Parameters.h"
#include "processor/PresetMenu.h"
#include "processor/Presets.h"
#include "processor/UserFiles.h"

#include <cmath>

namespace
{
using juce::Colour;
using juce::Rectangle;
using Laf = tsr::TsrLookAndFeel;

// Bottom of the IN and OUT scale in dB. A level at or below it maps to a meter fraction of 0,
// which lights no segment, and 0 dB maps to 1, which lights all sixteen.
constexpr float meterFloorDb = -60.0f;

// Text drawn with the ellipsis option, as everywhere in the window.
void text (juce::Graphics& g, const juce::String& s, Rectangle<float> r, juce::Justification j)
{
    // The last argument turns on ellipsis, so a string too wide for r is shortened rather than
    // clipped mid-glyph.
    g.drawText (s, r, j, true);
}
} // namespace

// Order matters here. The sliders and fields are made before the attachments and the size, and the
// timer starts only once everything it touches (linkKeys above all) exists.
TamsorLiveProAudioProcessorEditor::TamsorLiveProAudioProcessorEditor (TamsorLiveProAudioProcessor& p) :
    AudioProcessorEditor (p), processor (p)
{
    setTitle ("Tamsor Zido");
    // Must be undone in the destructor before laf, a member, is destroyed.
    setLookAndFeel (&laf);

    // The window scales itself; the framework's own desktop scaling would double it.
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // Holding the design proportions keeps the width and height ratios in getUiScale equal, so
    // scaling never leaves an unused band.
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    // Opaque is allowed because paint covers the whole area with the RGB static layer.
    setOpaque (true);

    setUpSlider (strengthSlider, 0, "STRENGTH", "STRENGTH: how far noise, feedback and room are pushed down (0 to 10)");
    setUpSlider (dereverbSlider, 1, "DEREVERB", "DEREVERB: how much of the room's reverberation is removed (0 to 10)");
    auto& apvts = processor.apvts;
    // Binds a fader to a parameter. A missing parameter yields an empty attachment and leaves the
    // slider free, rather than dereferencing null.
    auto attach = [] (juce::RangedAudioParameter* param, juce::Slider& slider)
    {
        if (param == nullptr)
            return std::unique_ptr<juce::SliderParameterAttachment>();
        // A null undo manager means fader moves are not recorded for undo here.
        auto attachment = std::make_unique<juce::SliderParameterAttachment> (*param, slider, nullptr);
        // A double-click returns the fader to the parameter's default.
        slider.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()));
        // convertFrom0to1 turns the normalised default into the slider's own range, so the
        // double-click target matches what the attachment would set.
        return attachment;
    };
    strengthAttachment = attach (apvts.getParameter (tsr::ParamId::strength), strengthSlider);
    dereverbAttachment = attach (apvts.getParameter (tsr::ParamId::dereverbAmount), dereverbSlider);

    // Both entry fields start hidden (setUpEntryField adds them with addChildComponent) and appear
    // only from showValueEditor or openTrackNameEditor.
    setUpEntryField (valueEditor);
    valueEditor.setComponentID ("strengthEntry");
    valueEditor.setTitle ("STRENGTH value");
    valueEditor.setTooltip ("Type a STRENGTH from 0 to 10; Return sets it, Escape cancels");
    valueEditor.setColour (juce::TextEditor::backgroundColourId, Colour (0xff1a2018));
    valueEditor.setColour (juce::TextEditor::textColourId, Colour (0xffd2e4a8));
    valueEditor.setColour (juce::TextEditor::highlightColourId, Colour (0x4cd2e4a8));
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId, Colour (0x99d2e4a8));
    valueEditor.setColour (juce::CaretComponent::caretColourId, Colour (0xffd2e4a8));
    valueEditor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::bold));
    // The field reports a number in the shown 0 to 10 scale, which commitStrength converts back to
    // the slider's range.
    valueEditor.onCommit = [this] (double v) { commitStrength (v); };

    setUpEntryField (trackNameEditor);
    trackNameEditor.setComponentID ("trackEntry");
    trackNameEditor.setTitle ("TRACK name");
    trackNameEditor.setTooltip ("Type up to four letters or digits; an empty name shows the host's track");
    trackNameEditor.setJustification (juce::Justification::centredRight);
    // At most four characters from letters, digits and space. Anything else typed is dropped
    // before it reaches onCommit.
    trackNameEditor.setInputRestrictions (4, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ");
    trackNameEditor.setColour (juce::TextEditor::backgroundColourId, Colour (0xff080706));
    trackNameEditor.setColour (juce::TextEditor::textColourId, Colour (0xff8de07a));
    trackNameEditor.setColour (juce::TextEditor::highlightColourId, Colour (0x4c8de07a));
    trackNameEditor.setColour (juce::TextEditor::focusedOutlineColourId, Colour (0x808de07a));
    trackNameEditor.setColour (juce::CaretComponent::caretColourId, Colour (0xff8de07a));
    trackNameEditor.setFont (Laf::segmentFont (18.0f, 1.5f));
    // The name is stored in the processor, so it outlives this window. Repainting is needed
    // because drawValues reads it only while painting.
    trackNameEditor.onCommit = [this] (const juce::String& name)
    {
        processor.setUserTrackName (name);
        repaint();
    };

    // Each button reads and writes one of the processor's atomic flags, so the audio side sees the
    // click without any lock.
    setUpLockableButton (bypassButton,
                         processor.bypassOn,
                         "BYPASS: passes the audio through untouched. Click the amber strip to arm or lock the key");
    setUpLockableButton (deltaButton,
                         processor.deltaOn,
                         "DELTA: plays only what is removed. Click the amber strip to arm or lock the key");

    // The keys work on the processor's link groups directly. The timer calls refresh each tick so
    // they follow changes made by linked instances.
    linkKeys = std::make_unique<tsr::TsrLinkKeys> (processor.linkGroups);
    linkKeys->laf = &laf;
    linkKeys->setComponentID ("link");
    linkKeys->setTitle ("LINK");
    linkKeys->setTooltip ("LINK A, B, C: instances in the same group follow each other's settings");
    addAndMakeVisible (*linkKeys);

    // Each pair switches a choice parameter through apvts between the two labelled values.
    cpuKeys = std::make_unique<tsr::TsrKeyPair> (apvts, tsr::ParamId::engineType, "LOW", "HIGH");
    cpuKeys->setComponentID ("cpu");
    cpuKeys->setTitle ("CPU");
    cpuKeys->setTooltip ("CPU: LOW uses a 32-band filter bank, HIGH a finer equaliser for more detail");
    latencyKeys = std::make_unique<tsr::TsrKeyPair> (apvts, tsr::ParamId::latencyMode, "ZERO", "LOW");
    latencyKeys->setComponentID ("latency");
    latencyKeys->setTitle ("LATENCY");
    latencyKeys->setTooltip ("LATENCY: ZERO adds no delay, LOW adds 127 samples for linear-phase filtering");
    for (auto* keys : { cpuKeys.get(), latencyKeys.get() })
    {
        keys->laf = &laf;
        addAndMakeVisible (*keys);
    }

    presetsButton.laf = &laf;
    presetsButton.setComponentID ("presets");
    presetsButton.setTooltip ("PRESETS: factory and user presets, save and open the presets folder");
    presetsButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetsButton);

    // Menus built here call setLookAndFeel(&laf), so these colours style the track and preset
    // popups.
    laf.setColour (juce::PopupMenu::backgroundColourId, laf.well);
    laf.setColour (juce::PopupMenu::textColourId, laf.textSecondary);
    laf.setColour (juce::PopupMenu::highlightedBackgroundColourId, laf.greenDark);
    laf.setColour (juce::PopupMenu::highlightedTextColourId, laf.accent);
    laf.setColour (juce::PopupMenu::headerTextColourId, laf.amber);

    // The overlay starts hidden, and showAboutOverlay shows it. Its bounds here are replaced by
    // the design-size bounds in resized.
    aboutOverlay = std::make_unique<tsr::AboutOverlay> (&laf);
    aboutOverlay->setComponentID ("about");
    // The panel changes only on hover and the force option: a frame draws it as one image.
    aboutOverlay->setBufferedToImage (true);
    addChildComponent (*aboutOverlay);
    aboutOverlay->setBounds (getLocalBounds());

    // The tooltip window is a child of the editor, and resized leaves it unscaled so tooltips keep
    // their pixel size. Tooltips appear after 700 ms.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 700);

    // The controls keep their drawing in images and redraw them only when their state
    // changes; a frame then draws each as one image.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &strengthSlider,
                                                                        &dereverbSlider,
                                                                        &bypassButton,
                                                                        &deltaButton,
                                                                        &presetsButton,
                                                                        linkKeys.get(),
                                                                        cpuKeys.get(),
                                                                        latencyKeys.get() })
        c->setBufferedToImage (true);

    // Until this point, resizes from setResizeLimits must not overwrite the size stored in the
    // processor. From here on, resized records each new size there.
    sizeTracking = true;
    // The resize limits may already have given the window this size (an empty
    // window grows to the minimum), in which case setSize lays nothing out.
    const juce::Rectangle<int> before = getBounds();
    // The stored size may come from an older session or a different aspect, and openingSize
    // corrects it to a valid size before it is applied.
    const auto size = openingSize (processor.editorWidth, processor.editorHeight);
    setSize (size.x, size.y);
    // Forces one layout pass, so the children get bounds and transforms even when setSize did
    // nothing.
    if (getBounds() == before)
        resized();
    // About 30 updates a second drive the meter smoothing and the flag sync.
    startTimer (33);
}

TamsorLiveProAudioProcessorEditor::~TamsorLiveProAudioProcessorEditor()
{
    // Stopped first so no timer tick can touch members while they are being torn down.
    stopTimer();
    // The fields are members and still hold this editor as a listener. Removing it keeps their
    // destruction from calling back into a half-destroyed editor.
    valueEditor.removeComponentListener (this);
    trackNameEditor.removeComponentListener (this);
    // The final window size is handed to tsr::saveEditorSize, in addition to the per-instance size
    // kept in the processor.
    tsr::saveEditorSize (getWidth(), getHeight());
    setLookAndFeel (nullptr);
    grainImage = {};
    staticLayer = {};
    // The overlay holds a pointer to laf, so it is released before the member look-and-feel goes
    // away.
    aboutOverlay.reset();
}

// The index picks the look of the cap: index 1 (DEREVERB) gets the amberCap property, read by the
// drawing code.
void TamsorLiveProAudioProcessorEditor::setUpSlider (juce::Slider& slider,
                                                     int index,
                                                     const juce::String& title,
                                                     const juce::String& tip)
{
    slider.setSliderStyle (juce::Slider::LinearVertical);
    // Drags move the cap from where it is: a click beside it on a live channel must
    // not make the value jump.
    slider.setSliderSnapsToMousePosition (false);
    // No built-in text box, since the values are painted by drawValues under each fader.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Clearing the default slider colours hides the standard drawing, so the look-and-feel's own
    // fader drawing is all that shows.
    for (auto id : { juce::Slider::backgroundColourId, juce::Slider::trackColourId, juce::Slider::thumbColourId })
        slider.setColour (id, juce::Colours::transparentBlack);
    slider.getProperties().set ("amberCap", index == 1);
    // The component IDs become "strength" and "dereverb".
    slider.setComponentID (title.toLowerCase());
    slider.setTitle (title);
    slider.setTooltip (tip);
    addAndMakeVisible (slider);
}

// Shared setup for both hidden entry fields: single line, Return ends the entry, and the text is
// all selected on focus, so typing replaces it.
void TamsorLiveProAudioProcessorEditor::setUpEntryField (juce::TextEditor& field)
{
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setJustification (juce::Justification::centred);
    field.setIndents (2, 2);
    field.setSelectAllWhenFocused (true);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    // Registering the listener lets componentVisibilityChanged track when either field opens or
    // closes.
    field.addComponentListener (this);
    addChildComponent (field);
}

void TamsorLiveProAudioProcessorEditor::setUpLockableButton (tsr::LockableButton& button,
                                                             std::atomic<bool>& flag,
                                                             const juce::String& tip)
{
    button.laf = &laf;
    // Buttons start locked; the tooltips tell the user to arm or lock them through the amber
    // strip.
    button.setLocked (true);
    // The button starts in the processor's current state, not its own default.
    button.setOn (flag.load());
    // Copies the button's new state into the atomic. Both references are to members, so they stay
    // valid for as long as the button can be clicked.
    button.onClick = [&button, &flag] { flag.exchange (button.on); };
    // The ID comes from the button's label in lower case, so it depends on the label the button
    // already carries.
    button.setComponentID (button.label.toLowerCase());
    button.setTooltip (tip);
    addAndMakeVisible (button);
}

// Called for both entry fields. The editor takes keyboard focus requests only while one of them is
// open.
void TamsorLiveProAudioProcessorEditor::componentVisibilityChanged (juce::Component&)
{
    const bool fieldOpen = valueEditor.isVisible() || trackNameEditor.isVisible();
    setWantsKeyboardFocus (fieldOpen);
    // Once both fields are closed, the editor drops any focus it still holds, so keys go back to
    // wherever the host sends them.
    if (! fieldOpen && hasKeyboardFocus (false))
        giveAwayKeyboardFocus();
}

// ---- Size and layout ----------------------------------------------------------------------

juce::Point<int> TamsorLiveProAudioProcessorEditor::openingSize (int storedWidth, int storedHeight)
{
    // The stored size is first clamped into the resize limits.
    const int w = juce::jlimit (minWidth, maxWidth, storedWidth);
    const int h = juce::jlimit (minHeight, maxHeight, storedHeight);
    const double aspect = (double) designWidth / (double) designHeight;
    // A clamped size within one pixel of the design aspect is kept as it is, which tolerates
    // rounding from earlier scaling.
    if (std::abs ((double) w - (double) h * aspect) <= 1.0)
        return { w, h };
    // Otherwise the smaller of the two ratios is taken, so the window fits inside the stored size.
    // For example, a width twice the design width with a height 1.5 times the design height gives
    // a scale of 1.5 in both directions, clamped to the width limits.
    const double scale = juce::jlimit ((double) minWidth / designWidth,
                                       (double) maxWidth / designWidth,
                                       juce::jmin ((double) w / designWidth, (double) h / designHeight));
    return { juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale) };
}

float TamsorLiveProAudioProcessorEditor::getUiScale() const
{
    // With the aspect fixed the two ratios agree, and taking the minimum keeps the whole design
    // inside the window if they differ by rounding.
    return juce::jmin ((float) getHeight() / (float) designHeight, (float) getWidth() / (float) designWidth);
}

// Tests a point in window pixels against a rectangle in design units by scaling the rectangle. The
// left and top edges count as inside, the right and bottom edges do not.
bool TamsorLiveProAudioProcessorEditor::hits (juce::Point<float> pixel, Rectangle<float> r) const
{
    const float s = getUiScale();
    return pixel.x >= r.getX() * s && pixel.y >= r.getY() * s && pixel.x < r.getX() * s + r.getWidth() * s
           && pixel.y < r.getY() * s + r.getHeight() * s;
}

void TamsorLiveProAudioProcessorEditor::resized()
{
    // The processor keeps the size so a reopened editor starts at it through openingSize.
    if (sizeTracking)
    {
        processor.editorWidth = getWidth();
        processor.editorHeight = getHeight();
    }

    // All bounds below are in design units. The scale transform at the end maps them to window
    // pixels.
    strengthSlider.setBounds (74, 98, 104, 324);
    dereverbSlider.setBounds (198, 98, 104, 324);
    // resized can run before these keys exist, for example when the resize limits grow the empty
    // window during construction, hence the null checks.
    if (linkKeys != nullptr)
        linkKeys->setBounds (380, 164, 186, 30);
    if (cpuKeys != nullptr)
        cpuKeys->setBounds (380, 222, 186, 40);
    if (latencyKeys != nullptr)
        latencyKeys->setBounds (380, 290, 186, 40);
    bypassButton.setBounds (380, 346, 186, 64);
    deltaButton.setBounds (380, 422, 186, 64);
    presetsButton.setBounds (669, 54, 89, 21);
    // The overlay covers the whole design area, so after scaling it covers the whole window.
    if (aboutOverlay != nullptr)
        aboutOverlay->setBounds (0, 0, designWidth, designHeight);

    // Children live in design units; the corner resizer and the tooltip window stay
    // in pixels.
    const auto scale = juce::AffineTransform::scale (getUiScale());
    // The hidden entry fields are children too, so they get the same transform and their
    // design-unit bounds line up with the painted boxes.
    for (auto* child : getChildren())
        if (child != resizableCorner.get() && child != tooltipWindow.get())
            child->setTransform (scale);
}

// ---- Timer --------------------------------------------------------------------------------

void TamsorLiveProAudioProcessorEditor::timerCallback()
{
    // No smoothing or repaint while the window is hidden. The bars then resume from their old
    // values.
    if (! isShowing())
        return;

    // Bars move 18 % of the way to the new level each tick. For example, a jump from -60 dB to 0
    // dB gives -49.2 dB after one tick.
    inBar = 0.82f * inBar + 0.18f * processor.inputLevelDb.load();
    outBar = 0.82f * outBar + 0.18f * processor.outputLevelDb.load();
    voiceBar = 0.3f * processor.voiceMeter.load() + 0.7f * voiceBar;
    // Readouts trail the bars even more slowly (8 % a tick), so digits stay legible. After that
    // first tick inText is about -59.1 dB.
    inText = 0.08f * inBar + 0.92f * inText;
    outText = 0.92f * outText + 0.08f * outBar;
    voiceText = 0.2f * voiceBar + 0.8f * voiceText;

    // Re-read each tick because the flags can change outside this window, for example through
    // linked instances.
    bypassButton.setOn (processor.bypassOn.load());
    deltaButton.setOn (processor.deltaOn.load());
    linkKeys->refresh();
    repaint();
}

// Sets the bars and readouts straight to the current levels, skipping the gradual approach the
// timer applies.
void TamsorLiveProAudioProcessorEditor::settleMeters()
{
    inBar = inText = processor.inputLevelDb.load();
    outBar = outText = processor.outputLevelDb.load();
    voiceBar = voiceText = processor.voiceMeter.load();
    repaint();
}

// ---- Mouse --------------------------------------------------------------------------------

void TamsorLiveProAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    // Converted to editor coordinates so hits compares positions in this window's pixels.
    const auto e = event.getEventRelativeTo (this);
    if (hits (e.position, trackStripArea()))
    {
        // Only a right click on the track box opens its menu. The return stops a click there from
        // also reaching the title plate test.
        if (e.mods.isRightButtonDown())
            showTrackMenu();
        return;
    }
    if (hits (e.position, titlePlateArea()) && ! e.mods.isRightButtonDown())
        showAboutOverlay();
}

void TamsorLiveProAudioProcessorEditor::showAboutOverlay()
{
    // Returns early if the overlay is missing or already shown, so a second click does not
    // snapshot the overlay itself.
    if (aboutOverlay == nullptr || aboutOverlay->isVisible())
        return;
    // The window behind stays faintly visible; dimming a picture of it once keeps a
    // full-window translucent layer out of every frame while the panel is open.
    auto window = createComponentSnapshot (getLocalBounds(), true, 1.0f);
    {
        // The darkening is painted once into the snapshot, scoped so the Graphics finishes before
        // the image is handed over.
        juce::Graphics g (window);
        g.fillAll (Colour (0xe1080604));
    }
    aboutOverlay->setBackdrop (window);
    aboutOverlay->setVisible (true);
    aboutOverlay->toFront (true);
}

// Double-clicks go to the track box first, then the STRENGTH value box. The DEREVERB box has no
// entry field.
void TamsorLiveProAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    if (hits (e.position, trackStripArea()))
        openTrackNameEditor();
    else if (hits (e.position, valueBoxArea (strengthSlider.getBounds())))
        showValueEditor();
}

// The editor's own tooltip depends on where the mouse is. The first matching area wins, and an
// empty string shows nothing.
juce::String TamsorLiveProAudioProcessorEditor::getTooltip()
{
    const auto pos = getMouseXYRelative().toFloat();
    if (hits (pos, titlePlateArea()))
        return "Click for information about Tamsor Zido";
    if (hits (pos, trackStripArea()))
        return "TRACK: the channel this instance sits on. Double-click to name it";
    if (hits (pos, valueBoxArea (strengthSlider.getBounds())))
        return "STRENGTH value. Double-click to type one";
    if (hits (pos, valueBoxArea (dereverbSlider.getBounds())))
        return "DEREVERB value";
    if (hits (pos, meterPanelArea()))
        return "IN and OUT levels in dB, and how much voice the network hears";
    return {};
}

void TamsorLiveProAudioProcessorEditor::showValueEditor()
{
    // The field sits exactly over the painted value box; drawValues skips that readout while the
    // field is visible.
    valueEditor.setBounds (valueBoxArea (strengthSlider.getBounds()).toNearestInt());
    // The slider's range is ten times the shown scale. A slider value of 65 opens as "6.50", with
    // two decimals where the readout shows one.
    valueEditor.setText (juce::String (strengthSlider.getValue() * 0.1, 2), juce::dontSendNotification);
    valueEditor.setVisible (true);
    valueEditor.toFront (true);
    valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
}

void TamsorLiveProAudioProcessorEditor::commitStrength (double shownValue)
{
    // Converts back and clamps. Typing 7.25 sets 72.5, while typing 12 gives 120, which is clamped
    // to the slider's maximum.
    const double value = juce::jlimit (strengthSlider.getMinimum(), strengthSlider.getMaximum(), shownValue / 0.1);
    // One host gesture, so hosts record the typed value like a fader move.
    auto* param = processor.apvts.getParameter (tsr::ParamId::strength);
    if (param != nullptr)
        param->beginChangeGesture();
    // The synchronous notification makes the attachment pass the value to the parameter before
    // endChangeGesture, so the change lands inside the gesture.
    strengthSlider.setValue (value, juce::sendNotificationSync);
    if (param != nullptr)
        param->endChangeGesture();
    repaint();
}

void TamsorLiveProAudioProcessorEditor::openTrackNameEditor()
{
    // Fixed design-unit bounds covering the TRACK text area. The child transform scales them to
    // the window.
    trackNameEditor.setBounds (427, 34, 88, 31);
    // Starts from the typed name only, so an empty field means no user name, even while a host
    // name is shown.
    trackNameEditor.setText (processor.getUserTrackName(), juce::dontSendNotification);
    trackNameEditor.setVisible (true);
    trackNameEditor.toFront (true);
    trackNameEditor.grabKeyboardFocus();
    trackNameEditor.selectAll();
}

juce::PopupMenu TamsorLiveProAudioProcessorEditor::createTrackMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&laf);
    // The IDs 1 and 2 are the ones matched in showTrackMenu. Dismissing the menu gives 0, which
    // does nothing.
    menu.addItem (1, "Rename track display...");
    // Reset is greyed out when no name has been typed.
    menu.addItem (2, "Reset to DAW name", processor.getUserTrackName().isNotEmpty());
    return menu;
}

void TamsorLiveProAudioProcessorEditor::showTrackMenu()
{
    // The area is converted from design units to window pixels, then to screen coordinates.
    auto menu = createTrackMenu();
    // Anchored to the display box, wherever the host has put and scaled the window.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
                            localAreaToGlobal ((trackStripArea() * getUiScale()).getSmallestIntegerContainer())),
                        [safe = SafePointer<TamsorLiveProAudioProcessorEditor> (this)] (int id)
                        {
                            // The menu is asynchronous, and the editor may be closed before a
                            // choice arrives. SafePointer then reads null and the choice is
                            // ignored.
                            if (safe == nullptr)
                                return;
                            if (id == 1)
                                safe->openTrackNameEditor();
                            else if (id == 2)
                            {
                                // An empty user name makes displayedTrackName fall back to the
                                // host or instance number.
                                safe->processor.setUserTrackName ({});
                                safe->repaint();
                            }
                        });
}

juce::String TamsorLiveProAudioProcessorEditor::displayedTrackName() const
{
    // The typed name, then the instance number when every display is asked to show
    // numbers, then the host's track name shortened, then the number.
    if (const auto user = processor.getUserTrackName(); user.isNotEmpty())
        return user;
    if (tsr::forceInstanceNumberFlag())
        return juce::String (processor.instanceNumber);
    // If the host name shortens to nothing, the instance number is shown instead, so the box is
    // never blank.
    const auto abbreviated = tsr::abbreviateTrackName (processor.getHostTrackName());
    return abbreviated.isNotEmpty() ? abbreviated : juce::String (processor.instanceNumber);
}

void TamsorLiveProAudioProcessorEditor::showPresetMenu()
{
    // The menu model scans the presets folder now; the callback keeps this scan.
    auto model = std::make_shared<tsr::PresetMenu>();
    // The model is shared and captured by the callback, so it stays alive until the asynchronous
    // result is handled.
    auto menu = model->createPopupMenu();
    menu.setLookAndFeel (&laf);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsButton),
                        [safe = SafePointer<TamsorLiveProAudioProcessorEditor> (this), model] (int id)
                        {
                            if (safe == nullptr)
                                return;
                            auto& proc = safe->processor;
                            // handleResult applies whatever the choice does. Only a request for
                            // the save dialog needs more work here.
                            if (model->handleResult (id, proc, proc.apvts) != tsr::PresetMenu::Action::showSaveDialog)
                                return;
                            // The chooser is kept in the editor so it outlives this callback while
                            // the asynchronous dialog is open.
                            safe->saveChooser = model->createSaveChooser();
                            safe->saveChooser->launchAsync (tsr::PresetMenu::saveChooserFlags,
                                                            [safe] (const juce::FileChooser& chooser)
                                                            {
                                                                // The editor is checked again, since it may be
                                                                // closed while the save dialog is up.
                                                                if (safe != nullptr)
                                                                    tsr::savePresetAs (chooser.getResult(),
                                                                                       safe->processor.apvts);
                                                            });
                        });
}

// ---- Painting -----------------------------------------------------------------------------

void TamsorLiveProAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The cached layers have the resolution of the screen pixels, which differ from
    // the window's own units when the host scales the window (high-density screens).
    const float scale = getUiScale();
    // Clamped above zero so the layer size and the inverse scale below never divide by zero.
    const float pixelScale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // For example, a window 860 units wide on a screen with two pixels per unit gives a layer 1720
    // pixels wide. jmax keeps the image at least 1 by 1.
    const int layerW = juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale));
    const int layerH = juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelScale));
    // The meter panel's bounds in screen pixels, used to size litMeters and to place it back on
    // screen.
    const auto meterPanelPixels = (meterPanelArea() * (scale * pixelScale)).getSmallestIntegerContainer();
    // Both cached images are rebuilt only when the pixel size changes. Anything drawn into them
    // cannot change between resizes, so the changing parts go in drawValues.
    if (staticLayer.getWidth() != layerW || staticLayer.getHeight() != layerH)
    {
        // RGB with no alpha, matching the opaque window.
        staticLayer = juce::Image (juce::Image::RGB, layerW, layerH, true);
        juce::Graphics layer (staticLayer);
        layer.addTransform (juce::AffineTransform::scale (scale * pixelScale));
        drawStaticLayer (layer);

        // Holds all sixteen segments of every column in their lit colours. Each frame shows only
        // the lit part of it through a clip.
        litMeters = juce::Image (juce::Image::ARGB,
                                 juce::jmax (1, meterPanelPixels.getWidth()),
                                 juce::jmax (1, meterPanelPixels.getHeight()),
                                 true);
        juce::Graphics lit (litMeters);
        // The translation moves the panel's top-left to the image origin, so the small image
        // covers only the meter panel.
        lit.addTransform (
            juce::AffineTransform::scale (scale * pixelScale).translated (-meterPanelPixels.getPosition().toFloat()));
        for (int column = 0; column < 3; ++column)
            drawLitSegments (lit, column, 16);
    }
    // Maps the screen-resolution images back to window units, so they land one image pixel per
    // screen pixel.
    const auto toWindow = juce::AffineTransform::scale (1.0f / pixelScale);
    g.drawImageTransformed (staticLayer, toWindow);

    // Lit meter segments: the part of each bar from the bottom up to its level.
    const float bars[] = { inBar, outBar, voiceBar };
    for (int column = 0; column < 3; ++column)
    {
        // For example, an IN level of -30 dB gives a fraction of 0.5, so 8 segments are lit.
        const int lit = litSegmentCount (meterFraction (column, bars[column]));
        if (lit == 0)
            continue;
        const auto m = meterLayout (column);
        // The clip runs from the top of the highest lit segment down to segment 0, with half a
        // unit of margin for antialiased edges.
        const auto top = meterSegment (m, lit - 1), bottom = meterSegment (m, 0);
        const auto area = Rectangle<float>::leftTopRightBottom (
            m.bar.getX(), top.getY() - 0.5f, m.bar.getRight(), bottom.getBottom() + 0.5f);
        // The clip is restored after each column, so each bar uses only its own clip.
        juce::Graphics::ScopedSaveState state (g);
        // The area is in design units and the clip in window units, hence the scale.
        g.reduceClipRegion ((area * scale).toNearestInt());
        g.drawImageTransformed (
            litMeters,
            juce::AffineTransform::translation (meterPanelPixels.getPosition().toFloat()).followedBy (toWindow));
    }

    // From here on, drawing is in design units, the same space the children use.
    g.addTransform (juce::AffineTransform::scale (scale));
    drawValues (g);
}

// Paints segments 0 to count-1 of one column in their lit colours. paint calls it once with 16 to
// fill litMeters.
void TamsorLiveProAudioProcessorEditor::drawLitSegments (juce::Graphics& g, int column, int count) const
{
    // Green, yellow from half way, red from three quarters; VOICE all green.
    const auto m = meterLayout (column);
    const bool allGreen = column == 2;
    for (int i = 0; i < count; ++i)
    {
        const auto seg = meterSegment (m, i);
        // The colour uses each segment's centre over 16, not over count, so colours stay tied to
        // position. Segments 0 to 7 are green, 8 to 11 yellow (11.5/16 is about 0.72) and 12 to 15
        // red (12.5/16 is about 0.78).
        const float p = ((float) i + 0.5f) / 16;
        const bool red = ! allGreen && p >= 0.75f, yellow = ! allGreen && ! red && p >= 0.5f;
        const Colour bright (red ? 0xffe84838 : yellow ? 0xffe8c040 : 0xff4ec04a);
        const Colour dark (red ? 0xffb03020 : yellow ? 0xffb89028 : 0xff2a8c28);
        const Colour glowColour (red ? 0x99e84838 : yellow ? 0x8ce8c040 : 0x8c4ec04a);
        // Horizontal gradient, dark at both edges and bright in the middle.
        juce::ColourGradient grad (
            dark, m.segments.getX(), seg.getCentreY(), dark, m.segments.getRight(), seg.getCentreY(), false);
        grad.addColour (0.5, bright);
        g.setGradientFill (grad);
        g.fillRoundedRectangle (seg, 1);
        // The glow pass is one unit wider on each side and lies over the segment body.
        g.setColour (glowColour);
        g.fillRoundedRectangle (seg.expanded (1, 0), 1.5f);
    }
}

// The fixed seed makes the texture repeatable, so the static layer looks the same each time it is
// rebuilt.
juce::Image TamsorLiveProAudioProcessorEditor::makeGrain()
{
    // A fixed seed and a fixed drawing order give the same texture every time: dark
    // specks on a 3-unit grid, then faint light ones on a 5-unit grid.
    juce::Image grain (juce::Image::ARGB, designWidth, designHeight, true, juce::SoftwareImageType());
    juce::Graphics g (grain);
    juce::Random random (0xCAFEBABE);
    // Random opacity up to the given fraction of full, so 0.12 gives at most about 31 out of 255.
    auto alpha = [&random] (float amount)
    { return (juce::uint8) juce::roundToInt (random.nextFloat() * amount * 255); };
    // Dark specks on every third unit in both directions.
    for (int y = 0; y < designHeight; y += 3)
        for (int x = 0; x < designWidth; x += 3)
        {
            g.setColour (juce::Colours::black.withAlpha (alpha (0.12f)));
            g.fillRect (x, y, 1, 1);
        }
    // Faint light specks offset to (2, 1) on a 5-unit grid.
    for (int y = 1; y < designHeight; y += 5)
        for (int x = 2; x < designWidth; x += 5)
        {
            g.setColour (Colour (255, 247, 217).withAlpha (alpha (0.04f)));
            g.fillRect (x, y, 1, 1);
        }
    return grain;
}

// Draws, in design units, everything that changes only with size: the background, texture, title,
// captions, the empty TRACK box, the fader well, the value-box frames and the dark meter segments.
void TamsorLiveProAudioProcessorEditor::drawStaticLayer (juce::Graphics& g)
{
    const Rectangle<float> canvas (0, 0, (float) designWidth, (float) designHeight);

    juce::ColourGradient glow (Colour (0xff2a2620), 258, 100, Colour (0xff0a0805), 860, 500, true);
    glow.addColour (0.6, Colour (0xff14110d));
    g.setGradientFill (glow);
    // The first fill covers the whole clip, including the corners outside the rounded body drawn
    // next.
    g.fillRect (g.getClipBounds());
    juce::ColourGradient body (Colour (0xff38322b), 0, 0, Colour (0xff1a1612), 0, 500, false);
    body.addColour (0.5, Colour (0xff2a2520));
    g.setGradientFill (body);
    g.fillRoundedRectangle (canvas, 10);
    g.setGradientFill ({ Colour (0x2e504637), 189.2f, 90, Colour (0x00504637), 860, 500, true });
    g.fillRoundedRectangle (canvas, 10);
    // The grain is made once at design size and reused on later rebuilds.
    if (grainImage.getWidth() != designWidth || grainImage.getHeight() != designHeight)
        grainImage = makeGrain();
    if (! g.getClipBounds().isEmpty())
        g.drawImageAt (grainImage, 0, 0);
    g.setColour (Colour (0x14fffae6));
    g.drawRoundedRectangle ({ 0.75f, 0.75f, 858.5f, 498.5f }, 10, 1.5f);

    // Title plate.
    laf.drawPlate (g, titlePlateArea());
    // The title is drawn twice, a lighter copy one unit lower and then the darker text, which
    // gives the embossed edge.
    for (auto pass : { std::make_pair (Colour (0x73fff0c8), 21.0f), std::make_pair (Colour (0xff3a3225), 20.0f) })
    {
        juce::AttributedString title;
        title.setJustification (juce::Justification::centred);
        title.append ("Tamsor ", Laf::titleFont (26, false, 0.03f), pass.first);
        title.append ("ZIDO", Laf::titleFont (26, true, 0.06f), pass.first);
        title.draw (g, { 24, pass.second, 332, 27 });
    }
    g.setColour (Colour (0xff5a4e38));
    g.setFont (Laf::uiFont (9, 600, 0.28f));
    text (g,
          juce::String (juce::CharPointer_UTF8 ("AI \xc2\xb7 Voice \xc2\xb7 Processor")).toUpperCase(),
          { 14, 50, 352, 13 },
          juce::Justification::centred);
    g.setColour (Colour (0xff6d5f42));
    g.setFont (Laf::uiFont (6, 600, 0.06f));
    text (g, "click for info", { 299, 15.5f, 60, 8 }, juce::Justification::centredRight);

    // TRACK caption, box and the dim segments of its four positions.
    g.setColour (Colour (0xff8a7e60));
    g.setFont (Laf::uiFont (7, 700, 0.3f));
    text (g, "TRACK", { 366, 16, 213, 11 }, juce::Justification::centred);
    const auto box = trackStripArea();
    g.setColour (Colour (0xff080706));
    g.fillRoundedRectangle (box, 4);
    g.setColour (Colour (0xb3000000));
    g.drawRoundedRectangle (box, 4, 1);
    g.setColour (Colour (0x66000000));
    g.fillRect (Rectangle<float> (423, 31, 96, 1));
    g.setColour (Colour (0x14ffffff));
    g.fillRect (Rectangle<float> (423, 70, 96, 1));
    g.setFont (Laf::segmentFont (21, 2));
    g.setColour (Colour (0x148de07a));
    // Unlit segment glyphs at the same area drawValues uses for the name, so lit characters sit
    // over dim ones.
    text (g, "~~~~", { 431, 33, 80, 33 }, juce::Justification::centredRight);

    // Key column captions.
    g.setColour (Colour (0xff8a7e60));
    g.setFont (Laf::uiFont (9, 700, 0.28f));
    text (g, "LINK", { 380, 150, 186, 12 }, juce::Justification::centred);
    text (g, "CPU", { 380, 208, 186, 12 }, juce::Justification::centred);
    text (g, "LATENCY", { 380, 276, 186, 12 }, juce::Justification::centred);

    // Fader panel and the captions under the faders.
    const Rectangle<float> faderPanel (14, 84, 352, 402);
    juce::ColourGradient well (Colour (0xff050403), 14, 84, Colour (0xff060504), 14, 486, false);
    well.addColour (0.5, Colour (0xff14110d));
    g.setGradientFill (well);
    g.fillRoundedRectangle (faderPanel, 6);
    g.setColour (Colour (0x99000000));
    g.drawRoundedRectangle (faderPanel, 6, 1);
    g.setColour (Colour (0x0fffffff));
    g.fillRect (Rectangle<float> (18, 85, 344, 1));
    for (auto pair : { std::make_pair (&strengthSlider, "STRENGTH"), std::make_pair (&dereverbSlider, "DEREVERB") })
    {
        // The caption sits 39 units below the fader and 10 units wider on each side than it.
        const auto b = pair.first->getBounds().toFloat();
        laf.drawValueBoxFrame (g, valueBoxArea (pair.first->getBounds()));
        g.setColour (Colour (0xffc8bb98));
        g.setFont (Laf::uiFont (10, 700, 0.26f));
        text (
            g, pair.second, { b.getX() - 10, b.getBottom() + 39, b.getWidth() + 20, 14 }, juce::Justification::centred);
    }

    // Meter panel: the bars with all segments dark, and the labels.
    laf.drawPanel (g, meterPanelArea(), 6);
    // The order matches the columns: 0 is IN, 1 is OUT, 2 is VOICE.
    const char* const labels[] = { "IN", "OUT", "VOICE" };
    for (int column = 0; column < 3; ++column)
    {
        const auto m = meterLayout (column);
        g.setColour (Colour (0xff0a0907));
        g.fillRoundedRectangle (m.bar, 2);
        g.setColour (Colour (0x80000000));
        g.drawRoundedRectangle (m.bar, 2, 1);
        // The inner shadow line is drawn only when the bar is wide enough to inset it one unit on
        // each side.
        if (m.bar.getWidth() > 2)
        {
            g.setColour (Colour (0xa6000000));
            g.fillRect (Rectangle<float> (m.bar.getX() + 1, std::trunc (m.bar.getY()) + 1, m.bar.getWidth() - 2, 1));
        }
        g.setColour (Colour (0x0affffff));
        // All sixteen segments are drawn faint here. Lit ones are later drawn over them from
        // litMeters.
        for (int i = 0; i < 16; ++i)
            g.fillRoundedRectangle (meterSegment (m, i), 1);
        laf.drawValueBoxFrame (g, m.readout);
        g.setColour (Colour (0xffc8bb98));
        g.setFont (Laf::uiFont (10, 700, 0.3f));
        text (g, labels[column], m.label, juce::Justification::centred);
    }
}

// Maps a smoothed bar value to a 0 to 1 fill. VOICE is already a fraction, while IN and OUT map
// from meterFloorDb to 0 dB; -15 dB gives 0.75.
float TamsorLiveProAudioProcessorEditor::meterFraction (int column, float barValue)
{
    if (column == 2)
        return juce::jlimit (0.0f, 1.0f, barValue);
    return juce::jlimit (0.0f, 1.0f, (barValue - meterFloorDb) / -meterFloorDb);
}

// For example, 0.53125 times 16 is 8.5, which rounds to 9. Clamped to 0 to 16.
int TamsorLiveProAudioProcessorEditor::litSegmentCount (float fraction)
{
    // Halves round away from zero (std::round).
    return juce::jlimit (0, 16, (int) std::round (fraction * 16));
}

juce::String TamsorLiveProAudioProcessorEditor::meterReadout (int column, float textValue)
{
    // Percent rounded half up: 0.456 shows as "46 %".
    if (column == 2)
        return juce::String ((int) (textValue * 100.0f + 0.5f)) + " %";
    // IN and OUT show dB with one decimal.
    return juce::String (textValue, 1) + " dB";
}

// Pure geometry in design units, recomputed on each call and shared by static drawing, lit drawing
// and clipping, so all three line up.
TamsorLiveProAudioProcessorEditor::MeterLayout TamsorLiveProAudioProcessorEditor::meterLayout (int column)
{
    // Three columns in the panel's inner area (596, 98, 234, 374), 10 units apart;
    // from the bottom: label 12, gap 6, readout 28, gap 6, the bar above.
    const float columnW = (234.0f - 20.0f) / 3.0f;
    // Each column is 214/3 units (about 71.33) wide. Column 1 starts at about 677.33.
    auto rest = Rectangle<float> (596 + (float) column * (columnW + 10), 98, columnW, 374);
    MeterLayout m;
    // Each removal is capped at the remaining height, so a small area shrinks to zero rather than
    // going negative.
    m.label = rest.removeFromBottom (juce::jmin (rest.getHeight(), 12.0f));
    rest.removeFromBottom (juce::jmin (rest.getHeight(), 6.0f));
    // The readout is at most 62 units wide and 28 tall, centred in its strip.
    m.readout = rest.removeFromBottom (juce::jmin (rest.getHeight(), 28.0f))
                    .withSizeKeepingCentre (juce::jmin (columnW, 62.0f), 28);
    rest.removeFromBottom (juce::jmin (rest.getHeight(), 6.0f));
    // The bar takes the 322 units left above the readout and is at most 60 wide. The segments are
    // inset 5 units at the sides and 4 at top and bottom, which leaves a 50 by 314 area.
    m.bar = rest.withSizeKeepingCentre (juce::jmin (columnW, 60.0f), rest.getHeight());
    m.segments = { m.bar.getX() + 5,
                   m.bar.getY() + 4,
                   juce::jmax (m.bar.getWidth() - 10, 0.0f),
                   juce::jmax (m.bar.getHeight() - 8, 0.0f) };
    return m;
}

// Splits the segment area into sixteen equal slots with fifteen 2-unit gaps, which is where the 30
// comes from. With a height of 314, each segment is 17.75 tall and segment 15's top meets the
// area's top.
juce::Rectangle<float> TamsorLiveProAudioProcessorEditor::meterSegment (const MeterLayout& m, int i)
{
    // Sixteen segments 2 units apart, segment 0 at the bottom.
    const float segH = (m.segments.getHeight() - 30) / 16;
    return {
        m.segments.getX(), m.segments.getBottom() - (float) (i + 1) * segH - 2 * (float) i, m.segments.getWidth(), segH
    };
}

// Draws the parts that change every frame, in design units: the track name, the status line and
// the three readouts.
void TamsorLiveProAudioProcessorEditor::drawValues (juce::Graphics& g)
{
    // TRACK name over the dim segments, then the glass.
    if (! trackNameEditor.isVisible())
    {
        // Same area as the dim glyphs in the static layer, so each lit character covers its unlit
        // one.
        const Rectangle<float> textArea (431, 33, 80, 33);
        const auto name = displayedTrackName();
        g.setFont (Laf::segmentFont (21, 2));
        g.setColour (Colour (0x4d8de07a));
        // A faint copy half a unit lower, under the full-colour name.
        text (g, name, textArea.translated (0, 0.5f), juce::Justification::centredRight);
        g.setColour (Colour (0xff8de07a));
        text (g, name, textArea, juce::Justification::centredRight);
    }
    // A glass sheen over the top of the track box, drawn even while the entry field is open.
    g.setGradientFill ({ Colour (0x0fffffff), 421, 29, Colour (0x00ffffff), 421, 44.58f, false });
    g.fillRoundedRectangle ({ 421, 29, 100, 15.58f }, 4);

    // Status: LED, ACTIVE or BYPASS, version, centred over the meter column.
    const bool bypassed = processor.bypassOn.load();
    const juce::String status = bypassed ? "BYPASS" : "ACTIVE", version = "v1.1.6";
    const auto statusFont = Laf::uiFont (12, 600, 0.14f), versionFont = Laf::monoFont (11, 500, 0);
    const float statusW = statusFont.getStringWidthFloat (status), versionW = versionFont.getStringWidthFloat (version);
    // Centres LED (8), gap (10), status, gap (10) and version on x = 713. The status text then
    // starts at x0 + 18 and the version at x0 + 28 + statusW.
    const float x0 = 713 - (8 + 10 + statusW + 10 + versionW) / 2;
    laf.drawLed (g, { x0, 19, 8, 8 }, ! bypassed);
    g.setColour (Colour (0xffc8bb98));
    g.setFont (statusFont);
    text (g, status, { x0 + 18, 15, statusW + 2, 16 }, juce::Justification::centredLeft);
    g.setColour (Colour (0xff6a6147));
    g.setFont (versionFont);
    text (g, version, { x0 + 28 + statusW, 16, versionW + 2, 14 }, juce::Justification::centredLeft);

    // Fader readouts; the STRENGTH value gives way to its entry field while that is open.
    if (! valueEditor.isVisible())
        laf.drawValueText (
            g, valueBoxArea (strengthSlider.getBounds()), juce::String (strengthSlider.getValue() * 0.1, 1), 14);
    // Both readouts show one decimal of the slider value over ten, so 65 reads "6.5".
    laf.drawValueText (
        g, valueBoxArea (dereverbSlider.getBounds()), juce::String (dereverbSlider.getValue() * 0.1, 1), 14);

    // Meter readouts (the lit segments come from litMeters).
    const float texts[] = { inText, outText, voiceText };
    // The readouts use the slower text values, not the bar values.
    for (int column = 0; column < 3; ++column)
        laf.drawValueText (g, meterLayout (column).readout, meterReadout (column, texts[column]), 11);
}

// Draws over the children in window pixels (no design transform here). It draws only when the
// sample rate is not supported, and never while the about panel is up.
void TamsorLiveProAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (processor.sampleRateSupported.load() || (aboutOverlay != nullptr && aboutOverlay->isVisible()))
        return;

    // Dim everything but the title plate, which stays clickable.
    const auto plate = (titlePlateArea() * getUiScale()).getSmallestIntegerContainer();
    {
        juce::Graphics::ScopedSaveState state (g);
        // The title plate is left out of the dimming and its mouse handling still works, so the
        // about panel can still be opened.
        g.excludeClipRegion (plate);
        g.fillAll (Colour (0x99000000));
    }

    const float w = (float) getWidth(), h = (float) getHeight();
    // The banner is sized from the real window: 30 pixels in from each side and 92 tall, centred
    // vertically. Its fonts do not scale with the window.
    const Rectangle<float> banner (30, h / 2 - 46, w - 60, 92);
    g.setColour (Colour (0xee2a0a0a));
    g.fillRoundedRectangle (banner, 8);
    g.setColour (Colour (0xffff4444));
    g.drawRoundedRectangle (banner, 8, 2);
    // The rows are taken from the top of the banner in order: 32 for the heading, then two lines
    // of 18.
    auto rows = banner;
    g.setColour (Colour (0xffff8888));
    g.setFont (Laf::monoFont (14, 700));
    text (g,
          "UNSUPPORTED SAMPLE RATE: " + juce::String (processor.hostSampleRate.load()) + " Hz",
          rows.removeFromTop (32),
          juce::Justification::centred);
    g.setColour (Colour (0xffe8d8d8));
    g.setFont (Laf::monoFont (11, 400));
    text (g,
          "Plugin requires 44.1, 48, 88.2, 96, 176.4 or 192 kHz host sample rate.",
          rows.removeFromTop (18),
          juce::Justification::centred);
    text (g, "Audio is bypassed at this rate.", rows.removeFromTop (18), juce::Justification::centred);
}
