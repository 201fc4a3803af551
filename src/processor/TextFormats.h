#pragma once

// Readers and writers of the two small per-user text files, as plain functions on
// strings (no file access, no framework types), so they can be tested and fuzzed
// on their own. The file access around them lives in UserFiles.

#include <string>
#include <string_view>

namespace tsr
{
// Accepted ranges of a stored editor size; values outside are ignored on reading.
inline constexpr int minEditorWidth = 160, maxEditorWidth = 1600;
inline constexpr int minEditorHeight = 100, maxEditorHeight = 1000;

// Parses editorsize.txt ("860x500"). The text is trimmed; the part before the
// first 'x' is the width and the part after it the height, each read like the C
// library's atol (leading whitespace and sign, digits up to the first non-digit,
// no number gives 0). Width and height are taken independently, each only when it
// lies in its accepted range; an 'x' that is missing or first changes nothing.
void parseEditorSize (std::string_view text, int& width, int& height);

// The whole content of editorsize.txt for a size (no line break, no range check).
std::string formatEditorSize (int width, int height);

// Rewrites the text of settings.txt so that it holds key=value once: blank lines
// are dropped, every line that starts (after leading whitespace) with "key=" is
// removed, and "key=value" is appended. Lines end in CR LF, CR or LF on input; the
// result joins them with line feeds and ends with one (the writer turns them into
// CR LF).
std::string rewriteSettingsText (std::string_view existing, std::string_view key, std::string_view value);

// True when settings.txt asks the TRACK display to always show the instance number.
bool settingsForceInstanceNumber (std::string_view text);

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF). The framework's string and XML code trusts its input to be
// well-formed and can read past the end of text that is not, so bytes from files
// and sessions are checked or repaired before they become framework strings.
bool isValidUtf8 (std::string_view bytes);

// bytes with every byte that is not part of a well-formed UTF-8 sequence replaced
// by '?'; well-formed text comes back unchanged.
std::string toValidUtf8 (std::string_view bytes);

// Leading integer of a text with the C library's atol rules; saturates at the
// limits of long instead of overflowing.
long leadingLong (std::string_view text);

// leadingLong limited to the range of int.
int leadingInt (std::string_view text);

// Leading decimal number of a text, read the way the framework reads numbers:
// leading whitespace, an optional sign, digits with an optional decimal point and
// exponent; "nan" and "inf" (any case) give NaN and infinity; no number gives 0.
// Unlike the framework's reader it never overflows on long exponents (too large
// gives infinity, too small 0) and never depends on the locale.
double leadingDouble (std::string_view text);
} // namespace tsr
