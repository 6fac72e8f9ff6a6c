// Tests of Plaitwork's replacements, slices, prepends, crops and random values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

using namespace std::string_view_literals;

// Each row runs Replace(old, new, count, start, end, recursive, noCase) on a fresh value. A count
// of 0 means no limit, a negative count replaces nothing, start is 1-based and an end of 0 means
// the value's end. "from start 3" on "aaa" replaces only the third byte. "end cuts an occurrence"
// shows that a match running past end is left alone: in "abab" with end 3, the second "ab" spans
// bytes 3..4, so only the first is replaced.
TEST(Replace, EdgeCases) {
    // In the "recursive" row, "aaaa" becomes "aa" after two replacements and then "a" after one
    // more, so 3 are reported. With a count of 2 the run stops at "aa".
    const struct {
        const char* name;
        const char* value;
        const char* oldText;
        const char* newText;
        Index count;
        Index start;
        Index end;
        bool recursive;
        bool noCase;
        Index replaced;
        const char* result;
    } rows[] = {
        {"count 2", "aaa", "a", "b", 2, 1, 0, false, false, 2, "bba"},
        {"from start 3", "aaa", "a", "b", 0, 3, 0, false, false, 1, "aab"},
        {"up to end 2", "aaa", "a", "b", 0, 1, 2, false, false, 2, "bba"},
        {"longer text", "a-b-c", "-", "--", 0, 1, 0, false, false, 2, "a--b--c"},
        {"inserted text not searched again", "aa", "a", "aa", 0, 1, 0, false, false, 2, "aaaa"},
        {"shorter text", "xxyxx", "xx", "", 0, 1, 0, false, false, 2, "y"},
        {"no case", "Cat cAT", "cat", "dog", 0, 1, 0, false, true, 2, "dog dog"},
        {"recursive", "aaaa", "aa", "a", 0, 1, 0, true, false, 3, "a"},
        {"recursive with count", "aaaa", "aa", "a", 2, 1, 0, true, false, 2, "aa"},
        {"negative count", "aaa", "a", "b", -1, 1, 0, false, false, 0, "aaa"},
        {"empty old text", "aaa", "", "b", 0, 1, 0, false, false, 0, "aaa"},
        {"start past value", "aaa", "a", "b", 0, 4, 0, false, false, 0, "aaa"},
        {"end cuts an occurrence", "abab", "ab", "x", 0, 1, 3, false, false, 1, "xab"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        // Replace changes the value in place and answers the number of replacements made, summed
        // over every recursive pass.
        EXPECT_EQ(s.Replace(row.oldText, row.newText, row.count, row.start, row.end, row.recursive,
                            row.noCase),
                  row.replaced);
        EXPECT_EQ(s.FetchValue(), row.result);
    }
}

// A recursive replacement whose new text contains the old text would never end. Replace therefore
// answers 0, leaves the value as it was, sets LASTERROR and writes one debug line prefixed with
// "[st] ".
TEST(Replace, RecursiveReplacementContainingTheOldTextIsRefused) {
    std::vector<std::string> lines;
    // The sink collects every debug line written while it lives, so the final check can see the
    // one message.
    oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    const std::string message =
        "Invalid recursive replacement - the value being replaced is a substring of the new "
        "value. This will result in an infinite loop";
    Plaitwork s;
    s.StoreText("aaa");
    EXPECT_EQ(s.Replace("a", "ab", 0, 1, 0, true, false), 0);
    EXPECT_EQ(s.FetchValue(), "aaa");
    // LASTERROR is padded with blanks to 200 characters.
    EXPECT_EQ(s.LASTERROR(), message + std::string(200 - message.size(), ' '));
    EXPECT_EQ(lines, std::vector<std::string>{"[st] " + message});
    // Without case, "xA" still contains "a", so this recursive replacement is refused as well.
    EXPECT_EQ(s.Replace("a", "xA", 0, 1, 0, true, true), 0);
}

// Replace builds a new value here, and these checks show how the buffer flags shape the result.
TEST(Replace, UseBufferRulesAfterARebuild) {
    Plaitwork exact;
    // With USEBUFFER 0 the rebuilt buffer is sized to the new length: "a-b-c" without its dashes
    // is "abc", so the capacity is 3.
    exact.USEBUFFER = 0;
    exact.StoreText("a-b-c");
    EXPECT_EQ(exact.Replace("-", "", 0, 1, 0, false, false), 2);
    EXPECT_EQ(exact.Capacity(), 3);
    EXPECT_EQ(exact.USEBUFFER, 0);

    Plaitwork clean;
    // With CLEANBUFFER set, the bytes freed at the end of the buffer are overwritten with blanks.
    // Reading 5 bytes from the address therefore shows "abc" followed by two blanks.
    clean.CLEANBUFFER = 1;
    clean.StoreText("a-b-c");
    // BASE64 is set by hand so that the check after the replacement can show the rebuild clears
    // it.
    clean.BASE64 = 1;
    clean.Replace("-", "", 0, 1, 0, false, false);
    EXPECT_EQ(std::string_view(clean.ValueAddress(), 5), "abc  ");
    EXPECT_EQ(clean.BASE64, 0);  // a rebuilt value is stored anew
}

TEST(SingleChars, ReplaceAndTranslate) {
    Plaitwork s;
    s.StoreText("abcab");
    // ReplaceSingleChars applies the pairs one after another, so each later pair also sees the
    // bytes an earlier pair wrote.
    EXPECT_EQ(s.ReplaceSingleChars("ab", "bc"), 6);  // a -> b (2), then every b -> c (4)
    EXPECT_EQ(s.FetchValue(), "ccccc");
    s.StoreText("abcab");
    EXPECT_EQ(s.TranslateChars("ab", "bc", true), 4);  // one simultaneous pass
    EXPECT_EQ(s.FetchValue(), "bccbc");
    s.StoreText("abcab");
    // When a source character repeats, only its first pair is used: every "a" becomes "x", and the
    // second pair is never applied.
    EXPECT_EQ(s.TranslateChars("aa", "xy", true), 2);  // the first occurrence decides
    EXPECT_EQ(s.FetchValue(), "xbcxb");
    s.StoreText("abcab");
    // With the third argument false, TranslateChars applies the pairs in sequence like
    // ReplaceSingleChars, giving the same count of 6 and the same "ccccc".
    EXPECT_EQ(s.TranslateChars("ab", "bc", false), 6);
    EXPECT_EQ(s.FetchValue(), "ccccc");
    // Source and target lists of different lengths give -1 and set the message checked next.
    EXPECT_EQ(s.ReplaceSingleChars("ab", "abc"), -1);
    EXPECT_EQ(s.LASTERROR().substr(0, 39), "Called with Mismatching String Lengths ");
    EXPECT_EQ(s.TranslateChars("ab", "abc", true), -1);
    // On an empty value there is nothing to replace, so the answer is 0 rather than an error.
    Plaitwork empty;
    EXPECT_EQ(empty.ReplaceSingleChars("a", "b"), 0);
}

// Slice(from, to) takes the 1-based bytes from..to inclusive, so (2, 3) gives "bc". A to of 0
// means the end, a to past the end is clipped, and a from past the to or past the value gives "".
// SubString(start, length) treats a start below 1 as 1, and gives "" for a zero length or a start
// past the value.
TEST(Slices, SliceSubStringAndCrop) {
    Plaitwork s;
    s.StoreText("abcde");
    EXPECT_EQ(s.Slice(5, 3), "");
    EXPECT_EQ(s.Slice(2, 3), "bc");
    EXPECT_EQ(s.Slice(0, 0), "abcde");
    EXPECT_EQ(s.Slice(4, 99), "de");
    EXPECT_EQ(s.Slice(6, 0), "");
    EXPECT_EQ(s.SubString(3, 100), "cde");
    EXPECT_EQ(s.SubString(-1, 2), "ab");
    EXPECT_EQ(s.SubString(2, 0), "");
    EXPECT_EQ(s.SubString(9, 1), "");
    // Crop keeps bytes 2..4, again counted from 1.
    s.Crop(2, 4);
    EXPECT_EQ(s.FetchValue(), "bcd");
    EXPECT_EQ(s.DigestHex(), "");
}

// CropAtWord(n, backward, forward) cuts near byte n at a blank. In "the quick brown fox" the
// blanks are at 4, 10 and 16. With n 12 and a backward reach of 5, the blank at 10 is found and
// the value becomes "the quick". With n 14, reach 1 back and 2 forward, the blank at 16 gives "the
// quick brown". With no blank in reach, the cut falls at n itself.
TEST(Slices, CropAtWord) {
    const struct {
        const char* value;
        Index n;
        Index backward;
        Index forward;
        const char* result;
    } rows[] = {
        {"the quick brown fox", 12, 5, 5, "the quick"},
        {"the quick brown fox", 10, 5, 5, "the quick"},        // a blank at n
        {"the quick brown fox", 14, 1, 2, "the quick brown"},  // forward blank
        {"the quick brown fox", 12, 1, 1, "the quick br"},     // none within reach
        {"short", 10, 3, 3, "short"},
        {"abc", 1, 3, 3, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.n) + " " + row.value);
        Plaitwork s;
        s.StoreText(row.value);
        // The answer is the new length, so it is checked against the length of the expected text.
        EXPECT_EQ(s.CropAtWord(row.n, row.backward, row.forward),
                  static_cast<Index>(std::string_view(row.result).size()));
        EXPECT_EQ(s.FetchValue(), row.result);
    }
}

// A separator is added only when the value is not empty, so the first prepend gives plain "x".
TEST(Prepend, TextSeparatorAndOptions) {
    Plaitwork s;
    s.PrependText("x", 0, ","sv);
    EXPECT_EQ(s.FetchValue(), "x");
    s.StoreText("y");
    s.PrependText("x", 0, ","sv);
    EXPECT_EQ(s.FetchValue(), "x,y");
    // The leading "w" with its trailing blanks dropped is prepended, and no separator is added
    // because none is given.
    s.PrependText("w  ", 1);
    EXPECT_EQ(s.FetchValue(), "wx,y");
    // Under option 2 a text of blanks only adds nothing, and its separator is dropped with it.
    s.PrependText("   ", 2, "-"sv);
    EXPECT_EQ(s.FetchValue(), "wx,y");
    Plaitwork other;
    other.StoreText("v");
    // PrependObject puts the other object's value, then the separator, in front of this value.
    s.PrependObject(other, ";"sv);
    EXPECT_EQ(s.FetchValue(), "v;wx,y");
}

TEST(Random, AlphabetsByFlags) {
    // Each byte is passed to the <cctype> test as unsigned char, because a negative char value
    // there is undefined behaviour.
    const auto all = [](const std::string& text, int (*test)(int)) {
        return std::all_of(text.begin(), text.end(),
                           [test](char byte) { return test(static_cast<unsigned char>(byte)); });
    };
    Plaitwork s;
    // MakeRandom answers the random text and also stores it as the value, as the next check shows.
    // The flags pick the alphabet: 4 gives digits, 8 makes the first character a capital letter, 0
    // gives capitals, 2 gives small letters, 32 gives hexadecimal and 64 gives only G, C, A and T.
    const std::string digits = s.MakeRandom(8, 4);
    EXPECT_EQ(digits.size(), 8u);
    EXPECT_TRUE(all(digits, isdigit));
    EXPECT_EQ(s.FetchValue(), digits);
    const std::string capitalFirst = s.MakeRandom(8, 4 | 8);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(capitalFirst[0])));
    EXPECT_TRUE(all(capitalFirst.substr(1), isdigit));
    EXPECT_TRUE(all(s.MakeRandom(20, 0), isupper));
    EXPECT_TRUE(all(s.MakeRandom(20, 2), islower));
    const std::string genes = s.MakeRandom(20, 64);
    EXPECT_EQ(genes.find_first_not_of("GCAT"), std::string::npos);
    const std::string hex = s.MakeRandom(20, 32);
    EXPECT_EQ(hex.find_first_not_of("ABCDEF0123456789"), std::string::npos);
    // A given alphabet has its trailing blanks dropped, so only x and y appear.
    const std::string own = s.MakeRandom(20, 0, "xy  "sv);
    EXPECT_EQ(own.find_first_not_of("xy"), std::string::npos);
    s.StoreText("keep");
    // A length of 0 gives "" and leaves the stored value untouched.
    EXPECT_EQ(s.MakeRandom(0, 4), "");
    EXPECT_EQ(s.FetchValue(), "keep");
    EXPECT_EQ(s.RandomText(3, 1).size(), 3u);
    EXPECT_EQ(s.Length(), 3);
}

}  // namespace
}  // namespace strings
