// Tests of Plaitwork's value core: capacities, stores, appends, resizes, releases, attach,
// fetches, compares, and the behaviour when an allocation fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "strings/memory.h"
#include "strings/message_box.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

using namespace std::string_view_literals;

// One object stores ever longer values, so each row's capacity depends on the rows before it.
// After the exact first allocation, sizes round up to 50, 255, 511, 1024 and 16384. Beyond that
// the capacity doubles (16385 gives 32770), and above 1048576 it grows by 1048576 (2097153 gives
// 3145729). A store that still fits, such as 20000 into 32770, keeps the buffer.
TEST(Capacity, GrowthStepsOfSuccessiveStores) {
    struct Step {
        Index stored;
        Index capacity;
    } steps[] = {
        {10, 10},  // the first allocation of an object's life is exact
        {11, 50},
        {50, 50},
        {51, 255},
        {300, 511},
        {511, 511},
        {512, 1024},
        {1025, 16384},
        {16384, 16384},
        {16385, 32770},
        {20000, 32770},
        {40000, 80000},
        {1048576, 2097152},
        {2097153, 2097153 + 1048576},
    };
    Plaitwork s;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.stored);
        s.StoreValue(std::string(static_cast<std::size_t>(step.stored), 'x'), false);
        EXPECT_EQ(s.Length(), step.stored);
        EXPECT_EQ(s.Capacity(), step.capacity);
    }
}

// Only the object's first query is exact; the rows below, asked of the same object that still
// holds no value, get stepped sizes. A request of 0 still gets 50. A request of -1 gets 1048575,
// the same +1048576 sum that requests above 1048576 get.
TEST(Capacity, BufferSizeForTable) {
    Plaitwork s;
    EXPECT_EQ(s.BufferSizeFor(7), 7);  // first query without a buffer: exact
    const struct {
        Index requested;
        Index size;
    } table[] = {
        {0, 50},
        {1, 50},
        {50, 50},
        {51, 255},
        {255, 255},
        {256, 511},
        {511, 511},
        {512, 1024},
        {1024, 1024},
        {1025, 16384},
        {16384, 16384},
        {16385, 32770},
        {1048576, 2097152},
        {1048577, 2097153},
        {-1, 1048575},
        {Index{1} << 31, (Index{1} << 31) + 1048576},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.requested);
        EXPECT_EQ(s.BufferSizeFor(row.requested), row.size);
    }
}

// With USEBUFFER 0 every store, append and resize reallocates to the exact length. Storing "xyz"
// after "abcde" drops the capacity to 3, and appending "12" raises it to 5. An empty store leaves
// no buffer, so ValueAddress is null.
TEST(Capacity, WithoutUseBufferTheCapacityFollowsTheLength) {
    Plaitwork s;
    s.USEBUFFER = 0;
    s.StoreText("abcde");
    s.StoreText("xyz");
    EXPECT_EQ(s.Capacity(), 3);
    EXPECT_EQ(s.FetchValue(), "xyz");
    s.AppendText("12");
    EXPECT_EQ(s.Capacity(), 5);
    s.ResizeValue(2, false);
    EXPECT_EQ(s.Capacity(), 2);
    EXPECT_EQ(s.FetchValue(), "xy");
    s.StoreText("");
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.ValueAddress(), nullptr);
}

// USEBUFFER is on here, so a shorter store keeps the 10-byte buffer. ReleaseValue empties the
// value but frees the buffer only when its second argument is true.
TEST(Capacity, UseBufferKeepsTheBufferThroughShrinkAndRelease) {
    Plaitwork s;
    s.StoreText("0123456789");
    s.StoreText("abc");
    EXPECT_EQ(s.Capacity(), 10);
    s.ReleaseValue(false, false);
    EXPECT_EQ(s.Capacity(), 10);
    EXPECT_EQ(s.Length(), 0);
    s.ReleaseValue(false, true);
    EXPECT_EQ(s.Capacity(), 0);
}

// A blank-only store with clipping (second argument true) leaves length 0 but keeps the 5-byte
// buffer of "hello". It also clears BASE64, one of the flags that describe a value.
TEST(Store, ClippedBlankStoreEmptiesButKeepsTheBuffer) {
    Plaitwork s;
    s.StoreText("hello");
    s.BASE64 = 1;
    s.StoreText("    ", true);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 5);
    EXPECT_EQ(s.BASE64, 0);
}

// CLEANBUFFER fills the bytes past the value with blanks. The first store allocates exactly 6
// bytes, and the release keeps them, so reading 6 bytes from ValueAddress stays within the buffer
// both after "xy" and after the release.
TEST(Store, CleanBufferBlanksTheRestOfTheBuffer) {
    Plaitwork s;
    s.CLEANBUFFER = 1;
    s.StoreText("abcdef");
    s.StoreText("xy");
    EXPECT_EQ(std::string_view(s.ValueAddress(), 6), "xy    ");
    s.ReleaseValue(false, false);
    EXPECT_EQ(std::string_view(s.ValueAddress(), 6), "      ");
}

// The "sv" literal keeps the embedded nul bytes, so StoreBytes receives all 4 and the length
// counts them.
TEST(Store, ValuesMayHoldNulBytes) {
    Plaitwork s;
    s.StoreBytes("a\0b\0"sv);
    EXPECT_EQ(s.Length(), 4);
    EXPECT_EQ(s.FetchValue(), "a\0b\0"sv);
}

// Stores and appends whose source is the object's own value, around every growth boundary.
TEST(Aliasing, SelfAppendAndSelfStoreTable) {
    // The starting lengths sit either side of the growth steps: 10 is the exact first allocation,
    // 40 lies under the step to 50, and 20000 lies in the doubling range. Two rows turn USEBUFFER
    // off so that every change reallocates.
    const struct {
        const char* name;
        Index initial;
        std::uint8_t useBuffer;
    } rows[] = {
        {"tiny", 1, 1},      {"first exact", 10, 1},  {"step 50", 40, 1},
        {"large", 20000, 1}, {"exact buffers", 7, 0}, {"exact large", 5000, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string expected;
        for (Index i = 0; i < row.initial; ++i) expected.push_back(static_cast<char>('a' + i % 26));
        Plaitwork s;
        s.USEBUFFER = row.useBuffer;
        s.StoreText(expected);

        // Each call below gets a view of the object's own bytes, which a growth may move. The
        // expected text is built in a separate std::string so that the check does not depend on
        // those bytes.
        s.AppendObject(s);
        expected += expected;
        ASSERT_EQ(s.FetchValue(), expected);

        s.AppendObject(s, ", "sv);
        expected = expected + ", " + expected;
        ASSERT_EQ(s.FetchValue(), expected);

        // The value is appended to itself with its own first 3 bytes as separator, so a value
        // "abc" would become "abcabcabc".
        s.AppendText(s.ValueReference(), 0, s.ValueReference().substr(0, 3));
        expected = expected + expected.substr(0, 3) + expected;
        ASSERT_EQ(s.FetchValue(), expected);

        // Source and destination overlap: bytes 2 to 6 of the value are stored over the value
        // itself.
        s.StoreValue(s.ValueReference().substr(1, 5), false);
        expected = expected.substr(1, 5);
        ASSERT_EQ(s.FetchValue(), expected);

        // Prepending the value to itself with "|" between would turn "x" into "x|x".
        s.PrependText(s.ValueReference(), 0, "|"sv);
        expected = expected + "|" + expected;
        ASSERT_EQ(s.FetchValue(), expected);

        // Insert position 3 is 1-based, so the copy goes in after the first 2 bytes.
        s.InsertText(s.ValueReference(), 3);
        expected = expected.substr(0, 2) + expected + expected.substr(2);
        ASSERT_EQ(s.FetchValue(), expected);

        // Both arguments view the value being replaced, so the check only asks that a non-empty
        // value comes out.
        s.Replace(s.ValueReference().substr(0, 1), s.ValueReference().substr(0, 2));
        ASSERT_GT(s.Length(), 0);
    }
}

// The fixture routes debug output into lines_ while each test runs.
class FailingAllocation : public ::testing::Test {
  protected:
    FailingAllocation() : sink_([this](std::string_view line) { lines_.emplace_back(line); }) {}

    std::vector<std::string> lines_;
    // Declared after lines_, the sink is built after it and destroyed before it, so its callback
    // only ever writes into a live vector.
    oslayer::ScopedDebugSink sink_;
};

// Under a 20-byte limit each growth fails and leaves "keep me" whole. The 15-byte store then
// succeeds, so the self-append needs 30 bytes and fails. That size is named in LASTERROR, which is
// padded with blanks to 200 bytes.
TEST_F(FailingAllocation, GrowthThatCannotBeAllocatedKeepsTheOldValue) {
    Plaitwork s;
    s.StoreText("keep me");
    ScopedAllocationLimit limit(20);
    s.AppendText(std::string(100, 'x'));
    EXPECT_EQ(s.FetchValue(), "keep me");
    s.StoreText(std::string(100, 'y'));
    EXPECT_EQ(s.FetchValue(), "keep me");
    s.ResizeValue(300, false);
    EXPECT_EQ(s.FetchValue(), "keep me");
    s.InsertText(std::string(100, 'z'), 2);
    EXPECT_EQ(s.FetchValue(), "keep me");
    s.StoreText(std::string(15, 'k'));
    s.AppendObject(s);  // a growth whose source is the value itself
    EXPECT_EQ(s.FetchValue(), std::string(15, 'k'));
    const std::string message = "Memory allocation failed trying to get 30 bytes.";
    EXPECT_EQ(s.LASTERROR(), message + std::string(200 - message.size(), ' '));
    ASSERT_FALSE(lines_.empty());
    // The first debug line comes from the first failure: 7 kept bytes plus 100 appended make 107.
    EXPECT_EQ(lines_[0], "[st] _Malloc Memory allocation failed trying to get 107 bytes.");
}

// "x" got an exact 1-byte buffer. 55 bytes would step to 255, which the 60-byte limit refuses, so
// the exact 55 is asked for and granted.
TEST_F(FailingAllocation, StepSizeFallsBackToTheExactLength) {
    Plaitwork s;
    s.StoreText("x");  // first allocation: exact
    ScopedAllocationLimit limit(60);
    s.StoreText(std::string(55, 'a'));  // step 255 fails, exactly 55 is granted
    EXPECT_EQ(s.Length(), 55);
    EXPECT_EQ(s.Capacity(), 55);
}

// The hook records each box as caption|text|icon instead of showing it. Malloc_ with its third
// argument true fails without a box; with false it shows one.
TEST_F(FailingAllocation, MallocShowsTheBoxUnlessQuiet) {
    std::vector<std::string> boxes;
    MessageBoxHook previous =
        SetMessageBoxHook([&](std::string_view text, std::string_view caption, int icon) {
            boxes.push_back(std::string(caption) + "|" + std::string(text) + "|" +
                            std::to_string(icon));
        });
    Plaitwork s;
    s.StoreText("old");
    {
        ScopedAllocationLimit limit(10);
        s.Malloc_(20, true, true);
        EXPECT_TRUE(boxes.empty());
        s.Malloc_(20, true, false);
    }
    // The hook is put back before the ASSERT below: a failed ASSERT leaves the test, and the
    // hook's lambda refers to the local vector boxes.
    SetMessageBoxHook(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Out of Memory?|Memory allocation failed trying to get 20 bytes.|32516");
    // After the failed Malloc_ calls the object holds neither a value nor a buffer, and "old" is
    // not kept.
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 0);
}

// Malloc_ replaces the value with blanks of the requested length. The 60 bytes exceed the exact 3
// of "abc" and step to 255. A size of 0 with the second argument true leaves no buffer.
TEST(Malloc, GivesABlankBufferOfTheRequestedLength) {
    Plaitwork s;
    s.StoreText("abc");
    s.Malloc_(60, false, true);
    EXPECT_EQ(s.Length(), 60);
    EXPECT_EQ(s.Capacity(), 255);
    EXPECT_EQ(s.FetchValue(), std::string(60, ' '));
    s.Malloc_(0, true, true);
    EXPECT_EQ(s.Capacity(), 0);
}

// Growing pads with blanks and steps the buffer to 50. Shrinking, even down to 0, keeps the
// buffer; only a true second argument asks for an exact size.
TEST(Resize, GrowsWithBlanksAndShrinks) {
    Plaitwork s;
    s.StoreText("abc");
    s.ResizeValue(6, false);
    EXPECT_EQ(s.FetchValue(), "abc   ");
    EXPECT_EQ(s.Capacity(), 50);
    s.ResizeValue(2, false);
    EXPECT_EQ(s.FetchValue(), "ab");
    EXPECT_EQ(s.Capacity(), 50);
    s.ResizeValue(5, true);  // exact with USEBUFFER: reallocated to exactly 5
    EXPECT_EQ(s.Capacity(), 5);
    EXPECT_EQ(s.FetchValue(), "ab   ");
    s.ResizeValue(0, false);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 5);
}

// Each row stores a value and makes one call. The separator goes in only after a non-empty value,
// but an empty text still adds it. Option 1 clips the text's trailing blanks. Option 2 drops a
// blank-only text together with its separator. A count of -1, or one past the bytes given, takes
// the whole text.
TEST(Append, EdgeCasesTable) {
    const struct {
        const char* name;
        const char* initial;
        void (*append)(Plaitwork&);
        const char* expected;
    } rows[] = {
        {"separator on empty value", "", [](Plaitwork& s) { s.AppendRef("x", 0, ",", false); },
         "x"},
        {"separator alone", "y", [](Plaitwork& s) { s.AppendRef("", 0, ",", false); }, "y,"},
        {"no-separator flag", "y", [](Plaitwork& s) { s.AppendRef("x", 0, ",", true); }, "yx"},
        {"option 2 blank with separator", "y", [](Plaitwork& s) { s.AppendText("   ", 2, ","sv); },
         "y"},
        {"option 1 clips", "y", [](Plaitwork& s) { s.AppendText("x  ", 1, "-"sv); }, "y-x"},
        {"option 1 without separator", "y", [](Plaitwork& s) { s.AppendText("x  ", 1); }, "yx"},
        {"blanks kept without options", "y", [](Plaitwork& s) { s.AppendText("x "); }, "yx "},
        {"separator keeps its blanks", "y", [](Plaitwork& s) { s.AppendText("x", 0, ", "sv); },
         "y, x"},
        {"string count -1", "", [](Plaitwork& s) { s.AppendString("abc", -1); }, "abc"},
        {"string count 2", "", [](Plaitwork& s) { s.AppendString("abc", 2); }, "ab"},
        {"string count 0", "q", [](Plaitwork& s) { s.AppendString("abc", 0); }, "q"},
        {"bytes count too large", "", [](Plaitwork& s) { s.AppendBytes("ab", 9); }, "ab"},
        {"memory null", "q", [](Plaitwork& s) { s.AppendMemory(nullptr, 3); }, "q"},
        {"memory", "q", [](Plaitwork& s) { s.AppendMemory("xyz", 2); }, "qxy"},
        {"code 2 bytes", "", [](Plaitwork& s) { s.AppendCode(0x44434241, 2); }, "AB"},
        {"code count 9", "", [](Plaitwork& s) { s.AppendCode(0x44434241, 9); }, "ABCD"},
        {"alike", "a", [](Plaitwork& s) { s.AppendTextAlike("b", 0, "+"sv); }, "a+b"},
    };
    // AppendCode takes bytes from the low-order end of the code: a count of 2 gives "AB", and a
    // count of 9 stops after 4 bytes.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.initial);
        row.append(s);
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

// The 5000 appends reach 23889 bytes, past the 16384 step. The separator is left off the first
// append because the value is still empty, which the expected text mirrors.
TEST(Append, LongSeriesGrowsByStepsWithoutLosingBytes) {
    Plaitwork s;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = std::to_string(i);
        s.AppendText(piece, 0, ";"sv);
        expected += (expected.empty() ? "" : ";") + piece;
    }
    EXPECT_EQ(s.FetchValue(), expected);
    EXPECT_GE(s.Capacity(), s.Length());
}

// CopyFrom replaces whatever the target held with the value and its BASE64, ENCODING and CODEPAGE
// flags; copying an empty object empties the target.
TEST(CopyFrom, CopiesValueAndDescriptionFlags) {
    Plaitwork source;
    source.StoreText("data");
    source.BASE64 = 1;
    source.ENCODING = 1;
    source.CODEPAGE = 1251;
    Plaitwork target;
    target.StoreText("old value");
    target.CopyFrom(source);
    EXPECT_EQ(target.FetchValue(), "data");
    EXPECT_EQ(target.BASE64, 1);
    EXPECT_EQ(target.ENCODING, 1);
    EXPECT_EQ(target.CODEPAGE, 1251);
    Plaitwork empty;
    target.CopyFrom(empty);
    EXPECT_EQ(target.Length(), 0);
}

// AttachBuffer hands a block from AllocBlanks to the object, and the test never frees the blocks
// it attaches. The third argument is the used length, 8 of the 16 bytes.
TEST(AttachBuffer, TakesOverACallersBlock) {
    Plaitwork s;
    s.StoreText("previous");
    char* block = AllocBlanks(16);
    std::memcpy(block, "attached", 8);
    s.AttachBuffer(block, 16, 8, false);
    EXPECT_EQ(s.FetchValue(), "attached");
    EXPECT_EQ(s.Capacity(), 16);
    s.AppendText("!");
    EXPECT_EQ(s.FetchValue(), "attached!");

    char* exact = AllocBlanks(10);
    s.USEBUFFER = 0;
    s.AttachBuffer(exact, 10, 40, true);  // used length cut to the size
    EXPECT_EQ(s.Length(), 10);
    EXPECT_EQ(s.Capacity(), 10);
    char* shorter = AllocBlanks(10);
    s.AttachBuffer(shorter, 10, 4, false);  // without USEBUFFER the capacity is the used length
    EXPECT_EQ(s.Capacity(), 4);
}

// On an empty object FetchValue gives "", and NewCString gives null rather than an empty string.
// ClipLength and TextLength leave out trailing blanks, Length counts them, and LeftText cuts a
// count past the end to the whole value.
TEST(Fetch, TextsAndLengths) {
    Plaitwork s;
    EXPECT_EQ(s.FetchValue(), "");
    EXPECT_EQ(s.ValueReference().size(), 0u);
    EXPECT_EQ(s.NewCString(), nullptr);
    s.StoreText("ab   ");
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(s.ClipLength(), 2);
    EXPECT_EQ(s.TextLength(), 2);
    EXPECT_EQ(s.LeftText(1), "a");
    EXPECT_EQ(s.LeftText(9), "ab   ");
    EXPECT_EQ(s.LeftText(0), "");
    // NewCString returns a clipped, nul-terminated copy that the caller frees with MemFree; the
    // byte after the terminator is nul as well.
    char* text = s.NewCString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(text[3], '\0');
    MemFree(text);
    s.StoreText("   ");
    EXPECT_EQ(s.ClipLength(), 0);
    EXPECT_EQ(s.Length(), 3);
}

// The second argument picks how the bytes are counted: 1 gives the 3 characters of the UTF-8 text,
// 0 the 5 bytes, and 2 gives 2.
TEST(CharacterCount, ByEncoding) {
    Plaitwork s;
    s.StoreText("\xD0\xB4\xD0\xB0!");  // two Cyrillic letters in UTF-8 and "!"
    EXPECT_EQ(s.CharacterCount({}, 1, true), 3);
    EXPECT_EQ(s.CharacterCount({}, 2, true), 2);
    EXPECT_EQ(s.CharacterCount({}, 0, true), 5);
    EXPECT_EQ(s.CharacterCount("abc", 0), 3);
    s.ENCODING = 1;
    // With an empty text and the default arguments the stored value is counted, and ENCODING 1
    // gives the same 3 as argument 1 above.
    EXPECT_EQ(s.CharacterCount(""), 3);
}

// Equals answers 1 or 0 and compares case. With option 1 it ignores trailing blanks of the
// argument only. Two empty objects count as equal.
TEST(Equals, TrailingBlanksOnlyUnderOptionOne) {
    Plaitwork s;
    s.StoreText("ab");
    EXPECT_EQ(s.Equals("ab"), 1);
    EXPECT_EQ(s.Equals("ab "), 0);
    EXPECT_EQ(s.Equals("ab ", 1), 1);
    EXPECT_EQ(s.Equals("aB"), 0);
    s.StoreText("ab ");
    EXPECT_EQ(s.Equals("ab", 1), 0);  // the value is never clipped
    Plaitwork a;
    Plaitwork b;
    EXPECT_EQ(a.EqualsObject(b), 1);
    a.StoreText("x");
    EXPECT_EQ(a.EqualsObject(b), 0);
    b.StoreText("x");
    EXPECT_EQ(a.EqualsObject(b), 1);
}

// ResetObject clears the value, LINES, the flags and the codes, but leaves LOGERRORS and USEBUFFER
// as they were. It sets LASTERROR to "0" padded to 200 bytes.
TEST(ResetObject, ClearsValueFlagsAndSetsLastErrorToZero) {
    Plaitwork s;
    s.StoreText("value");
    s.LINES.push_back({"line", 0, 0});
    s.BASE64 = s.GZIPPED = s.CLEANBUFFER = s.ENCODING = s.ENDIAN = 1;
    s.CODEPAGE = 1251;
    s.WINERRORCODE = 5;
    s.LOGERRORS = 1;
    s.USEBUFFER = 0;
    s.ResetObject();
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_TRUE(s.LINES.empty());
    EXPECT_EQ(s.BASE64 + s.GZIPPED + s.CLEANBUFFER + s.ENCODING + s.ENDIAN, 0);
    EXPECT_EQ(s.CODEPAGE, 0);
    EXPECT_EQ(s.WINERRORCODE, 0);
    EXPECT_EQ(s.LOGERRORS, 1);
    EXPECT_EQ(s.USEBUFFER, 0);
    EXPECT_EQ(s.LASTERROR(), "0" + std::string(199, ' '));
}

}  // namespace
}  // namespace strings
