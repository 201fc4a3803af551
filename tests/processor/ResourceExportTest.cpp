/*
 * Tests the export of the embedded manual, screenshot and notices into the user's documents
 * folder, the lookup of a bundle's resources folder from a module path, and the opening of those
 * documents. The fixture clears the test user's folder and a fake bundle resources folder before
 * each test, and files are compared byte for byte with the BinaryData copies. Constructing a
 * processor writes the manual only when one of its files is missing, installManual(true) forces
 * it, installManualInto prefers a non-empty installed copy, and writeIfChanged leaves identical
 * files untouched. openManual and openNotices hand paths to a fake desktop opener, and the web
 * site is opened when the manual cannot be.
 */
#include "gui/ResourceExport.h"
#include "BinaryData.h"
#include "PluginProcessor.h"
#include "TestHome.h"

#include <gtest/gtest.h>

using namespace tsr;

namespace
{
// Reads a whole file into a block so it can be compared with the stored bytes.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

// The embedded sizes are ints, so they are cast to the size type MemoryBlock takes.
juce::MemoryBlock stored (const char* data, int size) { return juce::MemoryBlock (data, (size_t) size); }

// A fixed past time: a file whose modification time still equals it was not rewritten.
const juce::Time longAgo (2001, 0, 1, 12, 0);

class ResourceExportTest : public ::testing::Test
{
protected:
    // Each test starts with no user files and no installed copies, so leftovers from an earlier
    // test cannot satisfy a check.
    void SetUp() override
    {
        test::clearUserFolder();
        install.deleteRecursively();
    }
    void TearDown() override { install.deleteRecursively(); }

    const juce::File folder = manualFolder();
    const juce::File html = folder.getChildFile ("Manual.html");
    const juce::File png = folder.getChildFile ("plugin-screenshot.png");
    // A fake bundle resources folder under the test home, which installManualInto reads from.
    const juce::File install = test::homeFolder().getChildFile ("bundle.vst3/Contents/Resources");
    const juce::MemoryBlock manual = stored (BinaryData::Manual_html, BinaryData::Manual_htmlSize);
    const juce::MemoryBlock screenshot =
        stored (BinaryData::pluginscreenshot_png, BinaryData::pluginscreenshot_pngSize);
};
} // namespace

TEST_F (ResourceExportTest, FolderAndInstallationFolderFollowTheLayout)
{
    // The manual folder is versioned and sits under the user's Documents.
    EXPECT_EQ (folder, test::homeFolder().getChildFile ("Documents/Tamsor Zido/Manual 1.1"));

    struct Case
    {
        const char* module;
        const char* resources; // empty: the embedded copies are used
    };
    // Only a module inside a .vst3 bundle's Contents architecture folder maps to the sibling
    // Resources folder. An LV2 bundle, a standalone binary and a Contents folder that is not in a
    // .vst3 directory all give an empty path.
    for (const auto c : { Case { "/x/Tamsor Zido 1.1.vst3/Contents/x86_64-linux/Tamsor Zido 1.1.so",
                                 "/x/Tamsor Zido 1.1.vst3/Contents/Resources" },
                          Case { "/x/.lv2/Tamsor Zido 1.1.lv2/Tamsor Zido 1.1.so", "" },
                          Case { "/home/u/.local/bin/tamsor-zido", "" },
                          Case { "/x/Other/Contents/x86_64-linux/a.so", "" } })
    {
        const auto got = installationFolderFor (juce::File (c.module));
        EXPECT_EQ (got.getFullPathName(), juce::String (c.resources)) << c.module;
    }
    // The test program runs from no bundle.
    EXPECT_EQ (installationFolder(), juce::File());
}

TEST_F (ResourceExportTest, ConstructionWritesTheManualOnlyWhenAPartIsMissing)
{
    // A fresh user: both files appear, byte for byte as stored.
    std::make_unique<TamsorLiveProAudioProcessor>().reset();
    // Construction followed by destruction is enough to trigger the export.
    EXPECT_EQ (bytesOf (html), manual);
    EXPECT_EQ (bytesOf (png), screenshot);
    EXPECT_FALSE (folder.getChildFile ("NOTICES.txt").exists()) << "the notices are written by LICENSES only";

    // The user's own edit survives constructions while both files exist...
    html.replaceWithText ("my notes");
    // Both files exist, so construction leaves the edited manual alone.
    std::make_unique<TamsorLiveProAudioProcessor>().reset();
    EXPECT_EQ (html.loadFileAsString(), "my notes");

    // ...a deleted screenshot comes back and the unchanged manual is not rewritten...
    html.replaceWithData (manual.getData(), manual.getSize());
    // Backdated so that any rewrite would show up as a newer time.
    html.setLastModificationTime (longAgo);
    png.deleteFile();
    std::make_unique<TamsorLiveProAudioProcessor>().reset();
    EXPECT_EQ (bytesOf (png), screenshot);
    // The manual keeps the old time, so only the missing screenshot was written.
    EXPECT_EQ (html.getLastModificationTime(), longAgo);

    // ...and a forced install (MANUAL) brings an edited file back to the stored one.
    html.replaceWithText ("my notes");
    // The forced install overwrites content that differs from the stored copy.
    installManual (true);
    EXPECT_EQ (bytesOf (html), manual);
}

TEST_F (ResourceExportTest, InstallationCopiesArePreferredWhenReadable)
{
    struct Case
    {
        const char* name;
        bool writeInstalledHtml;
        const char* installedHtml;
        bool htmlIsInstalledCopy;
    };
    // Only a non-empty installed manual replaces the embedded one; an empty or absent copy falls
    // back to the stored bytes. The screenshot comes from storage in every case.
    for (const auto c : { Case { "non-empty copy", true, "<p>installed</p>", true },
                          Case { "empty copy", true, "", false },
                          Case { "no copy", false, "", false } })
    {
        SCOPED_TRACE (c.name);
        test::clearUserFolder();
        install.deleteRecursively();
        install.createDirectory();
        if (c.writeInstalledHtml)
            install.getChildFile ("Manual.html").replaceWithText (c.installedHtml);
        installManualInto (folder, install, true);
        if (c.htmlIsInstalledCopy)
            EXPECT_EQ (html.loadFileAsString(), c.installedHtml);
        else
            EXPECT_EQ (bytesOf (html), manual);
        EXPECT_EQ (bytesOf (png), screenshot);
    }
}

TEST_F (ResourceExportTest, WriteIfChangedLeavesEqualFilesAlone)
{
    folder.createDirectory();
    const auto target = folder.getChildFile ("doc.txt");
    const juce::MemoryBlock content ("abcd", 4);
    struct Case
    {
        const char* name;
        const char* before; // nullptr: no file
        bool rewritten;
    };
    // A file is rewritten when it is missing, when its size differs, or when it has the same size
    // but different bytes; only identical bytes keep the old time.
    for (const auto c : { Case { "missing", nullptr, true },
                          Case { "other size", "abc", true },
                          Case { "same size, other bytes", "abce", true },
                          Case { "same bytes", "abcd", false } })
    {
        SCOPED_TRACE (c.name);
        target.deleteFile();
        if (c.before != nullptr)
        {
            target.replaceWithText (c.before);
            target.setLastModificationTime (longAgo);
        }
        writeIfChanged (target, {}, content.getData(), content.getSize());
        EXPECT_EQ (bytesOf (target), content);
        // The modification time shows whether a write happened.
        EXPECT_EQ (target.getLastModificationTime() != longAgo, c.rewritten);
    }
    // No hidden temporary file is left beside the target.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
               folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories));
}

TEST_F (ResourceExportTest, ManualAndLicensesOpenTheirDocumentsOrTheWebSite)
{
    // The fake records the paths it is asked to open instead of launching anything.
    test::FakeDesktopOpener desktop;

    openManual();
    openNotices();
    const auto notices = folder.getChildFile ("NOTICES.txt");
    EXPECT_EQ (bytesOf (notices), stored (BinaryData::NOTICES_txt, BinaryData::NOTICES_txtSize));
    // The openings are awaited by count rather than read at once, and sorted because their order
    // is not fixed.
    auto opened = desktop.waitForOpened (2);
    opened.sort (false);
    EXPECT_EQ (opened.joinIntoString ("|"), html.getFullPathName() + "|" + notices.getFullPathName());

    // LICENSES rewrites the notices even when they are unchanged.
    notices.setLastModificationTime (longAgo);
    openNotices();
    EXPECT_NE (notices.getLastModificationTime(), longAgo);
    // The third opening must arrive before the later check expects four.
    desktop.waitForOpened (3);

    // A folder in the manual's place: the web site opens instead.
    html.deleteFile();
    // A directory with the manual's name cannot be opened as the document, so the fourth opening
    // is the web site.
    html.createDirectory();
    openManual();
    const auto all = desktop.waitForOpened (4);
    ASSERT_EQ (all.size(), 4);
    EXPECT_EQ (all[3], productWebSite());
    // Removed so the directory does not stay in the user folder.
    html.deleteRecursively();
}
