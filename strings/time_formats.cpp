// Plaitwork's clock times: FormatTime and FormatTimeValue (time pictures), ParseTime and
// ParseTimeText, IsTime and IsTimeText.
//
// A clock time is 1 plus the hundredths of a second since midnight: 360000 an hour, 6000 a
// minute, 100 a second.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "strings/detail/number_conversion.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::int64_t kHour = 360000;
constexpr std::int64_t kMinute = 6000;
constexpr std::int64_t kSecond = 100;
constexpr std::int64_t kTwelveHours = 12 * kHour;
constexpr std::size_t kLongestTimeText = 15;
constexpr double kFarTime = 1e15;

// A time picture "@T[0..000]n[sep][B][Z]" taken apart.
struct TimePicture {
    int zeroFill = 0;  // extra hour digits: the hour has zeroFill + 1 digits at least
    int number = 1;    // the form
    std::string separator = ":";
    bool blankWhenZero = false;
    bool withoutOffset = false;  // "Z": the time has no offset of 1
};

bool StartsWithAny(std::string_view text, std::string_view characters) {
    return !text.empty() && characters.find(text.front()) != std::string_view::npos;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

TimePicture ReadPicture(std::string_view picture) {
    TimePicture read;
    if (StartsWithAny(picture, "@")) picture.remove_prefix(1);
    if (StartsWithAny(picture, "Tt")) picture.remove_prefix(1);
    while (read.zeroFill < 3 && StartsWithAny(picture, "0")) {
        ++read.zeroFill;
        picture.remove_prefix(1);
    }
    if (picture.size() >= 2 && IsDigit(picture[0]) && IsDigit(picture[1])) {
        read.number = (picture[0] - '0') * 10 + (picture[1] - '0');
        picture.remove_prefix(2);
    } else if (!picture.empty() && IsDigit(picture[0])) {
        read.number = picture[0] - '0';
        picture.remove_prefix(1);
    }
    if (StartsWithAny(picture, "-.'_")) {
        const char mark = picture.front();
        read.separator = mark == '\'' ? "," : mark == '_' ? " " : std::string(1, mark);
        picture.remove_prefix(1);
    }
    read.blankWhenZero = picture.find_first_of("Bb") != std::string_view::npos;
    read.withoutOffset = picture.find_first_of("Zz") != std::string_view::npos;
    return read;
}

struct ClockParts {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t hundredths = 0;
    [[nodiscard]] bool AllZero() const {
        return hours == 0 && minutes == 0 && seconds == 0 && hundredths == 0;
    }
};

// The parts of hundredths since midnight; nothing (all zero) for 0 or less.
ClockParts PartsOf(std::int64_t t) {
    ClockParts parts;
    if (t <= 0) return parts;
    parts.hours = t / kHour;
    parts.minutes = t % kHour / kMinute;
    parts.seconds = t % kMinute / kSecond;
    parts.hundredths = t % kSecond;
    return parts;
}

std::string TwoDigits(std::int64_t n) {
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

std::string Hour(std::int64_t hour, int zeroFill) {
    std::string text = std::to_string(hour);
    const auto digits = static_cast<std::size_t>(zeroFill) + 1;
    if (zeroFill > 0 && text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

// The hour of a 12-hour form: 12 for hour 12, else the hour mod 12 (so hour 0 writes 0).
std::int64_t TwelveHour(std::int64_t hour) {
    return hour == 12 ? 12 : hour % 12;
}

std::string AmPm(std::int64_t hour) {
    return hour < 12 ? "am" : "pm";
}

std::string WriteForm(const TimePicture& p, const ClockParts& t) {
    const std::string& sep = p.separator;
    const std::string hour = Hour(t.hours, p.zeroFill);
    const std::string hour12 = Hour(TwelveHour(t.hours), p.zeroFill);
    const std::string mm = TwoDigits(t.minutes);
    const std::string ss = TwoDigits(t.seconds);
    const std::string cc = TwoDigits(t.hundredths);
    switch (p.number) {
        case 1:
            return hour + sep + mm;
        case 2:
            return hour + mm;
        case 3:
            return hour12 + sep + mm + AmPm(t.hours);
        case 4:
            return hour + sep + mm + sep + ss;
        case 5:
            return hour + mm + ss;
        case 6:
            return hour12 + sep + mm + sep + ss + AmPm(t.hours);
        case 91:
            return hour + sep + mm + sep + ss + sep + cc;
        case 92:
            return hour12 + sep + mm + sep + ss + sep + cc + AmPm(t.hours);
        default:
            return {};
    }
}

// Pictures 7 and 8: the system's short (H:mm) and long (H:mm:ss) time forms, which take only the
// separator and "B" of the picture; "B" blanks the time 0 (no time).
std::string WriteSystemForm(const TimePicture& p, std::int64_t clock) {
    if (p.blankWhenZero && clock == 0) return {};
    const ClockParts t = PartsOf(clock - 1);
    std::string text = std::to_string(t.hours) + p.separator + TwoDigits(t.minutes);
    if (p.number == 8) text += p.separator + TwoDigits(t.seconds);
    return text;
}

std::string Finished(std::string text) {
    text.resize(std::min(text.size(), kLongestTimeText));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The digit parts of a written time: runs of at most two digits, at most five of them.
std::vector<std::int64_t> DigitParts(std::string_view text) {
    std::vector<std::int64_t> parts;
    int digitsInPart = 0;
    for (char c : text) {
        if (!IsDigit(c)) {
            digitsInPart = 0;
            continue;
        }
        if (digitsInPart == 0 || digitsInPart == 2) {
            if (parts.size() == 5) break;
            parts.push_back(0);
            digitsInPart = 0;
        }
        parts.back() = parts.back() * 10 + (c - '0');
        ++digitsInPart;
    }
    return parts;
}

bool ContainsNoCase(std::string_view text, std::string_view lowerPart) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(lowerPart) != std::string::npos;
}

}  // namespace

std::string Plaitwork::FormatTime(std::string_view picture, double time) {
    const TimePicture p = ReadPicture(picture);
    // Far beyond any clock value, yet far from the ends of 64 bits, so the offset of 1 can be
    // added or taken without overflow.
    const std::int64_t clock = detail::TruncatedInteger(std::clamp(time, -kFarTime, kFarTime));
    if (p.number == 7 || p.number == 8) {
        return Finished(WriteSystemForm(p, p.withoutOffset ? clock + 1 : clock));
    }
    const ClockParts parts = PartsOf(p.withoutOffset ? clock : clock - 1);
    if (p.blankWhenZero && parts.AllZero()) return {};
    return Finished(WriteForm(p, parts));
}

void Plaitwork::FormatTimeValue(std::string_view picture) {
    if (dataEnd_ == 0) return;
    StoreValue(FormatTime(picture, detail::NumberOfText(ValueReference())), false);
}

void Plaitwork::ParseTime() {
    const std::string_view text = ValueReference();
    const bool am = ContainsNoCase(text, "a");
    const bool pm = !am && ContainsNoCase(text, "p");
    std::vector<std::int64_t> parts = DigitParts(text);
    if (parts.empty()) return;
    parts.resize(4, 0);
    std::int64_t time = parts[0] * kHour + parts[1] * kMinute + parts[2] * kSecond + parts[3] + 1;
    if (pm && time - 1 < kTwelveHours) time += kTwelveHours;
    if (am && time - 1 >= kTwelveHours) time -= kTwelveHours;
    if (time > 0) StoreValue(std::to_string(time), false);
}

std::string Plaitwork::ParseTimeText(std::string_view text) {
    Plaitwork copy;
    copy.StoreValue(text, false);
    copy.ParseTime();
    return copy.FetchValue();
}

int Plaitwork::IsTime() const {
    return IsTimeText(ValueReference());
}

int Plaitwork::IsTimeText(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789: apmAPM") != std::string_view::npos) {
        return 0;
    }
    if (text.find(':') == std::string_view::npos && !ContainsNoCase(text, "am") &&
        !ContainsNoCase(text, "pm")) {
        return 0;
    }
    const std::size_t first = text.find_first_not_of(' ');
    std::int64_t hours = 0;
    for (std::size_t i = first; i < text.size() && IsDigit(text[i]) && hours <= 24; ++i) {
        hours = hours * 10 + (text[i] - '0');
    }
    return hours <= 24 ? 1 : 0;
}

}  // namespace strings
