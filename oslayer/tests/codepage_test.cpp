// Tests of the code-page layer: known byte values of each page, the best-fit substitutes for
// what cp866 and cp437 lack, control bytes of the DOS pages, round trips and unknown pages.
#include "oslayer/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace oslayer {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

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
        const int oem = i < 48 ? 0x80 + i : 0xE0 + (i - 48);
        SCOPED_TRACE(ansi);
        EXPECT_EQ(AnsiToOem(Bytes({ansi})), Bytes({oem}));
        EXPECT_EQ(OemToAnsi(Bytes({oem})), Bytes({ansi}));
    }
}

TEST(CodePages, WholeWordsKeepTheirLength) {
    const std::string ansi = Utf8ToAnsi("Судовая роль №5, Ёлкин");
    EXPECT_EQ(ansi.size(), 22u);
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
        EXPECT_EQ(codePage->FromUtf16(codePage->ToUtf16(AllBytes())), AllBytes());
    }
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(AllBytes())), AllBytes());
}

TEST(CodePages, BrokenInputIsReplacedNotRefused) {
    EXPECT_EQ(Utf8ToAnsi("a\xFF"
                         "b"),
              "a?b");
    EXPECT_EQ(Utf8ToAnsi("\xD0"), "?");  // a lead byte cut off at the end
    const CodePage* utf8 = FindCodePage(kCodePageUtf8);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(utf8->FromUtf16(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
    // A character beyond the BMP is one character, so one substitute.
    EXPECT_EQ(Utf8ToAnsi("x\xF0\x9F\x9A\xA2y"), "x?y");
    EXPECT_EQ(Utf8ToAnsi(""), "");
}

TEST(CodePages, UnknownPagesGiveErrorInvalidParameter) {
    EXPECT_EQ(FindCodePage(0), nullptr);
    EXPECT_EQ(FindCodePage(12345), nullptr);
    for (auto [from, to] : {std::pair{kCodePageAnsi, 12345}, std::pair{-1, kCodePageUtf8}}) {
        SCOPED_TRACE(from * 100000 + to);
        const Conversion out = ConvertCodePage("abc", from, to);
        EXPECT_FALSE(out.ok());
        EXPECT_EQ(out.error, kErrorInvalidParameter);
        EXPECT_EQ(out.bytes, "");
    }
}

}  // namespace
}  // namespace oslayer
