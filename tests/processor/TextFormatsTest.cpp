/*
 * Pins down the text helpers with table-driven gtest cases: editor size strings, atol-like integer
 * and floating-point readers, settings text rewriting, the instance-number flag, and UTF-8
 * checking and repair. Each parameterised suite feeds one case struct at a time to a single
 * TEST_P. Where a case carries a name, the lambda passed last to INSTANTIATE_TEST_SUITE_P turns it
 * into the gtest case name.
 */
#include "processor/TextFormats.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace tsr
{
namespace
{
// The expected width and height after parsing, starting from 860x500; a side that is rejected
// keeps its starting value.
struct EditorSizeCase
{
    const char* text;
    int width, height; // expected, starting from 860x500
};

class EditorSizeParsing : public ::testing::TestWithParam<EditorSizeCase>
{
};

TEST_P (EditorSizeParsing, TakesWidthAndHeightIndependently)
{
    const auto& c = GetParam();
    // Non-default starting values would hide whether parseEditorSize left a side untouched, so the
    // cases assume exactly these.
    int w = 860, h = 500;
    parseEditorSize (c.text, w, h);
    EXPECT_EQ (w, c.width) << '"' << c.text << '"';
    EXPECT_EQ (h, c.height) << '"' << c.text << '"';
}

// From the cases: widths 160..1600 and heights 100..1000 are accepted, and each side is checked
// alone. The split is at the first lower-case 'x'. For "900px x 600" that gives "900p", which
// reads as 900, and " x 600", which reads as 0 and is rejected, so the height stays 500. For
// "900x600x700" the right side "600x700" reads as 600.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    EditorSizeParsing,
    ::testing::Values (EditorSizeCase { "1720x900", 860, 900 }, // width too large
                       EditorSizeCase { "x500", 860, 500 },     // 'x' first
                       EditorSizeCase { "860", 860, 500 },      // no 'x'
                       EditorSizeCase { "  900x600 \r\n", 900, 600 },
                       EditorSizeCase { "", 860, 500 },
                       EditorSizeCase { "160x100", 160, 100 },     // lower limits
                       EditorSizeCase { "1600x1000", 1600, 1000 }, // upper limits
                       EditorSizeCase { "159x99", 860, 500 },
                       EditorSizeCase { "1601x1001", 860, 500 },
                       EditorSizeCase { "900px x 600", 900, 500 }, // the first x (of "px") separates
                       EditorSizeCase { "+900x-600", 900, 500 },
                       EditorSizeCase { "900x600x700", 900, 600 },
                       EditorSizeCase { "abcx600", 860, 600 },
                       EditorSizeCase { "99999999999999999999999x600", 860, 600 },
                       EditorSizeCase { "900X600", 860, 500 })); // upper-case X is not the separator

// Leading whitespace is skipped and one sign is allowed, then digits are read. A sign followed by
// a space, or no digits at all, gives 0, and values out of range clamp to LONG_MAX or LONG_MIN.
TEST (LeadingLong, FollowsAtolAndSaturates)
{
    EXPECT_EQ (leadingLong ("  -42abc"), -42);
    EXPECT_EQ (leadingLong ("+7"), 7);
    EXPECT_EQ (leadingLong ("abc"), 0);
    EXPECT_EQ (leadingLong ("- 5"), 0);
    EXPECT_EQ (leadingLong ("99999999999999999999999"), LONG_MAX);
    EXPECT_EQ (leadingLong ("-99999999999999999999999"), LONG_MIN);
}

TEST (LeadingDouble, ReadsLikeTheFrameworkWithoutOverflow)
{
    // A lone '.', a lone sign or an incomplete exponent ("2e", "2e+") contributes nothing. A comma
    // ends the number, so "1,5" is 1. Underflow gives 0.0 and overflow gives HUGE_VAL with its
    // sign. "inf" and "nan" are recognised in either case.
    const struct
    {
        const char* text;
        double value;
    } cases[] = { { "37.5", 37.5 },
                  { "  -12.25abc", -12.25 },
                  { "+4", 4.0 },
                  { ".5", 0.5 },
                  { "5.", 5.0 },
                  { "1e2", 100.0 },
                  { "1E-2", 0.01 },
                  { "2e", 2.0 },
                  { "2e+", 2.0 },
                  { "abc", 0.0 },
                  { "", 0.0 },
                  { "-", 0.0 },
                  { ".", 0.0 },
                  { "0.000", 0.0 },
                  { "007", 7.0 },
                  { "0.0012", 0.0012 },
                  { "1,5", 1.0 },
                  { "1e-400", 0.0 },
                  { "1e3333333333", HUGE_VAL },
                  { "-1e3333333333", -HUGE_VAL },
                  { "inf", HUGE_VAL },
                  { "-INF", -HUGE_VAL } };
    for (const auto& c : cases)
        EXPECT_EQ (leadingDouble (c.text), c.value) << '"' << c.text << '"';

    EXPECT_TRUE (std::isnan (leadingDouble ("nan")));
    EXPECT_TRUE (std::isnan (leadingDouble (" -NaN")));
    // Four hundred nines overflow a double to HUGE_VAL; a 1 after four hundred zeros past the
    // point underflows to 0.0.
    EXPECT_EQ (leadingDouble (std::string (400, '9')), HUGE_VAL);
    EXPECT_EQ (leadingDouble ("0." + std::string (400, '0') + "1"), 0.0);
    // leadingInt saturates at the int limits in the same way that leadingLong saturates at the
    // long limits.
    EXPECT_EQ (leadingInt ("99999999999"), INT_MAX);
    EXPECT_EQ (leadingInt ("-99999999999"), INT_MIN);
}

// name is used only as the gtest case name; before is the input text and after is the exact
// expected result.
struct SettingsCase
{
    const char* name;
    const char* before;
    const char* key;
    const char* value;
    const char* after;
};

class SettingsRewrite : public ::testing::TestWithParam<SettingsCase>
{
};

// The expected texts show the rewrite rules. Blank and whitespace-only lines are dropped, line
// endings (CR, LF, CR LF) become LF, and the last line gets LF. Every line whose key, after
// leading whitespace, is exactly the given key followed by '=' is removed. key=value is then
// appended at the end. Other lines keep their own indentation.
TEST_P (SettingsRewrite, KeepsOtherLinesAndAppendsTheKey)
{
    const auto& c = GetParam();
    EXPECT_EQ (rewriteSettingsText (c.before, c.key, c.value), c.after);
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    SettingsRewrite,
    ::testing::Values (SettingsCase { "Empty", "", "forceInstanceNo", "1", "forceInstanceNo=1\n" },
                       SettingsCase { "BlankLinesAndOldValue",
                                      "\r\n  \r\nforceInstanceNo=0\r\ntheme=dark\r\n\r\n",
                                      "forceInstanceNo",
                                      "1",
                                      "theme=dark\nforceInstanceNo=1\n" },
                       SettingsCase { "MixedLineEnds", "a=1\rb=2\nc=3\r\n", "b", "9", "a=1\nc=3\nb=9\n" },
                       SettingsCase { "IndentedKeyRemovedIndentOfOthersKept",
                                      "  forceInstanceNo=1\n\tx=1",
                                      "forceInstanceNo",
                                      "0",
                                      "\tx=1\nforceInstanceNo=0\n" },
                       SettingsCase { "EveryCopyRemoved", "k=1\nk=2\nk=3\n", "k", "4", "k=4\n" },
                       SettingsCase { "KeyIsCaseSensitive",
                                      "ForceInstanceNo=1\n",
                                      "forceInstanceNo",
                                      "0",
                                      "ForceInstanceNo=1\nforceInstanceNo=0\n" },
                       SettingsCase { "LongerKeyKept",
                                      "forceInstanceNo2=1\n",
                                      "forceInstanceNo",
                                      "0",
                                      "forceInstanceNo2=1\nforceInstanceNo=0\n" }),
    [] (const auto& tc) { return std::string (tc.param.name); });

// True whenever "forceInstanceNo=1" occurs anywhere in the text, even inside a comment line or as
// the start of "=10". A change of case or spacing is not matched.
TEST (SettingsFlag, IsAPlainCaseSensitiveSubstring)
{
    EXPECT_TRUE (settingsForceInstanceNumber ("forceInstanceNo=1"));
    EXPECT_TRUE (settingsForceInstanceNumber ("x=1\r\n  # forceInstanceNo=10\r\n"));
    EXPECT_FALSE (settingsForceInstanceNumber ("forceInstanceNo=0"));
    EXPECT_FALSE (settingsForceInstanceNumber ("forceinstanceno=1"));
    EXPECT_FALSE (settingsForceInstanceNumber ("forceInstanceNo = 1"));
    EXPECT_FALSE (settingsForceInstanceNumber (""));
}
// valid is the expected isValidUtf8 result; repaired is the expected toValidUtf8 output.
struct Utf8Case
{
    const char* name;
    std::string bytes;
    bool valid;
    std::string repaired;
};

class Utf8 : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P (Utf8, OnlyWellFormedSequencesPass)
{
    const auto& c = GetParam();
    EXPECT_EQ (isValidUtf8 (c.bytes), c.valid);
    EXPECT_EQ (toValidUtf8 (c.bytes), c.repaired);
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    Utf8,
    ::testing::Values (Utf8Case { "Ascii", "strength=45", true, "strength=45" },
                       Utf8Case { "TwoThreeFourBytes",
                                  "\xc3\x9c \xe2\x80\x94 \xf0\x9f\x8e\xa4",
                                  true,
                                  "\xc3\x9c \xe2\x80\x94 \xf0\x9f\x8e\xa4" },
                       Utf8Case { "EmbeddedZero", std::string ("a\0b", 3), true, std::string ("a\0b", 3) },
                       Utf8Case { "Latin1Umlaut", "f\xfcr", false, "f?r" },
                       Utf8Case { "Overlong", "\xc0\x80", false, "??" },
                       Utf8Case { "Surrogate", "\xed\xa0\x80", false, "???" },
                       Utf8Case { "AboveUnicode", "\xf4\x90\x80\x80", false, "????" },
                       Utf8Case { "LeadByteF5AndFF", "\xf5\xff", false, "??" },
                       Utf8Case { "TruncatedAtEnd", "x\xe2\x82", false, "x??" },
                       Utf8Case { "LoneContinuation", "\x80=1", false, "?=1" }),
    [] (const auto& tc) { return std::string (tc.param.name); });
} // namespace
} // namespace tsr
