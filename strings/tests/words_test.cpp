// Tests of Plaitwork's word navigation.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "strings/plaitwork.h"

namespace strings {
namespace {

// Positions are 1-based, and 0 means none; WordEnd gives the position of the word's last byte.
// Apostrophes, separators inside numbers and the colon of a time stay in the word, but a trailing
// "," or "." does not. Mode 1 passes over an HTML entity and mode 2 breaks only at blanks. A
// separators argument replaces the defaults, so "a b|c" gives 1..3.
TEST(Words, StartAndEnd) {
    const struct {
        const char* name;
        const char* value;
        int mode;
        Index position;
        int direction;
        Index start;
        Index end;  // WordEnd from the start found
    } rows[] = {
        {"leading blanks", "  hello", 0, 1, 1, 3, 7},
        {"apostrophe", "don't stop", 0, 1, 1, 1, 5},
        {"number", "1,000.50 units", 0, 1, 1, 1, 8},
        {"comma separates", "a,b", 0, 1, 1, 1, 1},
        {"time", "at 12:30.", 0, 3, 1, 4, 8},
        {"digit separator at the end", "12,", 0, 1, 1, 1, 2},
        {"backward into a word", "alpha beta", 0, 8, -1, 7, 10},
        {"backward from separators", "alpha  beta", 0, 7, -1, 1, 5},
        {"backward none", "  alpha", 0, 2, -1, 0, 0},
        {"html entity", "&nbsp;word", 1, 1, 1, 7, 10},
        {"html without semicolon", "&word", 1, 1, 1, 2, 5},
        {"blank mode", "a-b c", 2, 1, 1, 1, 3},
        {"control mode",
         "a\x01"
         "b",
         8, 2, 1, 3, 3},
        {"own separators", "a b|c", 0, 1, 1, 1, 3},
        {"past the end", "abc", 0, 4, 1, 0, 0},
        {"direction 0 is forward", " x", 0, 1, 0, 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        // Only the "own separators" row passes "|"; every other row passes an empty view.
        const std::string_view separators = std::string_view(row.name) == "own separators"
                                                ? std::string_view("|")
                                                : std::string_view();
        const Index start = s.WordStart(separators, row.position, row.mode, row.direction);
        EXPECT_EQ(start, row.start);
        EXPECT_EQ(s.WordEnd(separators, start, row.mode), row.end);
    }
    Plaitwork s;
    s.StoreText("a b");
    EXPECT_EQ(s.WordEnd("", 2, 0), 0);  // the byte at the position is a separator
}

// WordCount and GetWord count from a start position: from 6 in "one, two;three" only "two" and
// "three" remain.
TEST(Words, CountAndGetWord) {
    Plaitwork s;
    EXPECT_EQ(s.WordCount("", 1, 0), 0);
    EXPECT_EQ(s.GetWord("", 1, 0, 0), "");
    s.StoreText("one, two;three");
    EXPECT_EQ(s.WordCount("", 1, 0), 3);
    EXPECT_EQ(s.WordCount("", 6, 0), 2);

    // HTML mode: an entity is passed over up to the next ";", or one byte when none follows.
    s.StoreText("a &amp; b &c d &x; e &f g");
    // Here "&c" runs to the ";" of "&x;" and takes " d " with it, while "&f" skips only its "&".
    // That leaves the words a, b, e, f and g.
    EXPECT_EQ(s.WordCount("", 1, 1), 5);
    EXPECT_EQ(s.GetWord("", 3, 0, 1), "e");
    EXPECT_EQ(s.GetWord("", 4, 0, 1), "f");

    s.StoreText("alpha beta gamma");
    const struct {
        Index n;
        Index start;
        const char* word;
        Index first;
        Index last;
    } rows[] = {
        {2, 0, "beta", 7, 10},
        {-1, 0, "gamma", 12, 16},
        {-2, 0, "beta", 7, 10},
        {1, 8, "eta", 8, 10},
        {-1, 9, "beta", 7, 10},
        {4, 0, "", 0, 0},
        {-4, 0, "", 0, 0},
        {0, 1, "", 0, 0},
        {1, 99, "a", 16, 16},
        {std::numeric_limits<Index>::min(), 0, "", 0, 0},
        {std::numeric_limits<Index>::max(), 0, "", 0, 0},
    };
    // A negative n counts from the end, and a start inside a word cuts it ("eta" from 8). An n of
    // 0 or beyond the word count, including the Index limits, gives "" with first and last 0. Both
    // start at -1 so that each row checks that the call writes them.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.n) + " from " + std::to_string(row.start));
        Index first = -1;
        Index last = -1;
        EXPECT_EQ(s.GetWordRef("", row.n, row.start, 0, first, last), row.word);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(last, row.last);
    }
    s.StoreText("a-b c");
    // Mode 2 splits only at blanks, so "a-b" is one word; mode 0 also splits at "-".
    EXPECT_EQ(s.GetWord("", 2, 0, 2), "c");
    EXPECT_EQ(s.GetWord("", 2, 0, 0), "b");
}

}  // namespace
}  // namespace strings
