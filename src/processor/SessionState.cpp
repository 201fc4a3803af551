#include "processor/SessionState.h"

#include "processor/TextFormats.h"

#include <cmath>
#include <string_view>

namespace tsr
{
namespace
{
const juce::Identifier editorWidthId ("editorWidth"), editorHeightId ("editorHeight"),
    instanceNumberId ("instanceNumber"), linkGroupsId ("linkGroups"), userTrackNameId ("userTrackName");
const juce::Identifier paramTag ("PARAM"), idAttr ("id"), valueAttr ("value");

// Keeps the first of several attributes with the same name. A value tree built from
// an element with duplicates would hold the name twice: it reads the first copy but
// writes the last one back, so a saved state would not match the live values.
// True when the XML text has nothing beyond elements, attributes, text, comments and
// CDATA after its declaration. The framework's reader loops forever on a processing
// instruction followed by text inside an element, and expands document-type
// entities recursively; a session this system wrote never holds either.
bool hasOnlyPlainXml (std::string_view text)
{
    const auto start = text.find_first_not_of (" \t\r\n");
    if (start != std::string_view::npos && text.substr (start, 5) == "<?xml")
    {
        const auto end = text.find ("?>", start);
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix (end + 2);
    }
    if (text.find ("<?") != std::string_view::npos)
        return false;
    for (auto at = text.find ("<!"); at != std::string_view::npos; at = text.find ("<!", at + 2))
    {
        const auto rest = text.substr (at + 2);
        if (rest.substr (0, 2) != "--" && rest.substr (0, 7) != "[CDATA[")
            return false;
    }
    return true;
}

void removeDuplicateAttributes (juce::XmlElement& e)
{
    juce::StringArray names, values;
    bool duplicates = false;
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        if (names.contains (e.getAttributeName (i)))
            duplicates = true;
        else
        {
            names.add (e.getAttributeName (i));
            values.add (e.getAttributeValue (i));
        }
    }
    if (duplicates)
    {
        e.removeAllAttributes();
        for (int i = 0; i < names.size(); ++i)
            e.setAttribute (names[i], values[i]);
    }
    for (auto* child : e.getChildIterator())
        removeDuplicateAttributes (*child);
}
} // namespace

void writeSessionState (juce::AudioProcessorValueTreeState& state, const SessionExtras& extras, juce::MemoryBlock& dest)
{
    auto copy = state.copyState();
    // Every PARAM carries the live value. The framework writes a value back only
    // after it changed, so a parameter that a restored state did not mention would
    // otherwise be saved without one and come back as its default.
    for (auto child : copy)
        if (auto* raw = state.getRawParameterValue (child.getProperty (idAttr).toString()))
            child.setProperty (valueAttr, raw->load(), nullptr);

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

    // The framework's XML reader trusts its text to be UTF-8 and can read past the
    // end of text that is not, and it can hang on constructs this system never
    // writes (see hasOnlyPlainXml): such a state is rejected as a whole.
    if (sizeInBytes > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
        const std::string_view text (static_cast<const char*> (data) + 8,
                                     (size_t) juce::jmax (0, juce::jmin (sizeInBytes - 8, length)));
        if (length > 0 && (! isValidUtf8 (text) || ! hasOnlyPlainXml (text)))
            return {};
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return {};
    removeDuplicateAttributes (*xml);

    // Keep the tree's own type even when the stored root differs in case.
    juce::ValueTree tree (stateType);
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    return tree;
}

SessionExtras readSessionExtras (const juce::ValueTree& tree, const SessionExtras& current)
{
    // Stored numbers are read without the framework's conversion, which overflows
    // on long digit strings.
    const auto intOf = [&] (const juce::Identifier& id, int fallback)
    {
        const auto* v = tree.getPropertyPointer (id);
        return v == nullptr ? fallback : (v->isString() ? leadingInt (v->toString().toStdString()) : (int) *v);
    };
    SessionExtras e;
    e.editorWidth = juce::jlimit (minEditorWidth, maxEditorWidth, intOf (editorWidthId, current.editorWidth));
    e.editorHeight = juce::jlimit (minEditorHeight, maxEditorHeight, intOf (editorHeightId, current.editorHeight));
    e.instanceNumber = intOf (instanceNumberId, 0);
    e.linkGroups = juce::jlimit (0, 7, intOf (linkGroupsId, 0));
    e.userTrackName = tree.getProperty (userTrackNameId, juce::String()).toString();
    return e;
}

void prepareParameterTree (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
{
    // The framework takes every child whose "id" names a parameter as that
    // parameter's value, whatever the child's type, so every such child is checked.
    juce::StringArray present;
    for (auto child : tree)
    {
        const auto id = child.getProperty (idAttr).toString();
        if (state.getParameter (id) == nullptr)
            continue;
        present.add (id);
        const auto* stored = child.getPropertyPointer (valueAttr);
        if (stored == nullptr)
            continue;
        // The value is converted here rather than by the framework, whose reader
        // overflows on long exponents.
        const double v = stored->isString() ? leadingDouble (stored->toString().toStdString()) : (double) *stored;
        child.setProperty (valueAttr, std::isnan (v) ? (double) state.getRawParameterValue (id)->load() : v, nullptr);
    }

    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! present.contains (ranged->paramID))
                tree.appendChild (
                    juce::ValueTree (paramTag,
                                     { { idAttr, ranged->paramID },
                                       { valueAttr, state.getRawParameterValue (ranged->paramID)->load() } }),
                    nullptr);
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
