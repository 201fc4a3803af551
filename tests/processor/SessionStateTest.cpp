/*
 * Tests how the processor saves and restores a session. The stored block is the framework's binary
 * wrapper around one line of XML: parameters are child elements, and the editor size, link groups,
 * instance number and user track name are root attributes. A restore clamps out-of-range values,
 * keeps current values for missing or non-numeric parameters, and changes nothing when the bytes
 * are foreign, truncated or damaged. Instance numbers come from a pool shared by live processors:
 * each holds one, a new one gets the smallest free number, and a stored number is taken only when
 * no one else holds it.
 */
#include "processor/SessionState.h"
#include "PluginProcessor.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace tsr
{
namespace
{
// Reads the plain value from the tree's atomic, the value processing sees rather than the
// normalised host value.
float raw (TamsorLiveProAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// Converts the plain value into the 0 to 1 range the host API uses, so the change arrives as a
// host automation change would.
void setPlain (TamsorLiveProAudioProcessor& p, const char* id, float v)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

juce::MemoryBlock stateOf (TamsorLiveProAudioProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation (mb);
    return mb;
}

// Turns hand-written XML into stored bytes, so tests can feed attributes the processor never
// writes. A parse failure is reported and yields an empty block.
juce::MemoryBlock binaryOf (const juce::String& xmlText)
{
    juce::MemoryBlock mb;
    auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, mb);
    return mb;
}

void restore (TamsorLiveProAudioProcessor& p, const juce::MemoryBlock& mb)
{
    // The host API takes an int size, hence the narrowing.
    p.setStateInformation (mb.getData(), (int) mb.getSize());
}

// Everything the session stores, in one comparable snapshot.
struct Snapshot
{
    // Normalised values in parameter order; two snapshots compare equal only when every value
    // matches exactly.
    std::vector<float> params;
    int w, h, instance, groups;
    juce::String track;

    explicit Snapshot (TamsorLiveProAudioProcessor& p) :
        w (p.editorWidth), h (p.editorHeight), instance (p.instanceNumber), groups (p.linkGroups.load()),
        track (p.getUserTrackName())
    {
        for (auto* param : p.getParameters())
            params.push_back (param->getValue());
    }
    // Exact float comparison, because a restore that changes nothing must leave every value bit
    // for bit the same.
    bool operator== (const Snapshot& o) const
    {
        return params == o.params && w == o.w && h == o.h && instance == o.instance && groups == o.groups
               && track == o.track;
    }
};

TEST (SessionState, StoredBytesAreOneLineOfXmlInBinaryForm)
{
    TamsorLiveProAudioProcessor a;
    a.linkGroups = 5;
    a.setUserTrackName ("bv1");
    const auto stored = stateOf (a);

    // Layout: four magic bytes, a little-endian length, the UTF-8 text, then one zero byte that
    // the length does not count. The eight header bytes plus that terminator give the 9 in the
    // size check.
    ASSERT_GT (stored.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (stored.getData()), 0x21324356u); // "VC2!"
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (stored.getData()) + 4);
    EXPECT_EQ ((size_t) length + 9, stored.getSize());
    EXPECT_EQ (static_cast<const char*> (stored.getData())[stored.getSize() - 1], 0);

    // The text starts right after the eight header bytes.
    const auto xmlText = juce::String::fromUTF8 ((const char*) stored.getData() + 8, (int) length);
    // No carriage return or newline: the whole document is one line.
    EXPECT_FALSE (xmlText.containsAnyOf ("\r\n"));
    EXPECT_TRUE (xmlText.startsWith ("<?xml"));
    const auto xml = juce::parseXML (xmlText);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    // The name was set in lower case and is stored in upper case.
    EXPECT_EQ (xml->getStringAttribute ("userTrackName"), "BV1");
    EXPECT_EQ (xml->getIntAttribute ("linkGroups"), 5);
    EXPECT_EQ (xml->getIntAttribute ("instanceNumber"), a.instanceNumber);
    // A fresh instance stores its default editor size.
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 860);
    EXPECT_EQ (xml->getIntAttribute ("editorHeight"), 500);
    // The root holds eight child elements, while the other values are root attributes.
    EXPECT_EQ (xml->getNumChildElements(), 8);
}

TEST (SessionState, RestoreIntoAFreshInstanceGivesTheSameValues)
{
    test::clearUserFolder();
    TamsorLiveProAudioProcessor a;
    setPlain (a, "strength", 30.0f);
    setPlain (a, "engine_type", 1.0f);
    setPlain (a, "dereverb_amount", 60.0f);
    setPlain (a, "latency_mode", 1.0f);
    // smooth_mul is checked with a tolerance below, because its non-integer value may not survive
    // the normalise and denormalise round trip exactly.
    setPlain (a, "smooth_mul", 2.5f);
    setPlain (a, "voice_mode", 1.0f);
    setPlain (a, "drv_boost", 2.0f);
    setPlain (a, "balance", 50.0f);
    a.linkGroups = 5;
    a.setUserTrackName ("bv1");
    a.editorWidth = 1200;
    a.editorHeight = 700;
    const auto stored = stateOf (a);

    // Read while a is still alive and holding this number.
    const int storedNumber = a.instanceNumber;

    TamsorLiveProAudioProcessor b;
    restore (b, stored);
    // a still holds the stored number, so b keeps its own.
    EXPECT_NE (b.instanceNumber, storedNumber);
    EXPECT_FLOAT_EQ (raw (b, "strength"), 30.0f);
    EXPECT_FLOAT_EQ (raw (b, "engine_type"), 1.0f);
    EXPECT_FLOAT_EQ (raw (b, "dereverb_amount"), 60.0f);
    EXPECT_FLOAT_EQ (raw (b, "latency_mode"), 1.0f);
    EXPECT_NEAR (raw (b, "smooth_mul"), 2.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (raw (b, "voice_mode"), 1.0f);
    EXPECT_FLOAT_EQ (raw (b, "drv_boost"), 2.0f);
    EXPECT_FLOAT_EQ (raw (b, "balance"), 50.0f);
    EXPECT_EQ (b.linkGroups.load(), 5);
    EXPECT_EQ (b.getUserTrackName(), "BV1");
    EXPECT_EQ (b.editorWidth, 1200);
    EXPECT_EQ (b.editorHeight, 700);

    // Saved again and restored into a third instance: the same values.
    TamsorLiveProAudioProcessor c;
    restore (c, stateOf (b));
    // A second save and restore gives identical normalised values, so the round trip is stable.
    EXPECT_EQ (Snapshot (c).params, Snapshot (b).params);
}

TEST (SessionState, InstanceNumberComesBackAsStoredOnceFree)
{
    // Kept on the heap so it can be destroyed before b restores, which frees its number.
    auto a = std::make_unique<TamsorLiveProAudioProcessor>();
    const auto stored = stateOf (*a);
    const int storedNumber = a->instanceNumber;
    TamsorLiveProAudioProcessor b;
    // Freeing a makes the stored number available, so b switches to it.
    a.reset();
    restore (b, stored);
    EXPECT_EQ (b.instanceNumber, storedNumber);
}

TEST (SessionState, StoredInstanceNumberIsTakenWhenFree)
{
    TamsorLiveProAudioProcessor a;
    const int own = a.instanceNumber;
    // Forty above its own number, which is taken to be free.
    const int wanted = own + 40;
    restore (a, binaryOf ("<Parameters instanceNumber=\"" + juce::String (wanted) + "\"/>"));
    EXPECT_EQ (a.instanceNumber, wanted);

    // Restoring to wanted released own, so a new instance receives it.
    TamsorLiveProAudioProcessor b; // gets own back: it was released
    EXPECT_EQ (b.instanceNumber, own);

    // Held by a, so b keeps its number; 0 and negatives change nothing.
    for (const char* n : { "0", "-3", "abc" })
    {
        // A value that is not a number is ignored in the same way.
        restore (b, binaryOf (juce::String ("<Parameters instanceNumber=\"") + n + "\"/>"));
        EXPECT_EQ (b.instanceNumber, own) << n;
    }
    // wanted is still held by a, so neither instance changes.
    restore (b, binaryOf ("<Parameters instanceNumber=\"" + juce::String (wanted) + "\"/>"));
    EXPECT_EQ (b.instanceNumber, own);
    EXPECT_EQ (a.instanceNumber, wanted);
}

// Attribute text for the root, followed by the expected width, height and link groups after the
// restore.
struct ClampCase
{
    const char* attributes;
    int width, height, groups;
};

class SessionClamps : public ::testing::TestWithParam<ClampCase>
{
};

TEST_P (SessionClamps, ClampRatherThanReject)
{
    const auto& c = GetParam();
    TamsorLiveProAudioProcessor p;
    // Starting values differ from the defaults, so a kept value can be told apart from a reset
    // one.
    p.editorWidth = 900;
    p.editorHeight = 600;
    p.linkGroups = 2;
    restore (p, binaryOf (juce::String ("<Parameters ") + c.attributes + "/>"));
    EXPECT_EQ (p.editorWidth, c.width);
    EXPECT_EQ (p.editorHeight, c.height);
    EXPECT_EQ (p.linkGroups.load(), c.groups);
}

// Width is clamped to at most 1600 and height to at least 100, and link groups to 0 through 7.
// Missing size attributes keep the current size, but a missing linkGroups resets it to 0. A width
// that is not a number gives the minimum, 160. Numbers too large for an int still clamp to the
// nearest limit instead of wrapping.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    SessionClamps,
    ::testing::Values (ClampCase { "editorWidth=\"2000\" editorHeight=\"50\"", 1600, 100, 0 },
                       ClampCase { "linkGroups=\"9\"", 900, 600, 7 },
                       ClampCase { "linkGroups=\"-3\"", 900, 600, 0 },
                       ClampCase { "", 900, 600, 0 }, // missing: size kept, groups 0
                       ClampCase { "editorWidth=\"abc\" linkGroups=\"3\"", 160, 600, 3 },
                       ClampCase { "editorWidth=\"99999999999999999999\" linkGroups=\"-99999999999\"", 1600, 600, 0 }));

TEST (SessionState, TrackNameIsAbsentWhenEmptyAndClearedWhenMissing)
{
    TamsorLiveProAudioProcessor p;
    p.setUserTrackName ("BV1");
    // A missing name attribute clears the name rather than keeping it.
    restore (p, binaryOf ("<Parameters/>"));
    EXPECT_EQ (p.getUserTrackName(), "");

    p.setUserTrackName ("ab");
    // A restored name is upper-cased like a typed one.
    restore (p, binaryOf ("<Parameters userTrackName=\"ldx\"/>"));
    EXPECT_EQ (p.getUserTrackName(), "LDX");
    p.setUserTrackName ("");
    // An empty name is left out of the saved XML rather than written as an empty attribute.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (p).getData(), (int) stateOf (p).getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("userTrackName"));
}

TEST (SessionState, MissingParamKeepsTheCurrentValue)
{
    TamsorLiveProAudioProcessor p;
    // Only strength is given, so every other parameter keeps its current value.
    restore (p, binaryOf ("<Parameters><PARAM id=\"strength\" value=\"42\"/></Parameters>"));
    EXPECT_FLOAT_EQ (raw (p, "strength"), 42.0f);
    EXPECT_FLOAT_EQ (raw (p, "latency_mode"), 0.0f); // ZERO latency in a new instance

    // Stored values are snapped and clamped; a value that is not a number keeps the current one.
    restore (p,
             binaryOf ("<Parameters><PARAM id=\"strength\" value=\"nan\"/><PARAM id=\"balance\" value=\"130\"/>"
                       "<PARAM id=\"dereverb_amount\" value=\"1e3333333333\"/></Parameters>"));
    EXPECT_FLOAT_EQ (raw (p, "strength"), 42.0f);
    EXPECT_FLOAT_EQ (raw (p, "balance"), 150.0f);
    // An exponent far beyond float range counts as too large and is clamped to the maximum, not
    // rejected as not a number.
    EXPECT_FLOAT_EQ (raw (p, "dereverb_amount"), 100.0f);

    // The framework reads any child whose id names a parameter; its value is checked the same way.
    restore (p, binaryOf ("<Parameters><OTHER id=\"strength\" value=\"nan\"/></Parameters>"));
    EXPECT_FLOAT_EQ (raw (p, "strength"), 42.0f);

    // A root that differs only in case is accepted; the tree keeps its own type.
    restore (p, binaryOf ("<parameters><PARAM id=\"strength\" value=\"7\"/></parameters>"));
    EXPECT_FLOAT_EQ (raw (p, "strength"), 7.0f);
    // The tree keeps its own type despite the lower-case root, so the next save writes the usual
    // root name.
    EXPECT_EQ (p.apvts.state.getType().toString(), "Parameters");
}

TEST (SessionState, SavedStateAlwaysCarriesTheLiveValues)
{
    // strength is not in the restored state, so it keeps 42; saving must store 42.
    TamsorLiveProAudioProcessor p;
    setPlain (p, "strength", 42.0f);
    restore (p, binaryOf ("<Parameters><PARAM id=\"balance\" value=\"50\"/></Parameters>"));
    TamsorLiveProAudioProcessor q;
    restore (q, stateOf (p));
    EXPECT_FLOAT_EQ (raw (q, "strength"), 42.0f);
    EXPECT_FLOAT_EQ (raw (q, "balance"), 50.0f);

    // An attribute written twice: the first is read, and the saved state says the same.
    restore (p, binaryOf ("<Parameters><PARAM id=\"strength\" value=\"30\" value=\"0\"/></Parameters>"));
    EXPECT_FLOAT_EQ (raw (p, "strength"), 30.0f);
    TamsorLiveProAudioProcessor r;
    // A further round trip shows that the saved state holds the first value, 30.
    restore (r, stateOf (p));
    EXPECT_FLOAT_EQ (raw (r, "strength"), 30.0f);
}

TEST (SessionState, ForeignOrDamagedBytesChangeNothing)
{
    TamsorLiveProAudioProcessor p;
    setPlain (p, "strength", 30.0f);
    p.linkGroups = 3;
    p.setUserTrackName ("KEEP");
    p.editorWidth = 900;
    // The good bytes are saved before the snapshot is taken, and each damaged case below is a copy
    // of them.
    const auto good = stateOf (p);
    const Snapshot before (p);

    // The wrong root tag must be rejected even though its child holds a valid parameter.
    juce::MemoryBlock otherRoot = binaryOf ("<Other linkGroups=\"1\"><PARAM id=\"strength\" value=\"90\"/></Other>");
    juce::MemoryBlock noMagic (good);
    // Changing the first byte breaks the magic.
    static_cast<char*> (noMagic.getData())[0] = 'X';
    juce::MemoryBlock zeroLength (good); // the length field follows the magic
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    juce::MemoryBlock negativeLength (good);
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);

    // The last case keeps only the eight header bytes and no text.
    std::vector<std::pair<const char*, juce::MemoryBlock>> cases { { "other root", otherRoot },
                                                                   { "no magic", noMagic },
                                                                   { "zero length", zeroLength },
                                                                   { "negative length", negativeLength },
                                                                   { "magic only",
                                                                     juce::MemoryBlock (good.getData(), 8) } };
    // Text that is not UTF-8 (the framework's XML reader would read past its end).
    juce::MemoryBlock badText = binaryOf ("<Parameters linkGroups=\"1\" userTrackName=\"ABCD\"/>");
    // A byte near the end of the text becomes 0xff, which never occurs in valid UTF-8.
    static_cast<unsigned char*> (badText.getData())[badText.getSize() - 6] = 0xff;
    cases.emplace_back ("not UTF-8", badText);
    // Constructs this system never writes and the framework's reader mishandles: a
    // processing instruction followed by text inside an element (it loops forever)
    // and a document type with entities.
    for (const char* text :
         { "<?xml version=\"1.0\"?><Parameters linkGroups=\"1\"><?pi x?>text</Parameters>",
           "<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY a \"b\">]><Parameters linkGroups=\"1\"/>" })
    {
        const juce::String xml (text);
        // Builds the wrapper by hand: magic, a little-endian length that counts the terminator,
        // then the text and its terminator.
        juce::MemoryBlock mb;
        mb.append ("VC2!", 4);
        const auto n = (juce::uint32) xml.getNumBytesAsUTF8() + 1;
        const auto le = juce::ByteOrder::swapIfBigEndian (n);
        mb.append (&le, 4);
        mb.append (xml.toRawUTF8(), n);
        cases.emplace_back ("unsupported XML", mb);
    }
    // Cuts just after the header, at 40 bytes, at half the size and 12 bytes short of the end;
    // each leaves the XML incomplete.
    for (size_t cut : { (size_t) 9, (size_t) 40, good.getSize() / 2, good.getSize() - 12 })
        cases.emplace_back ("truncated", juce::MemoryBlock (good.getData(), cut));

    for (const auto& [name, bytes] : cases)
    {
        restore (p, bytes);
        // The block size is printed to tell the truncated cases apart.
        EXPECT_TRUE (Snapshot (p) == before) << name << " " << bytes.getSize();
    }
    // Null data and zero or negative sizes must be ignored without reading anything.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (good.getData(), 0);
    p.setStateInformation (good.getData(), -5);
    EXPECT_TRUE (Snapshot (p) == before);
}

struct TrackCase
{
    // UTF-8 input and the name expected back.
    const char* input;
    const char* stored;
};

class TrackNames : public ::testing::TestWithParam<TrackCase>
{
};

TEST_P (TrackNames, KeepFourAllowedCharacters)
{
    TamsorLiveProAudioProcessor p;
    p.setUserTrackName (juce::String::fromUTF8 (GetParam().input));
    EXPECT_EQ (p.getUserTrackName(), GetParam().stored);
}

// Letters, digits and the spaces between them survive, while punctuation, tabs and bytes outside
// ASCII are dropped. The rest is upper-cased, trimmed at both ends and cut to four characters, so
// "bv 1x" becomes "BV 1" and "a-b_c.d!e" becomes "ABCD".
INSTANTIATE_TEST_SUITE_P (Cases,
                          TrackNames,
                          ::testing::Values (TrackCase { "bv 1x", "BV 1" },
                                             TrackCase { "\xc3\x9c"
                                                         "ber",
                                                         "BER" },
                                             TrackCase { "  a", "A" },
                                             TrackCase { "a-b_c.d!e", "ABCD" },
                                             TrackCase { "", "" },
                                             TrackCase { "    ", "" },
                                             TrackCase { "ab  ", "AB" },
                                             TrackCase { "v\tox", "VOX" }));

// Numbers start at 1 when no other processor is alive, and a freed 1 is handed out again even
// though 2 is still taken.
TEST (InstanceNumbers, SmallestFreeNumberIsReused)
{
    // This depends on no other processor being alive here; each test destroys its own before it
    // ends.
    auto first = std::make_unique<TamsorLiveProAudioProcessor>();
    auto second = std::make_unique<TamsorLiveProAudioProcessor>();
    EXPECT_EQ (first->instanceNumber, 1);
    EXPECT_EQ (second->instanceNumber, 2);
    first.reset();
    TamsorLiveProAudioProcessor third;
    EXPECT_EQ (third.instanceNumber, 1);
}
} // namespace
} // namespace tsr
