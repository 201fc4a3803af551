#include "processor/UserFiles.h"

#include "processor/TextFormats.h"

namespace tsr
{
namespace
{
constexpr int writeBufferSize = 16384;

// Text of a file that exists and is not a folder, else empty.
juce::String readTextIfFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return {};
    return file.loadFileAsString();
}

std::string toStd (const juce::String& s) { return s.toStdString(); }
} // namespace

juce::File getUserFolder()
{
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

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile(), writeBufferSize);
        if (! out.openedOk())
            return false;
        if (! out.writeText (textWithLineFeeds, false, false, "\r\n"))
            return false;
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
    const auto file = settings.getSiblingFile ("editorsize.txt");
    if (! file.existsAsFile())
        return;
    parseEditorSize (toStd (file.loadFileAsString()), width, height);
}

void saveEditorSize (int width, int height)
{
    const auto settings = getSettingsFile();
    if (settings == juce::File())
        return;
    settings.getParentDirectory().createDirectory();
    replaceFileWithText (settings.getSiblingFile ("editorsize.txt"), juce::String (formatEditorSize (width, height)));
}

void writeSetting (const juce::String& key, const juce::String& value)
{
    const auto settings = getSettingsFile();
    if (settings == juce::File())
        return;
    settings.getParentDirectory().createDirectory();
    const auto text = rewriteSettingsText (toStd (readTextIfFile (settings)), toStd (key), toStd (value));
    replaceFileWithText (settings, juce::String::fromUTF8 (text.data(), (int) text.size()));
}

bool readForceInstanceNumberFlag (const juce::File& settingsFile)
{
    return settingsForceInstanceNumber (toStd (readTextIfFile (settingsFile)));
}

bool& forceInstanceNumberFlag()
{
    static bool flag = readForceInstanceNumberFlag (getSettingsFile());
    return flag;
}

void setForceInstanceNumberFlag (bool on)
{
    forceInstanceNumberFlag() = on;
    writeSetting ("forceInstanceNo", on ? "1" : "0");
}
} // namespace tsr
