/*
 * Keeps exported copies of the embedded documents in the user's documents and opens them. Every
 * write ends in replaceWithBytes, which writes a hidden temporary file and moves it over the
 * target. For the manual and screenshot, writeIfChanged sits in front of it so unchanged files are
 * left alone, while the notices are rewritten each time. The open functions write first and then
 * hand the file to the desktop, falling back to the web site when the file is not there.
 */
#include "gui/ResourceExport.h"

#include "BinaryData.h"

namespace tsr
{
namespace
{
// Writes bytes as target's whole content through a hidden temporary file beside it.
// A folder in the target's place stays (the framework's move would replace an empty
// one); the caller then finds no document there.
void replaceWithBytes (const juce::File& target, const void* data, size_t size)
{
    if (target.isDirectory())
        return;
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    // If the write fails, target stays as it was and no error is reported.
    if (temp.getFile().replaceWithData (data, size))
        temp.overwriteTargetFileWithTemporary();
}

// Opens a document with the desktop's default application, or the web site when the
// document is missing (or a folder stands in its place).
void openOrFallBack (const juce::File& document)
{
    if (document.existsAsFile())
        document.startAsProcess();
    else
        juce::URL (productWebSite()).launchInDefaultBrowser();
}
} // namespace

juce::File manualFolder()
{
    auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // An empty Documents path falls back to the home folder.
    if (documents.getFullPathName().isEmpty())
        documents = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return documents.getChildFile ("Tamsor Zido").getChildFile ("Manual 1.1");
}

juce::File installationFolderFor (const juce::File& moduleFile)
{
    // <name>.vst3/Contents/<architecture>/<module>.so -> <name>.vst3/Contents/Resources
    const auto contents = moduleFile.getParentDirectory().getParentDirectory();
    // Example: /p/X.vst3/Contents/x86_64-linux/X.so gives /p/X.vst3/Contents/Resources; an invalid
    // module file or any other layout gives an invalid File.
    if (moduleFile == juce::File() || contents.getFileName() != "Contents"
        || ! contents.getParentDirectory().hasFileExtension (".vst3"))
        return {};
    return contents.getChildFile ("Resources");
}

juce::File installationFolder()
{
    return installationFolderFor (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

void writeIfChanged (const juce::File& target, const juce::File& source, const void* data, size_t size)
{
    juce::MemoryBlock content;
    // Falls back to the embedded bytes when source is invalid, missing, unreadable or empty.
    if (source == juce::File() || ! source.existsAsFile() || ! source.loadFileAsData (content)
        || content.getSize() == 0)
        content = juce::MemoryBlock (data, size);

    // A size mismatch skips reading the target; equal sizes still compare every byte.
    if (target.existsAsFile() && target.getSize() == (juce::int64) content.getSize())
    {
        juce::MemoryBlock existing;
        if (target.loadFileAsData (existing) && existing == content)
            return;
    }
    replaceWithBytes (target, content.getData(), content.getSize());
}

void installManualInto (const juce::File& folder, const juce::File& installFolder, bool force)
{
    const auto html = folder.getChildFile ("Manual.html");
    const auto png = folder.getChildFile ("plugin-screenshot.png");
    // The folder is created before the check so the writes have a place to go; with force off,
    // existing files are kept even when they are outdated.
    folder.createDirectory();
    if (! force && html.existsAsFile() && png.existsAsFile())
        return;
    // An invalid installFolder yields an invalid source, which writeIfChanged treats as absent and
    // so uses the embedded bytes.
    auto installed = [&installFolder] (const char* name)
    { return installFolder == juce::File() ? juce::File() : installFolder.getChildFile (name); };
    writeIfChanged (html, installed ("Manual.html"), BinaryData::Manual_html, (size_t) BinaryData::Manual_htmlSize);
    writeIfChanged (png,
                    installed ("plugin-screenshot.png"),
                    BinaryData::pluginscreenshot_png,
                    (size_t) BinaryData::pluginscreenshot_pngSize);
}

void installManual (bool force) { installManualInto (manualFolder(), installationFolder(), force); }

void writeNoticesInto (const juce::File& folder)
{
    folder.createDirectory();
    replaceWithBytes (
        folder.getChildFile ("NOTICES.txt"), BinaryData::NOTICES_txt, (size_t) BinaryData::NOTICES_txtSize);
}

juce::String productWebSite() { return "https://tamsor.example/zido"; }

void openManual()
{
    // force replaces stale copies; files that already match are still not rewritten.
    installManual (true);
    openOrFallBack (manualFolder().getChildFile ("Manual.html"));
}

void openNotices()
{
    writeNoticesInto (manualFolder());
    openOrFallBack (manualFolder().getChildFile ("NOTICES.txt"));
}
} // namespace tsr
