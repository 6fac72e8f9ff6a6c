// Tests of the code-page layer: known byte values of each page, the best-fit substitutes for
// what cp866 and cp437 lack, control bytes of the DOS pages, round trips and unknown pages; the
// Windows conversion calls with their sizes, aliases, "?" substitute and errors. (Every page
// against Python and iconv: strings/tests/codepage_reference_test.cpp.)
#include "oslayer/codepage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace oslayer {
namespace {

// Each int becomes one byte, so values 0x80 to 0xFF can be written as plain numbers.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

// All 256 byte values, 0 through 255, in order.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

struct KnownCharacter {
    const char* utf8;
    int cp1251;
    int cp866;
};

// Each character with its byte in cp1251 and in cp866 (both pages hold it).
const KnownCharacter kKnown[] = {
    {"А", 0xC0, 0x80}, {"Я", 0xDF, 0x9F}, {"а", 0xE0, 0xA0}, {"п", 0xEF, 0xAF},
    {"р", 0xF0, 0xE0}, {"я", 0xFF, 0xEF}, {"Ё", 0xA8, 0xF0}, {"ё", 0xB8, 0xF1},
    {"№", 0xB9, 0xFC}, {"°", 0xB0, 0xF8}, {"Ў", 0xA1, 0xF6}, {"\u00A0", 0xA0, 0xFF},
    {"A", 0x41, 0x41}, {"~", 0x7E, 0x7E},
};

// Each character is checked in every direction between UTF-8, ANSI and OEM, and once more through
// the numeric page call from OEM to UTF-8.
TEST(CodePages, KnownCharactersInEveryDirection) {
    for (const KnownCharacter& c : kKnown) {
        SCOPED_TRACE(c.utf8);
        const std::string ansi = Bytes({c.cp1251});
        const std::string oem = Bytes({c.cp866});
        EXPECT_EQ(Utf8ToAnsi(c.utf8), ansi);
        EXPECT_EQ(AnsiToUtf8(ansi), c.utf8);
        EXPECT_EQ(AnsiToOem(ansi), oem);
        EXPECT_EQ(OemToAnsi(oem), ansi);
        const Conversion viaNumbers = ConvertCodePage(oem, kCodePageOem, kCodePageUtf8);
        ASSERT_TRUE(viaNumbers.ok());
        EXPECT_EQ(viaNumbers.bytes, c.utf8);
    }
}

// The 64 letters А..я lie in one block in cp1251 and in three blocks in cp866.
TEST(CodePages, CyrillicAlphabetMapsBlockByBlock) {
    for (int i = 0; i < 64; ++i) {
        const int ansi = 0xC0 + i;
        // For example, i = 0 gives 0xC0 and 0x80, i = 47 gives 0xEF and 0xAF, i = 48 gives 0xF0
        // and 0xE0, and i = 63 gives 0xFF and 0xEF, matching the table above.
        const int oem = i < 48 ? 0x80 + i : 0xE0 + (i - 48);
        SCOPED_TRACE(ansi);
        EXPECT_EQ(AnsiToOem(Bytes({ansi})), Bytes({oem}));
        EXPECT_EQ(OemToAnsi(Bytes({oem})), Bytes({ansi}));
    }
}

TEST(CodePages, WholeWordsKeepTheirLength) {
    const std::string ansi = Utf8ToAnsi("Судовая роль №5, Ёлкин");
    // 22 characters at one byte each in cp1251.
    EXPECT_EQ(ansi.size(), 22u);
    // Every character of this text exists in cp866, so the round trip through OEM loses nothing.
    EXPECT_EQ(OemToAnsi(AnsiToOem(ansi)), ansi);
    EXPECT_EQ(AnsiToUtf8(ansi), "Судовая роль №5, Ёлкин");
}

TEST(CodePages, AnsiCharactersMissingFromOemGetTheirBestFit) {
    struct Case {
        int cp1251;
        char expected;
    } cases[] = {
        {0xAB, '"'},  // «
        {0xBB, '"'},  // »
        {0x84, '"'},  // „
        {0x93, '"'},  // “
        {0x94, '"'},  // ”
        {0x96, '-'},  // –
        {0x97, '-'},  // —
        {0x88, '?'},  // €
        {0x99, '?'},  // ™
        {0x91, '?'},  // ‘ is no double quote
        {0x8A, '?'},  // Љ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp1251);
        EXPECT_EQ(AnsiToOem(Bytes({c.cp1251})), std::string(1, c.expected));
    }
    // A whole phrase with the substituted characters must come out as its plain ASCII spelling.
    EXPECT_EQ(AnsiToOem(Utf8ToAnsi("«Мир» — 1")), AnsiToOem(Utf8ToAnsi("\"Мир\" - 1")));
}

TEST(CodePages, DosLatinForTheTextReport) {
    struct Case {
        const char* utf8;
        std::string cp437;
    } cases[] = {
        {"░▒▓█", Bytes({0xB0, 0xB1, 0xB2, 0xDB})},
        {"«»", Bytes({0xAE, 0xAF})},  // cp437 has the guillemets itself
        {"“–”", "\"-\""},
        {"Яx", "?x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        // Converts straight from UTF-8 to the DOS Latin page. "Яx" shows that a missing character
        // gets "?" while the rest is kept.
        const Conversion out = ConvertCodePage(c.utf8, kCodePageUtf8, kCodePageDosLatin);
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out.bytes, c.cp437);
    }
}

TEST(CodePages, DosControlBytesStandForThemselves) {
    const std::string controls = Bytes({0x1A, 0x1C, 0x7F, 0x00, 0x0D});
    for (int page : {kCodePageOem, kCodePageDosLatin}) {
        SCOPED_TRACE(page);
        const CodePage* codePage = FindCodePage(page);
        ASSERT_NE(codePage, nullptr);
        // The length 5 is given because the literal holds a zero unit, which would otherwise end
        // the string early.
        EXPECT_EQ(codePage->ToUtf16(controls), std::u16string(u"\x1A\x1C\x7F\0\r", 5));
        EXPECT_EQ(codePage->FromUtf16(codePage->ToUtf16(controls)), controls);
    }
    EXPECT_EQ(AnsiToOem(controls), controls);
}

TEST(CodePages, EveryByteOfEachSingleBytePageSurvivesUtf16) {
    for (int page : {kCodePageDosLatin, kCodePageOem, kCodePageAnsi}) {
        SCOPED_TRACE(page);
        const CodePage* codePage = FindCodePage(page);
        ASSERT_NE(codePage, nullptr);
        EXPECT_EQ(codePage->number(), page);
        // Every one of the 256 bytes must decode to a unit that encodes back to the same byte.
        EXPECT_EQ(codePage->FromUtf16(codePage->ToUtf16(AllBytes())), AllBytes());
    }
    // Also holds for ANSI bytes the page leaves undefined, as UndefinedBytes shows.
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(AllBytes())), AllBytes());
}

TEST(CodePages, BrokenInputIsReplacedNotRefused) {
    // The literal is split so that 'b' is not read as another hex digit of the escape "\xFF".
    EXPECT_EQ(Utf8ToAnsi("a\xFF"
                         "b"),
              "a?b");
    EXPECT_EQ(Utf8ToAnsi("\xD0"), "?");  // a lead byte cut off at the end
    const CodePage* utf8 = FindCodePage(kCodePageUtf8);
    ASSERT_NE(utf8, nullptr);
    // A lone high surrogate becomes U+FFFD, written as its three UTF-8 bytes.
    EXPECT_EQ(utf8->FromUtf16(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
    // A character beyond the BMP is one character, so one substitute.
    EXPECT_EQ(Utf8ToAnsi("x\xF0\x9F\x9A\xA2y"), "x?y");
    EXPECT_EQ(Utf8ToAnsi(""), "");
}

TEST(CodePages, UnknownPagesGiveErrorInvalidParameter) {
    EXPECT_EQ(FindCodePage(0), nullptr);
    EXPECT_EQ(FindCodePage(12345), nullptr);
    // One pair has an unknown target page, the other an unknown source; from * 100000 + to packs
    // both into the traced number.
    for (auto [from, to] : {std::pair{kCodePageAnsi, 12345}, std::pair{-1, kCodePageUtf8}}) {
        SCOPED_TRACE(from * 100000 + to);
        const Conversion out = ConvertCodePage("abc", from, to);
        EXPECT_FALSE(out.ok());
        EXPECT_EQ(out.error, kErrorInvalidParameter);
        EXPECT_EQ(out.bytes, "");
    }
}

// Bytes a page leaves undefined decode as the system's tables have them: C1 controls in the
// Windows pages (so they come back unchanged), U+FFFD elsewhere.
TEST(CodePages, UndefinedBytes) {
    const struct {
        int page;
        int byte;
        char16_t character;
    } cases[] = {
        {kCodePageAnsi, 0x98, u'\u0098'},
        {1252, 0x81, u'\u0081'},
        {1252, 0x9D, u'\u009D'},
        {1253, 0xD2, u'\uFFFD'},
        {kCodePageUsAscii, 0x80, u'\uFFFD'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page * 1000 + c.byte);
        const CodePage* codePage = FindCodePage(c.page);
        ASSERT_NE(codePage, nullptr);
        const std::u16string decoded = codePage->ToUtf16(Bytes({c.byte}));
        EXPECT_EQ(decoded, std::u16string(1, c.character));
        // U+FFFD is skipped on the way back, since it cannot return to the original byte.
        if (c.character != u'\uFFFD') {
            EXPECT_EQ(codePage->FromUtf16(decoded), Bytes({c.byte}));
        }
    }
}

// The characters of cp1252 that cp1251 lacks, and the case pairs of its letters.
TEST(CodePages, WesternEuropeanPage) {
    const CodePage* cp1252 = FindCodePage(1252);
    ASSERT_NE(cp1252, nullptr);
    struct Case {
        int byte;
        char16_t character;
    } cases[] = {{0x80, u'\u20AC'}, {0x99, u'\u2122'}, {0xA0, u'\u00A0'}, {0xB5, u'\u00B5'},
                 {0xBD, u'\u00BD'}, {0xC9, u'\u00C9'}, {0xE9, u'\u00E9'}, {0x8A, u'\u0160'},
                 {0x9A, u'\u0161'}, {0xDF, u'\u00DF'}, {0xFF, u'\u00FF'}, {0x9F, u'\u0178'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(cp1252->ToUtf16(Bytes({c.byte})), std::u16string(1, c.character));
        EXPECT_EQ(cp1252->FromUtf16WithDefault(std::u16string(1, c.character)), Bytes({c.byte}));
        EXPECT_TRUE(cp1252->Holds(c.character));
    }
    // Capital and small letters lie 0x20 apart, as in ASCII, except the pairs Š/š, Ÿ/ÿ.
    for (int capital = 0xC0; capital <= 0xDE; ++capital) {
        // Skipped because, as marked, it is no letter and has no small counterpart at +0x20.
        if (capital == 0xD7) continue;  // ×
        SCOPED_TRACE(capital);
        EXPECT_EQ(cp1252->ToUtf16(Bytes({capital}))[0] + 0x20,
                  cp1252->ToUtf16(Bytes({capital + 0x20}))[0]);
    }
    EXPECT_FALSE(cp1252->Holds(u'\u0416'));  // Ж
    // Ж is not in the page, so it becomes "?", while « keeps its own byte.
    EXPECT_EQ(cp1252->FromUtf16WithDefault(u"Ж«"), Bytes({'?', 0xAB}));
}

TEST(WindowsConversions, SizeQueryThenConversion) {
    const std::string ansi = Bytes({0xCF, 0xF0, 0xE8});  // "При" in cp1251
    // With no output buffer and zero room, the call answers the units needed: three bytes give
    // three units.
    const int units = MultiByteToWideChar(1251, 0, ansi.data(), 3, nullptr, 0);
    ASSERT_EQ(units, 3);
    std::u16string text(3, u' ');
    EXPECT_EQ(MultiByteToWideChar(1251, 0, ansi.data(), 3, text.data(), units), 3);
    EXPECT_EQ(text, u"При");
    EXPECT_EQ(CodePageLastError(), 0);
    // Each Cyrillic letter takes two UTF-8 bytes, so three letters need 6.
    EXPECT_EQ(WideCharToMultiByte(kCodePageUtf8, 0, text.data(), 3, nullptr, 0), 6);
    std::string utf8(6, ' ');
    EXPECT_EQ(WideCharToMultiByte(kCodePageUtf8, 0, text.data(), 3, utf8.data(), 6), 6);
    EXPECT_EQ(utf8, "При");
}

TEST(WindowsConversions, AliasesAndFailures) {
    const std::string ansi = Bytes({0xC0});
    char16_t unit = 0;
    // The alias numbers resolve to the ANSI and OEM pages, so the same byte 0xC0 decodes to a
    // different character in each.
    EXPECT_EQ(MultiByteToWideChar(kCodePageAnsiAlias, 0, ansi.data(), 1, &unit, 1), 1);
    EXPECT_EQ(unit, u'А');
    EXPECT_EQ(MultiByteToWideChar(kCodePageOemAlias, 0, ansi.data(), 1, &unit, 1), 1);
    EXPECT_EQ(unit, u'└');  // cp866 0xC0

    char16_t small[1];
    char out[1];
    const std::u16string two = u"ab";
    // std::function lets lambdas with and without captures share one array. Each case must answer
    // 0 and set CodePageLastError, including a length of 0, which is refused instead of answering
    // 0 units.
    const struct {
        const char* name;
        std::function<int()> call;
        int error;
    } cases[] = {
        {"unknown page", [] { return MultiByteToWideChar(12345, 0, "a", 1, nullptr, 0); },
         kErrorInvalidParameter},
        {"no bytes", [] { return MultiByteToWideChar(1252, 0, "a", 0, nullptr, 0); },
         kErrorInvalidParameter},
        {"room too small", [&] { return MultiByteToWideChar(1252, 0, "ab", 2, small, 1); },
         kErrorInsufficientBuffer},
        {"unknown target", [&] { return WideCharToMultiByte(2, 0, two.data(), 2, nullptr, 0); },
         kErrorInvalidParameter},
        {"no units", [&] { return WideCharToMultiByte(1252, 0, two.data(), 0, nullptr, 0); },
         kErrorInvalidParameter},
        {"bytes too small", [&] { return WideCharToMultiByte(1252, 0, two.data(), 2, out, 1); },
         kErrorInsufficientBuffer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(CodePageLastError(), c.error);
    }
}

// The Windows calls put "?" for what a page lacks, where the data files' conversions keep their
// best fit.
TEST(WindowsConversions, QuestionMarkWhereTheDataFilesUseTheirBestFit) {
    std::string ansi = Utf8ToAnsi("«Мир» — 1 ™");
    const std::string bestFit = AnsiToOem(ansi);
    // Converts in place with the same length; OemToAnsi below turns both results back into ANSI
    // for comparison.
    CharToOemBuffA(ansi.data(), ansi.size());
    EXPECT_EQ(ansi.size(), bestFit.size());
    EXPECT_EQ(OemToAnsi(ansi), Utf8ToAnsi("?Мир? ? 1 ?"));
    EXPECT_EQ(OemToAnsi(bestFit), Utf8ToAnsi("\"Мир\" - 1 ?"));
    std::string oem = Bytes({0x1A, 0x1C, 0x7F, 0xB0});  // controls and a shade block
    OemToCharBuffA(oem.data(), oem.size());
    // The control bytes stay as they are, while the shade block has no ANSI counterpart and
    // becomes "?".
    EXPECT_EQ(oem, Bytes({0x1A, 0x1C, 0x7F, '?'}));
}

// Well-formed sequences of one to four bytes, and malformed ones replaced by U+FFFD per maximal
// part, as the Unicode standard recommends.
TEST(WindowsConversions, Utf8ByItsOwnTable) {
    struct Case {
        std::string utf8;
        std::u16string text;
        bool wellFormed;
    } cases[] = {
        {"A", u"A", true},
        {"\xC3\xA9", u"\u00E9", true},
        {"\xE2\x82\xAC", u"\u20AC", true},
        {"\xEF\xBF\xBF", u"\uFFFF", true},
        {"\xF0\x9F\x98\x80", u"\U0001F600", true},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        {"\xC0\xAF", u"\uFFFD\uFFFD", false},                      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},            // an encoded surrogate
        {"\xF0\x9F\x98", u"\uFFFD", false},                        // cut short
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
        {"a\x80"
         "b",
         u"a\uFFFDb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        // A size query first, then the conversion into a buffer of exactly that size.
        const auto length = static_cast<int>(c.utf8.size());
        const int units = MultiByteToWideChar(kCodePageUtf8, 0, c.utf8.data(), length, nullptr, 0);
        std::u16string text(static_cast<std::size_t>(units), u' ');
        EXPECT_EQ(MultiByteToWideChar(kCodePageUtf8, 0, c.utf8.data(), length, text.data(), units),
                  units);
        EXPECT_EQ(text, c.text);
        // Ill-formed input is not converted back, since its U+FFFD units cannot restore the
        // original bytes.
        if (!c.wellFormed) continue;
        std::string back(c.utf8.size(), ' ');
        EXPECT_EQ(WideCharToMultiByte(kCodePageUtf8, 0, text.data(), units, back.data(), length),
                  length);
        EXPECT_EQ(back, c.utf8);
    }
}

TEST(WindowsConversions, Utf7ByItsOwnExamples) {
    struct Case {
        std::u16string text;
        std::string utf7;
    } cases[] = {
        {u"Hi Mom -\u263A-!", "Hi Mom -+Jjo--!"},
        {u"\u65E5\u672C\u8A9E", "+ZeVnLIqe-"},
        {u"A\u2262\u0391.", "A+ImIDkQ."},
    };
    const CodePage* utf7 = FindCodePage(kCodePageUtf7);
    ASSERT_NE(utf7, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf7);
        EXPECT_EQ(utf7->ToUtf16(c.utf7), c.text);
        // The encoding is checked by decoding it again, not by comparing bytes, since "A+ImIDkQ."
        // shows that the closing "-" may be left out, so one text can have more than one encoding.
        EXPECT_EQ(utf7->ToUtf16(utf7->FromUtf16(c.text)), c.text);
    }
}

}  // namespace
}  // namespace oslayer
