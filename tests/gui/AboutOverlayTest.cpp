/*
 * GUI tests of the editor's about overlay. They cover its geometry at the design size, which
 * clicks close it or toggle the force-instance-number option, and the Escape key. They also cover
 * the hover face of a key, opening the manual and notices, and the information text. The fixture
 * builds a processor and its editor, shows the editor on the desktop and clicks the title plate.
 * Every test therefore starts with the overlay open, an empty user folder and the option off;
 * clicks and moves go straight to the overlay's mouse handlers in overlay coordinates.
 */
#include "GuiTestSupport.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/ResourceExport.h"
#include "processor/TestHome.h"
#include "processor/UserFiles.h"

#include <gtest/gtest.h>

using namespace tsr;
using Area = AboutOverlay::Area;

namespace
{
class AboutOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::clearUserFolder();
        // The option flag is a process-wide value, so it is cleared before and after each test to
        // keep one test's toggles out of the next.
        forceInstanceNumberFlag() = false;
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        // The title plate opens the overlay.
        editor->mouseDown (test::mouseAt (*editor, { 100, 40 }));
        ASSERT_TRUE (overlay.isVisible());
    }
    void TearDown() override { forceInstanceNumberFlag() = false; }

    // Members initialise in declaration order: processor first, then the editor built on it, then
    // the overlay reference taken from the editor; destruction runs the other way.
    std::unique_ptr<TamsorLiveProAudioProcessor> processor = std::make_unique<TamsorLiveProAudioProcessor>();
    std::unique_ptr<TamsorLiveProAudioProcessorEditor> editor =
        std::make_unique<TamsorLiveProAudioProcessorEditor> (*processor);
    AboutOverlay& overlay = editor->getAboutOverlay();

    void clickOverlay (float x, float y) { overlay.mouseDown (test::mouseAt (overlay, { x, y })); }
    void moveOver (float x, float y) { overlay.mouseMove (test::mouseAt (overlay, { x, y }, juce::ModifierKeys())); }
    juce::String settings() const { return getSettingsFile().loadFileAsString(); }
};
} // namespace

TEST_F (AboutOverlayTest, PanelGeometryAtTheDesignSize)
{
    // At the design size the overlay covers the whole 860 by 500 editor.
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 860, 500));
    struct Case
    {
        Area area;
        juce::Rectangle<float> expected;
    };
    // The three keys are each 126 by 36 and sit in one row at y 389, each 136 px right of the
    // last.
    for (const auto& c : { Case { Area::panel, { 116, 50.5f, 628, 399 } },
                           Case { Area::closeCircle, { 702, 62.5f, 28, 28 } },
                           Case { Area::forceOption, { 416, 66.5f, 278, 25 } },
                           Case { Area::text, { 142, 206, 576, 168 } },
                           Case { Area::closeKey, { 142, 389, 126, 36 } },
                           Case { Area::manualKey, { 278, 389, 126, 36 } },
                           Case { Area::licensesKey, { 414, 389, 126, 36 } } })
        EXPECT_EQ (overlay.area (c.area), c.expected) << (int) c.area;
    // The first child component sits exactly on the text area.
    EXPECT_EQ (overlay.getChildComponent (0)->getBounds(), juce::Rectangle<int> (142, 206, 576, 168));
}

TEST_F (AboutOverlayTest, ClicksCloseOnlyOutsideThePanelOrOnTheCloseControls)
{
    struct Case
    {
        const char* where;
        float x, y;
        bool staysOpen, togglesForce;
    };
    // The panel spans x 116 to 744, so x 744 is already outside. The CLOSE key spans x 142 to 268
    // and y 389 to 425, so 267.9, 424.9 is just inside. The force option starts at x 416, so x 410
    // on its row lands on the panel and neither closes nor toggles.
    for (const auto c : { Case { "empty part of the panel", 300, 300, true, false },
                          Case { "dimmed surround", 50, 50, false, false },
                          Case { "just right of the panel", 744, 200, false, false },
                          Case { "close circle", 716, 76, false, false },
                          Case { "CLOSE key", 142, 389, false, false },
                          Case { "CLOSE key's far corner", 267.9f, 424.9f, false, false },
                          Case { "force option's label", 420, 75, true, true },
                          Case { "force option's box", 680, 78, true, true },
                          Case { "same row left of the click area", 410, 75, true, false } })
    {
        // Reopened every round, since a closing click hides it.
        overlay.setVisible (true);
        const bool before = forceInstanceNumberFlag();
        clickOverlay (c.x, c.y);
        EXPECT_EQ (overlay.isVisible(), c.staysOpen) << c.where;
        EXPECT_EQ (forceInstanceNumberFlag() != before, c.togglesForce) << c.where;
    }
}

TEST_F (AboutOverlayTest, ForceOptionTwiceReturnsToTheStartAndDrivesTheTrackDisplay)
{
    const auto number = juce::String (processor->instanceNumber);
    juce::AudioProcessor::TrackProperties props;
    props.name = "Lead Vox";
    processor->updateTrackProperties (props);
    // Before the option is on, the host's track name is shown as LV.
    EXPECT_EQ (editor->displayedTrackName(), "LV");

    const auto force = overlay.area (Area::forceOption).getCentre();
    clickOverlay (force.x, force.y);
    EXPECT_TRUE (forceInstanceNumberFlag());
    // The click stores the option in the settings file as well as in the flag.
    EXPECT_TRUE (settings().contains ("forceInstanceNo=1"));
    EXPECT_TRUE (readForceInstanceNumberFlag (getSettingsFile()));
    EXPECT_EQ (editor->displayedTrackName(), number);
    processor->setUserTrackName ("ab");
    EXPECT_EQ (editor->displayedTrackName(), "AB") << "a typed name wins over the option";
    // Clearing the typed name lets the second click test the option alone.
    processor->setUserTrackName ({});

    clickOverlay (force.x, force.y);
    EXPECT_FALSE (forceInstanceNumberFlag());
    EXPECT_FALSE (readForceInstanceNumberFlag (getSettingsFile()));
    // Switching the option off brings the host's name back.
    EXPECT_EQ (editor->displayedTrackName(), "LV");
}

TEST_F (AboutOverlayTest, EscapeWithoutModifiersCloses)
{
    struct Case
    {
        juce::KeyPress key;
        bool used;
    };
    // Only plain Escape is consumed and closes; Escape with Shift, Ctrl or Alt, Return and letters
    // are not consumed and leave the overlay open.
    for (const auto& c :
         { Case { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
           Case { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
           Case { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
           Case { juce::KeyPress (juce::KeyPress::returnKey), false },
           Case { juce::KeyPress ('x'), false },
           Case { juce::KeyPress (juce::KeyPress::escapeKey), true } })
    {
        overlay.setVisible (true);
        EXPECT_EQ (overlay.keyPressed (c.key), c.used) << c.key.getTextDescription();
        EXPECT_EQ (overlay.isVisible(), ! c.used) << c.key.getTextDescription();
    }
}

TEST_F (AboutOverlayTest, HoverShowsThePressedFaceOfOneKey)
{
    const auto manual = overlay.area (Area::manualKey).getCentre();
    moveOver (manual.x, manual.y);
    EXPECT_TRUE (overlay.manualHovered);
    // Only the hovered key raises its flag.
    EXPECT_FALSE (overlay.closeHovered || overlay.noticesHovered);
    const auto withHover = editor->createComponentSnapshot (editor->getLocalBounds());

    moveOver (300, 300);
    EXPECT_FALSE (overlay.manualHovered || overlay.closeHovered || overlay.noticesHovered);
    const auto without = editor->createComponentSnapshot (editor->getLocalBounds());
    // Shrunk by 8 px to compare only the key's face; more than a quarter of its pixels must differ
    // between the hovered and unhovered snapshots.
    const auto inKey = overlay.area (Area::manualKey).reduced (8).toNearestInt();
    int differing = 0;
    for (int y = inKey.getY(); y < inKey.getBottom(); ++y)
        for (int x = inKey.getX(); x < inKey.getRight(); ++x)
            differing += withHover.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, inKey.getWidth() * inKey.getHeight() / 4) << "the key's face changes";
}

TEST_F (AboutOverlayTest, ManualAndLicensesOpenTheirDocuments)
{
    test::FakeDesktopOpener desktop;
    const auto manual = overlay.area (Area::manualKey).getCentre();
    clickOverlay (manual.x, manual.y);
    // The fake opener records the paths the overlay hands to the desktop; the manual comes first.
    ASSERT_EQ (desktop.waitForOpened (1).joinIntoString ("|"),
               manualFolder().getChildFile ("Manual.html").getFullPathName());
    const auto licences = overlay.area (Area::licensesKey).getCentre();
    clickOverlay (licences.x, licences.y);
    const auto opened = desktop.waitForOpened (2);
    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[1], manualFolder().getChildFile ("NOTICES.txt").getFullPathName());
    // The licences key must leave NOTICES.txt on disk, not just name it.
    EXPECT_TRUE (manualFolder().getChildFile ("NOTICES.txt").existsAsFile());
    EXPECT_TRUE (overlay.isVisible()) << "the overlay stays open";
}

TEST_F (AboutOverlayTest, InformationTextKeepsItsLinesShort)
{
    const auto text = AboutOverlay::informationText();
    EXPECT_TRUE (text.startsWith ("Version 1.1.6\n"));
    for (const auto& line : juce::StringArray::fromLines (text))
        EXPECT_LE (line.length(), 52) << line;
    for (const char* part : { "THIRD-PARTY SOFTWARE", "NOTICES.txt", "DISCLAIMER", "Contact:" })
        EXPECT_TRUE (text.contains (part)) << part;
}
