// Tests of the SYSTEM case table and Plaitwork's case changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "strings/detail/case_table.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

#include "strings/tests/cp1251_case_expected.inc"
#include "strings/tests/unicode_case_expected.inc"

std::string Hex(int byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// Each of the 256 byte values is checked in both directions against kExpectedUpper and
// kExpectedLower from the included table file, and the trace names the byte so a failure points at
// it.
TEST(CaseTable, EveryByteMatchesPythonsCp1251) {
    const detail::CaseTable& table = detail::SystemCaseTable();
    // The loop counter is an int because an unsigned char counter could never reach 256 and the
    // loop would not end; each value is cast back to a byte only for the table lookups.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(Hex(byte));
        const auto b = static_cast<unsigned char>(byte);
        // Both sides go through Hex, so a mismatch is reported as two hex strings such as "0xC0"
        // rather than as raw characters.
        EXPECT_EQ(Hex(table.Upper(b)), Hex(kExpectedUpper[byte]));
        EXPECT_EQ(Hex(table.Lower(b)), Hex(kExpectedLower[byte]));
    }
}

TEST(Case, WholeValueThroughTheTable) {
    Plaitwork s;
    // The encoding is left at its default, so the byte table alone does the work: a to c and 0xE0
    // to 0xE2 gain capitals and 0xB8 becomes 0xA8, while 0xB5 and 0x98 come back unchanged both
    // ways, which lets LowerCase restore the stored text exactly.
    s.StoreText("abc \xE0\xE1\xE2 \xB8 \xB5 \x98");  // Latin, Cyrillic, yo, micro, undefined
    s.UpperCase();
    EXPECT_EQ(s.FetchValue(), "ABC \xC0\xC1\xC2 \xA8 \xB5 \x98");
    s.LowerCase();
    EXPECT_EQ(s.FetchValue(), "abc \xE0\xE1\xE2 \xB8 \xB5 \x98");
    Plaitwork empty;
    empty.UpperCase();
    EXPECT_EQ(empty.Length(), 0);
}

// Text between an opening and a closing mark keeps its case, and the marks stay in place. A close
// given as nullopt or as "" reuses the opening mark. An opening mark without a close protects
// everything to the end of the value.
TEST(Case, QuotedPassagesStay) {
    const struct {
        const char* value;
        std::uint8_t encoding;
        bool upper;
        std::optional<std::string_view> open;
        std::optional<std::string_view> close;
        const char* result;
    } rows[] = {
        {"a\"b\"c", 0, true, "\"", std::nullopt, "A\"b\"C"},
        {"x[yz]w", 0, true, "[", "]", "X[yz]W"},
        {"A'B'C", 0, false, "'", "", "a'B'c"},
        {"\xE4\"\xE4\"\xE4", 0, true, "\"", std::nullopt, "\xC4\"\xE4\"\xC4"},
        {"{}!", 0, true, "\"", std::nullopt, "{}!"},  // no 0x20 arithmetic on non-letters
        {"a\"bc", 0, true, "\"", std::nullopt, "A\"bc"},
        // UTF-8: full mappings outside the quotes.
        {"stra\xC3\x9F"
         "e \"\xC3\x9F\" \xC3\x9F",
         1, true, "\"", std::nullopt, "STRASSE \"\xC3\x9F\" SS"},
        // Quote characters of two bytes: guillemets around "yo-zh".
        {"\xC2\xAB\xD1\x91\xD0\xB6\xC2\xBB \xD1\x91\xD0\xB6", 1, true, "\xC2\xAB", "\xC2\xBB",
         "\xC2\xAB\xD1\x91\xD0\xB6\xC2\xBB \xD0\x81\xD0\x96"},
        {"A[\xC3\x84]\xC3\x84", 1, false, "[", "]", "a[\xC3\x84]\xC3\xA4"},
        {"a\"b", 1, true, "\"", std::nullopt, "A\"b"},  // an open quote runs to the end
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        Plaitwork s;
        s.StoreText(row.value);
        // The encoding is set after StoreText; 0 goes through the byte table, while 1 applies full
        // mappings, so ß outside the quotes grows to "SS" in the UTF-8 rows.
        s.ENCODING = row.encoding;
        if (row.upper) {
            s.UpperCase(row.open, row.close);
        } else {
            s.LowerCase(row.open, row.close);
        }
        EXPECT_EQ(s.FetchValue(), row.result);
    }
}

// Positions are 1-based bytes and a limit of 0 means every word. A word changes only if its first
// letter lies between start and end: in "xyz pqr" start 3 falls on z, so only "Pqr" changes. Given
// separators replace the default ones: with "-" the space no longer splits, so "ef" stays
// lowercase.
TEST(Case, CapitalizeWords) {
    const struct {
        const char* value;
        Index limit;
        Index start;
        Index end;
        std::optional<std::string_view> separators;
        const char* result;
    } rows[] = {
        {"hello world-wide", 0, 1, 0, std::nullopt, "Hello World-Wide"},
        {"hello world-wide", 1, 1, 0, std::nullopt, "Hello world-wide"},
        {"xyz pqr", 0, 3, 0, std::nullopt, "xyz Pqr"},
        {"ab cd", 0, 4, 0, std::nullopt, "ab Cd"},
        {"ab cd ef", 0, 1, 4, std::nullopt, "Ab Cd ef"},
        {"ab-cd ef", 0, 1, 0, "-", "Ab-Cd ef"},
        {"\xEF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", 0, 1, 0, std::nullopt,
         "\xCF\xF0\xE8\xE2\xE5\xF2 \xCC\xE8\xF0"},
        {"abc", 0, 9, 0, std::nullopt, "abc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        Plaitwork s;
        s.StoreText(row.value);
        s.CapitalizeWords(row.limit, row.start, row.end, row.separators);
        EXPECT_EQ(s.FetchValue(), row.result);
    }
}

// The three changes are applied in their default forms, so a row's expected text covers the whole
// value.
enum class CaseOperation { Upper, Lower, Capitalize };

void Apply(Plaitwork& s, CaseOperation operation) {
    switch (operation) {
        case CaseOperation::Upper:
            s.UpperCase();
            break;
        case CaseOperation::Lower:
            s.LowerCase();
            break;
        case CaseOperation::Capitalize:
            s.CapitalizeWords();
            break;
    }
}

// The operation on the UTF-8 text `utf8` held as UTF-8, or as UTF-16 in the byte order of
// `endian`; the result read back as UTF-8.
std::string Changed(const char* utf8, CaseOperation operation, int encoding, int endian = 0) {
    // Endian 1 turns the UTF-16 value high byte first after ToUnicode(2, 0). After the change the
    // value goes back to low byte first before ToUnicode(1, 0), so the conversion to UTF-8 always
    // starts from the order the first conversion produced.
    Plaitwork s;
    s.StoreText(utf8);
    s.ENCODING = 1;
    if (encoding == 2) {
        EXPECT_EQ(s.ToUnicode(2, 0), 1);
        if (endian == 1) s.MakeBigEndian();
    }
    Apply(s, operation);
    if (encoding == 2) {
        s.MakeLittleEndian();
        EXPECT_EQ(s.ToUnicode(1, 0), 1);
    }
    return s.FetchValue();
}

// Each row runs in UTF-8, in UTF-16 low byte first and in UTF-16 high byte first, and every result
// must equal the same UTF-8 text, so no mapping may depend on the form.
TEST(UnicodeCase, UpperLowerAndCapitalsMatchPython) {
    for (const UnicodeCaseRow& row : kUnicodeCaseRows) {
        for (const auto& [encoding, endian] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{2, 1}}) {
            SCOPED_TRACE(std::string(row.name) + " encoding " + std::to_string(encoding) +
                         " endian " + std::to_string(endian));
            EXPECT_EQ(Changed(row.value, CaseOperation::Upper, encoding, endian), row.upper);
            EXPECT_EQ(Changed(row.value, CaseOperation::Lower, encoding, endian), row.lower);
            EXPECT_EQ(Changed(row.value, CaseOperation::Capitalize, encoding, endian),
                      row.capitalized);
        }
    }
}

// Bytes that are no character come back as they were, the characters around them are changed.
TEST(UnicodeCase, BytesThatAreNoCharacterStay) {
    Plaitwork utf8;
    // 0xFF, the cut-off sequence E2 82 and the trailing lone C3 are kept, while a, C3 A9 and b
    // become A, C3 89 and B. A second pass with CapitalizeWords finds every word already
    // capitalized.
    utf8.StoreBytes("a\xFF\xC3\xA9\xE2\x82 b\xC3");
    utf8.ENCODING = 1;
    utf8.UpperCase();
    EXPECT_EQ(utf8.FetchValue(), "A\xFF\xC3\x89\xE2\x82 B\xC3");
    utf8.CapitalizeWords();
    EXPECT_EQ(utf8.FetchValue(), "A\xFF\xC3\x89\xE2\x82 B\xC3");

    Plaitwork utf16;  // a lone high surrogate, then "a", then an odd last byte
    // The three low-byte-first units are 0xD83D (a high surrogate with no low one), "a", and a
    // single odd byte; only "a" is a whole character, so only it changes.
    utf16.StoreBytes(
        std::string("\x3D\xD8"
                    "a\0"
                    "b",
                    5));
    utf16.ENCODING = 2;
    utf16.UpperCase();
    EXPECT_EQ(utf16.FetchValue(), std::string("\x3D\xD8"
                                              "A\0"
                                              "b",
                                              5));
}

TEST(UnicodeCase, CapitalizeWordsByBytePositions) {
    // The three copies sit at bytes 1 to 4, 6 to 9 and 11 to 14. Capitalizing changes only the
    // first character, D1 91 to D0 81. Start 7 falls inside the second word's first character, so
    // that word is skipped; start 15 lies past all 14 bytes, so nothing changes.
    const std::string yozh = "\xD1\x91\xD0\xB6";  // four bytes
    const std::string capitalYozh = "\xD0\x81\xD0\xB6";
    const std::string value = yozh + " " + yozh + " " + yozh;
    const struct {
        const char* name;
        Index limit;
        Index start;
        Index end;
        std::string result;
    } rows[] = {
        {"whole value", 0, 1, 0, capitalYozh + " " + capitalYozh + " " + capitalYozh},
        {"limit", 1, 1, 0, capitalYozh + " " + yozh + " " + yozh},
        {"second word only", 0, 6, 9, yozh + " " + capitalYozh + " " + yozh},
        {"start inside a character", 0, 7, 0, yozh + " " + yozh + " " + capitalYozh},
        {"start beyond the value", 0, 15, 0, value},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(value);
        s.ENCODING = 1;
        s.CapitalizeWords(row.limit, row.start, row.end);
        EXPECT_EQ(s.FetchValue(), row.result);
    }
}

// Searches without case compare Unicode values character by character, so that different
// characters whose UTF-8 bytes the cp1251 table would fold alike never match.
TEST(UnicodeCase, SearchesWithoutCase) {
    const std::string a = "\xD0\xB0";         // а
    const std::string capitalA = "\xD0\x90";  // А
    const std::string eGrave = "\xD0\x80";    // Ѐ, whose bytes fold like А's in cp1251
    const std::string yolka = "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0";               // ёлка
    const std::string capitalYolka = "\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90";        // ЁЛКА
    const std::string sigmas = "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3";      // ΣΟΦΟΣ
    const std::string finalSigma = "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82";  // σοφος
    const struct {
        const char* name;
        std::string value;
        std::string sought;
        // Each position is the 1-based byte at which FindText matches, or 0 for no match, and
        // CountText must then count exactly one. "x " puts the Cyrillic word at byte 3. ß matches
        // only ß itself, never "SS".
        Index position;
    } rows[] = {
        {"different letters", a + capitalA, eGrave, 0},
        {"Cyrillic", "x " + yolka, capitalYolka, 3},
        {"Greek with final sigma", sigmas, finalSigma, 1},
        {"sharp s only as itself",
         "Stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E",
         1},
        {"no full folding",
         "Stra\xC3\x9F"
         "e",
         "STRASSE", 0},
        {"dotted capital I is not i", "\xC4\xB0", "i", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.ENCODING = 1;
        EXPECT_EQ(s.FindText(row.sought, 1, 1, 0, false, true), row.position);
        EXPECT_EQ(s.CountText(row.sought, 1, 1, 0, false, false, true), row.position > 0 ? 1 : 0);
    }

    Plaitwork utf8;
    utf8.StoreText(yolka + " " + capitalYolka);
    utf8.ENCODING = 1;
    // With false the comparison ignores case, so both ends match the other spelling. Replace
    // reports 2 because both words match, which leaves "x x".
    EXPECT_EQ(utf8.StartsWith(capitalYolka, false), 1);
    EXPECT_EQ(utf8.EndsWith(yolka, false), 1);
    EXPECT_EQ(utf8.StartsWith(eGrave, false), 0);
    EXPECT_EQ(utf8.Replace(capitalYolka, "x", 0, 1, 0, false, true), 2);
    EXPECT_EQ(utf8.FetchValue(), "x x");

    Plaitwork utf16;  // the same search in UTF-16, high byte first
    utf16.StoreText(capitalYolka);
    utf16.ENCODING = 1;
    ASSERT_EQ(utf16.ToUnicode(2, 0), 1);
    utf16.MakeBigEndian();
    // The sought text is given high byte first, like the value. Each character takes 2 bytes, so
    // the second one begins at byte 3 and the fourth at byte 7.
    EXPECT_EQ(utf16.FindText(std::string("\x04\x3B\x04\x3A", 4), 1, 1, 0, false, true), 3);  // лк
    EXPECT_EQ(utf16.FindText(std::string("\x04\x30", 2), 1, 1, 0, false, true), 7);          // а
}

// Passages between markers found without case in a UTF-8 value: "<Ѐ>" is no "<А>", though the
// cp1251 table folds their bytes alike, while "<а>" and "</А>" are.
TEST(UnicodeCase, PassagesWithoutCase) {
    const std::string eGrave = "\xD0\x80";    // Ѐ
    const std::string a = "\xD0\xB0";         // а
    const std::string capitalA = "\xD0\x90";  // А
    // The value holds "<Ѐ>1</Ѐ>" followed by "<а>2</А>". Only the second passage lies between the
    // sought markers, so only it is removed, and the split yields just its inner text "2".
    const std::string value = "<" + eGrave + ">1</" + eGrave + "><" + a + ">2</" + capitalA + ">";
    const std::string open = "<" + capitalA + ">";
    const std::string close = "</" + a + ">";
    const auto store = [&value](Plaitwork& s) {
        s.StoreText(value);
        s.ENCODING = 1;
    };

    Plaitwork removed;
    store(removed);
    EXPECT_EQ(removed.RemoveBetween(open, close, true, false, 0), 1);
    EXPECT_EQ(removed.FetchValue(), "<" + eGrave + ">1</" + eGrave + ">");

    Plaitwork split;
    store(split);
    split.SplitBetween(open, close, true, true);
    ASSERT_EQ(split.LineCount(), 1);
    EXPECT_EQ(split.GetLine(1), "2");
    EXPECT_EQ(split.TextBetween(open, close, 1, 0, true, true), "2");
}

TEST(UnicodeCase, LinesWithoutCase) {
    const std::string be = "\xD0\xB1";        // б
    const std::string capitalA = "\xD0\x90";  // А
    const std::string ve = "\xD0\xB2";        // в
    const std::string capitalVe = "\xD0\x92";
    Plaitwork s;
    s.ENCODING = 1;
    s.StoreText(be + "," + capitalA + "," + ve);
    s.SplitIntoLines(",");
    s.SortLines(1);
    s.JoinLines(",");
    EXPECT_EQ(s.FetchValue(), capitalA + "," + be + "," + ve);
    EXPECT_EQ(s.FindLine(capitalVe, 1, 1, 0, 0, true, true), 3);
    s.FilterLines(capitalVe, "");
    EXPECT_EQ(s.LineCount(), 1);
    EXPECT_EQ(s.GetLine(1), ve);
}

}  // namespace
}  // namespace strings
