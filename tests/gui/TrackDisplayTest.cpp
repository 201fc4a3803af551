/*
 * Tests the short track label the editor shows. The first test covers the free function that
 * abbreviates a host track name. The fixture tests then cover how the editor chooses among a typed
 * name, a forced instance number, the host's name and the instance number, and which entries the
 * track menu offers. The fixture owns a processor and an editor built from it, and hostReports
 * passes a name in through updateTrackProperties as a DAW would.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/TrackName.h"
#include "processor/TestHome.h"
#include "processor/UserFiles.h"

#include <gtest/gtest.h>

using namespace tsr;

TEST (TrackNameAbbreviation, FollowsTheDisplayRules)
{
    struct Case
    {
        const char* hostName;
        const char* shown;
    };
    // The cases require at most four upper-case characters. Several words give their initials, and
    // a single word gives its first letter then its consonants. A standalone number follows, and
    // when space runs short only its last digits are kept: Track 123 becomes TR23 and 2024 becomes
    // 24.
    for (const auto c : { Case { "Backing Vocal 1", "BV1" },
                          Case { "Lead Vox", "LV" },
                          Case { "Vocals", "VCLS" },
                          Case { "Bass", "BS" },
                          Case { "Guitar", "GTR" },
                          Case { "Audio 12", "AD12" },
                          Case { "Track 123", "TR23" },
                          Case { "Vox2", "VX2" },
                          Case { "Kick In", "KI" },
                          Case { "Lead Vocal Main Stage", "LVMS" },
                          Case { "2024", "24" },
                          Case { "Mic  3", "MC3" },
                          // A letter outside A-Z is dropped even when upper-cased.
                          Case { "\xc3\xb6lspur", "LSPR" },
                          Case { "", "" },
                          Case { " ,.;- ", "" },
                          // Digits inside a word are skipped; a doubled letter counts once.
                          Case { "Hi-Hat", "HHT" },
                          Case { "Cell0 Take", "CT" },
                          Case { "Ooops", "OPS" },
                          Case { "  vox  7  ", "VX7" } })
        EXPECT_EQ (abbreviateTrackName (juce::String (juce::CharPointer_UTF8 (c.hostName))), c.shown) << c.hostName;
}

namespace
{
class TrackDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::clearUserFolder();
        // The flag is reached through a free function rather than the fixture. It is cleared
        // before and after each test so that one test's setting cannot carry into the next.
        forceInstanceNumberFlag() = false;
    }
    void TearDown() override { forceInstanceNumberFlag() = false; }

    std::unique_ptr<TamsorLiveProAudioProcessor> processor = std::make_unique<TamsorLiveProAudioProcessor>();
    // Declared after processor, which it is built from, so processor exists first and is destroyed
    // last.
    std::unique_ptr<TamsorLiveProAudioProcessorEditor> editor =
        std::make_unique<TamsorLiveProAudioProcessorEditor> (*processor);

    void hostReports (const juce::String& name)
    {
        juce::AudioProcessor::TrackProperties props;
        props.name = name;
        processor->updateTrackProperties (props);
    }
};
} // namespace

TEST_F (TrackDisplayTest, ShowsTypedNameThenForcedNumberThenHostNameThenNumber)
{
    const auto number = juce::String (processor->instanceNumber);
    struct Case
    {
        const char* host;
        const char* typed;
        bool force;
        juce::String shown;
    };
    // The cases set the order of precedence. A typed name wins even over the forced number and is
    // shown upper-cased, and forcing beats the host name. A host name whose abbreviation comes out
    // empty, such as !!!, falls back to the instance number, just as an empty name does. Each case
    // sets all three inputs, so nothing carries over from the case before.
    for (const auto& c : { Case { "", "", false, number },
                           Case { "Lead Vox", "", false, "LV" },
                           Case { "Lead Vox", "ab", false, "AB" },
                           Case { "Lead Vox", "", true, number },
                           Case { "Lead Vox", "ab", true, "AB" },
                           Case { "!!!", "", false, number } })
    {
        hostReports (c.host);
        processor->setUserTrackName (c.typed);
        forceInstanceNumberFlag() = c.force;
        EXPECT_EQ (editor->displayedTrackName(), c.shown) << c.host << " / " << c.typed << " / " << c.force;
    }
}

TEST_F (TrackDisplayTest, MenuOffersResetOnlyForATypedName)
{
    auto resetEnabled = [this]
    {
        auto menu = editor->createTrackMenu();
        juce::StringArray texts;
        bool enabled = false;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            texts.add (it.getItem().text);
            // Item 2 is the reset entry, and only its enabled state is returned.
            if (it.getItem().itemID == 2)
                enabled = it.getItem().isEnabled;
        }
        EXPECT_EQ (texts.joinIntoString ("|"), "Rename track display...|Reset to DAW name");
        return enabled;
    };
    // After the user folder is cleared the processor has no typed name, so reset starts disabled.
    EXPECT_FALSE (resetEnabled());
    processor->setUserTrackName ("vx");
    EXPECT_TRUE (resetEnabled());
}
