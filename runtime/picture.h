// Pictures: how the runtime shows a value as text, and reads typed-in text back into a value.
//
// The pictures this runtime knows (the letters in any case):
//   n_W     a whole number right-aligned in W positions, blank-filled, "-" before negatives, no
//           digit grouping ("n_7": 42 -> "     42"). A number that needs more than W positions
//           shows W "#". REAL values are rounded half away from zero.
//   sW      a text of W characters: cut at W, blank-padded to W.
//   d17     the short date of the locale (see ShortDateForm): "dd.mm.yyyy" under a Russian
//           locale and when no locale is set. "d17b" is the same picture with the "blank when
//           no date" flag; every date picture shows day 0 (and any day outside the calendar) as
//           blanks, so the flag changes nothing.
//   pTEXTp  a pattern between a leading and a trailing letter p (either case): its characters
//           stand as they are, except the digit positions "#" (always a digit) and "<" (a digit
//           that is left out while only zeros lead). "pPage <<<#p" shows 7 as "Page 7" and 1234
//           as "Page 1234"; a number that does not fit, or a negative one, fills the positions
//           with "#". Pattern texts are cp1251.
// Format gives exactly width() characters, a pattern at most width().
//
// How a value reads under a picture:
//   - number and pattern pictures take the value as a number: a DATE as its day number, a text
//     as the number it spells (after blanks are trimmed), or 0 when it spells none;
//   - text pictures take the value as text: a number in decimal, a DATE as its "d17" text
//     (blank for no date), so a DATE under "s5" shows the first five characters of its date;
//   - date pictures take the value as a day number: a number as it is (REALs truncated), a DATE
//     as its day number, a text as the number it spells.
//
// Deformat reads what the user typed into the value type of the field (the caller names it) and
// refuses, with a reason, what does not fit: letters under "n_7", more digits than the picture
// holds, a number outside the target's range (40000 for a SHORT), a date that does not exist
// (31.02.2026), a text that does not follow the pattern (which reads its number back with the
// unfilled "<" places left out or blank: "Page 7" and "Page    7"). Blank input is 0 or no date.
// A text picture gives its target the text cut at W, or the number or date the text spells when
// the target is a number or a DATE. DECIMAL fields deformat as REAL and store the double.
//
// Not a general picture language: other pictures do not parse. Thread-safe: a Picture is an
// immutable value; the short-date form is process-wide (set at first use, or by a test).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "runtime/clock.h"
#include "runtime/date_value.h"

namespace runtime {

// The field types a deformatted value can go into.
enum class ValueType { Byte, Short, UShort, Long, ULong, SReal, Real, Text, Date };

// A value as pictures see it: an integer (BYTE to ULONG, day numbers, clock times), a real
// (SREAL, REAL, DECIMAL as double), a cp1251 text, or a DATE.
using PictureValue = std::variant<std::int64_t, double, std::string, Date>;

// The outcome of Deformat: a value of the target's kind (std::int64_t for BYTE to ULONG, double
// for SREAL and REAL, std::string for Text, Date for Date), or the reason the input was refused.
struct PictureResult {
    std::optional<PictureValue> value;
    std::string error;
    [[nodiscard]] bool ok() const { return value.has_value(); }
};

class Picture {
  public:
    enum class Kind { Number, Text, Date, Pattern };

    // A picture such as "n_7", "s20", "d17", "D17B" or "pPage <<<#p"; nullopt for any other.
    [[nodiscard]] static std::optional<Picture> Parse(std::string_view picture);

    [[nodiscard]] Kind kind() const { return kind_; }
    // The number of characters Format gives (the most, for a pattern).
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] const std::string& text() const { return text_; }

    [[nodiscard]] std::string Format(const PictureValue& value) const;
    [[nodiscard]] PictureResult Deformat(std::string_view input, ValueType target) const;

  private:
    Picture(Kind kind, int width, std::string text)
        : kind_(kind), width_(width), text_(std::move(text)) {}

    // How the "<" places that no digit fills are shown.
    enum class UnfilledPlaces { Dropped, Blank };
    [[nodiscard]] std::string FormatPattern(std::int64_t number, UnfilledPlaces unfilled) const;
    [[nodiscard]] std::optional<std::int64_t> ReadPattern(std::string_view input) const;
    [[nodiscard]] std::string_view PatternBody() const;

    Kind kind_;
    int width_;  // positions of number and text pictures
    std::string text_;
};

// The order and separator of the short date ("d17"); day and month always have two digits and
// the year four.
struct ShortDateForm {
    enum class Order { DayMonthYear, MonthDayYear, YearMonthDay };
    Order order = Order::DayMonthYear;
    char separator = '.';
    bool operator==(const ShortDateForm&) const = default;
};

// The form of a POSIX date format such as "%d.%m.%Y" or "%m/%d/%y"; the default form
// (dd.mm.yyyy) when the format has no day, month and year with one ASCII separator.
[[nodiscard]] ShortDateForm ShortDateFormOfPosixFormat(std::string_view format);
// The form of a locale name; the default form for "", "C", "C.UTF-8", "POSIX" and locales that
// are not installed.
[[nodiscard]] ShortDateForm ShortDateFormOfLocale(std::string_view localeName);
// The form "d17" uses now: that of the environment's locale (LC_ALL, else LC_TIME, else LANG),
// read once, unless a test has set one.
[[nodiscard]] ShortDateForm CurrentShortDateForm();

// Replaces the short-date form while it lives (tests only; process-wide).
class ScopedShortDateForm {
  public:
    explicit ScopedShortDateForm(ShortDateForm form);
    ~ScopedShortDateForm();
    ScopedShortDateForm(const ScopedShortDateForm&) = delete;
    ScopedShortDateForm& operator=(const ScopedShortDateForm&) = delete;

  private:
    std::optional<ShortDateForm> previous_;
};

}  // namespace runtime
