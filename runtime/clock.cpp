// Day numbers and clock times; the proleptic Gregorian calendar throughout.
#include "runtime/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

namespace runtime {
namespace {

// Days from 1970-01-01 to a civil date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Counting the year from March puts 29 February at its end, so January and February count
    // toward the previous year.
    y -= m <= 2;
    // Rounds down for negative years, so each 400-year era starts on the era boundary.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year, 0 for 1 March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil; returns the fields in CivilDate's order of day, month, year.
CivilDate CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Adds back the year taken off January and February by the March-based count.
    const int y = static_cast<int>(yoe + era * 400) + (m <= 2);
    return {d, m, y};
}

// Subtracting this makes 1 January of kFirstYear come out as day 1; DateOf adds it back.
const std::int64_t kEpochOffset = DaysFromCivil(kFirstYear, 1, 1) - 1;

int DaysInMonth(int month, int year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 1900 is not a leap year and gets 28 days in February; 2000 is a leap year and gets 29.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must already be in 1..12, because it indexes kDays directly.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Shared state for the test clock; every read and write of it holds `lock`.
struct TestClock {
    std::mutex lock;
    bool installed = false;
    DayNumber today = 0;
    ClockTime clock = 0;
};

TestClock& TheTestClock() {
    static TestClock clock;
    return clock;
}

}  // namespace

bool IsValidDate(const CivilDate& date) {
    // The month range is checked before DaysInMonth, so kDays is never indexed out of range.
    return date.year >= kFirstYear && date.year <= kLastYear && date.month >= 1 &&
           date.month <= 12 && date.day >= 1 && date.day <= DaysInMonth(date.month, date.year);
}

DayNumber DayNumberOf(const CivilDate& date) {
    // Invalid dates give 0 without reaching DaysFromCivil.
    if (!IsValidDate(date)) return 0;
    return static_cast<DayNumber>(DaysFromCivil(date.year, date.month, date.day) - kEpochOffset);
}

CivilDate DateOf(DayNumber day) {
    // Day numbers past 31 December 9999 convert, but then fail IsValidDate and come back empty.
    if (day <= 0) return {};
    CivilDate date = CivilFromDays(day + kEpochOffset);
    return IsValidDate(date) ? date : CivilDate{};
}

DayNumber TODAY() {
    {
        TestClock& test = TheTestClock();
        // The lock is held only inside this block and is released before the wall clock is read.
        std::lock_guard guard(test.lock);
        if (test.installed) return test.today;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon counts from 0 and tm_year from 1900; a year outside the valid range gives 0.
    return DayNumberOf({local.tm_mday, local.tm_mon + 1, local.tm_year + 1900});
}

ClockTime CLOCK() {
    {
        TestClock& test = TheTestClock();
        std::lock_guard guard(test.lock);
        if (test.installed) return test.clock;
    }
    using namespace std::chrono;
    const auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Milliseconds within the current second, cut to hundredths: 1234 ms past the epoch gives 234,
    // then 23.
    const auto centis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    // 00:00:01.50 gives 1 + 100 + 50 = 151; 23:59:59.99 gives 1 + 8639900 + 99 =
    // kHundredthsPerDay.
    return 1 + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
           static_cast<ClockTime>(centis);
}

ScopedTestClock::ScopedTestClock(DayNumber today, ClockTime clock) {
    TestClock& test = TheTestClock();
    std::lock_guard guard(test.lock);
    test.installed = true;
    test.today = today;
    test.clock = clock;
}

ScopedTestClock::~ScopedTestClock() {
    TestClock& test = TheTestClock();
    std::lock_guard guard(test.lock);
    // Earlier values are not restored; once any ScopedTestClock is destroyed, TODAY and CLOCK go
    // back to the wall clock.
    test.installed = false;
}

// Changes both values without touching the installed flag.
void ScopedTestClock::Set(DayNumber today, ClockTime clock) {
    TestClock& test = TheTestClock();
    std::lock_guard guard(test.lock);
    test.today = today;
    test.clock = clock;
}

void ScopedTestClock::Advance(std::int32_t hundredths) {
    TestClock& test = TheTestClock();
    std::lock_guard guard(test.lock);
    // Subtracting 1 gives hundredths since midnight: clock 8639901 plus 150 gives 8640050, so
    // today gains 1 and clock becomes 50 + 1 = 51.
    std::int64_t total = static_cast<std::int64_t>(test.clock - 1) + hundredths;
    test.today += static_cast<DayNumber>(total / kHundredthsPerDay);
    test.clock = static_cast<ClockTime>(total % kHundredthsPerDay) + 1;
}

}  // namespace runtime
