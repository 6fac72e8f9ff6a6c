// Tests of Plaitwork::WrapText: widths, paragraphs, kept breaks, trimming and the private
// markers, and single-spaced text against Python's textwrap.
#include <gtest/gtest.h>

#include <string>

#include "strings/plaitwork.h"
#include "strings/tests/reference_cases.h"

namespace strings {
namespace {

using namespace std::string_literals;

// Stores the value, wraps it in place and returns the result, so each case starts from a fresh
// object.
std::string Wrapped(std::string_view value, Index width, bool keepBreaks, bool trim) {
    Plaitwork s;
    s.StoreText(value);
    s.WrapText(width, keepBreaks, trim);
    return s.FetchValue();
}

// Lines break with "\r\n". Without kept breaks a single break inside a paragraph becomes a blank,
// while two or more breaks stay. A word longer than the width gets a line of its own, and a width
// below 1 leaves the value as it was. A value holding either marker sequence comes back untouched.
TEST(WrapText, Table) {
    const struct {
        const char* name;
        std::string value;
        Index width;
        bool keepBreaks;
        bool trim;
        std::string expected;
    } rows[] = {
        {"short words", "aaa bbb ccc ddd eee fff g", 10, false, false,
         "aaa bbb\r\nccc ddd\r\neee fff g"},
        {"long word on its own line", "ab abcdefghijklmno cd", 10, false, false,
         "ab\r\nabcdefghijklmno\r\ncd"},
        {"word of exactly the width", "abcde fg", 5, false, false, "abcde\r\nfg"},
        {"single break becomes a blank", "one\r\ntwo", 40, false, false, "one two"},
        {"paragraph stays", "one\r\n\r\ntwo", 40, false, false, "one\r\n\r\ntwo"},
        {"three breaks stay", "one\r\n\r\n\r\ntwo", 40, false, false, "one\r\n\r\n\r\ntwo"},
        {"break before a blank", "one\r\n two", 40, false, false, "one two"},
        {"blanks before a break go", "one  \t\r\ntwo", 3, true, false, "one\r\ntwo"},
        {"kept breaks", "one\r\ntwo three", 5, true, false, "one\r\ntwo\r\nthree"},
        {"kept breaks, short value untouched", "a  \r\nb", 10, true, false, "a  \r\nb"},
        {"short value re-flowed without kept breaks", "a  \r\nb", 10, false, false, "a b"},
        {"tab breaks too", "aaaa\tbbbb", 5, false, false, "aaaa\r\nbbbb"},
        {"trim", "  one  \r\n\t two three  ", 5, true, true, "one\r\ntwo\r\nthree"},
        {"trim without kept breaks", " a \r\n\r\n b ", 40, false, true, "a\r\n\r\nb"},
        {"no trim keeps leading blanks", "  a", 40, false, false, "  a"},
        {"width below 1", "a b", 0, false, false, "a b"},
        {"marker in the value: breaks stay", "a\r\nb\x00\x22\x01\x04"s, 40, false, false,
         "a\r\nb\x00\x22\x01\x04"s},
        {"old marker in the value", "a\r\nb\r\n\r\n\xFB\x03", 40, false, false,
         "a\r\nb\r\n\r\n\xFB\x03"},
        {"empty value", "", 10, false, false, ""},
        {"two blanks at the cut", "aaa  bbb", 4, false, false, "aaa \r\nbbb"},
        {"trimming is of the line before it is cut", "aaa  bbb", 4, false, true, "aaa \r\nbbb"},
        {"one long paragraph", "aa bb cc dd ee ff gg hh", 5, false, false,
         "aa bb\r\ncc dd\r\nee ff\r\ngg hh"},
        {"a long word within a paragraph", "a bcdefghij k", 3, false, false, "a\r\nbcdefghij\r\nk"},
    };
    // At a cut inside a run of blanks one blank stays on the line, so "aaa  bbb" at width 4 gives
    // "aaa " with or without trimming.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Wrapped(row.value, row.width, row.keepBreaks, row.trim), row.expected);
    }
}

// The line calls then read the wrapped lines, numbered from 1: "aa bb cc" at width 5 gives 2
// lines, the second "cc".
TEST(WrapText, LeavesTheWrappedLines) {
    Plaitwork s;
    s.StoreText("aa bb cc");
    s.WrapText(5);
    EXPECT_EQ(s.LineCount(), 2);
    EXPECT_EQ(s.GetLine(2), "cc");
}

// Field 0 of each case is the width, field 1 the text and field 2 the expected result. Every case
// runs without kept breaks or trimming, and a missing python3 skips the test.
TEST(WrapText, MatchesPythonTextwrap) {
    const auto cases = testing::ReferenceCases("wrap");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_FALSE(cases->empty());
    for (const auto& c : *cases) {
        const std::string text = c.Bytes(1);
        SCOPED_TRACE(text + " / " + std::to_string(c.Number(0)));
        EXPECT_EQ(Wrapped(text, c.Number(0), false, false), c.Bytes(2));
    }
}

}  // namespace
}  // namespace strings
