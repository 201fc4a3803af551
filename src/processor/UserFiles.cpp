/*
 * Maps the per-user folder and its two files to juce::File objects and moves their text through
 * the parsers and writers of TextFormats. Reads go through readFileBytes, which yields an empty
 * string for a missing, empty or unreadable file, so the parsers fall back to their defaults.
 * Writes go through replaceFileWithText. The load, save and write helpers return without effect
 * when the settings File is invalid.
 */
#include "processor/UserFiles.h"

#include "processor/TextFormats.h"

namespace tsr
{
namespace
{
constexpr int writeBufferSize = 16384;

std::string toStd (const juce::String& s) { return s.toStdString(); }
} // namespace

std::string readFileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // An invalid File is rejected before it is touched, and a zero-length file is treated like a
    // missing one.
    if (file == juce::File() || ! file.existsAsFile() || ! file.loadFileAsData (bytes) || bytes.getSize() == 0)
        return {};
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

juce::File getUserFolder()
{
    // An empty path means the Documents folder is unknown; the invalid File returned then disables
    // every read and write.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents.getFullPathName().isEmpty())
        return {};
    return documents.getChildFile ("Tamsor Zido");
}

juce::File getSettingsFile()
{
    const auto folder = getUserFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("settings.txt");
}

bool replaceFileWithText (const juce::File& target, const juce::String& textWithLineFeeds)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    // The temporary file is placed in the target's folder. Its destructor deletes it when any step
    // below returns false.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner block closes the stream before the temporary file replaces the target.
        juce::FileOutputStream out (temp.getFile(), writeBufferSize);
        if (! out.openedOk())
            return false;
        // Writes no UTF-16 and no byte-order mark, and each line feed becomes CR LF.
        if (! out.writeText (textWithLineFeeds, false, false, "\r\n"))
            return false;
        // Flushing before the status check catches errors that appear only when the buffer is
        // written out.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

void loadEditorSize (int& width, int& height)
{
    const auto settings = getSettingsFile();
    if (settings == juce::File())
        return;
    parseEditorSize (readFileBytes (settings.getSiblingFile ("editorsize.txt")), width, height);
}

void saveEditorSize (int width, int height)
{
    const auto settings = getSettingsFile();
    if (settings == juce::File())
        return;
    // If the folder cannot be created, the failure shows up later as a failed open in
    // replaceFileWithText.
    settings.getParentDirectory().createDirectory();
    replaceFileWithText (settings.getSiblingFile ("editorsize.txt"), juce::String (formatEditorSize (width, height)));
}

void writeSetting (const juce::String& key, const juce::String& value)
{
    const auto settings = getSettingsFile();
    if (settings == juce::File())
        return;
    settings.getParentDirectory().createDirectory();
    // Bytes that are not UTF-8 become '?' so the rewritten text is safe to handle.
    const auto text = rewriteSettingsText (toValidUtf8 (readFileBytes (settings)), toStd (key), toStd (value));
    // The explicit length means the conversion does not depend on a terminating zero.
    replaceFileWithText (settings, juce::String::fromUTF8 (text.data(), (int) text.size()));
}

bool readForceInstanceNumberFlag (const juce::File& settingsFile)
{
    return settingsForceInstanceNumber (readFileBytes (settingsFile));
}

bool& forceInstanceNumberFlag()
{
    // The file is read only on the first call; later edits to settings.txt from outside are not
    // seen, while setForceInstanceNumberFlag updates the cache directly.
    static bool flag = readForceInstanceNumberFlag (getSettingsFile());
    return flag;
}

void setForceInstanceNumberFlag (bool on)
{
    forceInstanceNumberFlag() = on;
    // The cached flag changes even when the write fails.
    writeSetting ("forceInstanceNo", on ? "1" : "0");
}
} // namespace tsr
