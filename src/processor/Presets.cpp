/*
 * Holds the factory program table and the preset text format. Values go from the tree's raw
 * parameter values into PresetValues, are written as key=value text, and come back from file bytes
 * once their encoding has been normalised to a UTF-8 string; applying them goes through
 * setPlainValueAsGesture one parameter at a time. User presets are found in a folder beneath the
 * user folder, sorted by path, and saving always gives the file the .tsrpreset extension.
 */
#include "processor/Presets.h"

#include "processor/Parameters.h"
#include "processor/TextFormats.h"
#include "processor/UserFiles.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace tsr
{
namespace
{
// Numbers in preset files always use a decimal point, whatever the host's locale.
juce::String formatNumber (float value, int decimals)
{
    std::ostringstream s;
    // The classic locale makes 12.5 come out as "12.5" even where the host's locale would write
    // "12,5".
    s.imbue (std::locale::classic());
    if (decimals >= 0)
        s << std::fixed << std::setprecision (decimals);
    else
        s << std::setprecision (6); // general form: six significant digits, no trailing zeros
    s << value;
    return s.str();
}

float toFloat (double v)
{
    if (std::isfinite (v))
        v = juce::jlimit ((double) -std::numeric_limits<float>::max(), (double) std::numeric_limits<float>::max(), v);
    return (float) v;
}

// Truncation toward zero that stays defined for every input (NaN gives 0).
int truncateToInt (double v)
{
    if (std::isnan (v))
        return 0;
    // Clamping to plus or minus 1e9 keeps the int conversion defined: 1.9 gives 1, -1.9 gives -1,
    // 1e20 gives 1000000000.
    return (int) std::trunc (juce::jlimit (-1.0e9, 1.0e9, v));
}

// Splits on CR, LF or CR LF; the text after the last break is always added, so "a\n" yields "a"
// and an empty line.
juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto start = p;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == '\r' || c == '\n')
        {
            lines.add (juce::String (start, p));
            if (c == 0)
                break;
            ++p;
            // A CR directly followed by LF counts as one break, not two.
            if (c == '\r' && *p == '\n')
                ++p;
            start = p;
        }
        else
            ++p;
    }
    return lines;
}

float rawValue (juce::AudioProcessorValueTreeState& state, const char* id, float fallback)
{
    if (auto* raw = state.getRawParameterValue (id))
        return raw->load();
    // Used when the tree has no parameter with that id, so the caller's default survives.
    return fallback;
}
} // namespace

const std::array<FactoryProgram, numFactoryPrograms>& factoryPrograms()
{
    // clang-format off
    static const std::array<FactoryProgram, numFactoryPrograms> table { {
        { "Good starting point",       { 0, 0,  30.0f, 1.0f,  60.0f, 100.0f } },
        { "Like other tools",          { 0, 0,  30.0f, 1.0f, 100.0f, 100.0f } },
        { "Soft Denoise",              { 1, 0,  40.0f, 1.0f,   0.0f, 100.0f } },
        { "Handheld in Knee-position", { 0, 0,  90.0f, 1.0f,  50.0f, 100.0f } },
        { "Lifesaver",                 { 0, 0, 100.0f, 1.0f,  80.0f, 100.0f } },
        { "Make it sound good",        { 1, 0,  50.0f, 1.0f, 100.0f, 100.0f } },
        { "Good starting point",       { 0, 1,  30.0f, 1.0f,  60.0f, 100.0f } },
        { "Like other tools",          { 0, 1,  30.0f, 1.0f, 100.0f, 100.0f } },
        { "Soft Denoise",              { 1, 1,  40.0f, 1.0f,   0.0f, 100.0f } },
        { "Handheld in Knee-position", { 0, 1,  90.0f, 1.0f,  50.0f, 100.0f } },
        { "Lifesaver",                 { 0, 1, 100.0f, 1.0f,  80.0f, 100.0f } },
        { "Make it sound good",        { 1, 1,  50.0f, 1.0f, 100.0f, 100.0f } },
    } };
    // clang-format on
    return table;
}

juce::String factoryProgramName (int index)
{
    if (index < 0 || index >= numFactoryPrograms)
        return {};
    const auto& row = factoryPrograms()[(size_t) index];
    // The suffix comes from the row's latency mode, e.g. index 6 gives "Good starting point [LL]".
    return juce::String (row.name) + (row.values.latencyMode == 1 ? " [LL]" : " [ZL]");
}

void applyPresetValues (juce::AudioProcessorValueTreeState& state, const PresetValues& v)
{
    setPlainValueAsGesture (state, ParamId::engineType, (float) v.engineType);
    setPlainValueAsGesture (state, ParamId::latencyMode, (float) v.latencyMode);
    setPlainValueAsGesture (state, ParamId::strength, v.strength);
    setPlainValueAsGesture (state, ParamId::smoothMul, v.smoothMul);
    setPlainValueAsGesture (state, ParamId::dereverbAmount, v.dereverbAmount);
    setPlainValueAsGesture (state, ParamId::balance, v.balance);
}

PresetValues currentPresetValues (juce::AudioProcessorValueTreeState& state)
{
    PresetValues v;
    // The choice parameters are stored as floats and rounded to an index, e.g. 0.6 gives 1.
    v.engineType = juce::roundToInt (rawValue (state, ParamId::engineType, 0.0f));
    v.latencyMode = juce::roundToInt (rawValue (state, ParamId::latencyMode, 0.0f));
    v.strength = rawValue (state, ParamId::strength, v.strength);
    v.smoothMul = rawValue (state, ParamId::smoothMul, v.smoothMul);
    v.dereverbAmount = rawValue (state, ParamId::dereverbAmount, v.dereverbAmount);
    v.balance = rawValue (state, ParamId::balance, v.balance);
    return v;
}

juce::String composePresetText (const PresetValues& v)
{
    juce::String text;
    // The three header lines start with '#', so parsePresetText drops them, and it ignores the
    // version key as unknown.
    text << juce::String (
        juce::CharPointer_UTF8 ("# Tamsor Zido Preset \xe2\x80\x94 editierbar, der Dateiname ist der Preset-Name."))
         << "\n"
         << "# engine_type: 0=LOW-CPU 1=HIGH-CPU | latency_mode: 0=ZERO 1=LOW | strength: 0-100\n"
         << "# smooth_mul + dereverb_amount + balance: weitere Parameter (teils GUI-los)\n"
         << "version=3\n"
         << "engine_type=" << v.engineType << "\n"
         << "latency_mode=" << v.latencyMode << "\n"
         << "strength=" << formatNumber (v.strength, 1) << "\n"
         << "balance=" << formatNumber (v.balance, -1) << "\n"
         << "smooth_mul=" << formatNumber (v.smoothMul, 2) << "\n"
         << "dereverb_amount=" << formatNumber (v.dereverbAmount, 1) << "\n";
    return text;
}

bool writePresetFile (const juce::File& file, const PresetValues& values)
{
    return replaceFileWithText (file, composePresetText (values));
}

bool parsePresetText (const juce::String& text, PresetValues& values)
{
    // seen is only set after a known key, because the unknown-key branch continues before reaching
    // it.
    bool seen = false;
    for (auto line : splitLines (text))
    {
        const int hash = line.indexOfChar ('#');
        // Everything from the first '#' on is dropped, even after a value: "strength=40 # soft"
        // reads as "strength=40".
        if (hash >= 0)
            line = line.substring (0, hash);
        line = line.trim();
        const int eq = line.indexOfChar ('=');
        if (line.isEmpty() || eq < 0)
            continue;

        // The key is trimmed and lower-cased, so " Strength =40" matches strength.
        const auto key = line.substring (0, eq).trim().toLowerCase();
        // The value's decimal comma becomes a point and only its leading number counts: "40,5%"
        // gives 40.5, text without digits gives 0, and "nan" gives NaN.
        const auto number = leadingDouble (line.substring (eq + 1).trim().replaceCharacter (',', '.').toStdString());

        if (key == ParamId::engineType)
            values.engineType = truncateToInt (number);
        else if (key == ParamId::latencyMode)
            values.latencyMode = truncateToInt (number);
        else if (key == ParamId::strength)
            values.strength = toFloat (number);
        else if (key == ParamId::smoothMul)
            values.smoothMul = toFloat (number);
        else if (key == ParamId::dereverbAmount)
            values.dereverbAmount = toFloat (number);
        else if (key == ParamId::balance)
            values.balance = toFloat (number);
        else
            continue;
        seen = true;
    }
    return seen;
}

bool parsePresetData (const void* data, size_t size, PresetValues& values)
{
    // Empty input and anything over 1 MiB are refused before any decoding.
    if (data == nullptr || size == 0 || size > (size_t) maxPresetFileBytes)
        return false;

    juce::String text;
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // UTF-16 is recognised only by its byte-order mark; everything else is taken as UTF-8.
    if (size >= 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        text = juce::String::createStringFromData (data, (int) size);
    else
    {
        std::string_view utf8 (static_cast<const char*> (data), size);
        if (utf8.substr (0, 3) == "\xef\xbb\xbf")
            utf8.remove_prefix (3);
        // Each byte that does not start a well-formed UTF-8 sequence becomes '?', so the key=value
        // lines around it still parse.
        const auto clean = toValidUtf8 (utf8);
        text = juce::String::fromUTF8 (clean.data(), (int) clean.size());
    }

    // Parse into a copy so that text without any known key leaves values as they were.
    PresetValues read = values;
    if (! parsePresetText (text, read))
        return false;
    values = read;
    return true;
}

bool readPresetFile (const juce::File& file, PresetValues& values)
{
    // The size is checked before reading, so a large file is never loaded into memory.
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxPresetFileBytes)
        return false;
    const auto bytes = readFileBytes (file);
    return parsePresetData (bytes.data(), bytes.size(), values);
}

juce::File getPresetsFolder()
{
    const auto folder = getUserFolder();
    // An unknown user folder yields an invalid presets folder, which findUserPresets and
    // PresetMenu treat as empty.
    return folder == juce::File() ? juce::File() : folder.getChildFile ("Presets");
}

juce::Array<juce::File> findUserPresets (const juce::File& folder)
{
    juce::Array<juce::File> files;
    if (folder == juce::File() || ! folder.isDirectory())
        return files;
    // Only direct children are listed; subfolders are not searched.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.tsrpreset"))
        files.add (f);
    // This order fixes the user items' ids in the menu, the first file getting id 2000.
    std::sort (files.begin(),
               files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

juce::Array<juce::File> findUserPresets() { return findUserPresets (getPresetsFolder()); }

bool savePresetAs (const juce::File& chosen, juce::AudioProcessorValueTreeState& state)
{
    if (chosen == juce::File())
        return false;
    // "Foo.txt" becomes "Foo.tsrpreset" and "Foo" becomes "Foo.tsrpreset"; a name already ending
    // in .tsrpreset is kept.
    const auto file = chosen.hasFileExtension ("tsrpreset") ? chosen : chosen.withFileExtension ("tsrpreset");
    return writePresetFile (file, currentPresetValues (state));
}
} // namespace tsr
