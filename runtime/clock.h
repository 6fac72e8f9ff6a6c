// Dates and clock times as the runtime hands them to programs.
//
// A date variable holds a day number: day 1 is 1 January 1801, and every later day counts on by
// one (0 means "no date"). A clock time is 1 plus the hundredths of a second since midnight
// (0 means "no time"). TODAY and CLOCK read the local wall clock unless a test clock is installed.
// Thread-safe; the test clock is process-wide.
#pragma once

#include <cstdint>
#include <optional>

namespace runtime {

using DayNumber = std::int32_t;
using ClockTime = std::int32_t;

// Hundredths of a second in a day: the span of clock times.
inline constexpr ClockTime kHundredthsPerDay = 24 * 60 * 60 * 100;

struct CivilDate {
    int day = 0;
    int month = 0;
    int year = 0;
    bool operator==(const CivilDate&) const = default;
};

constexpr int kFirstYear = 1801;
constexpr int kLastYear = 9999;

// True for a real calendar day from 1 January 1801 to 31 December 9999.
[[nodiscard]] bool IsValidDate(const CivilDate& date);
// The day number of a valid date, 0 for anything else.
[[nodiscard]] DayNumber DayNumberOf(const CivilDate& date);
// The date of a day number; {0,0,0} for 0 and for numbers outside the valid range.
[[nodiscard]] CivilDate DateOf(DayNumber day);

[[nodiscard]] DayNumber TODAY();
[[nodiscard]] ClockTime CLOCK();

// Replaces the wall clock for TODAY and CLOCK while it lives (tests only).
class ScopedTestClock {
  public:
    ScopedTestClock(DayNumber today, ClockTime clock);
    ~ScopedTestClock();
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;
    void Set(DayNumber today, ClockTime clock);
    // Moves the clock on; past midnight it wraps and the day advances.
    void Advance(std::int32_t hundredths);
};

}  // namespace runtime
