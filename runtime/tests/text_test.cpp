// Tests of the text values: exact sizes inside records, cutting and padding, damaged images,
// and comparison with trailing blanks ignored.
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "runtime/date_value.h"
#include "runtime/values.h"

namespace runtime {
namespace {

// A record shaped like the crew-list entries: texts and SHORTs and a DATE at fixed offsets.
struct EntryRecord {
    SHORT shipCode;
    String<30> name;
    String<30> nameEnglish;
    SHORT positionCode;
    String<20> position;
    String<20> positionEnglish;
    String<20> diploma[2];
    String<20> citizenship[2];
    String<70> born[2];
    String<20> passport[2];
    Date arrival;
};
static_assert(offsetof(EntryRecord, positionCode) == 62);
static_assert(offsetof(EntryRecord, position) == 64);
static_assert(offsetof(EntryRecord, arrival) == 364);
static_assert(sizeof(EntryRecord) == 368);

TEST(StringValue, CutsAndPadsToItsSize) {
    struct Case {
        std::string_view assigned;
        std::string_view stored;
    } cases[] = {
        {"", "     "},         {"ab", "ab   "},    {"abcde", "abcde"},
        {"abcdefgh", "abcde"}, {"  x  ", "  x  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assigned);
        String<5> text;
        text = c.assigned;
        EXPECT_EQ(text.view(), c.stored);
        EXPECT_EQ(text.clipped(), Clip(c.stored));
    }
    String<3> raw;
    std::memcpy(raw.data(), "xyz", 3);
    EXPECT_EQ(raw.view(), "xyz");
}

TEST(CStringValue, KeepsRoomForItsZeroByte) {
    CString<4> text("abcdef");
    EXPECT_EQ(text.view(), "abc");
    text = "a";
    EXPECT_EQ(text.view(), "a");
    EXPECT_EQ(std::string_view(text.data(), 4), std::string_view("a\0\0\0", 4));
    // A damaged image without a zero byte reads as all its bytes, never beyond them.
    std::memcpy(text.data(), "wxyz", 4);
    EXPECT_EQ(text.view(), "wxyz");
}

TEST(PStringValue, CountsItsBytesInTheFirstOne) {
    PString<4> text("abcdef");
    EXPECT_EQ(text.view(), "abc");
    EXPECT_EQ(text.data()[0], 3);
    text = "";
    EXPECT_EQ(text.view(), "");
    text.data()[0] = static_cast<char>(200);  // damaged length byte
    EXPECT_EQ(text.view().size(), 3u);
}

TEST(TextComparison, TrailingBlanksNeverMatter) {
    struct Case {
        std::string_view a;
        std::string_view b;
        std::strong_ordering expected;
    } cases[] = {
        {"ab", "ab   ", std::strong_ordering::equal},
        {"", "    ", std::strong_ordering::equal},
        {"ab", " ab", std::strong_ordering::greater},  // leading blanks do matter
        {"abc", "abd", std::strong_ordering::less},
        {"a", "a\x01", std::strong_ordering::greater},    // "a" reads as "a " here
        {"\xC0", "\x7F", std::strong_ordering::greater},  // cp1251 letters above ASCII
        {"Ab", "ab", std::strong_ordering::less},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "|" + std::string(c.b));
        EXPECT_EQ(CompareText(c.a, c.b), c.expected);
        EXPECT_EQ(CompareText(c.b, c.a), 0 <=> c.expected);
    }
}

TEST(TextComparison, WorksAcrossTheTextTypes) {
    const String<20> wide("Boatswain");
    const String<10> narrow("Boatswain");
    const CString<12> zeroEnded("Boatswain");
    const PString<12> counted("Boatswain ");
    EXPECT_TRUE(wide == narrow);
    EXPECT_TRUE(wide == zeroEnded);
    EXPECT_TRUE(counted == wide);
    EXPECT_TRUE(wide == "Boatswain");
    EXPECT_TRUE("Boatswain  " == narrow);
    EXPECT_FALSE(wide == "Boatswai");
    EXPECT_TRUE(wide < String<5>("Cook"));
    EXPECT_TRUE(wide > "Able");
}

}  // namespace
}  // namespace runtime
