// Tests of DATE values: the 4-byte image, day numbers both ways, no date, damaged images.
#include "runtime/date_value.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace runtime {
namespace {

// Copies the four bytes at the start of the Date object, the stored image the tests compare byte
// by byte.
std::array<unsigned char, 4> ImageOf(const Date& date) {
    std::array<unsigned char, 4> image;
    std::memcpy(image.data(), &date, 4);
    return image;
}

// Builds a Date straight from raw bytes without FromDayNumber, so images that name no valid day
// can be tested.
Date DateFromImage(std::array<unsigned char, 4> image) {
    Date date;
    std::memcpy(&date, image.data(), 4);
    return date;
}

// The image is day, then month, then the year as two little-endian bytes. For example, 0xEA, 0x07
// reads as 0x07EA, which is 2026. Day number 0 gives the all-zero image.
TEST(DateValue, ImageIsDayMonthAndLittleEndianYear) {
    struct Case {
        DayNumber day;
        std::array<unsigned char, 4> image;
    } cases[] = {
        {82526, {12, 12, 0xEA, 0x07}},  // 12.12.2026
        {1, {1, 1, 0x09, 0x07}},        // 01.01.1801
        {72743, {29, 2, 0xD0, 0x07}},   // 29.02.2000
        {0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        const Date date = Date::FromDayNumber(c.day);
        EXPECT_EQ(ImageOf(date), c.image);
        EXPECT_EQ(DateFromImage(c.image).ToDayNumber(), c.day);
        // Only day number 0 is the empty date; each valid day number gives a date that is not
        // empty.
        EXPECT_EQ(date.IsEmpty(), c.day == 0);
    }
}

TEST(DateValue, DaysOutsideTheCalendarGiveNoDate) {
    // A negative day and one far beyond the calendar both store the all-zero image, the same as
    // day 0.
    for (DayNumber day : {-1, -100000, 100000000}) {
        SCOPED_TRACE(day);
        EXPECT_TRUE(Date::FromDayNumber(day).IsEmpty());
        EXPECT_EQ(ImageOf(Date::FromDayNumber(day)), (std::array<unsigned char, 4>{}));
    }
}

TEST(DateValue, ImagesThatNameNoDayReadAsDayZero) {
    const std::array<unsigned char, 4> damaged[] = {
        {31, 2, 0xEA, 0x07},  // 31.02.2026
        {1, 13, 0xEA, 0x07},  // month 13
        {1, 1, 0x08, 0x07},   // 1800, before the calendar
        {0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const auto& image : damaged) {
        // Traces each image by day*100 + month, so the month 13 case shows as 113.
        SCOPED_TRACE(image[0] * 100 + image[1]);
        const Date date = DateFromImage(image);
        EXPECT_EQ(date.ToDayNumber(), 0);
        EXPECT_TRUE(date.IsEmpty());
        // A damaged image counts as day 0 and as empty, yet Fields still returns the stored day
        // byte unchanged.
        EXPECT_EQ(date.Fields().day, image[0]);  // the stored fields stay readable
    }
}

}  // namespace
}  // namespace runtime
