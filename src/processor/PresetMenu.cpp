/*
 * Builds the preset menu's entries once from a scan of the presets folder, turns them into a
 * popup, and maps a chosen id back to its action by range: 1000 to 1999 for factory programs, 2000
 * upward for user files, 1 and 2 for the trailing commands. handleResult indexes the userFiles
 * scanned in the constructor, so a result must be handled by the same object that built the popup.
 */
#include "processor/PresetMenu.h"

namespace tsr
{
PresetMenu::PresetMenu (const juce::File& presetsFolder) :
    folder (presetsFolder), userFiles (findUserPresets (presetsFolder))
{
    // With twelve programs, indices 0 to 5 go to "Zero Latency" and 6 to 11 to "Low Latency",
    // matching the table's latency_mode of 0 for the first half and 1 for the second.
    Submenu zero { "Zero Latency", {} }, low { "Low Latency", {} };
    for (int i = 0; i < numFactoryPrograms; ++i)
        (i < numFactoryPrograms / 2 ? zero : low)
            .items.push_back ({ factoryItemBase + i, factoryPrograms()[(size_t) i].name });
    submenus.push_back (std::move (zero));
    submenus.push_back (std::move (low));

    // The "User" submenu exists only when the scan found at least one file.
    if (! userFiles.isEmpty())
    {
        Submenu user { "User", {} };
        for (int i = 0; i < userFiles.size(); ++i)
            user.items.push_back ({ userItemBase + i, userFiles[i].getFileNameWithoutExtension() });
        submenus.push_back (std::move (user));
    }

    trailing = { { saveItemId, "Save preset..." }, { openFolderItemId, "Open presets folder" } };
}

juce::PopupMenu PresetMenu::createPopupMenu() const
{
    juce::PopupMenu menu;
    for (const auto& sub : submenus)
    {
        juce::PopupMenu m;
        for (const auto& item : sub.items)
            m.addItem (item.id, item.text);
        menu.addSubMenu (sub.title, m);
    }
    menu.addSeparator();
    for (const auto& item : trailing)
        menu.addItem (item.id, item.text);
    return menu;
}

PresetMenu::Action PresetMenu::handleResult (int itemId,
                                             juce::AudioProcessor& processor,
                                             juce::AudioProcessorValueTreeState& state) const
{
    if (itemId >= factoryItemBase && itemId < userItemBase)
    {
        // Subtracting the base gives the program index, e.g. id 1003 selects program 3.
        processor.setCurrentProgram (itemId - factoryItemBase);
        return Action::none;
    }
    if (itemId >= userItemBase)
    {
        const int index = itemId - userItemBase;
        // An id beyond the scanned list does nothing; an unreadable file, or one with none of the
        // six keys, leaves every parameter as it was.
        if (index < userFiles.size())
        {
            PresetValues values;
            if (readPresetFile (userFiles[index], values))
                applyPresetValues (state, values);
        }
        return Action::none;
    }
    if (itemId == saveItemId)
    {
        // An invalid folder skips creating it, but the dialog is still requested.
        if (folder != juce::File())
            folder.createDirectory();
        return Action::showSaveDialog;
    }
    if (itemId == openFolderItemId)
    {
        // The reveal hook runs only when the folder exists or was just created, and only if a
        // callback is set.
        if (folder != juce::File() && folder.createDirectory().wasOk() && revealFolder)
            revealFolder (folder);
    }
    return Action::none;
}

std::unique_ptr<juce::FileChooser> PresetMenu::createSaveChooser() const
{
    return std::make_unique<juce::FileChooser> (
        "Save Tamsor Zido preset", folder.getChildFile ("MyPreset.tsrpreset"), "*.tsrpreset");
}
} // namespace tsr
