/*
 * Byte-level text helpers for the preset reader, session decoding and a settings text: a UTF-8
 * validator and repairer built on one sequence-length check, number readers that read only a
 * leading number and saturate instead of overflowing, and the editor-size and key=value settings
 * line formats. Everything works on std::string_view and ignores the C++ locale.
 */
#include "processor/TextFormats.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tsr
{
namespace
{
// Only ASCII whitespace counts, whatever the locale.
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && isSpace (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isSpace (s.back()))
        s.remove_suffix (1);
    return s;
}

std::string_view trimmedStart (std::string_view s)
{
    while (! s.empty() && isSpace (s.front()))
        s.remove_prefix (1);
    return s;
}

// Unlike a split that always adds the last piece, a trailing break adds no empty line: "a\n" gives
// just "a", while empty lines between breaks are kept.
std::vector<std::string_view> splitLines (std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back (text.substr (start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back (text.substr (start));
    return lines;
}
// Length of the well-formed UTF-8 sequence at the start of s, 0 if there is none.
size_t utf8SequenceLength (std::string_view s)
{
    // s must not be empty; bytes past the first are read only after the size check below.
    const auto b = [&] (size_t i) { return (unsigned char) s[i]; };
    const unsigned char c = b (0);
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xbf; // allowed range of the second byte
    // Leads 0xC0 and 0xC1 fall through to 0, since they could only start overlong two-byte forms.
    if (c >= 0xc2 && c <= 0xdf)
        n = 2;
    else if (c >= 0xe0 && c <= 0xef)
    {
        n = 3;
        if (c == 0xe0)
            lo = 0xa0; // no overlong forms
        if (c == 0xed)
            hi = 0x9f; // no surrogates
    }
    else if (c >= 0xf0 && c <= 0xf4)
    {
        n = 4;
        if (c == 0xf0)
            lo = 0x90;
        if (c == 0xf4)
            hi = 0x8f; // nothing above U+10FFFF
    }
    else
        return 0;

    // A sequence cut off by the end of s, or with a second byte outside lo..hi, is not well
    // formed.
    if (s.size() < n || b (1) < lo || b (1) > hi)
        return 0;
    // The third and fourth bytes only need to be continuation bytes of the form 10xxxxxx.
    for (size_t i = 2; i < n; ++i)
        if ((b (i) & 0xc0) != 0x80)
            return 0;
    return n;
}
} // namespace

// An empty view is valid; the first malformed sequence makes the whole text invalid.
bool isValidUtf8 (std::string_view bytes)
{
    while (! bytes.empty())
    {
        const auto n = utf8SequenceLength (bytes);
        if (n == 0)
            return false;
        bytes.remove_prefix (n);
    }
    return true;
}

std::string toValidUtf8 (std::string_view bytes)
{
    std::string out;
    out.reserve (bytes.size());
    while (! bytes.empty())
    {
        const auto n = utf8SequenceLength (bytes);
        // One '?' replaces each bad byte and scanning resumes at the next byte, so a lone lead
        // byte followed by 'a' gives "?a".
        if (n == 0)
            out += '?';
        else
            out.append (bytes.substr (0, n));
        bytes.remove_prefix (n == 0 ? 1 : n);
    }
    return out;
}

// Index of the first character after leading whitespace and an optional sign.
size_t skipSpaceAndSign (std::string_view text, bool& negative)
{
    size_t i = 0;
    while (i < text.size() && isSpace (text[i]))
        ++i;
    negative = false;
    // At most one sign is taken; "+-5" reads as 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    return i;
}

long leadingLong (std::string_view text)
{
    bool negative;
    size_t i = skipSpaceAndSign (text, negative);
    long value = 0;
    // Reading stops at the first non-digit: "12abc" gives 12, "" and "abc" give 0.
    for (; i < text.size() && isDigit (text[i]); ++i)
    {
        const int digit = text[i] - '0';
        // The bound is checked before multiplying, so a long digit string saturates at LONG_MIN or
        // LONG_MAX instead of overflowing.
        if (negative)
            value = value < (LONG_MIN + digit) / 10 ? LONG_MIN : value * 10 - digit;
        else
            value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;
    }
    return value;
}

int leadingInt (std::string_view text)
{
    const long v = leadingLong (text);
    // A long outside int's range saturates at INT_MIN or INT_MAX.
    return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : (int) v);
}

double leadingDouble (std::string_view text)
{
    bool negative;
    size_t i = skipSpaceAndSign (text, negative);

    // The OR with 0x20 lower-cases ASCII letters, so "NaN", "INF" and "Infinity" are all
    // recognised by their prefix.
    const auto startsWithWord = [&] (const char* word)
    {
        for (size_t k = 0; word[k] != 0; ++k)
            if (i + k >= text.size() || (text[i + k] | 0x20) != word[k])
                return false;
        return true;
    };
    if (startsWithWord ("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsWithWord ("inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // Mantissa: significant digits go into a plain "digits[.digits]" string; the
    // position of the decimal point relative to the first significant digit gives
    // the order of magnitude used when the value is out of range.
    std::string number;
    bool anyDigit = false, seenNonZero = false;
    // For example "123.4" gives 3 and "0.001" gives -2.
    long magnitude = 0; // decimal exponent of the first significant digit, plus one
    for (; i < text.size() && isDigit (text[i]); ++i)
    {
        anyDigit = true;
        seenNonZero = seenNonZero || text[i] != '0';
        if (seenNonZero)
        {
            number += text[i];
            ++magnitude;
        }
    }
    if (i < text.size() && text[i] == '.')
    {
        // A mantissa with no significant integer digit starts with "0.", so "0.05" builds "0.05".
        number += number.empty() ? "0." : ".";
        for (++i; i < text.size() && isDigit (text[i]); ++i)
        {
            anyDigit = true;
            if (! seenNonZero && text[i] == '0')
                --magnitude;
            seenNonZero = seenNonZero || text[i] != '0';
            number += text[i];
        }
    }
    if (! anyDigit)
        return 0.0;
    // All-zero input such as "0.000" becomes "0" and the value stays 0.
    if (number.empty() || number == "0.")
        number = "0";

    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            expNegative = text[j++] == '-';
        // An 'e' without digits after it is ignored: "5e" and "5e+" read as 5.
        if (j < text.size() && isDigit (text[j]))
        {
            for (; j < text.size() && isDigit (text[j]); ++j)
                exponent = exponent > 100000 ? exponent : exponent * 10 + (text[j] - '0');
            exponent = expNegative ? -exponent : exponent;
        }
    }

    double value = 0.0;
    if (seenNonZero)
    {
        number += 'e';
        number += std::to_string (exponent);
        // from_chars reads the rebuilt text, and its format is locale-independent.
        const auto result = std::from_chars (number.data(), number.data() + number.size(), value);
        if (result.ec == std::errc::result_out_of_range)
            value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        else if (result.ec != std::errc())
            value = 0.0;
    }
    // The sign is applied last, so "-0" gives -0.0.
    return negative ? -value : value;
}

void parseEditorSize (std::string_view text, int& width, int& height)
{
    text = trimmed (text);
    const auto x = text.find ('x');
    // Only a lowercase 'x' separates the two numbers; a missing width leaves both values
    // unchanged.
    if (x == std::string_view::npos || x == 0)
        return;

    const long w = leadingLong (text.substr (0, x));
    const long h = leadingLong (text.substr (x + 1));
    // Each dimension is taken only when in range, independently: "5000x600" can set the height but
    // leave the width.
    if (w >= minEditorWidth && w <= maxEditorWidth)
        width = (int) w;
    if (h >= minEditorHeight && h <= maxEditorHeight)
        height = (int) h;
}

std::string formatEditorSize (int width, int height) { return std::to_string (width) + "x" + std::to_string (height); }

std::string rewriteSettingsText (std::string_view existing, std::string_view key, std::string_view value)
{
    std::string prefix (key);
    prefix += '=';

    std::string out;
    for (const auto line : splitLines (existing))
    {
        const auto content = trimmedStart (line);
        // Every line whose content starts with the exact key and '=' is dropped, along with every
        // blank line; the new pair is then appended last, and all kept lines end in LF.
        if (content.empty() || content.substr (0, prefix.size()) == prefix)
            continue;
        out.append (line);
        out += '\n';
    }
    out += prefix;
    out.append (value);
    out += '\n';
    return out;
}

bool settingsForceInstanceNumber (std::string_view text)
{
    // A plain substring test anywhere in the text, so "forceInstanceNo=10" also counts.
    return text.find ("forceInstanceNo=1") != std::string_view::npos;
}
} // namespace tsr
