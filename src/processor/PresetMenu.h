#pragma once

// The model behind the editor's PRESETS button: the menu's entries and item ids,
// what each chosen id does, and the save dialog's settings. The editor only shows
// the popup (createPopupMenu) and, when handleResult asks for it, the save dialog
// (createSaveChooser + savePresetAs).

#include "processor/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tsr
{
class PresetMenu
{
public:
    static constexpr int saveItemId = 1;
    static constexpr int openFolderItemId = 2;
    static constexpr int factoryItemBase = 1000; // + program index
    static constexpr int userItemBase = 2000;    // + index into userFiles

    struct Item
    {
        int id;
        juce::String text;
    };

    struct Submenu
    {
        juce::String title;
        std::vector<Item> items;
    };

    enum class Action
    {
        none,
        showSaveDialog // the editor opens the dialog from createSaveChooser
    };

    // Scans presetsFolder now; the ids of the user entries refer to this scan even
    // if the folder changes while the menu is open.
    explicit PresetMenu (const juce::File& presetsFolder = getPresetsFolder());

    // "Zero Latency", "Low Latency" and, when the folder holds presets, "User".
    const std::vector<Submenu>& getSubmenus() const noexcept { return submenus; }
    // Follow a separator: "Save preset..." and "Open presets folder".
    const std::vector<Item>& getTrailingItems() const noexcept { return trailing; }
    const juce::Array<juce::File>& getUserFiles() const noexcept { return userFiles; }

    // The popup as the framework shows it; the caller sets the look and feel.
    juce::PopupMenu createPopupMenu() const;

    // Carries out a chosen id: a factory program goes to setCurrentProgram, a user
    // preset is read and applied (currentProgram unchanged), "Open presets folder"
    // creates and reveals the folder, "Save preset..." creates the folder and asks
    // the caller to show the save dialog. 0 and unknown ids do nothing.
    Action handleResult (int itemId, juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state) const;

    // Shows a folder in the file browser; replaceable so tests open no window.
    std::function<void (const juce::File&)> revealFolder = [] (const juce::File& f) { f.revealToUser(); };

    // The save dialog: title, initial file MyPreset.tsrpreset in the presets
    // folder, pattern *.tsrpreset. Launch it with saveChooserFlags and hand its
    // result to savePresetAs.
    std::unique_ptr<juce::FileChooser> createSaveChooser() const;
    static constexpr int saveChooserFlags = juce::FileBrowserComponent::saveMode
                                            | juce::FileBrowserComponent::canSelectFiles
                                            | juce::FileBrowserComponent::warnAboutOverwriting;

private:
    juce::File folder;
    juce::Array<juce::File> userFiles;
    std::vector<Submenu> submenus;
    std::vector<Item> trailing;
};
} // namespace tsr
