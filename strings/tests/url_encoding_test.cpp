// Tests of Plaitwork's URL encoding and decoding, against Python's urllib.parse and a table of
// the flag bits, the keep set and the escape and blank characters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "strings/plaitwork.h"
#include "strings/tests/reference_cases.h"

namespace strings {
namespace {

using std::nullopt;

// Encodes value on a fresh object and returns the result; nullopt leaves the escape, blank and
// keep texts at UrlEncode's defaults.
std::string Encoded(std::string_view value, int flags,
                    std::optional<std::string_view> escape = nullopt,
                    std::optional<std::string_view> blank = nullopt,
                    std::optional<std::string_view> keep = nullopt) {
    Plaitwork s;
    s.StoreText(value);
    s.UrlEncode(flags, escape, blank, keep);
    return s.FetchValue();
}

// Decodes value on a fresh object; nullopt leaves the escape and blank texts at UrlDecode's
// defaults.
std::string Decoded(std::string_view value, std::optional<std::string_view> escape = nullopt,
                    std::optional<std::string_view> blank = nullopt) {
    Plaitwork s;
    s.StoreText(value);
    s.UrlDecode(escape, blank);
    return s.FetchValue();
}

TEST(UrlEncode, FlagsKeepSetAndCharacters) {
    // The rows show the flag bits: 1 and 2 keep blanks, 8 the colon, 16 writes blanks as %20, 32
    // keeps /\$. and 64 keeps -_~., 128 keeps & and the first ?; the escape and blank characters
    // are encoded even with 0xFF.
    const struct {
        const char* name;
        std::string_view value;
        int flags;
        std::optional<std::string_view> escape;
        std::optional<std::string_view> blank;
        std::optional<std::string_view> keep;
        std::string_view expected;
    } rows[] = {
        {"defaults", "a b&c", 0, nullopt, nullopt, nullopt, "a+b%26c"},
        {"blank as escape", "a b&c", 16, nullopt, nullopt, nullopt, "a%20b%26c"},
        {"blank stays (1)", "a b&c", 1, nullopt, nullopt, nullopt, "a b%26c"},
        {"blank stays (2)", "a b", 2, nullopt, nullopt, nullopt, "a b"},
        {"trailing blanks kept", "a  ", 1, nullopt, nullopt, nullopt, "a  "},
        {"escape and blank character", "%+", 0xFF, nullopt, nullopt, nullopt, "%25%2B"},
        {"high byte", "\xE9", 0, nullopt, nullopt, nullopt, "%E9"},
        {"control byte", std::string_view("\0\n", 2), 0, nullopt, nullopt, nullopt, "%00%0A"},
        {"keep set", "/p/a.htm?x", 0, nullopt, nullopt, "/:", "/p/a%2Ehtm%3Fx"},
        {"keep set ignores its trailing blanks", "a b/", 0, nullopt, nullopt, "/ ", "a+b/"},
        {"colon (8)", "h:p", 8, nullopt, nullopt, nullopt, "h:p"},
        {"path signs (32)", "/\\$.-", 32, nullopt, nullopt, nullopt, "/\\$.%2D"},
        {"unreserved (64)", "-_~./", 64, nullopt, nullopt, nullopt, "-_~.%2F"},
        {"query (128): & and the first ?", "a?b&c?d", 128, nullopt, nullopt, nullopt, "a?b&c%3Fd"},
        {"? in the keep set: every one", "a?b?c", 0, nullopt, nullopt, "?", "a?b?c"},
        {"own escape and blank", "a b=c", 0, "=", "_", nullopt, "a_b=3Dc"},
        {"own blank is encoded", "a_b", 64, nullopt, "_", nullopt, "a%5Fb"},
        {"empty texts take the defaults", "a b%", 0, "", "", "", "a+b%25"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Encoded(row.value, row.flags, row.escape, row.blank, row.keep), row.expected);
    }
}

// An empty value stays empty, and UrlEncode changes the bytes while ENCODING and CODEPAGE keep
// their values.
TEST(UrlEncode, LeavesEmptyValueAndFlagsAlone) {
    Plaitwork s;
    s.UrlEncode(0);
    EXPECT_EQ(s.Length(), 0);
    s.StoreText("a b");
    s.ENCODING = 1;
    s.CODEPAGE = 1251;
    s.UrlEncode(0);
    EXPECT_EQ(s.FetchValue(), "a+b");
    EXPECT_EQ(s.ENCODING, 1);
    EXPECT_EQ(s.CODEPAGE, 1251);
}

// UrlEncodeText returns its argument encoded, and the stored value stays as it was.
TEST(UrlEncode, TextKeepsTheObjectsValue) {
    Plaitwork s;
    s.StoreText("value");
    EXPECT_EQ(s.UrlEncodeText("a b/c", 32), "a+b/c");
    EXPECT_EQ(s.UrlEncodeText(""), "");
    EXPECT_EQ(s.FetchValue(), "value");
}

// Decoding takes one pass: text produced by an escape is not read again, and a % without two hex
// digits stays as written, so %%41 gives %A.
TEST(UrlDecode, EscapesBlanksAndBrokenEscapes) {
    const struct {
        const char* name;
        std::string_view value;
        std::optional<std::string_view> escape;
        std::optional<std::string_view> blank;
        std::string_view expected;
    } rows[] = {
        {"defaults", "a+b%26c", nullopt, nullopt, "a b&c"},
        {"lower-case digits", "%e9", nullopt, nullopt, "\xE9"},
        {"decoded escape is not decoded again", "%2541", nullopt, nullopt, "%41"},
        {"encoded plus stays a plus", "%2B+", nullopt, nullopt, "+ "},
        {"empty blank text: + stays", "a+b", nullopt, "", "a+b"},
        {"blank text: + stays", "a+b", nullopt, " ", "a+b"},
        {"quoted-printable", "caf=E9+x", "=", nullopt, "caf\xE9 x"},
        {"incomplete escape at the end", "100%", nullopt, nullopt, "100%"},
        {"one digit at the end", "x%4", nullopt, nullopt, "x%4"},
        {"non-hex digits", "50% off", nullopt, nullopt, "50% off"},
        {"broken then good", "%%41", nullopt, nullopt, "%A"},
        {"NUL byte", "a%00b", nullopt, nullopt, std::string_view("a\0b", 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Decoded(row.value, row.escape, row.blank), row.expected);
    }
}

// A nullopt from ReferenceCases means python3 could not be run, and the test is skipped; an empty
// list fails, since no case would be checked.
TEST(UrlEncode, MatchesPythonQuote) {
    const auto cases = testing::ReferenceCases("urlencode");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_FALSE(cases->empty());
    for (const auto& c : *cases) {
        const std::string input = c.Bytes(0);
        SCOPED_TRACE(c.Field(0));
        // 64|16 writes blanks as %20 and is compared with the second field; 64 alone writes + and
        // is compared with the third.
        EXPECT_EQ(Encoded(input, 64 | 16), c.Bytes(1));
        EXPECT_EQ(Encoded(input, 64), c.Bytes(2));
    }
}

TEST(UrlDecode, MatchesPythonUnquote) {
    const auto cases = testing::ReferenceCases("urldecode");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_FALSE(cases->empty());
    for (const auto& c : *cases) {
        const std::string input = c.Bytes(0);
        SCOPED_TRACE(c.Field(0));
        // Default escape and blank texts are used, so % escapes and + are decoded as in the
        // reference.
        EXPECT_EQ(Decoded(input), c.Bytes(1));
    }
}

}  // namespace
}  // namespace strings
