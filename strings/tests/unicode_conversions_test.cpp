// Tests of the string class's Unicode conversions: the value conversions (ToUnicode, ToAnsi,
// ToAnsiInChunks), byte-order marks and byte orders, escapes, the error texts of the primitives
// and the equality across encodings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "strings/detail/normalizer_library.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// Narrows each int to one char, so a test can spell NUL, high bytes and UTF-16 unit bytes as
// numbers instead of escaped literals.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Fixture that collects each line written to the debug output while a test runs, so a test can
// assert the exact trace a conversion writes.
class TraceLines : public ::testing::Test {
  protected:
    std::vector<std::string> lines_;
    // Declared after lines_, so the vector is built before the sink can append to it and is
    // destroyed only after the sink.
    oslayer::ScopedDebugSink sink_{[this](std::string_view line) { lines_.emplace_back(line); }};
};

using ToUnicodeTest = TraceLines;

// A round trip: ToUnicode(2, 1252) yields UTF-16 with the low byte first (ENDIAN 0), ToAnsi(0,
// 1252) brings back the three bytes, and each step sets ENCODING to the form it produced.
TEST_F(ToUnicodeTest, AnsiToUtf16AndBack) {
    Plaitwork s;
    s.StoreText("Hi!");
    EXPECT_EQ(s.ToUnicode(2, 1252), 1);
    EXPECT_EQ(s.FetchValue(), Bytes({0x48, 0, 0x69, 0, 0x21, 0}));
    EXPECT_EQ(s.ENCODING, 2);
    EXPECT_EQ(s.ENDIAN, 0);
    EXPECT_EQ(s.ToAnsi(0, 1252), 1);
    EXPECT_EQ(s.FetchValue(), "Hi!");
    EXPECT_EQ(s.ENCODING, 0);
}

// A UTF-8 value asked for UTF-8 answers 1 with its bytes unchanged; target 3 is refused with 0 and
// one trace line; an empty value answers 1 even for target 3.
TEST_F(ToUnicodeTest, TargetsItCannotReach) {
    Plaitwork s;
    s.StoreText("\xC3\xA9");
    s.ENCODING = 1;
    EXPECT_EQ(s.ToUnicode(1, 1252), 1);
    EXPECT_EQ(s.FetchValue(), "\xC3\xA9");
    s.ENCODING = 0;
    EXPECT_EQ(s.ToUnicode(3, 1252), 0);
    // ASSERT rather than EXPECT, so lines_[0] is never read when no line was traced.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "[st] ToUnicode: invalid encoding");
    Plaitwork empty;
    EXPECT_EQ(empty.ToUnicode(3, 1252), 1);
}

// ENDIAN 1 makes the UTF-16 source read high byte first; the result is UTF-8, so ENCODING becomes
// 1.
TEST_F(ToUnicodeTest, BigEndianUtf16IsReadInItsOwnOrder) {
    Plaitwork s;
    s.StoreBytes(Bytes({0x00, 0x41, 0x04, 0x16}));  // "AЖ" big-endian
    s.ENCODING = 2;
    s.ENDIAN = 1;
    EXPECT_EQ(s.ToUnicode(1, 0), 1);
    EXPECT_EQ(s.FetchValue(), "AЖ");
    EXPECT_EQ(s.ENCODING, 1);
}

// Page 12345 makes the conversion answer 0 with the value and ENCODING unchanged; only the first
// 54 characters of LASTERROR, the length of the expected text, are compared, so anything after it
// does not matter.
TEST_F(ToUnicodeTest, AFailedConversionAnswersZeroAndKeepsTheValue) {
    Plaitwork s;
    s.StoreText("abc");
    EXPECT_EQ(s.ToUnicode(1, 12345), 0);
    EXPECT_EQ(s.FetchValue(), "abc");
    EXPECT_EQ(s.ENCODING, 0);
    EXPECT_EQ(s.LASTERROR().substr(0, 54),
              "There is no data to convert, the string length is zero");
}

// With source 0, ToAnsi converts only when a byte-order mark names the source: the UTF-8 mark and
// FE FF (UTF-16, high byte first) are read and dropped from the result, while a value without a
// mark answers 0 and stays as it was.
TEST(ToAnsi, ByteOrderMarksDecide) {
    Plaitwork s;
    s.StoreBytes("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s.ToAnsi(0, 1252), 1);
    EXPECT_EQ(s.FetchValue(), "\xE9t\xE9");
    s.StoreText("plain");
    EXPECT_EQ(s.ToAnsi(0, 1252), 0);
    EXPECT_EQ(s.FetchValue(), "plain");
    s.StoreBytes(Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9}));
    EXPECT_EQ(s.ToAnsi(0, 1252), 1);
    EXPECT_EQ(s.FetchValue(), "A\xE9");
    EXPECT_EQ(s.ENCODING, 0);
}

// Characters the page holds stay; composed forms are found; only what the page lacks is folded.
TEST(ToAnsi, KeepsWhatThePageHoldsAndFoldsTheRest) {
    // Each case gives UTF-8 input, the target page and the exact ANSI bytes expected.
    struct Case {
        const char* utf8;
        std::int32_t codePage;
        std::string ansi;
    } cases[] = {
        {"½ ™\u00A0µ", 1252, Bytes({0xBD, ' ', 0x99, 0xA0, 0xB5})},
        {"e\u0301", 1252, Bytes({0xE9})},        // decomposed é is composed
        {"\uFB01x", 1252, "fix"},                // the ligature fi folds to two letters
        {"\u2460", 1252, "1"},                   // ① folds to its digit
        {"Ж\u2122", 1251, Bytes({0xC6, 0x99})},  // cp1251 holds ™
        {"Ж", 1252, "?"},                        // no counterpart at all
        {"\xF0\x9F\x9A\xA2", 1252, "?"},         // beyond the BMP: one character
        {"¼", 1251, "1?4"},  // folds to 1, the fraction slash (not in cp1251) and 4
    };
    // SCOPED_TRACE puts the input into any failure message, since all cases run inside one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        Plaitwork s;
        s.StoreText(c.utf8);
        EXPECT_EQ(s.ToAnsi(1, c.codePage), 1);
        EXPECT_EQ(s.FetchValue(), c.ansi);
    }
}

// With the normaliser library name pointing at a file that cannot be loaded, the decomposed é is
// not composed: e stays, the combining accent becomes ?, and ½, which page 1252 holds, still
// converts.
TEST(ToAnsi, WithoutTheNormaliserConvertsDirectly) {
    detail::ScopedNormalizerLibraryName missing("libicu-not-installed.so.1");
    Plaitwork s;
    s.StoreText("e\u0301½");
    EXPECT_EQ(s.ToAnsi(1, 1252), 1);
    EXPECT_EQ(s.FetchValue(), "e?\xBD");
}

TEST(ToAnsiInChunks, TwentyFiveMegabytesWithoutSplittingACharacter) {
    // "aé€" is 6 bytes, so the 10,000,000-byte chunk ends fall inside a euro sign.
    std::string utf8;
    std::string expected;
    utf8.reserve(25000000);
    // Appends whole 6-byte groups while they fit: 4,166,666 groups make 24,999,996 bytes, so the
    // tail is 4 'z' bytes.
    while (utf8.size() + 6 <= 25000000) {
        utf8.append("a\xC3\xA9\xE2\x82\xAC");
        expected.append("a\xE9\x80");
    }
    const std::string tail(25000000 - utf8.size(), 'z');
    utf8.append(tail);
    expected.append(tail);
    ASSERT_EQ(utf8.size(), 25000000u);
    Plaitwork s;
    s.StoreBytes(utf8);
    s.ENCODING = 1;
    // Source 1 is UTF-8 and page 1252 the target; afterwards ENCODING must read 0 for ANSI.
    EXPECT_EQ(s.ToAnsiInChunks(1, 1252, 1), 1);
    EXPECT_EQ(s.ENCODING, 0);
    // Length first: each group gives 3 ANSI bytes, so 4,166,666 × 3 + 4 = 12,500,002, and a
    // mismatch reports two numbers.
    ASSERT_EQ(s.Length(), static_cast<Index>(expected.size()));
    // EXPECT_TRUE on == instead of EXPECT_EQ, so a failure does not print two strings of over
    // twelve million bytes.
    EXPECT_TRUE(s.FetchValue() == expected);
}

// A UTF-16 source (first argument 2) of two bytes gives the single letter A, whatever the third
// argument.
TEST(ToAnsiInChunks, ShortValuesAndOtherEncodingsAreOneToAnsi) {
    Plaitwork s;
    s.StoreBytes(Bytes({0x41, 0x00}));
    EXPECT_EQ(s.ToAnsiInChunks(2, 1252, 5), 1);
    EXPECT_EQ(s.FetchValue(), "A");
}

// AddBom(1) writes the UTF-8 mark only once, however often it is called; AddBom() with no argument
// follows ENCODING and ENDIAN, giving FE FF here; AddBom(0) adds nothing.
TEST(ByteOrder, MarksAreAddedOnceAndRead) {
    Plaitwork s;
    s.StoreText("x");
    s.AddBom(1);
    s.AddBom(1);
    EXPECT_EQ(s.FetchValue(), "\xEF\xBB\xBFx");
    s.StoreBytes(Bytes({0x00, 0x41}));
    s.ENCODING = 2;
    s.ENDIAN = 1;
    s.AddBom();
    EXPECT_EQ(s.FetchValue(), Bytes({0xFE, 0xFF, 0x00, 0x41}));
    s.StoreText("x");
    s.AddBom(0);
    EXPECT_EQ(s.FetchValue(), "x");

    // RemoveBom reads the FF FE mark even with ENCODING 0: both calls answer its length 2 and set
    // ENDIAN to 0, but only RemoveBom(true) also cuts the two bytes.
    s.StoreBytes(Bytes({0xFF, 0xFE, 0x41, 0x00}));
    s.ENCODING = 0;
    s.ENDIAN = 1;
    EXPECT_EQ(s.RemoveBom(false), 2);
    EXPECT_EQ(s.ENDIAN, 0);
    EXPECT_EQ(s.Length(), 4);
    EXPECT_EQ(s.RemoveBom(true), 2);
    EXPECT_EQ(s.FetchValue(), Bytes({0x41, 0x00}));
}

// SwapBytePairs leaves an odd last byte where it is; MakeLittleEndian and MakeBigEndian swap only
// when ENDIAN names the other order, and then set it.
TEST(ByteOrder, SwapsPairsAndLongs) {
    Plaitwork s;
    s.StoreBytes(Bytes({1, 2, 3, 4, 5}));
    s.SwapBytePairs();
    EXPECT_EQ(s.FetchValue(), Bytes({2, 1, 4, 3, 5}));
    s.StoreBytes(Bytes({0, 0x41}));
    s.ENCODING = 2;
    s.ENDIAN = 1;
    s.MakeLittleEndian();
    EXPECT_EQ(s.FetchValue(), Bytes({0x41, 0}));
    s.MakeLittleEndian();  // already little-endian: nothing moves
    EXPECT_EQ(s.FetchValue(), Bytes({0x41, 0}));
    s.MakeBigEndian();
    EXPECT_EQ(s.FetchValue(), Bytes({0, 0x41}));
    EXPECT_EQ(s.ENDIAN, 1);
    // -2 is 0xFFFFFFFE, so reversing its bytes gives 0xFEFFFFFF; ByteSwapLongFrom moves the low
    // byte 0xFF to the top.
    EXPECT_EQ(Plaitwork::ByteSwapLong(0x44332211), 0x11223344);
    EXPECT_EQ(Plaitwork::ByteSwapLongTo(-2), static_cast<std::int32_t>(0xFEFFFFFF));
    EXPECT_EQ(Plaitwork::ByteSwapLongFrom(0x000000FF), static_cast<std::int32_t>(0xFF000000));
}

// DecodeEscapes decodes only with 2 or 4 digits; -3, 0 and 3 each leave the value as it is.
TEST(Escapes, OnlyTwoOrFourDigits) {
    Plaitwork s;
    s.StoreText("\\x41");
    for (int digits : {-3, 0, 3}) s.DecodeEscapes("\\x", digits, 1252);
    EXPECT_EQ(s.FetchValue(), "\\x41");
}

TEST(Escapes, HexAndUnicodeEscapes) {
    // Each case gives the stored text, the page the decoded characters are written in (65001
    // writes UTF-8), and the expected bytes; a character the page lacks becomes ?.
    struct Case {
        std::string value;
        std::int32_t codePage;
        std::string expected;
    } cases[] = {
        {"a\\x41b\\u00e9", 1252, "aAb\xE9"},
        {"\\x5cx41", 1252, "A"},  // the decoded backslash forms a new escape
        {"\\u0416", 1251, "\xC6"},
        {"\\u0416", 1252, "?"},
        {"\\u00e9", 65001, "\xC3\xA9"},
        {"\\ud83d\\ude00!", 65001, "\xF0\x9F\x98\x80!"},  // a surrogate pair is one character
        {"\\ud83d\\ude00", 1252, "?"},
        {"\\\\x7841", 1252, "A"},  // a prefix before the decoded byte
        {"\\x5c\\x5cx4141", 1252, "\\A41"},
        {"\\x5cu0041", 1252, "A"},  // the first pass makes an escape of the second
        {"\\u005cu0041!", 1251, "A!"},
        {"\\ud83d\\u005cude00", 65001, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\\x41\\x42\\x43", 1252, "ABC"},
        {"\\u0416\\u0436\\u0401\\u0451", 1251, "\xC6\xE6\xA8\xB8"},
        {"\\\\\\x5cx5c\\x41", 1252, "\\\\\\A"},
        // An escape without its full count of hexadecimal digits stays as written.
        {"x\\x4", 1252, "x\\x4"},
        {"\\x", 1252, "\\x"},
        {"a\\u12", 1251, "a\\u12"},
        {"\\uZZZZ\\xZZ\\u00g1", 1252, "\\uZZZZ\\xZZ\\u00g1"},
        {"\\ud83d\\udeZZ", 1252, "?\\udeZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Plaitwork s;
        s.StoreText(c.value);
        s.DecodeHexEscapes(c.codePage);
        EXPECT_EQ(s.FetchValue(), c.expected);
    }
}

// An escape whose replacement is no shorter stays, so decoding always ends; the other escapes
// are still decoded.
TEST(Escapes, AReplacementThatDoesNotShortenTheValueStays) {
    // Built with an explicit length, since the literal "\0" alone would give an empty std::string.
    const std::string zero("\0", 1);
    struct Case {
        const char* name;
        std::string value;
        std::string prefix;
        int digits;
        std::int32_t codePage;
        std::string expected;
    } cases[] = {
        {"a cut-off escape that decodes to its prefix", "a" + zero, zero, 2, 1252, "a" + zero},
        {"a zero escape that leaves its prefix", zero + "0000", zero, 4, 1252, zero},
        {"a character as long as its escape", "+0000", "+", 4, 65000, "+0000"},
        {"the escapes behind it are decoded", "+0000+0041", "+", 4, 65000, "+0000A"},
        {"a decoded prefix before digits", "+002B0041", "+", 4, 65000, "+-0041"},
        {"a surrogate pair", "x+D83D+DE00", "+", 4, 65000, "x+2D3eAA-"},
        {"a stayed escape before a decoded one", "+0000+002B0041+0042", "+", 4, 65000,
         "+0000+-0041B"},
        {"a prefix as the last byte", "ab%", "%", 2, 1252, "ab%"},
    };
    // Page 65000 writes the decoded characters in UTF-7, whose + prefix is why a decoded + turns
    // into +- in the expected values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plaitwork s;
        s.StoreBytes(c.value);
        // StoreBytes is used because the values and prefixes may hold NUL bytes.
        s.DecodeEscapes(c.prefix, c.digits, c.codePage);
        EXPECT_EQ(s.FetchValue(), c.expected);
    }
}

using PrimitiveErrors = TraceLines;

// Even with LOGERRORS set to 0, the failed AnsiToUtf8 writes one trace line, and count is set from
// 7 to 0.
TEST_F(PrimitiveErrors, EmptyTextsAndUnknownPagesGiveNoText) {
    Plaitwork s;
    s.LOGERRORS = 0;
    std::int32_t count = 7;
    EXPECT_FALSE(s.AnsiToUtf8("", 1252, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s.LASTERROR().substr(0, 54),
              "There is no data to convert, the string length is zero");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "[st] AnsiToUtf8. Failed to convert to UTF-16");

    Plaitwork t;
    // Drops LASTERROR's trailing blanks, so each text is compared whole rather than by prefix.
    const auto error = [&t] {
        return t.LASTERROR().substr(0, t.LASTERROR().find_last_not_of(' ') + 1);
    };
    EXPECT_FALSE(t.Utf16ToAnsi("", 1252, -1, count));
    EXPECT_EQ(error(),
              "Cannot convert he string to ANSI, the length is zero, or an error occured "
              "calculating the length");
    EXPECT_EQ(t.WINERRORCODE, 87);
    // WINERRORCODE is cleared between calls so each check sees only the code that its own call
    // set.
    t.WINERRORCODE = 0;
    EXPECT_FALSE(t.Utf16ToAnsi(Bytes({'A', 0}), 4242, -1, count));
    EXPECT_EQ(t.WINERRORCODE, 87);
    t.WINERRORCODE = 0;
    EXPECT_FALSE(t.Utf8ToAnsi("", 1252, count));
    EXPECT_EQ(error(), "There is no data to convert, the string length is zero");
    EXPECT_EQ(t.WINERRORCODE, 0);
    EXPECT_FALSE(t.Utf16To8("", 0, count));
    EXPECT_EQ(error(),
              "The passed string did not contain any text to convert, or an API error occured");
    EXPECT_EQ(t.WINERRORCODE, 0);
}

// The argument before count limits how many UTF-16 units are read: with 1, only Ж is converted and
// x is dropped; count then holds the output length, 2 bytes for Ж in UTF-8 and 1 in cp1251.
TEST(Primitives, CountsAndUnitLimits) {
    Plaitwork s;
    std::int32_t count = 0;
    EXPECT_EQ(s.AnsiToUtf16("\xC6x", 1251, count), Bytes({0x16, 0x04, 'x', 0}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s.Utf16To8(Bytes({0x16, 0x04, 'x', 0}), 1, count), "Ж");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s.Utf16ToAnsi(Bytes({0x16, 0x04, 'x', 0}), 1251, 1, count), "\xC6");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s.Utf8ToUtf16("a\xFF", count), Bytes({'a', 0, 0xFD, 0xFF}));  // replaced
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s.AnsiToUtf8Ref("a\xE9", count), "a\xEF\xBF\xBD");  // lost through US-ASCII
    EXPECT_EQ(s.Utf8ToAnsiRef("a\xC3\xA9", count), "a?");
    EXPECT_EQ(s.Utf8ToAnsi("Жx", 0, count), "\xC6x");  // 0: the ANSI page
}

// Long texts are converted a few thousand units at a time: the result must be the whole text's,
// with a surrogate pair across a cut still one character and a lone half at the end replaced.
TEST(Primitives, LongTextsConvertAsAWhole) {
    const std::size_t before = 4095;  // the pair straddles the first cut
    const std::size_t after = 9000;
    std::string utf16;
    // With 4095 units in front, the pair occupies units 4095 and 4096 counted from zero, so the
    // first cut falls between its halves.
    for (std::size_t i = 0; i < before; ++i) utf16 += Bytes({0x16, 0x04});  // Ж
    utf16 += Bytes({0x3D, 0xD8, 0x00, 0xDE});                               // U+1F600
    for (std::size_t i = 0; i < after; ++i) utf16 += Bytes({'x', 0});
    utf16 += Bytes({0x3D, 0xD8});  // a lone high surrogate

    std::string utf8;
    std::string cp1251;
    for (std::size_t i = 0; i < before; ++i) {
        utf8 += "Ж";
        cp1251 += '\xC6';
    }
    // U+1F600 takes four UTF-8 bytes but a single ? in cp1251; the lone high surrogate at the end
    // becomes EF BF BD in UTF-8 and ? in cp1251.
    utf8 += "\xF0\x9F\x98\x80" + std::string(after, 'x') + "\xEF\xBF\xBD";
    cp1251 += "?" + std::string(after, 'x') + "?";

    Plaitwork s;
    std::int32_t count = 0;
    // 0 for Utf16To8 and -1 for Utf16ToAnsi convert the whole text.
    EXPECT_EQ(s.Utf16To8(utf16, 0, count), utf8);
    // count is the whole result's byte length: 4095 × 2 + 4 + 9000 + 3 = 17,197.
    EXPECT_EQ(count, static_cast<std::int32_t>(utf8.size()));
    EXPECT_EQ(s.Utf16ToAnsi(utf16, 1251, -1, count), cp1251);
    EXPECT_EQ(count, static_cast<std::int32_t>(cp1251.size()));

    // This direction has no surrogates: 13,095 one-byte characters become as many UTF-16 units, so
    // count equals the text length.
    const std::string text = std::string(before, '\xC6') + std::string(after, 'x');
    std::string expected;
    for (std::size_t i = 0; i < before; ++i) expected += Bytes({0x16, 0x04});
    for (std::size_t i = 0; i < after; ++i) expected += Bytes({'x', 0});
    EXPECT_EQ(s.AnsiToUtf16(text, 1251, count), expected);
    EXPECT_EQ(count, static_cast<std::int32_t>(text.size()));
}

// Option 4 converts one side so values in different encodings compare by text; without it the
// bytes are compared, and 3 ANSI bytes differ from 6 UTF-16 bytes.
TEST(EqualsAcrossEncodings, OptionFourConvertsOneSide) {
    Plaitwork ansi;
    ansi.StoreText("abc");
    Plaitwork utf8;
    utf8.StoreText("abc");
    utf8.ENCODING = 1;
    Plaitwork utf16;
    utf16.StoreBytes(Bytes({'a', 0, 'b', 0, 'c', 0}));
    utf16.ENCODING = 2;
    EXPECT_EQ(ansi.EqualsObject(utf8, 4), 1);
    EXPECT_EQ(utf16.EqualsObject(ansi, 4), 1);
    EXPECT_EQ(utf8.EqualsObject(utf16, 4), 1);
    EXPECT_EQ(ansi.EqualsObject(utf16), 0);  // without option 4: bytes
    // Option 5 lets the trailing blanks of "abc  " still match "abc"; option 4 alone does not.
    EXPECT_EQ(utf16.Equals("abc  ", 5), 1);
    EXPECT_EQ(utf16.Equals("abc  ", 4), 0);
    EXPECT_EQ(utf16.Equals("abd", 4), 0);
    EXPECT_EQ(utf16.EqualsObjectUnicode(utf16), 0);  // neither side ANSI nor UTF-8
    // WARNING pinned: the conversion goes through US-ASCII, so "é" never equals itself.
    ansi.StoreText("\xE9");
    utf8.StoreText("\xC3\xA9");
    EXPECT_EQ(ansi.EqualsObject(utf8, 4), 0);
}

}  // namespace
}  // namespace strings
