#pragma once

// The documents the plug-in carries (the user manual, its screenshot and the
// licence notices) and their export to Documents/"Tamsor Zido"/"Manual 1.1", from
// where the desktop's default applications open them. Message thread only.

#include <juce_core/juce_core.h>

namespace tsr
{
// Documents/"Tamsor Zido"/"Manual 1.1" (the home folder stands in for Documents
// when the desktop names none). Nothing is created here.
juce::File manualFolder();

// The folder an installed plug-in keeps its own copies of the manual and screenshot
// in: "Resources" in the VST3 bundle's Contents folder (the parent of the folder that
// holds the module file). Invalid when the code does not run from a VST3 bundle
// (LV2 bundle, standalone app, tests): the embedded copies are used then.
juce::File installationFolder();
// The same rule for a given module file.
juce::File installationFolderFor (const juce::File& moduleFile);

// Writes data (or, when source is a readable, non-empty file, source's content) to
// target unless target already holds exactly those bytes. The write goes to a hidden
// temporary file that then replaces target; failures are silent.
void writeIfChanged (const juce::File& target, const juce::File& source, const void* data, size_t size);

// Writes Manual.html and plugin-screenshot.png into folder, preferring the copies in
// installFolder. Unless force is set, nothing happens when both already exist as
// files (the processor's construction then reads no file at all).
void installManualInto (const juce::File& folder, const juce::File& installFolder, bool force);
// installManualInto (manualFolder(), installationFolder(), force).
void installManual (bool force);

// Writes NOTICES.txt into folder every time, without comparing first.
void writeNoticesInto (const juce::File& folder);

// The product's web site, opened when a document cannot be written.
juce::String productWebSite();

// MANUAL: brings the manual up to date and opens it with the default application,
// or the web site when the file is not there afterwards.
void openManual();
// LICENSES: writes NOTICES.txt and opens it, or the web site.
void openNotices();
} // namespace tsr
