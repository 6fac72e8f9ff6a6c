// DATE: the 4-byte date value of the records.
//
// Image: day (1 byte), month (1 byte), year (2 bytes, little-endian); all zero means "no date".
// Programs compute with day numbers (LONG, see runtime/clock.h: day 1 = 1 January 1801, 0 = no
// date); a Date converts to and from them. Bytes that name no real day (31.02, a year before
// 1801, damaged images) read as day number 0 and never as a shifted date.
// Not a calendar: the calendar arithmetic is clock.h's. A plain value; any thread.
#pragma once

#include <cstdint>

#include "runtime/clock.h"

namespace runtime {

class Date {
  public:
    Date() = default;  // no date

    // The date of a day number; no date for 0 and for numbers outside the calendar.
    [[nodiscard]] static Date FromDayNumber(DayNumber day);
    // The day number of this date, 0 for no date or an image that names no real day.
    [[nodiscard]] DayNumber ToDayNumber() const;
    // The fields as stored, unchecked.
    [[nodiscard]] CivilDate Fields() const;
    [[nodiscard]] bool IsEmpty() const { return ToDayNumber() == 0; }

    bool operator==(const Date&) const = default;

  private:
    std::uint8_t day_ = 0;
    std::uint8_t month_ = 0;
    std::uint8_t yearLow_ = 0;
    std::uint8_t yearHigh_ = 0;
};

static_assert(sizeof(Date) == 4 && alignof(Date) == 1);

}  // namespace runtime
