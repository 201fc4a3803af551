#include "processor/SessionState.h"

#include "processor/TextFormats.h"

#include <cmath>

namespace tsr
{
namespace
{
const juce::Identifier editorWidthId ("editorWidth"), editorHeightId ("editorHeight"),
    instanceNumberId ("instanceNumber"), linkGroupsId ("linkGroups"), userTrackNameId ("userTrackName");
const juce::Identifier paramTag ("PARAM"), idAttr ("id"), valueAttr ("value");
} // namespace

void writeSessionState (juce::AudioProcessorValueTreeState& state, const SessionExtras& extras, juce::MemoryBlock& dest)
{
    auto copy = state.copyState();
    copy.setProperty (editorWidthId, extras.editorWidth, nullptr);
    copy.setProperty (editorHeightId, extras.editorHeight, nullptr);
    copy.setProperty (instanceNumberId, extras.instanceNumber, nullptr);
    copy.setProperty (linkGroupsId, extras.linkGroups, nullptr);
    if (extras.userTrackName.isNotEmpty())
        copy.setProperty (userTrackNameId, extras.userTrackName, nullptr);
    else
        copy.removeProperty (userTrackNameId, nullptr);

    if (auto xml = copy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, dest);
}

juce::ValueTree decodeSessionState (const void* data, int sizeInBytes, const juce::Identifier& stateType)
{
    if (data == nullptr)
        return {};
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return {};

    // Keep the tree's own type even when the stored root differs in case.
    juce::ValueTree tree (stateType);
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    return tree;
}

SessionExtras readSessionExtras (const juce::ValueTree& tree, const SessionExtras& current)
{
    SessionExtras e;
    e.editorWidth = juce::jlimit (minEditorWidth, maxEditorWidth, (int) tree.getProperty (editorWidthId, current.editorWidth));
    e.editorHeight = juce::jlimit (minEditorHeight, maxEditorHeight, (int) tree.getProperty (editorHeightId, current.editorHeight));
    e.instanceNumber = (int) tree.getProperty (instanceNumberId, 0);
    e.linkGroups = juce::jlimit (0, 7, (int) tree.getProperty (linkGroupsId, 0));
    e.userTrackName = tree.getProperty (userTrackNameId, juce::String()).toString();
    return e;
}

void sanitiseParameterValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
{
    for (auto child : tree)
    {
        if (! child.hasType (paramTag) || ! child.hasProperty (valueAttr))
            continue;
        const auto id = child.getProperty (idAttr).toString();
        if (! std::isnan ((double) child.getProperty (valueAttr)))
            continue;
        if (auto* raw = state.getRawParameterValue (id))
            child.setProperty (valueAttr, raw->load(), nullptr);
        else
            child.removeProperty (valueAttr, nullptr);
    }
}

juce::String sanitiseTrackName (const juce::String& name)
{
    const auto upper = name.toUpperCase();
    juce::String out;
    for (auto p = upper.getCharPointer(); ! p.isEmpty() && out.length() < 4;)
    {
        const auto c = p.getAndAdvance();
        if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            out += c;
    }
    return out.trim();
}
} // namespace tsr
