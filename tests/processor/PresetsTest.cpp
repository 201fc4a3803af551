/*
 * Covers the preset layer end to end: the tolerant text reader, the writer's exact file format,
 * file loading in the face of bad, oversized and oddly encoded files, the user-folder scan, the
 * factory programs, applying values as host gestures, and the preset menu's ids and actions.
 * Reading fills a PresetValues struct and reports whether any known key was found. Applying pushes
 * that struct into the parameter tree one gesture per value. The menu maps each result id to a
 * factory program, a user file it captured when built, a save, or a folder reveal. The file
 * fixtures empty the user folder before and after each test, so no test relies on files left by
 * another.
 */
#include "processor/Presets.h"
#include "PluginProcessor.h"
#include "processor/PresetMenu.h"
#include "processor/UserFiles.h"

#include "TestHome.h"

#include <gtest/gtest.h>

namespace tsr
{
namespace
{
float raw (TamsorLiveProAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// Six values plus the two that presets never touch.
void expectParameters (TamsorLiveProAudioProcessor& p, const PresetValues& v)
{
    // The two choices are compared exactly after the int-to-float cast, the continuous values
    // within 1e-4, and balance exactly because it snaps to 50, 100 or 150.
    EXPECT_FLOAT_EQ (raw (p, "engine_type"), (float) v.engineType);
    EXPECT_FLOAT_EQ (raw (p, "latency_mode"), (float) v.latencyMode);
    EXPECT_NEAR (raw (p, "strength"), v.strength, 1.0e-4f);
    EXPECT_NEAR (raw (p, "smooth_mul"), v.smoothMul, 1.0e-4f);
    EXPECT_NEAR (raw (p, "dereverb_amount"), v.dereverbAmount, 1.0e-4f);
    EXPECT_FLOAT_EQ (raw (p, "balance"), v.balance);
}

// ---- Reader ---------------------------------------------------------------------------

struct ReadCase
{
    const char* name;
    const char* text;
    bool known;          // at least one of the six keys
    PresetValues values; // expected, starting from the defaults
};

class PresetReader : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P (PresetReader, ParsesTolerantly)
{
    const auto& c = GetParam();
    // v starts at the struct's defaults (engine 0, latency 0, strength 0, smooth 1, dereverb 0,
    // balance 100), so every expected row repeats these for any key the text leaves out.
    PresetValues v;
    EXPECT_EQ (parsePresetText (juce::String::fromUTF8 (c.text), v), c.known);
    EXPECT_EQ (v.engineType, c.values.engineType);
    EXPECT_EQ (v.latencyMode, c.values.latencyMode);
    EXPECT_FLOAT_EQ (v.strength, c.values.strength);
    EXPECT_FLOAT_EQ (v.smoothMul, c.values.smoothMul);
    EXPECT_FLOAT_EQ (v.dereverbAmount, c.values.dereverbAmount);
    EXPECT_FLOAT_EQ (v.balance, c.values.balance);
}

// Worked cases: choices truncate, so 1.9 becomes 1 and -0.7 becomes 0; non-numeric text gives 0
// even where the default is 1; only the leading number is used; an overflowing exponent gives plus
// or minus HUGE_VALF and an underflowing one gives 0; a choice of 1e300 ends as one billion rather
// than going through an out-of-range float-to-int cast, and nan ends as 0. Keys are matched whole,
// so an inner space or a leading # makes a line unknown.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    PresetReader,
    ::testing::Values (
        ReadCase { "OnlyStrength", "strength=45\n", true, { 0, 0, 45.0f, 1.0f, 0.0f, 100.0f } },
        ReadCase { "CommaDecimalCaseSpacingComment",
                   "  STRENGTH = 37,5   # a comment = 3\r\n",
                   true,
                   { 0, 0, 37.5f, 1.0f, 0.0f, 100.0f } },
        ReadCase { "FullFileAnyOrder",
                   "dereverb_amount=60.0\r\nsmooth_mul=1.50\r\nbalance=150\r\nstrength=30.0\r\nlatency_mode=1\r\n"
                   "engine_type=1\r\nversion=3\r\n",
                   true,
                   { 1, 1, 30.0f, 1.5f, 60.0f, 150.0f } },
        ReadCase { "ChoicesTruncateTowardZero",
                   "engine_type=1.9\nlatency_mode=-0.7",
                   true,
                   { 1, 0, 0.0f, 1.0f, 0.0f, 100.0f } },
        ReadCase { "NegativeChoiceKeptForClamping", "engine_type=-3", true, { -3, 0, 0.0f, 1.0f, 0.0f, 100.0f } },
        ReadCase { "OutOfRangeNotCheckedHere", "strength=250\nbalance=-5", true, { 0, 0, 250.0f, 1.0f, 0.0f, -5.0f } },
        ReadCase { "LaterLineWins", "strength=10\rstrength=20\r", true, { 0, 0, 20.0f, 1.0f, 0.0f, 100.0f } },
        ReadCase { "NonNumericGivesZero", "smooth_mul=abc", true, { 0, 0, 0.0f, 0.0f, 0.0f, 100.0f } },
        ReadCase { "LeadingNumberOnly", "dereverb_amount=12.5 %", true, { 0, 0, 0.0f, 1.0f, 12.5f, 100.0f } },
        ReadCase { "OnlyUnknownKeys", "version=3\nfoo=1\n# strength=40\n", false, {} },
        ReadCase { "NoEqualsSign", "strength 40\n", false, {} },
        ReadCase { "Empty", "", false, {} },
        ReadCase { "CommentedOutKey", "#strength=40", false, {} },
        ReadCase { "KeyWithInnerSpaceIsUnknown", "str ength=40", false, {} },
        ReadCase { "LongExponents",
                   "strength=1e3333333333\nbalance=-1e3333333333\ndereverb_amount=1e-99999",
                   true,
                   { 0, 0, HUGE_VALF, 1.0f, 0.0f, -HUGE_VALF } },
        ReadCase { "HugeChoiceStaysDefined",
                   "engine_type=1e300\nlatency_mode=nan",
                   true,
                   { 1000000000, 0, 0.0f, 1.0f, 0.0f, 100.0f } }),
    [] (const auto& tc) { return std::string (tc.param.name); });

TEST (PresetWriter, WritesTheTenLinesExactly)
{
    // The file is compared byte for byte: CRLF endings, three # header lines, version=3, then the
    // six keys in a fixed order (engine, latency, strength, balance, smooth, dereverb) that
    // differs from the struct's field order.
    const juce::String expected =
        juce::String::fromUTF8 ("# Tamsor Zido Preset \xe2\x80\x94 editierbar, der Dateiname ist der Preset-Name.\r\n"
                                "# engine_type: 0=LOW-CPU 1=HIGH-CPU | latency_mode: 0=ZERO 1=LOW | strength: 0-100\r\n"
                                "# smooth_mul + dereverb_amount + balance: weitere Parameter (teils GUI-los)\r\n"
                                "version=3\r\n"
                                "engine_type=1\r\n"
                                "latency_mode=0\r\n"
                                "strength=37.5\r\n"
                                "balance=50\r\n"
                                "smooth_mul=1.00\r\n"
                                "dereverb_amount=60.0\r\n");

    // The folder is created here before writing, so this test does not depend on writePresetFile
    // creating it.
    test::clearUserFolder();
    const auto folder = getPresetsFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Voice.tsrpreset");
    // The aggregate follows the struct's order: engine 1, latency 0, strength 37.5, smooth 1.0,
    // dereverb 60, balance 50.
    ASSERT_TRUE (writePresetFile (file, { 1, 0, 37.5f, 1.0f, 60.0f, 50.0f }));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()), expected);

    PresetValues back;
    // Setting strength to -1 means a read that skipped the strength line could not pass by leaving
    // the default in place.
    back.strength = -1.0f;
    ASSERT_TRUE (readPresetFile (file, back));
    EXPECT_EQ (back.engineType, 1);
    EXPECT_FLOAT_EQ (back.strength, 37.5f);
    EXPECT_FLOAT_EQ (back.balance, 50.0f);
    EXPECT_FLOAT_EQ (back.dereverbAmount, 60.0f);
}

TEST (PresetWriter, NumberFormats)
{
    // Formats: strength and dereverb get one decimal (100.0, 0.0), balance an integer (150),
    // smooth two decimals (0.25). The bare newlines on both sides show that the composed text ends
    // its lines with \n alone, whereas the file written above has CRLF.
    const auto text = composePresetText ({ 0, 1, 100.0f, 0.25f, 0.0f, 150.0f });
    EXPECT_TRUE (text.contains ("\nstrength=100.0\n"));
    EXPECT_TRUE (text.contains ("\nbalance=150\n"));
    EXPECT_TRUE (text.contains ("\nsmooth_mul=0.25\n"));
    EXPECT_TRUE (text.contains ("\ndereverb_amount=0.0\n"));
    EXPECT_TRUE (text.contains ("\nlatency_mode=1\n"));
}

class PresetFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptying the folder before the test and again in TearDown keeps each test's preset list
        // limited to the files it writes itself.
        test::clearUserFolder();
        folder = getPresetsFolder();
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }
    void TearDown() override { test::clearUserFolder(); }

    juce::File write (const char* name, const void* data, size_t size)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithData (data, size);
        return f;
    }
    juce::File write (const char* name, const char* text) { return write (name, text, strlen (text)); }

    juce::File folder;
};

TEST_F (PresetFiles, BadFilesLeaveTheValuesAlone)
{
    const unsigned char junk[] = { 0xff, 0xfe, 0x00, 0x80, 0x3d, 0x0d, 0x00, 0xc3 };
    // Cases: an empty path, a missing file, the folder itself, an empty file, a file with only
    // unknown keys, and bytes that are not text. v starts away from the defaults, so both a failed
    // read that reset the struct and one that wrote partial values would show.
    const juce::File bad[] = { juce::File(),
                               folder.getChildFile ("missing.tsrpreset"),
                               folder, // a folder
                               write ("empty.tsrpreset", ""),
                               write ("unknown.tsrpreset", "version=3\ncolour=red\n"),
                               write ("junk.tsrpreset", junk, sizeof (junk)) };
    for (const auto& f : bad)
    {
        PresetValues v { 1, 1, 12.0f, 2.0f, 34.0f, 150.0f };
        EXPECT_FALSE (readPresetFile (f, v)) << f.getFullPathName();
        EXPECT_EQ (v.engineType, 1);
        EXPECT_FLOAT_EQ (v.strength, 12.0f);
        EXPECT_FLOAT_EQ (v.balance, 150.0f);
    }
}

TEST_F (PresetFiles, TooLargeAFileIsNotRead)
{
    // maxPresetFileBytes spaces followed by a valid key push the file over the limit, so the whole
    // read is refused even though strength=40 is present; strength keeps its default of 0.
    std::string big ((size_t) maxPresetFileBytes, ' ');
    big += "\nstrength=40\n";
    PresetValues v;
    EXPECT_FALSE (readPresetFile (write ("big.tsrpreset", big.data(), big.size()), v));
    EXPECT_FLOAT_EQ (v.strength, 0.0f);
}

TEST_F (PresetFiles, ByteOrderMarkIsSkipped)
{
    PresetValues v;
    // The UTF-8 byte order mark comes before the first key, so it must be skipped for the line to
    // match strength.
    EXPECT_TRUE (readPresetFile (write ("bom.tsrpreset", "\xef\xbb\xbfstrength=45\r\n"), v));
    EXPECT_FLOAT_EQ (v.strength, 45.0f);
}

TEST_F (PresetFiles, OtherEncodingsStillRead)
{
    PresetValues v;
    // Even bytes that are not valid UTF-8 leave the key lines readable; strength=45 followed by a
    // stray byte still gives 45, because only the leading number counts.
    EXPECT_TRUE (
        readPresetFile (write ("latin1.tsrpreset", "# f\xfcr Gesang\r\nstrength=45\xff\r\nbalance=150\r\n"), v));
    EXPECT_FLOAT_EQ (v.strength, 45.0f);
    EXPECT_FLOAT_EQ (v.balance, 150.0f);

    const char utf16[] = "\xff\xfes\0t\0r\0e\0n\0g\0t\0h\0=\0\x31\0\x32\0";
    PresetValues w;
    // sizeof - 1 drops only the literal's final terminator and keeps the embedded zero bytes that
    // the UTF-16 text contains; the reader must still find strength 12.
    EXPECT_TRUE (readPresetFile (write ("utf16.tsrpreset", utf16, sizeof (utf16) - 1), w));
    EXPECT_FLOAT_EQ (w.strength, 12.0f);
}

TEST_F (PresetFiles, UserPresetsAreSortedIgnoringCaseWithoutSubfolders)
{
    write ("b.tsrpreset", "strength=1");
    write ("A.tsrpreset", "strength=2");
    write ("notes.txt", "strength=3");
    ASSERT_TRUE (folder.getChildFile ("dir.tsrpreset").createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());
    folder.getChildFile ("sub").getChildFile ("c.tsrpreset").replaceWithText ("strength=4");

    // Only regular files with the preset extension directly in the folder are listed: notes.txt, a
    // directory named dir.tsrpreset and sub/c.tsrpreset are all left out; sorting ignores case, so
    // A comes before b.
    const auto files = findUserPresets();
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), "A.tsrpreset");
    EXPECT_EQ (files[1].getFileName(), "b.tsrpreset");

    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE (findUserPresets (folder.getChildFile ("none")).isEmpty());
}

// ---- Programs and applying ------------------------------------------------------------

TEST (FactoryPrograms, NamesCarryTheLatencySuffix)
{
    TamsorLiveProAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 12);
    EXPECT_EQ (p.getProgramName (0), "Good starting point [ZL]");
    EXPECT_EQ (p.getProgramName (6), "Good starting point [LL]");
    EXPECT_EQ (p.getProgramName (11), "Make it sound good [LL]");
    EXPECT_EQ (p.getProgramName (12), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    // The twelve programs are the same six rows twice: indices 0 to 5 use zero latency and 6 to 11
    // use low latency. Out-of-range indices get an empty name.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (factoryPrograms()[(size_t) i].values.latencyMode, i < 6 ? 0 : 1);
}

TEST (FactoryPrograms, SettingAProgramAppliesItsRow)
{
    TamsorLiveProAudioProcessor p;
    // voice_mode is set before the program is applied to show that a program leaves it untouched.
    p.apvts.getParameter ("voice_mode")->setValueNotifyingHost (1.0f);
    p.setCurrentProgram (10); // Lifesaver, LOW latency
    expectParameters (p, { 0, 1, 100.0f, 1.0f, 80.0f, 100.0f });
    EXPECT_FLOAT_EQ (raw (p, "voice_mode"), 1.0f); // not part of a preset
    EXPECT_EQ (p.getCurrentProgram(), 10);

    // Out-of-range indices are ignored: the current program and all parameter values stay as
    // program 10 left them.
    for (int bad : { -1, 12, 1000 })
    {
        p.setCurrentProgram (bad);
        EXPECT_EQ (p.getCurrentProgram(), 10);
    }
    expectParameters (p, { 0, 1, 100.0f, 1.0f, 80.0f, 100.0f });

    // currentProgram is written directly to bypass setCurrentProgram's range check; for a stored
    // 99, the getter reports 11, the last valid index.
    p.currentProgram = 99; // whatever is stored, the host sees a valid index
    EXPECT_EQ (p.getCurrentProgram(), 11);
}

// A new instance holds the program it names as current; a restored session
// replaces it with exactly what was stored, the parameters' defaults included.
TEST (FactoryPrograms, AFreshInstanceHoldsProgramZeroAndARestoreReplacesIt)
{
    TamsorLiveProAudioProcessor fresh;
    EXPECT_EQ (fresh.getCurrentProgram(), 0);
    // Program 0's values (strength 30, dereverb 60) differ from the parameters' own defaults (0
    // and 0), so a fresh instance has applied program 0 instead of starting at the defaults.
    expectParameters (fresh, { 0, 0, 30.0f, 1.0f, 60.0f, 100.0f });

    // Resetting every parameter to its default makes the stored state differ from program 0, so
    // the restored values below prove that program 0 is not applied over a restore.
    for (auto* param : fresh.getParameters())
        param->setValueNotifyingHost (param->getDefaultValue());
    juce::MemoryBlock stored;
    fresh.getStateInformation (stored);
    TamsorLiveProAudioProcessor restored;
    restored.setStateInformation (stored.getData(), (int) stored.getSize());
    expectParameters (restored, { 0, 0, 0.0f, 1.0f, 0.0f, 100.0f });
}

TEST (ApplyPreset, SnapsAndClamps)
{
    TamsorLiveProAudioProcessor p;

    // Trace: engine 5 becomes 1, latency -2 becomes 0, strength 250 becomes 100, smooth 9 becomes
    // 4, dereverb 37.53 becomes 37.5, balance 120 becomes 100. In the second call, -5 becomes 0,
    // smooth 0 becomes 0.25, dereverb 1000 becomes 100, balance 130 becomes 150.
    applyPresetValues (p.apvts, { 5, -2, 250.0f, 9.0f, 37.53f, 120.0f });
    expectParameters (p, { 1, 0, 100.0f, 4.0f, 37.5f, 100.0f });

    applyPresetValues (p.apvts, { 0, 1, -5.0f, 0.0f, 1000.0f, 130.0f });
    expectParameters (p, { 0, 1, 0.0f, 0.25f, 100.0f, 150.0f });
}

TEST (ApplyPreset, EveryValueIsOneHostGesture)
{
    // Records begin, set and end notifications by parameter name, so the exact sequence sent to
    // the host can be compared as a single string.
    struct Recorder : juce::AudioProcessorListener
    {
        juce::StringArray events;
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int i, float) override
        {
            events.add ("set " + p->getParameters()[i]->getName (64));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int i) override
        {
            events.add ("begin " + p->getParameters()[i]->getName (64));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int i) override
        {
            events.add ("end " + p->getParameters()[i]->getName (64));
        }
    } rec;
    TamsorLiveProAudioProcessor p;
    p.addListener (&rec);
    applyPresetValues (p.apvts, { 1, 1, 30.0f, 1.0f, 60.0f, 100.0f });
    p.removeListener (&rec);
    // Each value completes its own begin, set, end before the next one starts, in struct order
    // (engine, latency, strength, smooth, dereverb, balance).
    EXPECT_EQ (rec.events.joinIntoString (","),
               "begin Engine,set Engine,end Engine,begin Latency,set Latency,end Latency,"
               "begin Strength,set Strength,end Strength,begin Smooth,set Smooth,end Smooth,"
               "begin Dereverb,set Dereverb,end Dereverb,begin Balance,set Balance,end Balance");
}

// ---- Menu -----------------------------------------------------------------------------

class PresetMenuTest : public PresetFiles
{
protected:
    // Inherits the folder-clearing fixture, so each menu sees only the user files its own test
    // writes.
    TamsorLiveProAudioProcessor p;
};

TEST_F (PresetMenuTest, EntriesAndIdsWithoutUserPresets)
{
    // The menu is built with the user folder empty. Factory ids are 1000 plus the program index
    // (zero latency 1000 to 1005, low latency 1006 to 1011), and the two trailing items use ids 1
    // and 2.
    PresetMenu menu;
    const auto& subs = menu.getSubmenus();
    ASSERT_EQ (subs.size(), 2u); // no "User" submenu without files
    EXPECT_EQ (subs[0].title, "Zero Latency");
    EXPECT_EQ (subs[1].title, "Low Latency");
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (subs[0].items[(size_t) i].id, 1000 + i);
        EXPECT_EQ (subs[1].items[(size_t) i].id, 1006 + i);
        EXPECT_EQ (subs[1].items[(size_t) i].text, subs[0].items[(size_t) i].text);
    }
    EXPECT_EQ (subs[0].items[4].text, "Lifesaver");
    ASSERT_EQ (menu.getTrailingItems().size(), 2u);
    EXPECT_EQ (menu.getTrailingItems()[0].id, 1);
    EXPECT_EQ (menu.getTrailingItems()[0].text, "Save preset...");
    EXPECT_EQ (menu.getTrailingItems()[1].id, 2);
    EXPECT_EQ (menu.getTrailingItems()[1].text, "Open presets folder");
}

TEST_F (PresetMenuTest, PopupMatchesTheModel)
{
    write ("b.tsrpreset", "strength=1");
    write ("A.tsrpreset", "strength=2");
    PresetMenu menu;

    juce::StringArray seen;
    const auto popup = menu.createPopupMenu();
    // Passing true makes the iterator walk into submenus, so factory, user and trailing items all
    // appear in one flat sequence.
    for (juce::PopupMenu::MenuItemIterator it (popup, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            seen.add ("-");
        else if (item.subMenu != nullptr)
            seen.add ("[" + item.text + "]");
        else if (item.itemID >= 1000 && item.itemID < 2000 && item.itemID != 1000 && item.itemID != 1006)
            continue; // the factory rows are checked above; keep the list short
        else
        {
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
            seen.add (juce::String (item.itemID) + " " + item.text);
        }
    }
    // A User submenu appears once files exist, with ids from 2000 in sorted order; a separator
    // then comes before the trailing items.
    EXPECT_EQ (seen.joinIntoString ("|"),
               "[Zero Latency]|1000 Good starting point|[Low Latency]|1006 Good starting point|"
               "[User]|2000 A|2001 b|-|1 Save preset...|2 Open presets folder");
}

TEST_F (PresetMenuTest, FactoryIdSetsTheProgram)
{
    PresetMenu menu;
    // The program index is the id minus 1000, so 1010 selects program 10; the menu itself requests
    // no further action.
    EXPECT_EQ (menu.handleResult (1010, p, p.apvts), PresetMenu::Action::none);
    EXPECT_EQ (p.getCurrentProgram(), 10);
    expectParameters (p, { 0, 1, 100.0f, 1.0f, 80.0f, 100.0f });
}

TEST_F (PresetMenuTest, UserIdAppliesTheCapturedFileAndKeepsTheProgram)
{
    write ("A.tsrpreset", "strength=45\n");
    write ("b.tsrpreset", "STRENGTH = 37,5 # comment\nlatency_mode=1\n");
    p.setCurrentProgram (3);
    PresetMenu menu;

    // The folder changes while the menu is open: ids keep referring to the scan.
    write ("0.tsrpreset", "strength=99");
    // The menu scanned the folder when it was built; 0.tsrpreset would sort first in a new scan,
    // yet 2001 still means b. That file's uppercase key and comma decimal give strength 37.5, and
    // it sets latency 1.
    menu.handleResult (2001, p, p.apvts);
    expectParameters (p, { 0, 1, 37.5f, 1.0f, 0.0f, 100.0f });
    menu.handleResult (2000, p, p.apvts);
    expectParameters (p, { 0, 0, 45.0f, 1.0f, 0.0f, 100.0f }); // missing keys take the defaults
    // A user preset changes parameters but not the current program, which stays at the 3 set
    // earlier.
    EXPECT_EQ (p.getCurrentProgram(), 3);

    // Outside the list, a deleted file, a file without keys, dismissal: nothing changes.
    folder.getChildFile ("b.tsrpreset").deleteFile();
    write ("A.tsrpreset", "# emptied\n");
    // These cover a deleted file (2001), a file with no keys (2000), ids past the list (2002,
    // 2500), a dismissed menu (0), and unused ids (3, 999, -1); each returns none and changes
    // nothing.
    for (int id : { 2001, 2000, 2002, 2500, 0, 3, 999, -1 })
        EXPECT_EQ (menu.handleResult (id, p, p.apvts), PresetMenu::Action::none);
    expectParameters (p, { 0, 0, 45.0f, 1.0f, 0.0f, 100.0f });
    EXPECT_EQ (p.getCurrentProgram(), 3);
}

TEST_F (PresetMenuTest, SaveAndOpenFolderCreateTheFolder)
{
    PresetMenu menu;
    juce::File revealed;
    // Replacing revealFolder captures the folder instead of opening it on screen.
    menu.revealFolder = [&] (const juce::File& f) { revealed = f; };

    // The folder is deleted before each action to show that saving and revealing both recreate it.
    folder.deleteRecursively();
    EXPECT_EQ (menu.handleResult (1, p, p.apvts), PresetMenu::Action::showSaveDialog);
    EXPECT_TRUE (folder.isDirectory());

    folder.deleteRecursively();
    EXPECT_EQ (menu.handleResult (2, p, p.apvts), PresetMenu::Action::none);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (revealed, folder);

    // The chooser is created but not launched, so it has no result yet.
    const auto chooser = menu.createSaveChooser();
    EXPECT_EQ (chooser->getResult(), juce::File()); // nothing chosen yet
}

TEST_F (PresetMenuTest, SavingFixesTheExtensionAndStoresCurrentValues)
{
    p.setCurrentProgram (8); // Soft Denoise LL
    // A normalised 0 sets balance to its lowest plain value, 50, which the saved text below
    // confirms.
    p.apvts.getParameter ("balance")->setValueNotifyingHost (0.0f);

    // A name without an extension gains .tsrpreset, and a name with a different extension has it
    // replaced; an empty File counts as a cancelled dialog and writes nothing.
    EXPECT_TRUE (savePresetAs (folder.getChildFile ("MyVoice"), p.apvts));
    EXPECT_TRUE (savePresetAs (folder.getChildFile ("Other.txt"), p.apvts));
    EXPECT_FALSE (savePresetAs (juce::File(), p.apvts)); // cancelled dialog
    EXPECT_TRUE (folder.getChildFile ("MyVoice.tsrpreset").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Other.tsrpreset").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("MyVoice").exists());
    EXPECT_FALSE (folder.getChildFile ("Other.txt").exists());

    const auto text = test::fileBytes (folder.getChildFile ("MyVoice.tsrpreset"));
    // The saved values are program 8's row (engine 1, latency 1, strength 40, smooth 1.00,
    // dereverb 0) with the balance edit from above.
    EXPECT_TRUE (text.contains ("\r\nengine_type=1\r\nlatency_mode=1\r\nstrength=40.0\r\nbalance=50\r\n"
                                "smooth_mul=1.00\r\ndereverb_amount=0.0\r\n"))
        << text;

    TamsorLiveProAudioProcessor other;
    PresetMenu menu;
    // A new menu scans both saved files; sorted by name, MyVoice gets id 2000, and applying it to
    // a second instance reproduces the saved values.
    ASSERT_EQ (menu.getUserFiles().size(), 2);
    menu.handleResult (2000, other, other.apvts); // MyVoice
    expectParameters (other, { 1, 1, 40.0f, 1.0f, 0.0f, 50.0f });
}
} // namespace
} // namespace tsr
