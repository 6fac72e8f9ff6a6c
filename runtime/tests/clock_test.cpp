/*
 * Checks the runtime's day numbers, which count from day 1 at the calendar's start and give 0 for
 * any date that is not valid, and the scoped test clock, whose TODAY and CLOCK move forward
 * together when it is advanced.
 */
#include "runtime/clock.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

TEST(DayNumbers, FixedPointsAndRoundTrip) {
    struct Case {
        CivilDate date;
        DayNumber day;
    } cases[] = {
        {{1, 1, 1801}, 1},
        {{31, 12, 1801}, 365},
        {{1, 3, 1900}, 36219},  // 1900 is no leap year
        {{29, 2, 2000}, 72743},
        {{12, 12, 2026}, 82526},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(DayNumberOf(c.date), c.day);
        EXPECT_EQ(DateOf(c.day), c.date);
    }
}

TEST(DayNumbers, InvalidDatesGiveZero) {
    const CivilDate invalid[] = {{31, 2, 2026}, {29, 2, 1900}, {0, 1, 2000}, {1, 13, 2000},
                                 {31, 12, 1800}, {1, 1, 10000}};
    for (const CivilDate& date : invalid) {
        // Packs day, month and year into one number so a failure names the date. For example, {0,
        // 1, 2000} traces as 0 + 10000 + 2000 = 12000.
        SCOPED_TRACE(date.day * 1000000 + date.month * 10000 + date.year);
        EXPECT_FALSE(IsValidDate(date));
        EXPECT_EQ(DayNumberOf(date), 0);
    }
    EXPECT_EQ(DateOf(0), CivilDate{});
    EXPECT_EQ(DateOf(-5), CivilDate{});
}

TEST(TestClock, AdvancePastMidnightMovesTheDay) {
    // Starts 50 clock units before the end of day 100, a day being 24*60*60*100 units. Advancing
    // by 100 crosses midnight and leaves the clock 50 units into day 101.
    ScopedTestClock clock(100, 24 * 60 * 60 * 100 - 50);
    EXPECT_EQ(TODAY(), 100);
    clock.Advance(100);
    EXPECT_EQ(TODAY(), 101);
    EXPECT_EQ(CLOCK(), 50);
}

}  // namespace
}  // namespace runtime
