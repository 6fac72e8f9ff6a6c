// Tests of Plaitwork's searches: byte-exact and case-free text searches against Python's bytes
// methods, the simple searches and character-set tests, and the regular-expression searches.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "strings/plaitwork.h"
#include "strings/tests/unicode_forms.h"

namespace strings {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// A row of search_cases.inc. find and rfind are compared with FindText searching forward and
// backward, and count with a non-overlapping CountText. limit, replaced and result are checked
// through Replace with the given replacement.
struct PythonCase {
    std::string_view value;
    std::string_view needle;
    Index start;
    Index end;
    Index find;
    Index rfind;
    Index count;
    std::string_view replacement;
    Index limit;
    Index replaced;
    std::string_view result;
};

// The table's rows come entirely from the included file.
constexpr PythonCase kPythonCases[] = {
#include "strings/tests/search_cases.inc"
};

// NUL bytes are written as \0 and the text is bracketed, so traces show embedded NULs and leading
// or trailing blanks.
std::string Show(std::string_view bytes) {
    std::string shown;
    for (char byte : bytes) shown += byte == '\0' ? std::string("\\0") : std::string(1, byte);
    return "[" + shown + "]";
}

// Replace comes last because it changes the value the earlier searches read.
TEST(AgainstPython, FindCountAndReplace) {
    for (const PythonCase& c : kPythonCases) {
        SCOPED_TRACE(Show(c.value) + " needle " + Show(c.needle) + " start " +
                     std::to_string(c.start) + " end " + std::to_string(c.end));
        Plaitwork s;
        s.StoreBytes(c.value);
        EXPECT_EQ(s.FindText(c.needle, 1, c.start, c.end, false, false), c.find);
        EXPECT_EQ(s.FindText(c.needle, -1, c.start, c.end, false, false), c.rfind);
        EXPECT_EQ(s.CountText(c.needle, 1, c.start, c.end, false, false, false), c.count);
        EXPECT_EQ(s.Replace(c.needle, c.replacement, c.limit, c.start, c.end, false, false),
                  c.replaced);
        EXPECT_EQ(s.FetchValue(), c.result);
    }
}

TEST(HeaderExample, KeyValue) {
    Plaitwork s;
    s.StoreText("key=value");
    EXPECT_EQ(s.TextAfter("=", 1, 0, false), "value");
    // The last argument makes the search case-free, so "VAL" is found at byte 5.
    EXPECT_EQ(s.FindText("VAL", 1, 1, 0, false, true), 5);
    EXPECT_EQ(s.Replace("value", "v", 0, 1, 0, false, false), 1);
    EXPECT_EQ(s.FetchValue(), "key=v");
}

// These limits are used as starts and steps, so the rows pin the answers at the ends of the type's
// range.
constexpr Index kLargest = std::numeric_limits<Index>::max();
constexpr Index kSmallest = std::numeric_limits<Index>::min();

// FindText(text, step, start, end, wholeWord, noCase) answers a 1-based position, or 0 for no
// match. A positive step searches forward and a negative one backward. A step above 1 allows
// matches only at record starts 1, 1+step, 1+2·step and so on, counted from position 1 whatever
// the start. "records skip" on "xabab." therefore skips the "ab" at 2 and finds the one at 4. A
// step of 0, an empty text or an empty value gives 0.
TEST(FindText, EdgeCases) {
    // Whole-word rows skip the "cat" inside "concatenate" at 4 and find the separate word at 13,
    // in either direction. The cp1251 rows fold Cyrillic letters of both cases without case.
    const struct {
        const char* name;
        const char* value;
        const char* text;
        Index step;
        Index start;
        Index end;
        bool wholeWord;
        bool noCase;
        Index expected;
    } rows[] = {
        {"whole word forward", "concatenate cat", "cat", 1, 1, 0, true, false, 13},
        {"whole word backward", "concatenate cat", "cat", -1, 1, 0, true, false, 13},
        {"whole word none", "concatenate", "cat", 1, 1, 0, true, false, 0},
        {"backward finds last", "abcabc", "abc", -1, 1, 0, false, false, 4},
        {"backward step 2", "xabxab", "ab", -2, 1, 0, false, false, 2},
        {"no case", "Hello World", "WORLD", 1, 1, 0, false, true, 7},
        {"no case Cyrillic", "\xC4\xE0\xED\xED\xFB\xE5", "\xC4\xC0\xCD", 1, 1, 0, false, true, 1},
        {"no case past end", "Hello World", "WORLD", 1, 1, 10, false, true, 0},
        {"no case backward Cyrillic", "\xE4\xE0 \xC4\xC0 \xE4\xE0", "\xC4\xE0", -1, 1, 0, false,
         true, 7},
        {"no case yo", "\xB8\xEB\xEA\xE0", "\xA8\xCB", 1, 1, 0, false, true, 1},
        {"no case UTF-8 ASCII letters", "\xD0\x81\xD0\xBBx Ab", "aB", 1, 1, 0, false, true, 7},
        {"no case UTF-8 same bytes", "a\xD0\x81\xD0\xBB", "\xD0\x81\xD0\xBB", 1, 1, 0, false, true,
         2},
        {"no case overlapping", "aAaA", "AA", 1, 2, 0, false, true, 2},
        {"no case at the end", "xyZ", "z", 1, 1, 0, false, true, 3},
        {"no case backward at the start", "Zyx", "z", -1, 1, 0, false, true, 1},
        {"no case backward from before the last", "abAB", "ab", -1, 1, 2, false, true, 1},
        {"no case whole word", "Cat cATs cat", "CAT", 1, 2, 0, true, true, 10},
        {"no case records of 2", "xyAbab", "AB", 2, 1, 0, false, true, 3},
        {"backward overlapping", "aaaa", "aa", -1, 1, 0, false, false, 3},
        {"case sensitive", "Hello World", "WORLD", 1, 1, 0, false, false, 0},
        {"records of 3", "ab.xab", "ab", 3, 1, 0, false, false, 1},
        {"records skip", "xabab.", "ab", 3, 1, 0, false, false, 4},
        {"step 0", "abc", "a", 0, 1, 0, false, false, 0},
        {"empty text", "abc", "", 1, 1, 0, false, false, 0},
        {"empty value", "", "a", 1, 1, 0, false, false, 0},
        {"start below 1", "abc", "a", 1, -5, 0, false, false, 1},
        {"start at the largest position", "abc", "c", 1, kLargest, 0, false, false, 0},
        {"whole word from the largest position", "a b", "b", 1, kLargest, 0, true, false, 0},
        {"largest step finds position 1", "abc", "a", kLargest, 1, 0, false, false, 1},
        {"largest step from position 2", "xa", "a", kLargest, 2, 0, false, false, 0},
        {"smallest step back", "xab", "ab", kSmallest, 1, 0, false, false, 0},
        {"smallest step back from the end", "xab", "ab", kSmallest, 1, 2, false, false, 2},
    };
    // Each row starts from a fresh object, so no search sees a value left by an earlier row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        EXPECT_EQ(s.FindText(row.text, row.step, row.start, row.end, row.wholeWord, row.noCase),
                  row.expected);
    }
}

// A search without case finds what the same search finds in the upper-cased value: checked over
// random values of ASCII letters, cp1251 Cyrillic letters of both cases and UTF-8 bytes.
TEST(FindText, NoCaseSearchesAreThoseOfUpperCasedCopies) {
    const std::string alphabet = "aAbB \xE4\xC4\xB8\xA8\xB3\xB2\xD0\xB4\x94";
    // A fixed seed makes every run draw the same 3000 cases, so a failure can be reproduced from
    // its trace.
    std::mt19937 random(36);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto text = [&](int longest) {
        // Values run to 20 bytes and needles to 3 bytes, with lengths of 0 allowed.
        std::string bytes(static_cast<std::size_t>(pick(0, longest)), ' ');
        for (char& byte : bytes) byte = alphabet[static_cast<std::size_t>(pick(0, 12))];
        return bytes;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string value = text(20);
        std::string needle = text(3);
        // An empty needle always finds nothing, so it is replaced to keep each round meaningful.
        if (needle.empty()) needle = "a";
        const Index step =
            std::vector<Index>{1, -1, 2, -2, 3}[static_cast<std::size_t>(pick(0, 4))];
        // Starts from 0 to 22 and ends from 1 to 22 include starts below 1 and bounds past a value
        // of up to 20 bytes. An end of 0 covers the whole value.
        const Index start = pick(0, 22);
        const Index end = pick(0, 1) == 0 ? 0 : pick(1, 22);
        const bool wholeWord = pick(0, 3) == 0;
        const bool overlap = pick(0, 1) == 0;
        SCOPED_TRACE(Show(value) + " needle " + Show(needle) + " step " + std::to_string(step) +
                     " start " + std::to_string(start) + " end " + std::to_string(end));
        Plaitwork s;
        s.StoreBytes(value);
        Plaitwork upper;
        upper.StoreBytes(value);
        upper.UpperCase();
        Plaitwork upperNeedle;
        upperNeedle.StoreBytes(needle);
        upperNeedle.UpperCase();
        const std::string sought = upperNeedle.FetchValue();
        // A case-free search of the original must agree with a case-sensitive search of
        // upper-cased copies of both value and needle. This holds for finding, for counting with
        // random overlap and for replacing.
        EXPECT_EQ(s.FindText(needle, step, start, end, wholeWord, true),
                  upper.FindText(sought, step, start, end, wholeWord, false));
        EXPECT_EQ(s.CountText(needle, 1, start, end, overlap, false, true),
                  upper.CountText(sought, 1, start, end, overlap, false, false));
        EXPECT_EQ(s.Replace(needle, "#", 0, start, end, false, true),
                  upper.Replace(sought, "#", 0, start, end, false, false));
        // "#" has no case, so after both replacements the upper-cased original must equal the
        // upper-cased copy.
        s.UpperCase();
        EXPECT_EQ(s.FetchValue(), upper.FetchValue());
    }
}

// CountText(text, step, start, end, overlap, partial, noCase). In "aaaa", "aa" occurs twice
// without overlap and three times with it. With end 3 the match at 3 runs past the end and is
// dropped, giving 2, unless partial matches are counted. A step of kLargest allows only position
// 1, and a start of kLargest leaves nothing to search.
TEST(CountText, OverlapPartialAndCase) {
    Plaitwork s;
    s.StoreText("aaaa");
    EXPECT_EQ(s.CountText("aa", 1, 1, 0, false, false, false), 2);
    EXPECT_EQ(s.CountText("aa", 1, 1, 0, true, false, false), 3);
    EXPECT_EQ(s.CountText("aa", 1, 1, 3, true, false, false), 2);
    EXPECT_EQ(s.CountText("aa", 1, 1, 3, true, true, false), 3);
    EXPECT_EQ(s.CountText("AA", 1, 1, 0, false, false, true), 2);
    EXPECT_EQ(s.CountText("", 1, 1, 0, false, false, false), 0);
    EXPECT_EQ(s.CountText("a", kLargest, 1, 0, false, false, false), 1);
    EXPECT_EQ(s.CountText("a", 1, kLargest, 0, false, false, false), 0);
    EXPECT_EQ(s.CountText("a", kLargest, kLargest, 0, true, true, false), 0);
}

TEST(SimpleSearches, FindInTextAndFindChar) {
    Plaitwork s;
    s.StoreText("xxabab");
    // FindInText searches the value when no target is given. From start 4 in "xxabab" the next
    // "ab" is at 5. With end 5 that match would end at 6, so nothing is found.
    EXPECT_EQ(s.FindInText("ab", {}, 1, 0, true), 3);
    EXPECT_EQ(s.FindInText("ab", {}, 4, 0, true), 5);
    EXPECT_EQ(s.FindInText("ab", {}, 1, 5, true), 3);
    EXPECT_EQ(s.FindInText("ab", {}, 4, 5, true), 0);
    EXPECT_EQ(s.FindInText("b", "cab", 1, 0, false), 3);  // the given target
    // FindChar finds any of the given characters: from byte 5 the first "b" or "z" is the "b" at
    // 6.
    EXPECT_EQ(s.FindChar("bz", {}, 5, 0, true), 6);
    Plaitwork empty;
    EXPECT_EQ(empty.FindChar("a", {}, 1, 0, false), 0);
    // The sv literals keep their NUL bytes, so FindBytes matches embedded NULs: "\0b" is found at
    // 2 in "a\0b".
    EXPECT_EQ(s.FindBytes("a\0"sv, 1, true, 0), 0);
    s.StoreBytes("a\0b"sv);
    EXPECT_EQ(s.FindBytes("\0b"sv, 1, true, 0), 2);
}

TEST(SimpleSearches, StartsAndEndsWith) {
    Plaitwork s;
    s.StoreText("report.txt");
    // The second argument makes the check case-sensitive and the third trims trailing blanks. A
    // text of blanks only trims to nothing and counts as a prefix.
    EXPECT_EQ(s.StartsWith("   ", true, true), 1);
    EXPECT_EQ(s.StartsWith("rep"), 1);
    EXPECT_EQ(s.StartsWith("REP"), 0);
    EXPECT_EQ(s.StartsWith("REP", false), 1);
    EXPECT_EQ(s.EndsWith("TXT", false), 1);
    EXPECT_EQ(s.EndsWith("TXT", true), 0);
    EXPECT_EQ(s.EndsWith("a report.txt"), 0);
    // With trimming off, the trailing blanks must be present in the value, and they are not.
    EXPECT_EQ(s.EndsWith("txt  ", true, false), 0);
    EXPECT_EQ(s.EndsWith("txt  ", true, true), 1);
}

TEST(SimpleSearches, FindMatchingClose) {
    Plaitwork s;
    s.StoreText("a(b(c)d)e");
    // From 1 the first open bracket is at 2, and its partner at 8 is reached after the inner pair
    // closes. From 3 the first open bracket is at 4, which closes at 6.
    EXPECT_EQ(s.FindMatchingClose("(", ")", 1), 8);
    EXPECT_EQ(s.FindMatchingClose("(", ")", 3), 6);
    s.StoreText("a)b(c)");
    // A close that comes before any open is skipped, and an open left without a close gives 0.
    EXPECT_EQ(s.FindMatchingClose("(", ")", 1), 6);
    s.StoreText("(()");
    EXPECT_EQ(s.FindMatchingClose("(", ")", 1), 0);
}

// Both calls answer the number of bytes removed. KeepChars with an empty set removes everything,
// while RemoveChars with an empty set removes nothing.
TEST(SimpleSearches, KeepAndRemoveChars) {
    const struct {
        const char* value;
        bool keep;
        const char* set;
        Index removed;
        const char* result;
    } rows[] = {
        {"12-34-56", false, "-", 2, "123456"}, {"12-34-56", true, "0123456789", 2, "123456"},
        {"abc", false, "", 0, "abc"},          {"abc", true, "", 3, ""},
        {"a b c", false, " ", 2, "abc"},       {"", true, "x", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.value) + (row.keep ? " keep " : " remove ") + row.set);
        Plaitwork s;
        s.StoreText(row.value);
        EXPECT_EQ(row.keep ? s.KeepChars(row.set) : s.RemoveChars(row.set), row.removed);
        EXPECT_EQ(s.FetchValue(), row.result);
    }
}

TEST(SimpleSearches, CharacterSetTests) {
    Plaitwork s;
    // On an empty value the check for only digits answers 0, while the ASCII check answers 1.
    EXPECT_EQ(s.IsAllDigits(), 0);
    EXPECT_EQ(s.IsAscii(), 1);
    EXPECT_EQ(s.HasDigits(), 0);
    s.StoreText("2026");
    EXPECT_EQ(s.IsAllDigits(), 1);
    s.StoreText("20a6");
    EXPECT_EQ(s.IsAllDigits(), 0);
    EXPECT_EQ(s.HasDigits(), 1);
    // The last argument decides whether the set's trailing blank is dropped. With it dropped, the
    // blank in "ab ba" is outside the set. An empty set answers 0.
    EXPECT_EQ(s.ContainsOnly("ab ", "abba", false, true), 1);
    EXPECT_EQ(s.ContainsOnly("ab ", "ab ba", false, true), 0);
    EXPECT_EQ(s.ContainsOnly("ab ", "ab ba", false, false), 1);
    EXPECT_EQ(s.ContainsOnly("", "ab", false, false), 0);
    EXPECT_EQ(s.ContainsAny("xyz2", {}, true, false), 1);
    EXPECT_EQ(s.ContainsAny("xyz", {}, true, false), 0);
    EXPECT_EQ(s.CharIn("b", "abc"), 1);
    EXPECT_EQ(s.CharInText("", "abc"), 0);
    EXPECT_EQ(s.ContainsChar("a"), 1);
    EXPECT_EQ(s.ContainsChar("q"), 0);
    // A byte above 127 makes the value non-ASCII.
    s.StoreText("caf\xE9");
    EXPECT_EQ(s.IsAscii(), 0);
}

TEST(Delimiters, TextBeforeAfterBetween) {
    Plaitwork s;
    s.StoreText("key=value");
    EXPECT_EQ(s.TextAfter("=", 1, 0, false), "value");
    EXPECT_EQ(s.TextBefore("=", 1, 0, false), "key");
    // The delimiter at position 1 leaves nothing before it, so TextBefore gives "".
    EXPECT_EQ(s.TextBefore("k", 1, 0, false), "");
    EXPECT_EQ(s.TextAfter("VALUE", 1, 0, true), "");
    EXPECT_EQ(s.TextAfter("KEY", 1, 0, true), "=value");
    s.StoreText("key=");
    EXPECT_EQ(s.TextAfter("=", 1, 0, false), "");

    s.StoreText("x[y]z");
    Index start = 1;
    Index end = 0;
    // The last argument chooses the inner range, which is 3..3 for "y" alone, over the range with
    // its delimiters, which is 2..4. Both bounds are written back through the references.
    s.FindBetween("[", "]", start, end, false, true);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 3);
    start = 1;
    end = 0;
    s.FindBetween("[", "]", start, end, false, false);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(s.TextBetween("[", "]", 1, 0, false, false), "[y]");
    EXPECT_EQ(s.TextBetween("[", ")", 1, 0, false, true), "");
    // An empty opening text starts at the value's first byte, and an empty closing text runs to
    // its last byte.
    EXPECT_EQ(s.TextBetween("", "]", 1, 0, false, true), "x[y");
    EXPECT_EQ(s.TextBetween("[", "", 1, 0, false, true), "y]z");
    Plaitwork empty;
    start = 1;
    // On an empty value FindBetween sets start to 0.
    empty.FindBetween("[", "]", start, end, false, false);
    EXPECT_EQ(start, 0);
}

TEST(LineComparisons, CollationAndLength) {
    // Trailing blanks are ignored, and the answers are -1, 0 or 1.
    EXPECT_EQ(Plaitwork::CompareLinesBytes("abc", "abc   "), 0);
    EXPECT_EQ(Plaitwork::CompareLinesBytes("abc", "abd"), -1);
    EXPECT_EQ(Plaitwork::CompareLinesBytes("b", "a"), 1);
    // Ё sorts right after Е and before Ж.
    EXPECT_EQ(Plaitwork::CompareLinesBytes("\xA8", "\xC5"), 1);
    EXPECT_EQ(Plaitwork::CompareLinesBytes("\xA8", "\xC6"), -1);
    // CompareLinesByLength puts the shorter line first whatever its bytes.
    EXPECT_EQ(Plaitwork::CompareLinesByLength("zz", "aaa"), -1);
    EXPECT_EQ(Plaitwork::CompareLinesByLength("zz  ", "aa"), 1);
}

// FindPattern(pattern, start, end, mode, noCase) answers the match position. FindPatternRange
// writes the match's first and last byte into start and end. Mode 2 reads a regular expression,
// mode 0 plain text, and mode 1 matches nothing. A range covers the shortest match, so "[0-9]+" on
// "ab123" gives 3..3. "^" anchors at the search's start, not at each place tried. An empty match
// gives start 1 and end 0, and an end bound hides any later bytes.
TEST(Patterns, PlainAndRegularExpressions) {
    const struct {
        const char* name;
        const char* value;
        const char* pattern;
        Index start;
        Index end;
        int mode;
        bool noCase;
        Index position;
        Index rangeStart;
        Index rangeEnd;
    } rows[] = {
        {"shortest match", "ab123", "[0-9]+", 1, 0, 2, false, 3, 3, 3},
        {"range must match whole", "abz", "a.*z|b", 1, 0, 2, false, 1, 1, 3},
        {"alternation", "xxcatdog", "dog|cat", 1, 0, 2, false, 3, 3, 5},
        {"anchor at range start", "abab", "^ab", 3, 0, 2, false, 3, 3, 4},
        {"anchor only at the subject start", "xab", "^a|ab", 1, 0, 2, false, 2, 2, 3},
        {"end bounds the subject", "abc123", "[0-9]", 1, 3, 2, false, 0, 0, 0},
        {"no case regex", "xxHELLO", "hel+o", 1, 0, 2, true, 3, 3, 7},
        {"no case Cyrillic", "\xC4\xE0", "\xE4\xC0", 1, 0, 2, true, 1, 1, 2},
        {"escape keeps its case", "a b", "a\\Wb", 1, 0, 2, true, 1, 1, 3},
        {"bad pattern", "abc", "a(", 1, 0, 2, false, 0, 0, 0},
        {"empty match", "abc", "x*", 1, 0, 2, false, 1, 1, 0},
        {"plain", "abcabc", "ca", 1, 0, 0, false, 3, 3, 4},
        {"plain no case", "abcabc", "CA", 1, 0, 0, true, 3, 3, 4},
        {"plain case-sensitive", "abcabc", "CA", 1, 0, 0, false, 0, 0, 0},
        {"other mode", "abc", "a", 1, 0, 1, false, 0, 0, 0},
        {"start past value", "abc", "a", 9, 0, 2, false, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        EXPECT_EQ(s.FindPattern(row.pattern, row.start, row.end, row.mode, row.noCase),
                  row.position);
        // Copies are passed because FindPatternRange overwrites both bounds.
        Index start = row.start;
        Index end = row.end;
        s.FindPatternRange(row.pattern, start, end, row.mode, row.noCase);
        EXPECT_EQ(start, row.rangeStart);
        EXPECT_EQ(end, row.rangeEnd);
    }
}

TEST(Patterns, RegularExpressionsSeeBytesAfterNul) {
    Plaitwork s;
    s.StoreBytes("a\0b12"sv);
    // A regular expression reads past the NUL, finding the digit at byte 4.
    EXPECT_EQ(s.FindPattern("[0-9]", 1, 0, 2, false), 4);
    Index start = 1;
    Index end = 0;
    // FindPatternText gives the shortest match, "b1", and an empty match gives "".
    EXPECT_EQ(s.FindPatternText("b[0-9]+", start, end, 2, false), "b1");
    start = 1;
    end = 0;
    EXPECT_EQ(s.FindPatternText("x*", start, end, 2, false), "");
}

// Regular expressions without case on a Unicode value match characters folded as the plain
// searches fold them, never a cp1251 fold of their bytes, read POSIX's dialect as with case, and
// hand back whole characters at byte positions of the value, in every encoding; a pattern split
// cuts at the same places.
TEST(Patterns, WithoutCaseOnUnicodeValues) {
    const struct {
        const char* name;
        const char* value;
        const char* pattern;
        const char* before;  // the value's text before the match; nullptr for no match
        const char* match;
    } rows[] = {
        {"Cyrillic", "\u0416\u0443\u043a", "\u0436", "", "\u0416"},
        {"Latin", "x\u00c9cole", "\u00e9", "x", "\u00c9"},
        {"A acute is no A tilde", "\u00c3x \u00c1y", "\u00e1", "\u00c3x ", "\u00c1"},
        {"eth is no A grave", "\u00c0\u00d0", "\u00f0", "\u00c0", "\u00d0"},
        {"yo is no gje", "\u0403\u0401", "\u0451", "\u0403", "\u0401"},
        {"A tilde is no part of kana", "\u3042\u30c0\u00c3", "\u00e3", "\u3042\u30c0", "\u00c3"},
        {"kana alone", "\u3042\u30c0", "\u00e3", nullptr, ""},
        {"dot takes a whole character", "\u0430\u0431", ".", "", "\u0430"},
        {"dot takes a line break, as with case", "\n\u0430", ".", "", "\n"},
        {"shortest match", "xy\u0416\u0416\u0436", "\u0436+", "xy", "\u0416"},
        {"character beyond the BMP", "\U0001F600a", "A", "\U0001F600", "a"},
        {"class of the pattern", "ab12", "[[:digit:]]+", "ab", "1"},
        {"anchor at the subject start", "xab", "^A|AB", "x", "ab"},
        {"empty match", "\u0430\u0431", "x*", "", ""},
        {"sharp s is no SS, as in the plain searches", "xxSSyy", "\u00df", nullptr, ""},
        {"ligature is no FI", "xxFIyy", "\ufb01", nullptr, ""},
        {"escapes keep their case", "a\u0416 b", "\u0436\\W", "a", "\u0416 "},
        {"bracket set takes a whole character", "x\u00c9", "[\u00e9]", "x", "\u00c9"},
        {"word start", "ba A", "\\<a", "ba ", "A"},
        {"repetition without a lower bound", "AAAB", "a{,2}b", "A", "AAB"},
        {"dollar only at the very end", "A\n", "a$", nullptr, ""},
        {"backslash inside brackets is itself", "A\\D", "[\\d]", "A", "\\"},
        {"range beyond ASCII does not compile", "\u0436", "[\u0430-\u044f]", nullptr, ""},
        {"bad pattern", "\u0430(", "\u0430(", nullptr, ""},
    };
    // The rows' literals are taken as UTF-8 text, and each form then writes them in its own
    // encoding.
    const auto utf8 = [](const char* text) { return std::string(text); };
    for (const auto& form : testing::kUnicodeForms) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(form.name) + ": " + row.name);
            const std::string pattern = testing::InForm(utf8(row.pattern), form);
            Plaitwork s;
            testing::StoreInForm(s, utf8(row.value), form);
            // Positions count bytes in the form's encoding: one past the byte length of the text
            // before the match, or 0 for no match.
            const Index expected =
                row.before ? static_cast<Index>(testing::InForm(utf8(row.before), form).size()) + 1
                           : 0;
            EXPECT_EQ(s.FindPattern(pattern, 1, 0, 2, true), expected);
            Index start = 1;
            Index end = 0;
            EXPECT_EQ(s.FindPatternText(pattern, start, end, 2, true),
                      testing::InForm(utf8(row.match), form));
            EXPECT_EQ(start, expected);
            s.SplitByPattern(pattern, true);
            if (row.before && *row.match) {
                EXPECT_EQ(s.GetLine(1), testing::InForm(utf8(row.before), form));
            } else {
                EXPECT_EQ(s.LineCount(), 1);
            }
        }
    }
}

// On a UTF-8 value the case flag keeps POSIX's dialect: with case the pattern reads the bytes as
// it always has, without case it reads characters, so only what a character's bytes mean to "."
// or a class differs.
TEST(Patterns, TheCaseFlagKeepsTheDialectOnUnicodeValues) {
    const struct {
        const char* name;
        const char* value;
        const char* pattern;
        Index withCase[2];  // start and end found
        Index withoutCase[2];
    } rows[] = {
        {"dot over LF", "a\nb", "a.b", {1, 3}, {1, 3}},
        {"dot over CR", "a\rb", "a.b", {1, 3}, {1, 3}},
        {"dot takes a byte, or a whole character", "x\u00e9y", "x.y", {0, 0}, {1, 4}},
        {"POSIX class", "12\u00e934", "[[:alpha:]]+", {0, 0}, {3, 4}},
        {"word start", "ba a", "\\<a", {4, 4}, {4, 4}},
        {"repetition without a lower bound", "aaab", "a{,2}b", {2, 4}, {2, 4}},
        {"dollar only at the very end", "a\n", "a$", {0, 0}, {0, 0}},
        {"backslash inside brackets is itself", "ab\\d1", "[\\d]", {3, 3}, {3, 3}},
        {"digits", "ab12", "[0-9]+", {3, 3}, {3, 3}},
    };
    for (const auto& row : rows) {
        for (const bool noCase : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (noCase ? " without case" : " with case"));
            Plaitwork s;
            s.StoreText(row.value);
            // ENCODING 1 marks the stored text as UTF-8.
            s.ENCODING = 1;
            Index start = 1;
            Index end = 0;
            s.FindPatternRange(row.pattern, start, end, 2, noCase);
            const Index* expected = noCase ? row.withoutCase : row.withCase;
            EXPECT_EQ(start, expected[0]);
            EXPECT_EQ(end, expected[1]);
        }
    }
}

// Searches without case fold a character only where its fold takes as many bytes in UTF-8, and
// do so in UTF-8 and UTF-16 alike: a text finds the same in every encoding, plainly or as a
// pattern.
TEST(FindText, NoCaseFindsTheSameInEveryEncoding) {
    const struct {
        const char* name;
        const char* value;
        const char* sought;
        const char* before;  // the value's text before the match; nullptr for none
    } rows[] = {
        {"Cyrillic yo", "x\u0451y", "\u0401", "x"},
        {"Greek sigmas", "x\u03c3y", "\u03a3", "x"},
        {"capital sharp s", "x\u00dfy", "\u1e9e", nullptr},
        {"long s", "xsy", "\u017f", nullptr},
        {"Kelvin sign", "xky", "\u212a", nullptr},
        {"ohm sign", "x\u03c9y", "\u2126", nullptr},
        {"rounded ve", "x\u0432y", "\u1c80", nullptr},
        {"Latin with a tail", "x\u023fy", "\u2c7e", nullptr},
    };
    for (const auto& form : testing::kUnicodeForms) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(form.name) + ": " + row.name);
            Plaitwork s;
            testing::StoreInForm(s, row.value, form);
            const std::string sought = testing::InForm(row.sought, form);
            const Index expected =
                row.before ? static_cast<Index>(testing::InForm(row.before, form).size()) + 1 : 0;
            // The plain search and the pattern search must report the same position. A fold that
            // would change a character's byte length finds nothing.
            EXPECT_EQ(s.FindText(sought, 1, 1, 0, false, true), expected);
            EXPECT_EQ(s.FindPattern(sought, 1, 0, 2, true), expected);
        }
    }
}

TEST(SimpleSearches, BlanksClippedAsTheValuesEncodingWritesThem) {
    for (const auto& form : testing::kUnicodeForms) {
        SCOPED_TRACE(form.name);
        Plaitwork s;
        testing::StoreInForm(s, "ab", form);
        // Trimming must recognise a blank as the form writes it. A text of blanks only matches,
        // and without trimming the trailing blank makes the suffix fail.
        EXPECT_EQ(s.StartsWith(testing::InForm(" ", form), false, true), 1);
        EXPECT_EQ(s.StartsWith(testing::InForm("A  ", form), false, true), 1);
        EXPECT_EQ(s.EndsWith(testing::InForm("B ", form), false, true), 1);
        EXPECT_EQ(s.EndsWith(testing::InForm("B ", form), false, false), 0);
    }
}

// Without case a range that begins inside a character is searched from the next whole character
// on, as the plain search does, and never hands back a piece of a character.
TEST(Patterns, RangesInsideCharactersReadWholeCharacters) {
    // One-, two- and three-byte characters are mixed, so many byte starts fall inside a character
    // in UTF-8.
    const char* characters[] = {"x", "a", "\u00e9", "b", "\u0416", "c"};
    std::string value;
    for (const char* character : characters) value += character;
    for (const auto& form : testing::kUnicodeForms) {
        Plaitwork s;
        testing::StoreInForm(s, value, form);
        const std::string b = testing::InForm("b", form);
        // Every byte start is tried, including those inside a character.
        for (Index start = 1; start <= s.Length(); ++start) {
            SCOPED_TRACE(std::string(form.name) + " from " + std::to_string(start));
            EXPECT_EQ(s.FindPattern(b, start, 0, 2, true), s.FindText(b, 1, start, 0, false, true));
            Index from = start;
            Index end = 0;
            // "." must return one whole character or, when none is left, an empty text with the
            // position set to 0.
            const std::string found =
                s.FindPatternText(testing::InForm(".", form), from, end, 2, true);
            bool whole = found.empty() && from == 0;  // no whole character left
            for (const char* character : characters) {
                whole = whole || found == testing::InForm(character, form);
            }
            EXPECT_TRUE(whole) << "a piece of a character at " << from;
        }
    }
}

// Patterns on which a backtracking matcher would loop or take exponential time are answered
// by the POSIX matcher, with and without case; a pattern it refuses matches nothing.
TEST(Patterns, BacktrackingPatternsAreAnswered) {
    for (const bool noCase : {false, true}) {
        SCOPED_TRACE(noCase ? "without case" : "with case");
        Plaitwork s;
        s.StoreText("ab");
        s.ENCODING = 1;
        // The matcher refuses this pattern, so it matches nothing.
        EXPECT_EQ(s.FindPattern("^+?$", 1, 0, 2, noCase), 0);
        Index start = 1;
        Index end = 0;
        Plaitwork exponential;
        exponential.StoreText(std::string(30, 'a'));
        exponential.ENCODING = 1;
        // With no "b" in the value this pattern finds nothing, and both bounds are set to 0.
        EXPECT_EQ(exponential.FindPatternText("(a*)*b", start, end, 2, noCase), "");
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 0);
        exponential.StoreText(std::string(10000, 'a') + "1Q");
        // The run of letters is broken by "1", so the match is "Q" alone at byte 10002.
        EXPECT_EQ(exponential.FindPattern("[a-z]*Q", 1, 0, 2, noCase), 10002);
        exponential.StoreText(std::string(30, 'a') + "z");
        start = 1;
        end = 0;
        exponential.FindPatternRange("(a|a)*z", start, end, 2, noCase);
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, 31);
        // The split replaces the lines already held. With the refused pattern the value is left as
        // its single line, and "kept" is gone.
        s.AddLine(1, "kept");
        s.SplitByPattern("(?:)+?$a", noCase);
        ASSERT_EQ(s.LineCount(), 1);
        EXPECT_EQ(s.GetLine(1), "ab");
    }
}

// A search without case on a Unicode value matches whole characters only: a needle that is a
// piece of a character, or one that would start inside a UTF-16 unit, finds nothing there.
TEST(FindText, NoCaseMatchesBeginAndEndOnCharacters) {
    // ENCODING 1 is UTF-8 and 2 is UTF-16, where ENDIAN 0 is little-endian and 1 is big-endian. In
    // UTF-16 a match may start only on a unit, so "B\0" is found at byte 3, while "\0B" would
    // start inside a unit. A stray trail byte counts as a character of its own. A cut-off UTF-8
    // sequence is one piece, so nothing may start at its second byte.
    const struct {
        const char* name;
        std::uint8_t encoding;
        std::uint8_t endian;
        std::string value;
        std::string needle;
        Index position;
    } rows[] = {
        {"UTF-8 lead byte alone", 1, 0, "\xD0\x96", "\xD0", 0},
        {"UTF-8 trail and lead", 1, 0, "\xD0\x96\xD0\x96", "\x96\xD0", 0},
        {"UTF-8 whole character", 1, 0, "a\xD0\xB6", "\xD0\x96", 2},
        {"UTF-8 stray trail byte is a character", 1, 0,
         "a\x96"
         "b",
         "\x96"
         "B",
         2},
        {"UTF-8 broken character is one piece", 1, 0, "\xE3\x81x", "\x81X", 0},
        {"UTF-16LE odd offset", 2, 0, "A\0b\0"s, "\0B"s, 0},
        {"UTF-16LE whole unit", 2, 0, "A\0b\0"s, "B\0"s, 3},
        {"UTF-16BE odd offset", 2, 1, "\x04\x16\x04\x16", "\x16\x04", 0},
        {"UTF-16 half of a pair", 2, 0, "\x3D\xD8\x00\xDE"s, "\x00\xDE"s, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreBytes(row.value);
        s.ENCODING = row.encoding;
        s.ENDIAN = row.endian;
        // Every kind of case-free search must agree with the row: both directions, the overlapping
        // count, the plain pattern (mode 0), the prefix check, the line search and Replace.
        EXPECT_EQ(s.FindText(row.needle, 1, 1, 0, false, true), row.position);
        EXPECT_EQ(s.FindText(row.needle, -1, 1, 0, false, true), row.position);
        EXPECT_EQ(s.CountText(row.needle, 1, 1, 0, true, false, true), row.position > 0 ? 1 : 0);
        EXPECT_EQ(s.FindPattern(row.needle, 1, 0, 0, true), row.position);
        const bool atStart = row.position == 1;
        EXPECT_EQ(s.StartsWith(row.needle, false), atStart ? 1 : 0);
        s.AddLine(1, row.value);
        EXPECT_EQ(s.FindLine(row.needle, 1, 1, 0, 0, false, true), row.position > 0 ? 1 : 0);
        // Replace runs last because it changes the value.
        EXPECT_EQ(s.Replace(row.needle, "", 0, 1, 0, false, true), row.position > 0 ? 1 : 0);
    }
}

}  // namespace
}  // namespace strings
