// Tests of the SYSTEM case table and Plaitwork's case changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "strings/detail/case_table.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

#include "strings/tests/cp1251_case_expected.inc"

std::string Hex(int byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

TEST(CaseTable, EveryByteMatchesPythonsCp1251) {
    const detail::CaseTable& table = detail::SystemCaseTable();
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(Hex(byte));
        const auto b = static_cast<unsigned char>(byte);
        EXPECT_EQ(Hex(table.Upper(b)), Hex(kExpectedUpper[byte]));
        EXPECT_EQ(Hex(table.Lower(b)), Hex(kExpectedLower[byte]));
    }
}

TEST(Case, WholeValueThroughTheTable) {
    Plaitwork s;
    s.StoreText("abc \xE0\xE1\xE2 \xB8 \xB5 \x98");  // Latin, Cyrillic, yo, micro, undefined
    s.UpperCase();
    EXPECT_EQ(s.FetchValue(), "ABC \xC0\xC1\xC2 \xA8 \xB5 \x98");
    s.LowerCase();
    EXPECT_EQ(s.FetchValue(), "abc \xE0\xE1\xE2 \xB8 \xB5 \x98");
    Plaitwork empty;
    empty.UpperCase();
    EXPECT_EQ(empty.Length(), 0);
}

TEST(Case, QuotedPassagesStay) {
    const struct {
        const char* value;
        bool upper;
        std::optional<std::string_view> open;
        std::optional<std::string_view> close;
        const char* result;
    } rows[] = {
        {"a\"b\"c", true, "\"", std::nullopt, "A\"b\"C"},
        {"x[yz]w", true, "[", "]", "X[yz]W"},
        {"A'B'C", false, "'", "", "a'B'c"},
        {"\xE4\"\xE4\"\xE4", true, "\"", std::nullopt, "\xC4\"\xE4\"\xC4"},
        {"{}!", true, "\"", std::nullopt, "{}!"},  // no 0x20 arithmetic on non-letters
        {"a\"bc", true, "\"", std::nullopt, "A\"bc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        Plaitwork s;
        s.StoreText(row.value);
        if (row.upper) {
            s.UpperCase(row.open, row.close);
        } else {
            s.LowerCase(row.open, row.close);
        }
        EXPECT_EQ(s.FetchValue(), row.result);
    }
}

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

}  // namespace
}  // namespace strings
