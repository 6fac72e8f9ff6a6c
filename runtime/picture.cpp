// Format and deformat of the runtime's pictures, and the locale's short-date form (see
// picture.h for the contract).
#include "runtime/picture.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "runtime/text.h"

namespace runtime {
namespace {

// The width of every date picture and of a blank date: two digits each for day and month, four for
// the year and two separators, as in 05.03.2024.
constexpr int kDateWidth = 10;  // dd.mm.yyyy in every order
// The largest widths ParseWidth lets a number (N_) picture and a text (S) picture have.
constexpr int kMaxNumberWidth = 99;
constexpr int kMaxTextWidth = 65535;

// ---- small text helpers ----------------------------------------------------------------------

std::string_view TrimBlanks(std::string_view text) {
    // Only spaces count as blanks; text that is all blanks, or empty, gives an empty view.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Empty text is not all digits, so callers that need at least one digit get that check here too.
bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Cuts at `width` and pads with blanks to `width`.
std::string FitText(std::string_view text, int width) {
    // Cuts first, then pads: "abcdef" at width 4 gives "abcd", "ab" at width 4 gives "ab  ".
    std::string fitted(text.substr(0, static_cast<std::size_t>(width)));
    fitted.resize(static_cast<std::size_t>(width), ' ');
    return fitted;
}

std::string Quoted(std::string_view input) {
    return "\"" + std::string(input) + "\"";
}

// The digits after the picture letter, read as a width from 1 to `largest`; "5" gives 5, while
// "0", "" and "5x" give nothing.
std::optional<int> ParseWidth(std::string_view digits, int largest) {
    int width = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
    // from_chars would take a leading '-', so AllDigits rejects any sign; a trailing character
    // leaves `end` short of the text's end.
    if (error != std::errc{} || end != digits.data() + digits.size() || !AllDigits(digits)) {
        return std::nullopt;
    }
    if (width < 1 || width > largest) return std::nullopt;
    return width;
}

// ---- numbers ---------------------------------------------------------------------------------

// An optional sign and at least one digit, nothing else (the text is already trimmed).
bool IsWholeNumberText(std::string_view trimmed) {
    // The sign is skipped for the check only: a lone "+" or "-" leaves nothing and is refused.
    if (!trimmed.empty() && (trimmed[0] == '-' || trimmed[0] == '+')) trimmed.remove_prefix(1);
    return AllDigits(trimmed);
}

// The whole number of a text that IsWholeNumberText accepted; nullopt when it overflows.
std::optional<std::int64_t> WholeNumberOf(std::string_view trimmed) {
    // from_chars reads a leading '-' but not '+', so '+' is stripped here.
    if (!trimmed.empty() && trimmed[0] == '+') trimmed.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    // A value past std::int64_t makes from_chars report out of range, which answers nullopt.
    if (error != std::errc{} || end != trimmed.data() + trimmed.size()) return std::nullopt;
    return number;
}

// A finite decimal number such as "-12.5" or "3"; nullopt for anything else.
std::optional<double> RealNumberOf(std::string_view text) {
    std::string_view trimmed = TrimBlanks(text);
    if (!trimmed.empty() && trimmed[0] == '+') trimmed.remove_prefix(1);
    // Only digits, '.' and '-' may remain, which shuts out exponents and "inf" or "nan"; a
    // misplaced '-', as in "1-2", stops from_chars early and fails the end check.
    if (trimmed.empty() || trimmed.find_first_not_of("0123456789.-") != std::string_view::npos) {
        return std::nullopt;
    }
    double number = 0;
    // The fixed format reads plain decimals only, matching the filter above.
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(),
                                              number, std::chars_format::fixed);
    if (error != std::errc{} || end != trimmed.data() + trimmed.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// 9.2e18 lies below 2^63 (about 9.223e18), so std::llround below never goes out of range.
constexpr double kWholeLimit = 9.2e18;  // just inside the range of std::int64_t

// Rounded half away from zero; NaN gives 0, values beyond std::int64_t its limits.
std::int64_t RoundToWhole(double value) {
    if (std::isnan(value)) return 0;
    if (value >= kWholeLimit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kWholeLimit) return std::numeric_limits<std::int64_t>::min();
    // Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::llround(value);
}

// Truncated towards zero, with the limits of RoundToWhole.
std::int64_t TruncateToWhole(double value) {
    // -2.7 gives -2 and 45000.9 gives 45000.
    return RoundToWhole(std::trunc(value));
}

DayNumber ClampToDay(std::int64_t number) {
    // Anything outside the LONG range is no day; 0 shows as no date.
    if (number < std::numeric_limits<DayNumber>::min() ||
        number > std::numeric_limits<DayNumber>::max()) {
        // Such a number becomes 0, the empty date, rather than a wrapped-around day.
        return 0;
    }
    return static_cast<DayNumber>(number);
}

std::string ShortestText(double value) {
    std::array<char, 32> buffer;
    // std::to_chars without a format gives the shortest text that reads back as the same double:
    // 0.1 gives "0.1".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

struct Range {
    std::int64_t lowest;
    std::int64_t highest;
};

// The bounds of the integer targets; any other target answers nullopt and StoreNumber handles it
// by kind.
std::optional<Range> IntegerRange(ValueType type) {
    switch (type) {
        case ValueType::Byte:
            return Range{0, 255};
        case ValueType::Short:
            return Range{-32768, 32767};
        case ValueType::UShort:
            return Range{0, 65535};
        case ValueType::Long:
            return Range{-2147483648LL, 2147483647LL};
        case ValueType::ULong:
            return Range{0, 4294967295LL};
        default:
            return std::nullopt;
    }
}

// ---- dates -----------------------------------------------------------------------------------

std::mutex formMutex;
// Set only through ScopedShortDateForm; while set, CurrentShortDateForm answers it instead of the
// locale's form.
std::optional<ShortDateForm> testForm;  // guarded by formMutex

std::string EnvironmentLocaleName() {
    // The usual POSIX order of precedence for the time category; unset or empty variables are
    // skipped, and none at all gives an empty name.
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

// The form as a pattern for refusal messages: day-first with '.' gives "dd.mm.yyyy"; any order
// other than the two named falls to day-first.
std::string FormText(ShortDateForm form) {
    const char s = form.separator;
    switch (form.order) {
        case ShortDateForm::Order::MonthDayYear:
            return std::string("mm") + s + "dd" + s + "yyyy";
        case ShortDateForm::Order::YearMonthDay:
            return std::string("yyyy") + s + "mm" + s + "dd";
        default:
            return std::string("dd") + s + "mm" + s + "yyyy";
    }
}

std::string DateText(DayNumber day, ShortDateForm form) {
    const CivilDate date = DateOf(day);
    // Year 0 marks no date, which shows as kDateWidth blanks so the field keeps its width.
    if (date.year == 0) return std::string(kDateWidth, ' ');
    std::array<char, 16> text;
    const char s = form.separator;
    switch (form.order) {
        case ShortDateForm::Order::MonthDayYear:
            std::snprintf(text.data(), text.size(), "%02d%c%02d%c%04d", date.month, s, date.day, s,
                          date.year);
            break;
        case ShortDateForm::Order::YearMonthDay:
            std::snprintf(text.data(), text.size(), "%04d%c%02d%c%02d", date.year, s, date.month, s,
                          date.day);
            break;
        default:
            std::snprintf(text.data(), text.size(), "%02d%c%02d%c%04d", date.day, s, date.month, s,
                          date.year);
            break;
    }
    return text.data();
}

// The day number of a typed date; 0 for blank input; nullopt for no real day.
std::optional<DayNumber> ReadDate(std::string_view input, ShortDateForm form) {
    input = TrimBlanks(input);
    if (input.empty()) return 0;
    std::array<std::string_view, 3> parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first two parts end at the next separator; the third takes all that is left, so an
        // extra separator lands in the year and fails the shape check.
        const std::size_t end = i + 1 < parts.size() ? input.find(form.separator) : input.size();
        if (end == std::string_view::npos) return std::nullopt;
        parts[i] = input.substr(0, end);
        // After the last part `end` equals the size, so min keeps remove_prefix in range.
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    std::string_view day = parts[0], month = parts[1], year = parts[2];
    // Month-day-year swaps the first two parts; year-month-day takes the year from the first part
    // and the day from the third, the month staying in the middle.
    if (form.order == ShortDateForm::Order::MonthDayYear) std::swap(day, month);
    if (form.order == ShortDateForm::Order::YearMonthDay) {
        year = parts[0];
        day = parts[2];
    }
    // Day and month take one or two digits and the year exactly four: with '.' day-first,
    // "5.3.2024" passes while "5.3.24" is refused.
    const bool shapeFits = AllDigits(day) && day.size() <= 2 && AllDigits(month) &&
                           month.size() <= 2 && AllDigits(year) && year.size() == 4;
    if (!shapeFits) return std::nullopt;
    const DayNumber number =
        DayNumberOf({std::atoi(std::string(day).c_str()), std::atoi(std::string(month).c_str()),
                     std::atoi(std::string(year).c_str())});
    // A 0 from DayNumberOf is taken as no real day, such as 31.02.2024, and refused, unlike blank
    // input, which answers 0.
    if (number == 0) return std::nullopt;
    return number;
}

// ---- how values read under the pictures -------------------------------------------------------

std::int64_t NumberOf(const PictureValue& value) {
    // Reals are rounded and texts read as reals, unreadable text counting as 0: "12.5" gives 13,
    // "abc" gives 0; a Date gives its day number.
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return *whole;
    if (const auto* real = std::get_if<double>(&value)) return RoundToWhole(*real);
    if (const auto* text = std::get_if<std::string>(&value)) {
        return RoundToWhole(RealNumberOf(*text).value_or(0));
    }
    return std::get<Date>(value).ToDayNumber();
}

DayNumber DayOf(const PictureValue& value) {
    // Unlike NumberOf, reals and texts are truncated, so 45000.9 is day 45000 rather than 45001;
    // all results pass through ClampToDay.
    if (const auto* real = std::get_if<double>(&value)) return ClampToDay(TruncateToWhole(*real));
    if (const auto* text = std::get_if<std::string>(&value)) {
        return ClampToDay(TruncateToWhole(RealNumberOf(*text).value_or(0)));
    }
    return ClampToDay(NumberOf(value));
}

std::string TextOf(const PictureValue& value) {
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return std::to_string(*whole);
    if (const auto* real = std::get_if<double>(&value)) return ShortestText(*real);
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    // A Date shows in the current short-date form, blank when it has no day.
    return DateText(std::get<Date>(value).ToDayNumber(), CurrentShortDateForm());
}

std::string RightAligned(const std::string& digits, int width) {
    const auto w = static_cast<std::size_t>(width);
    // A number too wide for its field shows as all '#': 12345 at width 3 gives "###", and 42 at
    // width 5 gives "   42".
    if (digits.size() > w) return std::string(w, '#');
    return std::string(w - digits.size(), ' ') + digits;
}

// ---- storing read values into the target type -----------------------------------------------

PictureResult Accept(PictureValue value) {
    // A result either holds a value and no reason or holds no value and the reason for the
    // refusal.
    return {std::move(value), {}};
}
PictureResult Refuse(std::string reason) {
    return {std::nullopt, std::move(reason)};
}

PictureResult StoreNumber(std::int64_t number, ValueType target) {
    // Integer targets are checked against their range: 300 into a Byte is refused as "Out of range
    // (0 to 255): 300".
    if (const std::optional<Range> range = IntegerRange(target)) {
        if (number < range->lowest || number > range->highest) {
            return Refuse("Out of range (" + std::to_string(range->lowest) + " to " +
                          std::to_string(range->highest) + "): " + std::to_string(number));
        }
        return Accept(number);
    }
    switch (target) {
        case ValueType::Text:
            return Accept(std::to_string(number));
        case ValueType::Date: {
            // An out-of-range number has been clamped to 0, so it is refused whenever
            // FromDayNumber gives an empty Date for it; 0 itself is taken as the empty date.
            const Date date = Date::FromDayNumber(ClampToDay(number));
            if (number != 0 && date.IsEmpty()) {
                return Refuse("Not a day number: " + std::to_string(number));
            }
            return Accept(date);
        }
        default:
            // The remaining targets, the reals among them, take the number as a double.
            return Accept(static_cast<double>(number));
    }
}

PictureResult StoreDay(DayNumber day, ValueType target) {
    if (target == ValueType::Date) return Accept(Date::FromDayNumber(day));
    // A Text target holds the date as it shows in the current form; integer targets get the day
    // number, range-checked.
    if (target == ValueType::Text) return Accept(DateText(day, CurrentShortDateForm()));
    return StoreNumber(day, target);
}

PictureResult StoreWholeNumberText(std::string_view input, ValueType target) {
    const std::string_view trimmed = TrimBlanks(input);
    // Blank input stands for 0, which is then range-checked like any number.
    if (trimmed.empty()) return StoreNumber(0, target);
    if (!IsWholeNumberText(trimmed)) return Refuse("Not a whole number: " + Quoted(input));
    const std::optional<std::int64_t> number = WholeNumberOf(trimmed);
    // The text passed IsWholeNumberText, so a failure here can only be overflow of std::int64_t.
    if (!number) return Refuse("Out of range: " + Quoted(input));
    return StoreNumber(*number, target);
}

PictureResult StoreDateText(std::string_view input, ValueType target) {
    const ShortDateForm form = CurrentShortDateForm();
    const std::optional<DayNumber> day = ReadDate(input, form);
    if (!day) return Refuse("Not a valid date: " + Quoted(input) + " (" + FormText(form) + ")");
    return StoreDay(*day, target);
}

PictureResult StoreRealText(std::string_view input, ValueType target) {
    // Blank input stands for 0.0.
    if (TrimBlanks(input).empty()) return Accept(0.0);
    const std::optional<double> number = RealNumberOf(input);
    if (!number) return Refuse("Not a number: " + Quoted(input));
    // Only the single-precision target has a tighter bound; a Real takes any finite double.
    if (target == ValueType::SReal && std::fabs(*number) > std::numeric_limits<float>::max()) {
        return Refuse("Out of range: " + Quoted(input));
    }
    return Accept(*number);
}

// The text typed under a text picture, read as the target needs it.
PictureResult StoreTypedText(std::string_view text, ValueType target) {
    // Integer targets, and any other type not named, read the text as a whole number.
    switch (target) {
        case ValueType::Text:
            return Accept(std::string(text));
        case ValueType::Date:
            return StoreDateText(text, target);
        case ValueType::SReal:
        case ValueType::Real:
            return StoreRealText(text, target);
        default:
            return StoreWholeNumberText(text, target);
    }
}

}  // namespace

// ---- Picture
// -------------------------------------------------------------------------------------

std::optional<Picture> Picture::Parse(std::string_view picture) {
    if (picture.empty()) return std::nullopt;
    const std::string text(picture);
    // Setting bit 0x20 lowers an ASCII capital, so "N_5" and "n_5" parse alike.
    const char letter = static_cast<char>(picture[0] | 0x20);  // ASCII lower case
    const std::string_view rest = picture.substr(1);
    switch (letter) {
        case 'n':
            // Number pictures read as 'N', '_' and a width: "N_7" gives width 7, while "N7" is
            // refused.
            if (rest.empty() || rest[0] != '_') return std::nullopt;
            if (const auto width = ParseWidth(rest.substr(1), kMaxNumberWidth)) {
                return Picture(Kind::Number, *width, text);
            }
            return std::nullopt;
        case 's':
            if (const auto width = ParseWidth(rest, kMaxTextWidth)) {
                return Picture(Kind::Text, *width, text);
            }
            return std::nullopt;
        case 'd':
            // Only the three spellings of the 17 date picture are known, all of width kDateWidth.
            if (rest == "17" || rest == "17b" || rest == "17B") {
                return Picture(Kind::Date, kDateWidth, text);
            }
            return std::nullopt;
        case 'p': {
            // A pattern is wrapped in P's at both ends, either case; its width is the body's
            // length, so "P<<#-##P" has width 6.
            if (picture.size() < 2 || (picture.back() | 0x20) != 'p') return std::nullopt;
            const std::string_view body = picture.substr(1, picture.size() - 2);
            if (body.find_first_of("<#") == std::string_view::npos) return std::nullopt;
            // A body without '<' or '#' has no digit places and is refused above.
            return Picture(Kind::Pattern, static_cast<int>(body.size()), text);
        }
        default:
            return std::nullopt;
    }
}

std::string_view Picture::PatternBody() const {
    // Drops the leading and trailing P that Parse required.
    return std::string_view(text_).substr(1, text_.size() - 2);
}

std::string Picture::Format(const PictureValue& value) const {
    switch (kind_) {
        // Numbers and patterns round reals; dates truncate them (see NumberOf and DayOf).
        case Kind::Number:
            return RightAligned(std::to_string(NumberOf(value)), width_);
        case Kind::Text:
            return FitText(TextOf(value), width_);
        case Kind::Date:
            return DateText(DayOf(value), CurrentShortDateForm());
        case Kind::Pattern:
            return FormatPattern(NumberOf(value), UnfilledPlaces::Dropped);
    }
    return {};
}

std::string Picture::FormatPattern(std::int64_t number, UnfilledPlaces unfilled) const {
    const std::string_view body = PatternBody();
    const std::size_t positions =
        std::count_if(body.begin(), body.end(), [](char c) { return c == '<' || c == '#'; });
    // A negative number has no digits to place, and together with a number that has more digits
    // than places it fills every place with '#'.
    const std::string digits = number < 0 ? std::string() : std::to_string(number);
    const bool fits = number >= 0 && digits.size() <= positions;
    auto digit = digits.rbegin();
    std::string shown;  // built from the right
    // Walks the body from the right so the lowest digit takes the last place: 5 under "<<#-##"
    // fills '#' with 5, '#' with 0, copies '-', fills '#' with 0 and drops both '<', giving
    // "0-05", or "  0-05" with blanks kept.
    for (auto place = body.rbegin(); place != body.rend(); ++place) {
        if (*place != '<' && *place != '#') {
            shown.push_back(*place);
        } else if (!fits) {
            shown.push_back('#');
        } else if (digit != digits.rend()) {
            shown.push_back(*digit++);
        } else if (*place == '#') {
            shown.push_back('0');
        } else if (unfilled == UnfilledPlaces::Blank) {
            shown.push_back(' ');
        }
    }
    // The text was built backwards, so it is reversed once here.
    return {shown.rbegin(), shown.rend()};
}

std::optional<std::int64_t> Picture::ReadPattern(std::string_view input) const {
    std::string digits;
    // Every digit typed counts, wherever it is; the other characters are judged only by the
    // comparison below.
    for (char c : input) {
        if (IsDigit(c)) digits.push_back(c);
    }
    const std::optional<std::int64_t> number = digits.empty() ? 0 : WholeNumberOf(digits);
    if (!number) return std::nullopt;
    // Trailing blanks are ignored, leading ones are not: "  0-05" matches only the form that keeps
    // unfilled '<' places as blanks.
    const std::string_view typed = input.substr(0, input.find_last_not_of(' ') + 1);
    // A number is taken only when it formats back to exactly what was typed, in either of the two
    // forms; "005" under "<<#-##" is refused because the '-' is missing.
    for (const UnfilledPlaces unfilled : {UnfilledPlaces::Dropped, UnfilledPlaces::Blank}) {
        const std::string shown = FormatPattern(*number, unfilled);
        if (std::string_view(shown).substr(0, shown.find_last_not_of(' ') + 1) == typed) {
            return number;
        }
    }
    return std::nullopt;
}

PictureResult Picture::Deformat(std::string_view input, ValueType target) const {
    switch (kind_) {
        case Kind::Number: {
            const std::string_view trimmed = TrimBlanks(input);
            // Blank input is let through and reads as 0 below.
            if (!trimmed.empty() && !IsWholeNumberText(trimmed)) {
                return Refuse("Not a whole number: " + Quoted(input));
            }
            // The sign counts against the width: "-123" does not fit an N_3 picture.
            if (trimmed.size() > static_cast<std::size_t>(width_)) {
                return Refuse("Too many digits for " + text_ + ": " + Quoted(input));
            }
            return StoreWholeNumberText(trimmed, target);
        }
        case Kind::Text:
            // Text beyond the picture's width is cut off before the value is read.
            return StoreTypedText(input.substr(0, static_cast<std::size_t>(width_)), target);
        case Kind::Date:
            return StoreDateText(input, target);
        case Kind::Pattern: {
            const std::optional<std::int64_t> number = ReadPattern(input);
            if (!number) return Refuse("Does not match " + text_ + ": " + Quoted(input));
            return StoreNumber(*number, target);
        }
    }
    // Reached only when the kind is none of the four above.
    return Refuse("Unknown picture " + text_);
}

// ---- short-date form ---------------------------------------------------------------------------

ShortDateForm ShortDateFormOfPosixFormat(std::string_view format) {
    std::string expanded;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // %D and %F are expanded first so their fields and separators are counted like the rest.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'D') {
            expanded += "%m/%d/%y";
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'F') {
            expanded += "%Y-%m-%d";
            ++i;
        } else {
            expanded += format[i];
        }
    }
    // Other conversions, %b say, consume their letter but add no field.
    std::string fields;  // 'd', 'm', 'y' in their order
    std::string separators;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] == '%' && i + 1 < expanded.size()) {
            const char field = expanded[++i];
            if (field == 'd' || field == 'e') fields += 'd';
            if (field == 'm') fields += 'm';
            if (field == 'y' || field == 'Y') fields += 'y';
        } else if (fields.size() == 1 || fields.size() == 2) {
            separators += expanded[i];
        }
    }
    const ShortDateForm fallback;
    // Exactly two separators, equal and punctuation, or the default ShortDateForm is used:
    // "%m/%d/%y" gives month-day-year with '/'.
    const bool oneSeparator = separators.size() == 2 && separators[0] == separators[1] &&
                              std::ispunct(static_cast<unsigned char>(separators[0]));
    if (!oneSeparator) return fallback;
    const char separator = separators[0];
    if (fields == "dmy") return {ShortDateForm::Order::DayMonthYear, separator};
    if (fields == "mdy") return {ShortDateForm::Order::MonthDayYear, separator};
    if (fields == "ymd") return {ShortDateForm::Order::YearMonthDay, separator};
    return fallback;
}

ShortDateForm ShortDateFormOfLocale(std::string_view localeName) {
    const std::string name(localeName);
    // The C and POSIX locales, and an empty name, take the default form without opening a locale.
    if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) return {};
    const locale_t locale = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return {};
    const ShortDateForm form = ShortDateFormOfPosixFormat(nl_langinfo_l(D_FMT, locale));
    // The text that nl_langinfo_l answers belongs to the locale, so it is read in full before the
    // locale is freed.
    freelocale(locale);
    return form;
}

ShortDateForm CurrentShortDateForm() {
    {
        std::lock_guard lock(formMutex);
        // A form set through ScopedShortDateForm comes first.
        if (testForm) return *testForm;
    }
    // The environment is read once, on the first call that finds no set form; later changes to the
    // variables do not change the answer.
    static const ShortDateForm environmentForm = ShortDateFormOfLocale(EnvironmentLocaleName());
    return environmentForm;
}

ScopedShortDateForm::ScopedShortDateForm(ShortDateForm form) {
    std::lock_guard lock(formMutex);
    // Keeps the form set before this one, so nested scopes restore each other's forms in reverse
    // order.
    previous_ = testForm;
    testForm = form;
}

ScopedShortDateForm::~ScopedShortDateForm() {
    std::lock_guard lock(formMutex);
    // Puts back the form that was set when this scope began, or none.
    testForm = previous_;
}

}  // namespace runtime
