/*
 * Tests the plugin window against a real processor. The fixture clears the user folder in SetUp,
 * and open() writes a stored size onto the processor before constructing an editor, so each test
 * chooses the size the editor starts from. Tests then reach controls by component ID through
 * child<T>, send mouse events built by the GuiTestSupport helpers, and call timerCallback directly
 * instead of waiting for a timer. They cover size limits, uniform scaling of children in design
 * units, hit tests that follow the scale, the inline strength entry, meter smoothing, lockable
 * keys, the persisted window size, accessibility and rendered pixels.
 */
#include "GuiTestSupport.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "processor/Parameters.h"
#include "processor/TestHome.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tsr;

namespace
{
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override { test::clearUserFolder(); }

    // The editor is declared after the processor, so it is destroyed first and never outlives the
    // processor it refers to.
    std::unique_ptr<TamsorLiveProAudioProcessor> processor = std::make_unique<TamsorLiveProAudioProcessor>();
    std::unique_ptr<TamsorLiveProAudioProcessorEditor> editor;

    // Assigning a new editor deletes any previous one first; the size written beforehand is what
    // the new editor reads as its stored size.
    TamsorLiveProAudioProcessorEditor& open (int width = 860, int height = 500)
    {
        processor->editorWidth = width;
        processor->editorHeight = height;
        editor = std::make_unique<TamsorLiveProAudioProcessorEditor> (*processor);
        return *editor;
    }

    // Puts the window on the (virtual) screen, so that it counts as showing.
    void show()
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        ASSERT_TRUE (editor->isShowing());
    }

    // A missing child, or one of another type, records a failure that names the ID.
    template <typename T>
    T& child (const char* id)
    {
        auto* c = dynamic_cast<T*> (editor->findChildWithID (id));
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    void doubleClick (float x, float y)
    {
        editor->mouseDoubleClick (test::mouseAt (*editor, { x, y }, juce::ModifierKeys::leftButtonModifier, 2));
    }

    // Reads the raw atomic value, which these tests compare in plain units such as 35 or 70.
    float strength() const { return processor->apvts.getRawParameterValue (ParamId::strength)->load(); }
};
} // namespace

TEST_F (EditorTest, OpensAtTheStoredSizeWithinItsLimits)
{
    struct Case
    {
        int storedW, storedH, w, h;
    };
    // The aspect is 860 / 500 = 1.72. For example, 1600 x 1000 keeps the full width and 1600 /
    // 1.72 = 930 rows. 170 x 500 gives 170 / 1.72 = 99. 5000 x 90 is bound by its height, and 90 *
    // 1.72 = 155 is under the 160 minimum, so it opens at 160 x 93.
    for (const auto c : { Case { 100, 50, 160, 93 },
                          Case { 2000, 1200, 1720, 1000 },
                          Case { 860, 500, 860, 500 },
                          Case { 1000, 581, 1000, 581 },
                          // The stored file and the session take each dimension on its
                          // own; a size off the window's aspect opens at the largest
                          // window of that aspect inside it.
                          Case { 860, 1000, 860, 500 },
                          Case { 1600, 1000, 1600, 930 },
                          Case { 170, 500, 170, 99 },
                          Case { 5000, 90, 160, 93 } })
    {
        open (c.storedW, c.storedH);
        EXPECT_EQ (editor->getWidth(), c.w) << c.storedW << " x " << c.storedH;
        EXPECT_EQ (editor->getHeight(), c.h) << c.storedW << " x " << c.storedH;
        editor.reset();
    }
}

TEST_F (EditorTest, ChildrenScaleUniformlyWithTheWindow)
{
    struct Case
    {
        int w, h;
        float scale;
    };
    // The expected scale is width / 860: 1720 / 860 = 2 and 160 / 860 = 0.186.
    for (const auto c : { Case { 860, 500, 1.0f }, Case { 1720, 1000, 2.0f }, Case { 160, 93, 0.186f } })
    {
        open (c.w, c.h);
        EXPECT_NEAR (editor->getUiScale(), c.scale, 0.001f);
        auto& bypass = child<LockableButton> ("bypass");
        // Children keep their bounds in design units, and the scale reaches them only through a
        // transform, so mapping to the editor gives 380 * scale on screen.
        EXPECT_EQ (bypass.getBounds(), juce::Rectangle<int> (380, 346, 186, 64)) << "design units";
        const auto onScreen = editor->getLocalArea (&bypass, bypass.getLocalBounds().toFloat());
        EXPECT_NEAR (onScreen.getX(), 380 * c.scale, 0.5f);
        EXPECT_NEAR (onScreen.getWidth(), 186 * c.scale, 0.5f);
        // The corner resizer stays a pixel-sized component at the bottom right.
        ASSERT_NE (editor->resizableCorner, nullptr);
        EXPECT_TRUE (editor->resizableCorner->getTransform().isIdentity());
        // The corner is not transformed, so its right edge equals the real window width at every
        // scale.
        EXPECT_EQ (editor->resizableCorner->getRight(), c.w);
        editor.reset();
    }
}

TEST_F (EditorTest, TrackStripHitTestFollowsTheScale)
{
    struct Case
    {
        int w, h;
        float x, y;
        bool opens;
    };
    // The strip is (421, 29, 100, 41) in design units.
    for (const auto c : { Case { 1720, 1000, 900, 100, true },
                          Case { 860, 500, 900, 100, false },
                          Case { 860, 500, 450, 50, true },
                          Case { 1720, 1000, 841, 57, false } })
    {
        open (c.w, c.h);
        doubleClick (c.x, c.y);
        EXPECT_EQ (child<TrackNameEditor> ("trackEntry").isVisible(), c.opens)
            << c.w << " x " << c.h << " at " << c.x << ", " << c.y;
        editor.reset();
    }
}

TEST_F (EditorTest, TitlePlateOpensTheAboutOverlayOnLeftClickOnly)
{
    struct Case
    {
        juce::ModifierKeys mods;
        bool opens;
    };
    for (const auto c : { Case { juce::ModifierKeys::rightButtonModifier, false },
                          Case { juce::ModifierKeys::leftButtonModifier, true } })
    {
        open();
        // The same point is pressed with each button, and only the left button is expected to show
        // the about overlay.
        editor->mouseDown (test::mouseAt (*editor, { 100, 40 }, c.mods));
        EXPECT_EQ (editor->findChildWithID ("about")->isVisible(), c.opens);
        editor.reset();
    }
}

TEST_F (EditorTest, DoubleClickOpensTheStrengthEntryButNotDereverb)
{
    setPlainValueAsGesture (processor->apvts, ParamId::strength, 35.0f);
    open();
    auto& entry = child<InlineValueEditor> ("strengthEntry");
    // x = 126 falls inside the strength box's 89..163 span, and y = 443 inside 430..457; x = 250
    // is in the dereverb box, which opens no entry.
    doubleClick (198 + 52, 443); // DEREVERB value box
    EXPECT_FALSE (entry.isVisible());
    doubleClick (74 + 52, 443); // STRENGTH value box (89, 430, 74, 27)
    EXPECT_TRUE (entry.isVisible());
    // The entry shows a tenth of the parameter, so 35 reads "3.50".
    EXPECT_EQ (entry.getText(), "3.50");
    EXPECT_EQ (entry.getBounds(), juce::Rectangle<int> (89, 430, 74, 27));
}

TEST_F (EditorTest, TypedStrengthSetsTheParameter)
{
    struct Case
    {
        const char* text;
        bool escape;
        float parameter;
    };
    // From 35: shown values are a tenth of the parameter; bad text and Escape leave it.
    const Case cases[] = { { "7", false, 70 },   { "12", false, 100 }, { "-3", false, 0 },
                           { "abc", false, 35 }, { "9", true, 35 },    { "0,5", false, 5 } };
    for (const auto& c : cases)
    {
        setPlainValueAsGesture (processor->apvts, ParamId::strength, 35.0f);
        open();
        editor->showValueEditor();
        auto& entry = child<InlineValueEditor> ("strengthEntry");
        entry.setText (c.text, juce::dontSendNotification);
        entry.keyPressed (juce::KeyPress (c.escape ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));
        EXPECT_FLOAT_EQ (strength(), c.parameter) << c.text;
        EXPECT_FALSE (entry.isVisible());
        editor.reset();
    }
}

TEST_F (EditorTest, MetersStayStillWhileTheWindowIsHidden)
{
    open();
    processor->inputLevelDb = -10.0f;
    processor->voiceMeter = 1.0f;
    // While the window is not showing, a tick leaves the input bar at its -60 floor.
    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->getMeterValues().inBar, -60.0f) << "not on screen";

    show();
    editor->timerCallback();
    const auto moved = editor->getMeterValues();
    // One tick moves the bar 18% of the way to the target: 0.82 * -60 + 0.18 * -10 = -51. The text
    // value follows the bar at 8% per tick, giving -59.28. The voice bar reaches 0.3 of its 1.0
    // target.
    EXPECT_NEAR (moved.inBar, 0.82f * -60.0f + 0.18f * -10.0f, 1e-4f);
    EXPECT_NEAR (moved.voiceBar, 0.3f, 1e-6f);
    EXPECT_NEAR (moved.inText, 0.08f * moved.inBar + 0.92f * -60.0f, 1e-4f);

    editor->setVisible (false);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->getMeterValues().inBar, moved.inBar) << "hidden again";
}

TEST_F (EditorTest, BypassAndDeltaFromAnotherWriterShowWithinOneTick)
{
    open();
    show();
    auto& bypass = child<LockableButton> ("bypass");
    auto& delta = child<LockableButton> ("delta");
    // The flags are written from another thread and joined before the tick, so one timerCallback
    // alone has to pick them up.
    std::thread writer (
        [this]
        {
            processor->bypassOn = true;
            processor->deltaOn = true;
        });
    writer.join();
    editor->timerCallback();
    EXPECT_TRUE (bypass.on);
    EXPECT_TRUE (delta.on);
    processor->bypassOn = false;
    editor->timerCallback();
    EXPECT_FALSE (bypass.on);
}

TEST_F (EditorTest, BypassStartsLockedAndSwitchesOnlyWhenArmed)
{
    open();
    auto& bypass = child<LockableButton> ("bypass");
    EXPECT_TRUE (bypass.locked);
    // y = 20 lands on the key and y = 48 on the lock strip below it; a locked key ignores the
    // first click, and the strip only arms it.
    test::click (bypass, 90, 20);
    EXPECT_FALSE (processor->bypassOn.load()) << "locked key";
    test::click (bypass, 90, 48);
    EXPECT_FALSE (bypass.locked);
    EXPECT_FALSE (processor->bypassOn.load()) << "arming does not switch";
    test::click (bypass, 90, 20);
    EXPECT_TRUE (processor->bypassOn.load());

    auto& delta = child<LockableButton> ("delta");
    test::click (delta, 90, 48);
    test::click (delta, 90, 20);
    EXPECT_TRUE (processor->deltaOn.load());

    // The processor keeps bypass on, so the reopened window is expected to show it on while still
    // starting locked.
    editor.reset();
    open();
    EXPECT_TRUE (child<LockableButton> ("bypass").locked) << "every new window starts locked";
    EXPECT_TRUE (child<LockableButton> ("bypass").on) << "and shows the processor's state";
}

TEST_F (EditorTest, KeysReachTheProcessor)
{
    open();
    // x = 150 is in the right half of each key pair, giving choice 1. x = 70 is the second link
    // key (pitch 64), whose bit makes the mask 2.
    test::click (child<TsrKeyPair> ("cpu"), 150, 20);
    test::click (child<TsrKeyPair> ("latency"), 150, 20);
    test::click (child<TsrLinkKeys> ("link"), 70, 15);
    EXPECT_EQ (processor->apvts.getRawParameterValue (ParamId::engineType)->load(), 1.0f);
    EXPECT_EQ (processor->apvts.getRawParameterValue (ParamId::latencyMode)->load(), 1.0f);
    EXPECT_EQ (processor->linkGroups.load(), 2);

    auto& fader = child<juce::Slider> ("dereverb");
    fader.setValue (80.0, juce::sendNotificationSync);
    auto& dereverb = *processor->apvts.getParameter (ParamId::dereverbAmount);
    EXPECT_FLOAT_EQ (dereverb.convertFrom0to1 (dereverb.getValue()), 80.0f);
    // A double-click on the fader is expected to return dereverb to its default value.
    fader.mouseDoubleClick (test::mouseAt (fader, { 52, 100 }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (dereverb.getValue(), dereverb.getDefaultValue()) << "double-click: back to the default";
}

TEST_F (EditorTest, ClosingStoresTheWindowSize)
{
    open();
    editor->setSize (1000, 581);
    EXPECT_EQ (processor->editorWidth, 1000);
    editor.reset();
    // The size is expected in the test home as the text "1000x581", and reopening from the stored
    // fields restores it.
    const auto file = test::homeFolder().getChildFile ("Documents/Tamsor Zido/editorsize.txt");
    EXPECT_EQ (test::fileBytes (file), "1000x581");
    open (processor->editorWidth, processor->editorHeight);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1000, 581));
}

TEST_F (EditorTest, EveryControlHasATitleAndATooltip)
{
    open();
    show();
    for (const auto* id : { "strength",
                            "dereverb",
                            "bypass",
                            "delta",
                            "presets",
                            "link",
                            "cpu",
                            "latency",
                            "strengthEntry",
                            "trackEntry" })
    {
        auto* c = editor->findChildWithID (id);
        ASSERT_NE (c, nullptr) << id;
        EXPECT_TRUE (c->getTitle().isNotEmpty()) << id;
        auto* tip = dynamic_cast<juce::TooltipClient*> (c);
        ASSERT_NE (tip, nullptr) << id;
        EXPECT_TRUE (tip->getTooltip().isNotEmpty()) << id;
        // Besides a title and a tooltip, every listed control needs an accessibility handler.
        EXPECT_NE (c->getAccessibilityHandler(), nullptr) << id;
    }
}

TEST_F (EditorTest, CachedLayersFollowTheWindowSize)
{
    open();
    // frameAt resizes the editor and then paints it into a new image. The sizes run 1, 2, 1, so
    // anything drawn at double size must be redrawn when the window shrinks back.
    auto frameAt = [this] (int w, int h)
    {
        editor->setSize (w, h);
        juce::Image frame (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (frame);
        editor->paintEntireComponent (g, true);
        return frame;
    };
    // A point on the brass plate (design 100, 30) and one in the dark fader panel
    // (design 30, 300), at both sizes.
    for (const auto size : { 1.0f, 2.0f, 1.0f })
    {
        const auto frame = frameAt ((int) (860 * size), (int) (500 * size));
        const auto plate = frame.getPixelAt ((int) (100 * size), (int) (30 * size));
        const auto panel = frame.getPixelAt ((int) (30 * size), (int) (300 * size));
        EXPECT_GT (plate.getBrightness(), 0.6f) << "scale " << size;
        EXPECT_LT (panel.getBrightness(), 0.15f) << "scale " << size;
    }

    // The meters light from the bottom up to the level, and follow it frame by frame.
    processor->inputLevelDb = -30.0f; // half: 8 of 16 segments
    editor->settleMeters();
    auto litAt = [&frameAt] (float designY)
    {
        const auto frame = frameAt (860, 500);
        // At x = 631 on an 860 x 500 frame, a green channel above 120 counts as a lit segment.
        return frame.getPixelAt (631, (int) designY).getGreen() > 120;
    };
    EXPECT_TRUE (litAt (400)) << "low segment";
    EXPECT_FALSE (litAt (150)) << "high segment";
    processor->inputLevelDb = -60.0f;
    editor->settleMeters();
    EXPECT_FALSE (litAt (400));
}

TEST_F (EditorTest, PresetsKeyOpensThePresetMenu)
{
    open();
    show();
    // dismissAllActiveMenus returns whether a menu was open, so the first call shows that none
    // was, and the second that the press opened one.
    ASSERT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    auto& presets = child<PresetMenuButton> ("presets");
    presets.mouseDown (test::mouseAt (presets, { 40, 10 }));
    EXPECT_TRUE (presets.pressed) << "held while the menu opens";
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
}

TEST_F (EditorTest, ClickingTheWindowWhileTheEntryIsOpenCommitsIt)
{
    setPlainValueAsGesture (processor->apvts, ParamId::strength, 35.0f);
    open();
    show();
    // Calling grabKeyboardFocus on the editor takes focus from the entry, as a background click
    // would. The entry's focus loss commits "7" as 70 and hides it.
    EXPECT_FALSE (editor->getWantsKeyboardFocus()) << "keys belong to the host";
    editor->showValueEditor();
    auto& entry = child<InlineValueEditor> ("strengthEntry");
    entry.setText ("7", juce::dontSendNotification);
    // What a click on the window's background does with the focus.
    editor->grabKeyboardFocus();
    EXPECT_FLOAT_EQ (strength(), 70.0f);
    EXPECT_FALSE (entry.isVisible());
    EXPECT_FALSE (editor->getWantsKeyboardFocus());
}

TEST_F (EditorTest, HostScaledWindowDrawsAtTheScreensResolution)
{
    // A host that doubles the window for a high-density screen must get the same
    // picture as a window of twice the size, not the small one enlarged.
    auto meanDifference = [] (const juce::Image& a, const juce::Image& b)
    {
        // The sum adds the absolute red, green and blue differences at every second pixel in both
        // directions, then divides by about a quarter of the pixel count. Both images are assumed
        // to be the same size, which is asserted before the call.
        double sum = 0;
        for (int y = 0; y < a.getHeight(); y += 2)
            for (int x = 0; x < a.getWidth(); x += 2)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                       + std::abs (p.getBlue() - q.getBlue());
            }
        return sum / (a.getWidth() / 2 * a.getHeight() / 2);
    };
    open (1720, 1000);
    const auto native = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor.reset();
    open (860, 500);
    // A 2.0 scale snapshot of the 860 x 500 window yields a 1720 x 1000 image, the same bounds as
    // the native one.
    const auto doubled = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    const auto enlarged = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f)
                              .rescaled (1720, 1000, juce::Graphics::lowResamplingQuality);
    ASSERT_EQ (doubled.getBounds(), native.getBounds());
    const double sharp = meanDifference (doubled, native), blurred = meanDifference (enlarged, native);
    // The doubled render must differ from the native one by less than half as much as the enlarged
    // low-resolution copy does.
    EXPECT_LT (sharp, 0.5 * blurred) << "doubled " << sharp << ", enlarged " << blurred;
}
