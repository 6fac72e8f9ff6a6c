// Tests of Plaitwork's value edits and layout.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "oslayer/debug_output.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

using namespace std::string_view_literals;

// One edit applied to a starting value, with the value it must leave.
struct EditCase {
    const char* name;
    const char* initial;
    std::function<void(Plaitwork&)> edit;
    // A string_view lets an expected value hold an embedded NUL, as the AssignRef case needs; a
    // const char* would end at the NUL.
    std::string_view expected;
};

// Each case runs twice on a fresh object, first with USEBUFFER 1 and then with 0. In the exact
// mode the buffer must end exactly as long as the value, while buffered mode may keep spare room.
void RunEdits(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint8_t useBuffer : {1, 0}) {
            SCOPED_TRACE(useBuffer ? "USEBUFFER 1" : "USEBUFFER 0");
            Plaitwork s;
            s.USEBUFFER = useBuffer;
            s.StoreText(c.initial);
            c.edit(s);
            EXPECT_EQ(s.FetchValue(), c.expected);
            if (!useBuffer) {
                EXPECT_EQ(s.Capacity(), s.Length());
            }
        }
    }
}

// Positions are 1-based. InsertText at 2 into "pqr" puts the text before character 2, and 0 acts
// like 1. A position past the end pads with blanks, so 5 gives one blank and then "XY".
// SetSlice(start, end, text) fits the text to the slice, and end 0 means just the character at
// start. A longer text is cut ("XYZ" in 1..2 gives "XY") and a shorter one is padded with blanks
// (3..6 with "Z" gives "Z   "). Start 0, or an end before the start, changes nothing.
TEST(Edits, InsertAndSetSlice) {
    RunEdits({
        {"insert past end", "pqr", [](Plaitwork& s) { s.InsertText("XY", 5); }, "pqr XY"},
        {"insert at 2", "pqr", [](Plaitwork& s) { s.InsertText("XY", 2); }, "pXYqr"},
        {"insert at 0", "pqr", [](Plaitwork& s) { s.InsertText("XY", 0); }, "XYpqr"},
        {"insert right after end", "pqr", [](Plaitwork& s) { s.InsertText("XY", 4); }, "pqrXY"},
        {"insert into empty", "", [](Plaitwork& s) { s.InsertText("XY", 3); }, "  XY"},
        {"insert empty text", "pqr", [](Plaitwork& s) { s.InsertText("", 2); }, "pqr"},
        {"slice end 0", "abcd", [](Plaitwork& s) { s.SetSlice(2, 0, "XY"); }, "aXYd"},
        {"slice past end", "abcd", [](Plaitwork& s) { s.SetSlice(3, 6, "Z"); }, "abZ   "},
        {"slice cut", "abcd", [](Plaitwork& s) { s.SetSlice(1, 2, "XYZ"); }, "XYcd"},
        {"slice start 0", "abcd", [](Plaitwork& s) { s.SetSlice(0, 2, "X"); }, "abcd"},
        {"slice end before start", "abcd", [](Plaitwork& s) { s.SetSlice(3, 2, "X"); }, "abcd"},
        {"slice empty text", "abcd", [](Plaitwork& s) { s.SetSlice(2, 0, ""); }, "a cd"},
        {"slice beyond a gap", "ab", [](Plaitwork& s) { s.SetSlice(5, 0, "X"); }, "ab  X"},
    });
}

// QuoteValue adds quotes only when the value is not already wrapped in them, so a lone quote,
// being no pair, gets wrapped. UnquoteValue removes only a matching pair of single or double
// quotes. Trim strips every character of its set from both ends, with blanks by default.
TEST(Edits, QuotesTrimAndClip) {
    RunEdits({
        {"quoted stays", "\"x\"", [](Plaitwork& s) { s.QuoteValue(); }, "\"x\""},
        {"quote x", "x", [](Plaitwork& s) { s.QuoteValue(); }, "\"x\""},
        {"quote a lone quote", "\"", [](Plaitwork& s) { s.QuoteValue(); }, "\"\"\""},
        {"quote empty", "", [](Plaitwork& s) { s.QuoteValue(); }, ""},
        {"quote brackets", "x", [](Plaitwork& s) { s.QuoteValue("[", "]"); }, "[x]"},
        {"unquote single", "'x'", [](Plaitwork& s) { s.UnquoteValue(); }, "x"},
        {"unquote mixed", "'x\"", [](Plaitwork& s) { s.UnquoteValue(); }, "'x\""},
        {"unquote double", "\"x\"", [](Plaitwork& s) { s.UnquoteValue(); }, "x"},
        {"unquote only quotes", "''", [](Plaitwork& s) { s.UnquoteValue(); }, ""},
        {"unquote brackets", "[x]", [](Plaitwork& s) { s.UnquoteValue("[", "]"); }, "x"},
        {"trim set", "--ab--", [](Plaitwork& s) { s.Trim("-"); }, "ab"},
        {"trim all", "----", [](Plaitwork& s) { s.Trim("-"); }, ""},
        {"trim blanks", "  a b  ", [](Plaitwork& s) { s.Trim(); }, "a b"},
        {"trim blank set", "  a  ", [](Plaitwork& s) { s.Trim("  "); }, "a"},
        {"clip", "ab  ", [](Plaitwork& s) { s.ClipValue(); }, "ab"},
    });
}

// A longer value is cut to the length, keeping its start when left-justified ("abc") and its end
// when right-justified ("def"). Length 0 leaves the value as it is and a negative length empties
// it. An absent pad means blanks, and an empty value becomes all pad.
TEST(Edits, JustificationTable) {
    const struct {
        const char* value;
        bool left;
        std::optional<std::string_view> pad;
        Index length;
        int options;
        const char* expected;
    } rows[] = {
        {"007", true, "*", 5, 16, "7****"},
        {"7", false, "0", 3, 0, "007"},
        {"  ab", true, std::nullopt, 5, 1, "ab   "},
        {"ab  ", false, std::nullopt, 5, 1, "   ab"},
        {"abcdef", true, std::nullopt, 3, 0, "abc"},
        {"abcdef", false, std::nullopt, 3, 0, "def"},
        {"\t\r\nx", true, "-", 3, 2 | 4 | 8, "x--"},
        {"000", true, "*", 4, 16, "****"},
        {"", true, "#", 3, 0, "###"},
        {"abc", true, "#", 0, 0, "abc"},
        {"abc", true, "#", -1, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.value) + (row.left ? " left " : " right ") +
                     std::to_string(row.length));
        Plaitwork s;
        s.StoreText(row.value);
        // The -ed forms return the result and leave the value alone, as the next check confirms.
        // The imperative forms must then store that same result.
        EXPECT_EQ(row.left ? s.LeftJustified(row.pad, row.length, row.options)
                           : s.RightJustified(row.pad, row.length, row.options),
                  row.expected);
        EXPECT_EQ(s.FetchValue(), row.value);
        if (row.left) {
            s.LeftJustify(row.pad, row.length, row.options);
        } else {
            s.RightJustify(row.pad, row.length, row.options);
        }
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

TEST(Edits, RepeatAndReverse) {
    Plaitwork s;
    s.StoreText("ab");
    // The value is repeated to exactly the length and the last copy is cut, so "ab" to 5 gives
    // "ababa".
    EXPECT_EQ(s.Repeated(5), "ababa");
    EXPECT_EQ(s.Repeated(0), "");
    s.RepeatToLength(3);
    EXPECT_EQ(s.FetchValue(), "aba");
    s.Reverse();
    EXPECT_EQ(s.FetchValue(), "aba");
    s.StoreText("abcd");
    s.ReverseValue();
    EXPECT_EQ(s.FetchValue(), "dcba");
    EXPECT_EQ(Plaitwork::ReverseText("xyz"), "zyx");
    Plaitwork empty;
    // An empty value repeats as blanks.
    EXPECT_EQ(empty.Repeated(3), "   ");
    empty.RepeatToLength(2);
    EXPECT_EQ(empty.FetchValue(), "  ");
}

// RemoveBetween returns how many passages it removed. Count 0 means all of them; otherwise only
// the first count passages go. keep removes only what lies inside the markers, and an absent end
// marker means the start marker also ends a passage. Each end marker is searched for after its
// start marker ends, so in "aaa-aaa" with "aa" both ways the passage runs from 0 through the "aa"
// at 4, leaving "a". A nested start stops at the first end. The no-case rows cover cp1251 Cyrillic
// and UTF-8 values with ASCII markers, and an empty start marker removes nothing.
TEST(Edits, RemoveBetween) {
    const struct {
        const char* name;
        const char* value;
        const char* open;
        std::optional<std::string_view> close;
        bool noCase;
        bool keep;
        Index count;
        Index removed;
        const char* result;
    } rows[] = {
        {"all passages", "a[b]c[d]e", "[", "]", false, false, 0, 2, "ace"},
        {"keep markers", "a[b]c[d]e", "[", "]", false, true, 0, 2, "a[]c[]e"},
        {"count 1", "a[b]c[d]e", "[", "]", false, false, 1, 1, "ac[d]e"},
        {"no case", "x<B>bold</b>y", "<b>", "</B>", true, false, 0, 1, "xy"},
        {"unclosed", "a[b", "[", "]", false, false, 0, 0, "a[b"},
        {"start marker only", "a--b--c", "--", std::nullopt, false, false, 0, 2, "abc"},
        {"adjacent passages", "[x][y]z", "[", "]", false, false, 0, 2, "z"},
        {"adjacent passages, markers kept", "[x][y]z", "[", "]", false, true, 0, 2, "[][]z"},
        {"passages at both ends", "<a>mid<b>", "<", ">", false, false, 0, 2, "mid"},
        {"the whole value", "<a>", "<", ">", false, false, 0, 1, ""},
        {"nested: to the first end", "[[a]b]c", "[", "]", false, false, 0, 1, "b]c"},
        {"overlapping markers", "aaa-aaa", "aa", "aa", false, false, 0, 1, "a"},
        {"end marker is searched after the start marker", "]a]b", "]", "]", false, false, 0, 1,
         "b"},
        {"joined text does not form a marker", "<<x>>y>", "<", ">", false, false, 0, 1, ">y>"},
        {"empty passage kept", "a[]b", "[", "]", false, true, 0, 1, "a[]b"},
        {"count 2 of 3", "[1][2][3]", "[", "]", false, true, 2, 2, "[][][3]"},
        {"no case Cyrillic cp1251", "\xE0<\xC4\xC8\xC2>\xF2\xE5\xEA\xF1\xF2</\xE4\xE8\xE2>\xFF",
         "<\xE4\xE8\xE2>", "</\xC4\xC8\xC2>", true, false, 0, 1, "\xE0\xFF"},
        {"no case yo and I", "x\xB8\xB3y\xA8\xB2z", "\xA8\xB2", "\xB8\xB3", true, false, 0, 1,
         "xz"},
        {"no case UTF-8 ASCII markers", "\xD0\x81<B>\xD0\xBB</b>!", "<b>", "</B>", true, false, 0,
         1, "\xD0\x81!"},
        {"case-sensitive misses other cases", "x<B>bold</b>y", "<b>", "</b>", false, false, 0, 0,
         "x<B>bold</b>y"},
        {"no start marker", "a]b", "", "]", false, false, 0, 0, "a]b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        EXPECT_EQ(s.RemoveBetween(row.open, row.close, row.noCase, row.keep, row.count),
                  row.removed);
        EXPECT_EQ(s.FetchValue(), row.result);
    }
}

// CollapseSeparators turns each run of blanks, commas and semicolons between words into one blank
// and drops the runs at the ends. It leaves a comma inside a number, and a value with no words,
// untouched. NormalizeLineEndings reads CR LF as one ending but LF CR as two, and form 4 changes
// nothing.
TEST(Edits, CollapseSeparatorsAndLineEndings) {
    RunEdits({
        {"collapse", "  one,, two;three  ", [](Plaitwork& s) { s.CollapseSeparators("", 0); },
         "one two three"},
        {"collapse keeps numbers", "a  1,000.5 ; b",
         [](Plaitwork& s) { s.CollapseSeparators("", 0); }, "a 1,000.5 b"},
        {"no words", " ,; ", [](Plaitwork& s) { s.CollapseSeparators("", 0); }, " ,; "},
        {"to CR LF", "a\rb\nc\r\n", [](Plaitwork& s) { s.NormalizeLineEndings(1); },
         "a\r\nb\r\nc\r\n"},
        {"LF CR to CR LF", "a\n\rb", [](Plaitwork& s) { s.NormalizeLineEndings(1); }, "a\r\n\r\nb"},
        {"to CR", "a\r\nb\nc\r", [](Plaitwork& s) { s.NormalizeLineEndings(2); }, "a\rb\rc\r"},
        {"to LF", "a\r\nb\nc\r", [](Plaitwork& s) { s.NormalizeLineEndings(3); }, "a\nb\nc\n"},
        {"other form", "a\r\n", [](Plaitwork& s) { s.NormalizeLineEndings(4); }, "a\r\n"},
        {"assign", "old", [](Plaitwork& s) { EXPECT_EQ(s.AssignText("new "), "new "); }, "new "},
        {"assign ref", "old", [](Plaitwork& s) { s.AssignRef("a\0b"sv); }, "a\0b"sv},
    });
}

// A length or position far beyond what can be allocated is the class's own allocation error: the
// value keeps what it held and a text result is empty.
TEST(Edits, HugeLengthsRecordTheAllocationError) {
    // 2^40 bytes is far above the 1 MiB limit set below. kLargest is the top of Index, where
    // adding the inserted text's length would pass the type's range, and that call must still end
    // in the allocation error.
    constexpr Index kHuge = Index{1} << 40;
    constexpr Index kLargest = std::numeric_limits<Index>::max();
    const struct {
        const char* name;
        std::function<std::string(Plaitwork&)> call;
    } rows[] = {
        {"InsertText",
         [](Plaitwork& s) {
             // Edits that return nothing give an empty string, so a single check covers every row.
             s.InsertText("x", kHuge);
             return std::string();
         }},
        {"InsertText at the largest position",
         [](Plaitwork& s) {
             s.InsertText("xy", kLargest);
             return std::string();
         }},
        {"Repeated", [](Plaitwork& s) { return s.Repeated(kHuge); }},
        {"RepeatToLength",
         [](Plaitwork& s) {
             s.RepeatToLength(kHuge);
             return std::string();
         }},
        {"LeftJustified", [](Plaitwork& s) { return s.LeftJustified("*", kHuge, 0); }},
        {"RightJustified", [](Plaitwork& s) { return s.RightJustified("*", kHuge, 0); }},
        {"LeftJustify",
         [](Plaitwork& s) {
             s.LeftJustify("*", kHuge, 0);
             return std::string();
         }},
        {"RightJustify",
         [](Plaitwork& s) {
             s.RightJustify("*", kHuge, 0);
             return std::string();
         }},
        {"MakeRandom", [](Plaitwork& s) { return s.MakeRandom(kHuge, 4); }},
        {"RandomText", [](Plaitwork& s) { return s.RandomText(kLargest, 1); }},
    };
    // 1 MiB leaves room for "keep" and the work around it, so only the huge requests fail.
    const ScopedAllocationLimit limit(1 << 20);
    // Swallows the debug lines that each failure writes.
    const oslayer::ScopedDebugSink quiet([](std::string_view) {});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText("keep");
        EXPECT_EQ(row.call(s), "");
        EXPECT_EQ(s.FetchValue(), "keep");
        // rfind with position 0 tests that LASTERROR starts with the message. Streaming it shows
        // the whole text when it does not.
        EXPECT_EQ(s.LASTERROR().rfind("Memory allocation failed trying to get ", 0), 0u)
            << s.LASTERROR();
    }
}

}  // namespace
}  // namespace strings
