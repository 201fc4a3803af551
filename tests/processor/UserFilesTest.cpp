/*
 * Tests the per-user files against the temporary HOME set up by TestHome: the folder location,
 * whole-file text replacement with CR LF endings, saving and loading the editor size, settings
 * rewriting, and the cached instance-number flag. The fixture deletes the user folder before and
 * after each test, so each test starts with no user folder.
 */
#include "processor/UserFiles.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tsr
{
namespace
{
class UserFiles : public ::testing::Test
{
protected:
    void SetUp() override { test::clearUserFolder(); }
    void TearDown() override { test::clearUserFolder(); }

    juce::File folder() const { return getUserFolder(); }
    juce::File sizeFile() const { return folder().getChildFile ("editorsize.txt"); }
};

// Guards every other test here: if the user folder were not under the temporary home, they would
// write into the real Documents folder.
TEST_F (UserFiles, LiveInTheTemporaryHomeNeverInTheRealOne)
{
    const auto home = test::homeFolder();
    ASSERT_TRUE (home.isDirectory());
    EXPECT_EQ (folder(), home.getChildFile ("Documents").getChildFile ("Tamsor Zido"));
    EXPECT_EQ (getSettingsFile(), folder().getChildFile ("settings.txt"));
}

// LF in the text must be written as CR LF. Afterwards the folder must hold only the target, hidden
// entries included, so replacing the file must leave nothing behind.
TEST_F (UserFiles, ReplaceWritesCrLfAndLeavesNoTemporaryFileBehind)
{
    ASSERT_TRUE (folder().createDirectory().wasOk());
    const auto target = folder().getChildFile ("a.txt");
    ASSERT_TRUE (target.replaceWithText ("old content that is longer"));

    EXPECT_TRUE (replaceFileWithText (target, "one\ntwo\n"));
    EXPECT_EQ (test::fileBytes (target), "one\r\ntwo\r\n");
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // hidden ones too
}

// Each failure must return false and leave the disk as it was. A missing folder is not created, a
// directory target stays a directory, and a default-constructed File is refused.
TEST_F (UserFiles, ReplaceFailsWithoutTouchingAnything)
{
    // No folder: nothing is created.
    EXPECT_FALSE (replaceFileWithText (folder().getChildFile ("a.txt"), "x"));
    EXPECT_FALSE (folder().exists());

    // The target is a folder.
    ASSERT_TRUE (folder().getChildFile ("sub").createDirectory().wasOk());
    EXPECT_FALSE (replaceFileWithText (folder().getChildFile ("sub"), "x"));
    EXPECT_TRUE (folder().getChildFile ("sub").isDirectory());

    EXPECT_FALSE (replaceFileWithText (juce::File(), "x"));
}

TEST_F (UserFiles, AFolderWithoutWriteAccessKeepsThePreviousFile)
{
    // Root bypasses directory write permissions, so the failure this test expects could not
    // happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    ASSERT_TRUE (folder().createDirectory().wasOk());
    const auto target = folder().getChildFile ("editorsize.txt");
    ASSERT_TRUE (target.replaceWithText ("900x600"));
    ASSERT_TRUE (folder().setReadOnly (true));

    // With the folder read-only, the replacement must fail and the old bytes must survive.
    EXPECT_FALSE (replaceFileWithText (target, "1000x700"));
    // Write access is restored before the check so that TearDown can still delete the folder.
    folder().setReadOnly (false);
    EXPECT_EQ (test::fileBytes (target), "900x600");
}

TEST_F (UserFiles, EditorSizeRoundTripAndRangeCheckOnReading)
{
    int w = 860, h = 500;
    // With no file, loadEditorSize leaves both values unchanged.
    loadEditorSize (w, h); // no folder yet
    EXPECT_EQ (w, 860);
    EXPECT_EQ (h, 500);

    // The save path does no range check and writes "WxH" with no line ending; the range check
    // applies only when reading, per side.
    saveEditorSize (1720, 900); // stored as is, even though too wide to be read back
    EXPECT_EQ (test::fileBytes (sizeFile()), "1720x900");
    loadEditorSize (w, h);
    EXPECT_EQ (w, 860);
    EXPECT_EQ (h, 900);

    saveEditorSize (1024, 600);
    loadEditorSize (w, h);
    EXPECT_EQ (w, 1024);
    EXPECT_EQ (h, 600);

    // A folder in place of the file is ignored.
    sizeFile().deleteFile();
    ASSERT_TRUE (sizeFile().createDirectory().wasOk());
    loadEditorSize (w, h);
    EXPECT_EQ (w, 1024);
}

TEST_F (UserFiles, WriteSettingRewritesTheFileByteExact)
{
    ASSERT_TRUE (folder().createDirectory().wasOk());
    const auto settings = getSettingsFile();
    ASSERT_TRUE (settings.replaceWithText ("\r\ntheme=dark\r\n   \r\nforceInstanceNo=0\r\n\r\nlast=1"));

    // The expected text shows that the empty and whitespace-only lines are dropped, the key moves
    // to the end, and every line, including the formerly unterminated "last=1", ends in CR LF.
    writeSetting ("forceInstanceNo", "1");
    EXPECT_EQ (test::fileBytes (settings), "theme=dark\r\nlast=1\r\nforceInstanceNo=1\r\n");
    EXPECT_TRUE (readForceInstanceNumberFlag (settings));

    writeSetting ("forceInstanceNo", "0");
    EXPECT_EQ (test::fileBytes (settings), "theme=dark\r\nlast=1\r\nforceInstanceNo=0\r\n");
    EXPECT_FALSE (readForceInstanceNumberFlag (settings));
}

TEST_F (UserFiles, WriteSettingRepairsBytesThatAreNotUtf8)
{
    ASSERT_TRUE (folder().createDirectory().wasOk());
    // The stray byte after "forceInstanceNo=1" vanishes because that whole line is replaced. The
    // other invalid byte becomes '?'.
    const char bytes[] = "name=f\xfcr\r\nforceInstanceNo=1\xc3\r\n";
    ASSERT_TRUE (getSettingsFile().replaceWithData (bytes, sizeof (bytes) - 1));
    writeSetting ("forceInstanceNo", "0");
    EXPECT_EQ (test::fileBytes (getSettingsFile()), "name=f?r\r\nforceInstanceNo=0\r\n");
}

TEST_F (UserFiles, WriteSettingCreatesTheFolder)
{
    // The user folder does not exist yet, so writeSetting must create it before writing.
    writeSetting ("forceInstanceNo", "1");
    EXPECT_EQ (test::fileBytes (getSettingsFile()), "forceInstanceNo=1\r\n");
}

TEST_F (UserFiles, CachedFlagIsSharedAndStored)
{
    // The same object is returned on each call, so a change made through
    // setForceInstanceNumberFlag is visible through any reference.
    auto& flag = forceInstanceNumberFlag();
    EXPECT_EQ (&flag, &forceInstanceNumberFlag());
    const bool before = flag;

    // Setting the flag updates the cached value and also writes it to the settings file.
    setForceInstanceNumberFlag (true);
    EXPECT_TRUE (forceInstanceNumberFlag());
    EXPECT_EQ (test::fileBytes (getSettingsFile()), "forceInstanceNo=1\r\n");

    setForceInstanceNumberFlag (false);
    EXPECT_FALSE (forceInstanceNumberFlag());
    EXPECT_EQ (test::fileBytes (getSettingsFile()), "forceInstanceNo=0\r\n");
    // Puts the cached value back so that later tests in this process see the state they started
    // with.
    flag = before;
}

// A missing file, a default-constructed File and a directory all read as false.
TEST_F (UserFiles, FlagIsFalseWithoutAReadableFile)
{
    EXPECT_FALSE (readForceInstanceNumberFlag (getSettingsFile()));
    EXPECT_FALSE (readForceInstanceNumberFlag (juce::File()));
    ASSERT_TRUE (getSettingsFile().createDirectory().wasOk());
    EXPECT_FALSE (readForceInstanceNumberFlag (getSettingsFile()));
}
} // namespace
} // namespace tsr
