// DATE values and their day numbers (see date_value.h).
#include "runtime/date_value.h"

namespace runtime {

// A year of 0 from DateOf is taken as no date and leaves all four bytes zero. Otherwise the year
// is split little-endian, so 2024 (0x07E8) stores yearLow_ 0xE8 and yearHigh_ 0x07.
Date Date::FromDayNumber(DayNumber day) {
    const CivilDate civil = DateOf(day);
    Date date;
    if (civil.year == 0) return date;
    date.day_ = static_cast<std::uint8_t>(civil.day);
    date.month_ = static_cast<std::uint8_t>(civil.month);
    date.yearLow_ = static_cast<std::uint8_t>(civil.year & 0xFF);
    date.yearHigh_ = static_cast<std::uint8_t>(civil.year >> 8);
    return date;
}

DayNumber Date::ToDayNumber() const {
    // Fields joins the year bytes back unchecked, so whether the bytes name a real day is decided
    // by DayNumberOf alone.
    return DayNumberOf(Fields());
}

CivilDate Date::Fields() const {
    return {day_, month_, yearLow_ | (yearHigh_ << 8)};
}

}  // namespace runtime
