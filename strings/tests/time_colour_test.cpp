// Tests of Plaitwork's clock times (the time-picture table, ParseTimeText round trips at each
// picture's precision, IsTime), colour texts and the memory dump.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "strings/plaitwork.h"
#include "strings/system_colors.h"

namespace strings {
namespace {

using namespace std::string_view_literals;

// The clock value of a time of day.
constexpr double Clock(int h, int m, int s = 0, int cc = 0) {
    // Hours count 360000, minutes 6000, seconds 100 and hundredths 1, and 1 is added so that
    // midnight is 1 rather than 0. For example, Clock(12, 30) = 4320000 + 180000 + 1 = 4500001,
    // which is the text ParseTimeText returns for "12:30" below.
    return h * 360000.0 + m * 6000.0 + s * 100.0 + cc + 1;
}

// Each row gives a picture, a clock value and the exact text FormatTime must return. The rows show
// these rules: the "@" and the case of "t" are optional, and leading zeros pad the hours to their
// count. "b" blanks the values 0 and 1, while "z" drops the offset of 1. The marks ".", "-", "'"
// and "_" turn into the separators ".", "-", "," and a blank. Pictures 9 and 12 give an empty
// text, and a negative value gives midnight.
TEST(FormatTime, PictureTable) {
    const struct {
        std::string_view picture;
        double time;
        std::string_view text;
    } cases[] = {
        {"@t1", Clock(12, 30), "12:30"},
        {"@T1", Clock(9, 5), "9:05"},
        {"t1", Clock(9, 5), "9:05"},
        {"@t", Clock(12, 30), "12:30"},  // no number: picture 1
        {"@t1", 1, "0:00"},
        {"@t1", 0, "0:00"},
        {"@t1b", 1, ""},
        {"@t1b", 0, ""},
        {"@t1b", Clock(0, 0, 0, 1), "0:00"},  // the hundredths count for "blank"
        {"@t1", Clock(30, 0), "30:00"},       // hours are not limited to 23
        {"@t2", Clock(9, 5), "905"},
        {"@t02", Clock(9, 5), "0905"},
        {"@t3", 1, "0:00am"},
        {"@t3", Clock(11, 59), "11:59am"},
        {"@t3", Clock(12, 0), "12:00pm"},
        {"@t3", Clock(13, 7), "1:07pm"},
        {"@t03", Clock(13, 7), "01:07pm"},
        {"@t4", Clock(9, 5, 7), "9:05:07"},
        {"@t04", Clock(9, 0), "09:00:00"},
        {"@t004", Clock(9, 0), "009:00:00"},
        {"@t0004", Clock(9, 0), "0009:00:00"},
        {"@t04", Clock(123, 0), "123:00:00"},
        {"@t4.", Clock(9, 5, 7), "9.05.07"},
        {"@t4-", Clock(9, 5, 7), "9-05-07"},
        {"@t4'", Clock(9, 5, 7), "9,05,07"},
        {"@t4_", Clock(9, 5, 7), "9 05 07"},
        {"@t5", Clock(9, 5, 7), "90507"},
        {"@t6", Clock(21, 5, 7), "9:05:07pm"},
        {"@t6", Clock(0, 5, 7), "0:05:07am"},
        {"@t91", Clock(1, 2, 3, 45), "1:02:03:45"},
        {"@t91.", Clock(1, 2, 3, 45), "1.02.03.45"},
        {"@t92", Clock(13, 2, 3, 45), "1:02:03:45pm"},
        {"@t92", 1, "0:00:00:00am"},
        {"@t91z", 360000, "1:00:00:00"},  // without the offset of 1
        {"@t1z", 0, "0:00"},
        {"@t1zb", 0, ""},
        {"@t1bz", 0, ""},
        {"@t7", Clock(9, 5, 7), "9:05"},
        {"@t8", Clock(9, 5, 7), "9:05:07"},
        {"@t8.", Clock(9, 5, 7), "9.05.07"},
        {"@t7", 0, "0:00"},
        {"@t7b", 0, ""},
        {"@t7b", 1, "0:00"},
        {"@t7zb", 0, "0:00"},  // "Z" makes 0 the clock value 1: midnight, not "no time"
        {"@t12", Clock(9, 5), ""},
        {"@t9", Clock(9, 5), ""},
        {"@t0091", 1e12, "2777777:46:39:9"},  // cut at 15 characters
        {"@t7z", 1e300, "2777777777:46"},  // huge times are held far from overflow
        {"@t1", -1e300, "0:00"},
    };
    // The trace names the picture and value, so a failing row can be found in the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + std::to_string(c.time));
        EXPECT_EQ(Plaitwork::FormatTime(c.picture, c.time), c.text);
    }
}

// FormatTimeValue rewrites the object's own value. An empty value stays empty, and the stored text
// "4500001", which is Clock(12, 30), is replaced by "12:30".
TEST(FormatTime, ValueFormsInPlace) {
    Plaitwork s;
    s.FormatTimeValue("@t1");
    EXPECT_EQ(s.Length(), 0);
    s.StoreText("4500001");
    s.FormatTimeValue("@t1");
    EXPECT_EQ(s.FetchValue(), "12:30");
}

// ParseTimeText returns the clock value as a whole-number text, or the input unchanged when it
// cannot read a time. Worked examples: "2:30 pm" is 14 × 360000 + 30 × 6000 + 1 = 5220001, and "12
// am" is midnight, so 1. "12:30:00.50" adds 50 hundredths to give 4500051, and "1:02:03:04:05"
// gives 360000 + 12000 + 300 + 4 + 1 = 372305.
TEST(ParseTime, ReadsWrittenTimes) {
    const struct {
        std::string_view text;
        std::string_view result;
    } cases[] = {
        {"2:30 pm", "5220001"},
        {"2:30 PM", "5220001"},
        {"0930", "3420001"},  // the parts 09 and 30
        {"930", "33480001"},  // the parts 93 and 0
        {"12:30", "4500001"},
        {"12.30", "4500001"},
        {"12 30", "4500001"},
        {"1230", "4500001"},
        {"  12", "4320001"},
        {"12 am", "1"},
        {"12:30 am", "180001"},
        {"12:00 pm", "4320001"},
        {"11:59 pm", "8634001"},
        {"12:30:00.50", "4500051"},   // the hundredths are not one early
        {"1:02:03:04:05", "372305"},  // a fifth part is read and ignored
        {"x", "x"},
        {"am", "am"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Plaitwork::ParseTimeText(c.text), c.result);
    }
}

// For each of six pictures and every hour, a time is formatted and parsed back. The expected value
// drops the seconds and hundredths the picture does not show. Hour 9, for instance, gives minute
// 6, second 58 and hundredth 66. "@t1" writes "9:06", which must parse to Clock(9, 6) = 3276001.
TEST(ParseTime, RoundTripsEveryHourAtEachPicturesPrecision) {
    const struct {
        std::string_view picture;
        bool seconds;
        bool hundredths;
    } pictures[] = {{"@t1", false, false}, {"@t3", false, false}, {"@t4", true, false},
                    {"@t6", true, false},  {"@t91", true, true},  {"@t92", true, true}};
    for (const auto& p : pictures) {
        for (int hour = 0; hour < 24; ++hour) {
            const int minute = (hour * 7 + 3) % 60;
            const int second = (hour * 13 + 1) % 60;
            const int hundredth = (hour * 29 + 5) % 100;
            const std::string text =
                Plaitwork::FormatTime(p.picture, Clock(hour, minute, second, hundredth));
            SCOPED_TRACE(std::string(p.picture) + " " + text);
            const double expected =
                Clock(hour, minute, p.seconds ? second : 0, p.hundredths ? hundredth : 0);
            // The expected value is compared as a long's decimal text, so ParseTimeText must
            // answer without a fraction or exponent.
            EXPECT_EQ(Plaitwork::ParseTimeText(text), std::to_string(static_cast<long>(expected)));
        }
    }
}

// The static IsTimeText and the member IsTime on a stored copy must agree. Both accept hours up to
// 24 and refuse 25 and 100. "1230" is refused even though ParseTimeText reads it, and leading
// blanks are accepted.
TEST(IsTime, TextsThatLookLikeTimes) {
    const struct {
        std::string_view text;
        int result;
    } cases[] = {
        {"12:30", 1}, {"1230", 0}, {"25:00", 0},  {"24:00", 1},      {"2 pm", 1}, {"2 AM", 1},
        {"12:3x", 0}, {"", 0},     {"  9:15", 1}, {"9:15:30:99", 1}, {"p", 0},    {"100:00", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Plaitwork::IsTimeText(c.text), c.result);
        Plaitwork s;
        s.StoreText(c.text);
        EXPECT_EQ(s.IsTime(), c.result);
    }
}

// A colour holds red in its low byte, yet the hex text lists red first: 255 gives "#ff0000" and
// 0x00CC00FF gives "ff00cc". The second argument adds the "#", and -1 gives an empty text. Values
// with the 0x80000000 bit index system colours. Under the scheme installed here, entries 0 and 1
// come from its list, and entry 2, which is not in the list, gives "000000".
TEST(Colour, ToHex) {
    EXPECT_EQ(Plaitwork::ColorToHex(255, true), "#ff0000");
    EXPECT_EQ(Plaitwork::ColorToHex(0x00CC00FF, false), "ff00cc");
    EXPECT_EQ(Plaitwork::ColorToHex(0, true), "#000000");
    EXPECT_EQ(Plaitwork::ColorToHex(-1, true), "");
    EXPECT_EQ(Plaitwork::ColorToHex(static_cast<std::int32_t>(0x80000005), true), "#ffffff");
    EXPECT_EQ(Plaitwork::ColorToHex(static_cast<std::int32_t>(0x80000008), true), "#000000");
    ScopedSystemColors scheme({0x00563412, 0x000000FF});
    EXPECT_EQ(Plaitwork::ColorToHex(static_cast<std::int32_t>(0x80000000), false), "123456");
    EXPECT_EQ(Plaitwork::ColorToHex(static_cast<std::int32_t>(0x80000001), false), "ff0000");
    EXPECT_EQ(Plaitwork::ColorToHex(static_cast<std::int32_t>(0x80000002), false), "000000");
}

// ColorFromHex is the reverse. Three digits are doubled, so "f0c" is ff00cc, or 0x00CC00FF. Digits
// after the sixth and trailing blanks are ignored. An empty text, a bare "#", two or five digits,
// non-hex letters and leading blanks all give -1.
TEST(Colour, FromHex) {
    const struct {
        std::string_view text;
        std::int32_t colour;
    } cases[] = {
        {"#f0c", 0x00CC00FF},
        {"f0c", 0x00CC00FF},
        {"ff0000", 0x000000FF},
        {"#FF8000", 0x000080FF},
        {"#ff0000ffff", 0x0000FF},
        {"f0c  ", 0x00CC00FF},
        {"#12", -1},
        {"", -1},
        {"#", -1},
        {"#ff00zz", -1},
        {"#12345", -1},
        {"  #ff0000", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Plaitwork::ColorFromHex(c.text), c.colour);
    }
    // Each colour must survive a trip through ColorToHex with the "#" and back.
    for (std::int32_t colour : {0, 0x00123456, 0x00FFFFFF, 0x0080FF00}) {
        EXPECT_EQ(Plaitwork::ColorFromHex(Plaitwork::ColorToHex(colour, true)), colour);
    }
}

// The fixture collects every debug line into lines. Address and Decimal build the two address
// forms the dump prints: at least eight zero-padded hex digits followed by "h", and the plain
// decimal number used in the header.
class MemoryDump : public ::testing::Test {
  protected:
    std::vector<std::string> lines;
    // lines is declared before sink, so it is built before the sink that appends to it and is
    // destroyed after it.
    oslayer::ScopedDebugSink sink{[this](std::string_view line) { lines.emplace_back(line); }};

    static std::string Address(const void* at) {
        std::ostringstream text;
        text << std::hex << std::setw(8) << std::setfill('0')
             << reinterpret_cast<std::uintptr_t>(at) << 'h';
        return text.str();
    }
    static std::string Decimal(const void* at) {
        return std::to_string(reinterpret_cast<std::uintptr_t>(at));
    }
};

// PeekValue writes a header with the value's decimal address and length, 19 here because the tab
// is one byte. Each following line shows 16 bytes in hex and then their text, with the unprintable
// tab shown as ".". The second line starts at at + 16 and holds the 3 remaining bytes.
TEST_F(MemoryDump, ValueInHexadecimalLinesOfSixteen) {
    Plaitwork s;
    s.StoreText("ABCDEFGHIJKLMNOPQ\tR");
    const char* at = s.ValueAddress();
    s.PeekValue(32);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[st] PeekRam at " + Decimal(at) + ", len=19",
                         "[st] " + Address(at) +
                             " |  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 | "
                             "ABCDEFGHIJKLMNOP",
                         "[st] " + Address(at + 16) + " |  51 09 52 | Q.R",
                     }));
}

TEST_F(MemoryDump, DecimalFormatLengthsAndBlankLines) {
    Plaitwork s;
    s.StoreText(std::string(16, ' ') + "\x01\x41");  // a line of blanks is left out
    const char* at = s.ValueAddress();
    // Address 0 dumps the object's own value, as the header's address shows. With the last
    // argument 10, the bytes are shown as three decimal digits where 32 gave hex.
    s.PeekRam(0, 100, 10);  // a length past the value means the value
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[st] PeekRam at " + Decimal(at) + ", len=18",
                         "[st] " + Address(at + 16) + " |  001 065 | .A",
                     }));
    lines.clear();
    const std::string buffer = "xyz";
    // A nonzero address is dumped as given for the given length, here 2 of the 3 bytes of buffer,
    // whatever the object holds.
    s.PeekRam(reinterpret_cast<std::uintptr_t>(buffer.data()), 2, 32);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[st] PeekRam at " + Decimal(buffer.data()) + ", len=2",
                         "[st] " + Address(buffer.data()) + " |  78 79 | xy",
                     }));
}

// Three cases only write an "INVALID" header and no byte lines: an empty value (address 0, length
// 0), an unusable address (0xFFFF, printed as 65535), and a length of 0 even at a readable
// address.
TEST_F(MemoryDump, InvalidAddressesAndLengths) {
    Plaitwork empty;
    empty.PeekValue(32);
    empty.PeekRam(0xFFFF, 4, 32);
    const std::string buffer = "abc";
    empty.PeekRam(reinterpret_cast<std::uintptr_t>(buffer.data()), 0, 32);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[st] INVALID PeekRam at 0, len=0",
                         "[st] INVALID PeekRam at 65535, len=4",
                         "[st] INVALID PeekRam at " + Decimal(buffer.data()) + ", len=0",
                     }));
}

}  // namespace
}  // namespace strings
