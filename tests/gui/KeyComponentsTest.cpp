/*
 * Unit tests for the window's small controls, each built on its own with the bounds it has in the
 * window. LockableButton is driven through its locked and armed states. TsrKeyPair writes a choice
 * parameter through listener-counted gestures, and TsrLinkKeys toggles bits of a group mask.
 * parseTypedNumber and InlineValueEditor decide what typed text commits. Clicks go through
 * test::click, and lambdas count the callbacks.
 */
#include "GuiTestSupport.h"
#include "PluginProcessor.h"
#include "gui/InlineValueEditor.h"
#include "gui/KeyButtons.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tsr;

namespace
{
// 186 x 64 as in the window: key (6, 6, 174, 28), lock strip (6, 38, 174, 20).
constexpr float keyY = 20, stripY = 48, belowStripY = 62;
} // namespace

TEST (LockableButton, WhatAClickDoesInEachState)
{
    struct Case
    {
        const char* what;
        bool lockedBefore;
        float y;
        bool lockedAfter, onAfter;
        int clicks, lockChanges;
    };
    // Only an armed key click switches and fires onClick. Any click on or below the strip toggles
    // the lock and fires onLockChanged once.
    const Case cases[] = {
        { "locked, key: ignored", true, keyY, true, false, 0, 0 },
        { "locked, strip: arms", true, stripY, false, false, 0, 1 },
        { "locked, margin below the strip: arms", true, belowStripY, false, false, 0, 1 },
        { "armed, key: switches", false, keyY, false, true, 1, 0 },
        { "armed, strip: locks", false, stripY, true, false, 0, 1 },
    };
    for (const auto& c : cases)
    {
        LockableButton button ("BYPASS");
        TsrLookAndFeel laf;
        button.laf = &laf;
        button.setBounds (0, 0, 186, 64);
        button.setLocked (c.lockedBefore);
        int clicks = 0, lockChanges = 0;
        button.onClick = [&] { ++clicks; };
        button.onLockChanged = [&] (bool nowLocked)
        {
            ++lockChanges;
            // The callback must already see the new lock state.
            EXPECT_EQ (nowLocked, button.locked);
        };

        test::click (button, 90, c.y);

        EXPECT_EQ (button.locked, c.lockedAfter) << c.what;
        EXPECT_EQ (button.on, c.onAfter) << c.what;
        EXPECT_EQ (clicks, c.clicks) << c.what;
        EXPECT_EQ (lockChanges, c.lockChanges) << c.what;
        EXPECT_FALSE (button.pressed) << c.what << ": released";
    }
}

TEST (LockableButton, LockedKeyLooksTheSameAfterAClick)
{
    TsrLookAndFeel laf;
    LockableButton button ("DELTA");
    button.laf = &laf;
    button.setBounds (0, 0, 186, 64);
    button.setLocked (true);
    // Snapshots before and during a press must match pixel for pixel, so a locked key shows no
    // pressed look.
    const auto before = button.createComponentSnapshot (button.getLocalBounds());
    button.mouseDown (test::mouseAt (button, { 90, keyY }));
    const auto during = button.createComponentSnapshot (button.getLocalBounds());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 186; ++x)
            ASSERT_EQ (before.getPixelAt (x, y), during.getPixelAt (x, y)) << x << ", " << y;
}

// The fixture listens to the engine parameter and counts only gesture starts.
class KeyPairTest : public ::testing::Test, private juce::AudioProcessorParameter::Listener
{
protected:
    TamsorLiveProAudioProcessor processor;
    juce::RangedAudioParameter& engine = *processor.apvts.getParameter (ParamId::engineType);
    int gestures = 0;

    void SetUp() override
    {
        // The reset to 0 happens before the listener is added, so its own gesture is not counted.
        setPlainValueAsGesture (engine, 0.0f);
        engine.addListener (this);
    }
    void TearDown() override { engine.removeListener (this); }

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
};

TEST_F (KeyPairTest, ClickWritesTheChoiceAsOneGestureOnlyWhenItChanges)
{
    TsrKeyPair keys (processor.apvts, ParamId::engineType, "LOW", "HIGH");
    keys.setBounds (0, 0, 186, 40);
    ASSERT_EQ (keys.selected, 0);

    struct Case
    {
        float x;
        int selected, gestures;
    };
    // The right half starts at x = 93.
    for (const auto c : { Case { 10, 0, 0 }, Case { 93, 1, 1 }, Case { 150, 1, 1 }, Case { 92.9f, 0, 2 } })
    {
        test::click (keys, c.x, 20);
        EXPECT_EQ (keys.selected, c.selected) << "x = " << c.x;
        EXPECT_EQ ((int) engine.convertFrom0to1 (engine.getValue()), c.selected) << "x = " << c.x;
        EXPECT_EQ (gestures, c.gestures) << "x = " << c.x;
    }
}

TEST_F (KeyPairTest, FollowsTheParameterWhenTheHostChangesIt)
{
    setPlainValueAsGesture (engine, 1.0f);
    TsrKeyPair keys (processor.apvts, ParamId::engineType, "LOW", "HIGH");
    EXPECT_EQ (keys.selected, 1) << "starts from the parameter's value";
    setPlainValueAsGesture (engine, 0.0f);
    EXPECT_EQ (keys.selected, 0);
    setPlainValueAsGesture (engine, 1.0f);
    EXPECT_EQ (keys.selected, 1);
}

TEST (LinkKeys, ClickTogglesTheGroupUnderThePointer)
{
    std::atomic<int> groups { 0 };
    TsrLinkKeys keys (groups);
    keys.setBounds (0, 0, 186, 30);

    // The pitch on the 186-unit row is (186 - 12) / 3 + 6 = 64.
    struct Case
    {
        float x;
        int key;
    };
    // Key 0 covers x = 0..63, key 1 starts at 64, and key 2 at 128.
    for (const auto c :
         { Case { 0, 0 }, Case { 62, 0 }, Case { 64, 1 }, Case { 127, 1 }, Case { 128, 2 }, Case { 185, 2 } })
        EXPECT_EQ (keys.keyAt (c.x), c.key) << "x = " << c.x;

    // 5 is binary 101, groups A and C. Clicking key 2 clears bit 2, leaving 1. Key 1 sets bit 1
    // (3) and then clears it again (1).
    groups = 5;
    test::click (keys, 180, 15);
    EXPECT_EQ (groups.load(), 1) << "C off, A stays";
    test::click (keys, 64, 15);
    EXPECT_EQ (groups.load(), 3);
    test::click (keys, 64, 15);
    EXPECT_EQ (groups.load(), 1);
}

TEST (LinkKeys, LitKeysFollowTheMask)
{
    TsrLookAndFeel laf;
    std::atomic<int> groups { 5 };
    TsrLinkKeys keys (groups);
    keys.laf = &laf;
    keys.setBounds (0, 0, 186, 30);
    // The LED of key k sits at x = k * 64 + 4 + 7 .. + 5, y = 13.5 .. 18.5 (lit keys move down 1).
    auto ledIsGreen = [&] (int k)
    {
        const auto image = keys.createComponentSnapshot (keys.getLocalBounds());
        // x = k * 64 + 13 lies within the LED's k * 64 + 11..16 span, and y = 16 is inside both
        // the unlit and the shifted lit ranges.
        const auto c = image.getPixelAt (k * 64 + 13, 16);
        // An LED counts as green only when green is bright and clearly stronger than red.
        return c.getGreen() > 120 && c.getGreen() > c.getRed() + 40;
    };
    EXPECT_TRUE (ledIsGreen (0));
    EXPECT_FALSE (ledIsGreen (1));
    EXPECT_TRUE (ledIsGreen (2));
}

TEST (TypedNumbers, LeadingNumberOrNothing)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    // A comma decimal and trailing text are accepted. Leading text, a lone sign, an empty string,
    // overflow and nan give no value.
    const Case cases[] = {
        { "7", 7.0 },
        { " 3.5 ", 3.5 },
        { "4,5", 4.5 },
        { "-3", -3.0 },
        { "+2", 2.0 },
        { ".5", 0.5 },
        { "7.25 dB", 7.25 },
        { "12", 12.0 },
        { "abc", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { "dB 7", std::nullopt },
        { "1e999", std::nullopt },
        { "nan", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto v = parseTypedNumber (c.text);
        EXPECT_EQ (v.has_value(), c.value.has_value()) << "'" << c.text << "'";
        // Values are compared only when both sides have one, since the presence check comes first.
        if (v && c.value)
        {
            EXPECT_DOUBLE_EQ (*v, *c.value) << "'" << c.text << "'";
        }
    }
}

TEST (InlineValueEditor, ReturnEscapeAndFocusLoss)
{
    enum Action
    {
        returnKey,
        escapeKey,
        focusLoss
    };
    struct Case
    {
        const char* what;
        const char* text;
        Action action;
        std::optional<double> committed;
    };
    const Case cases[] = {
        { "Return commits", "7", returnKey, 7.0 },
        { "Escape closes without committing", "7", escapeKey, std::nullopt },
        { "losing the focus commits", "2.5", focusLoss, 2.5 },
        { "bad text commits nothing", "abc", returnKey, std::nullopt },
    };
    for (const auto& c : cases)
    {
        InlineValueEditor field;
        std::optional<double> committed;
        int commits = 0;
        field.onCommit = [&] (double v) { committed = v, ++commits; };
        field.setVisible (true);
        field.setText (c.text, juce::dontSendNotification);

        if (c.action == focusLoss)
            field.focusLost (juce::Component::focusChangedByMouseClick);
        else
            EXPECT_TRUE (field.keyPressed (
                juce::KeyPress (c.action == returnKey ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey)));

        EXPECT_FALSE (field.isVisible()) << c.what;
        EXPECT_EQ (committed, c.committed) << c.what;
        // A hidden field that loses the focus afterwards commits nothing more.
        field.focusLost (juce::Component::focusChangedByMouseClick);
        // The extra focus loss on the hidden field must not add a second commit, so the count
        // stays at exactly one or zero.
        EXPECT_EQ (commits, c.committed ? 1 : 0) << c.what;
    }
}
