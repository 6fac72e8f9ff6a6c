// Packed-BCD storage of DECIMAL values (see decimal.h for the image).
#include "runtime/decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace runtime::decimal_image {
namespace {

// The sign nibble of a negative value; zero and positive values keep 0 there.
constexpr std::uint8_t kNegative = 0xF;

struct Digits {
    bool negative = false;
    // Empty for zero.
    std::string digits;  // integer digits then exactly `places` fraction digits, no leading zeros
};

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    // Cuts to the span from the first to the last non-blank; an all-blank text gives an empty
    // view.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool AllDigits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Reached only when every digit carried, so "999" becomes "1000".
    digits.insert(digits.begin(), '1');
}

std::optional<Digits> Parse(std::string_view text, int places) {
    text = TrimBlanks(text);
    Digits result;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        result.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    // A lone sign or lone point has no digits on either side and is refused. "5." and ".5" pass,
    // and a second point fails AllDigits on the fraction.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!AllDigits(whole) || !AllDigits(fraction)) return std::nullopt;

    const auto kept = static_cast<std::size_t>(places);
    // Only the first dropped digit decides, and the sign is kept apart, so with places 2 both
    // "1.235" and "-1.235" round their magnitude up to 124 (1.24).
    const bool roundUp = fraction.size() > kept && fraction[kept] >= '5';
    if (fraction.size() > kept) fraction = fraction.substr(0, kept);
    // Pads the fraction to exactly `places` digits: places 2 and "7.5" give "750".
    result.digits =
        std::string(whole) + std::string(fraction) + std::string(kept - fraction.size(), '0');
    if (roundUp) Increment(result.digits);
    // "0.00" strips to "", and the next line makes "-0" store as positive zero.
    result.digits.erase(0, result.digits.find_first_not_of('0'));
    if (result.digits.empty()) result.negative = false;
    return result;
}

int Nibble(std::span<const std::uint8_t> image, std::size_t index) {
    const std::uint8_t byte = image[index / 2];
    // Even nibble indexes are the high half of their byte, so nibble 0 is the sign in the top of
    // byte 0.
    return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void SetNibble(std::span<std::uint8_t> image, std::size_t index, int value) {
    std::uint8_t& byte = image[index / 2];
    byte = index % 2 == 0 ? static_cast<std::uint8_t>((byte & 0x0F) | (value << 4))
                          : static_cast<std::uint8_t>((byte & 0xF0) | value);
}

}  // namespace

bool StoreText(std::span<std::uint8_t> image, int digits, int places, std::string_view text) {
    const std::optional<Digits> parsed = Parse(text, places);
    // Since the fraction part is fixed at `places`, limiting all digits to `digits` limits the
    // integer digits to digits - places. Rounding can push a value over: "999.995" in Decimal<5,
    // 2> becomes "100000" and is refused. The image is untouched until this check passes.
    if (!parsed || parsed->digits.size() > static_cast<std::size_t>(digits)) return false;
    const std::size_t nibbles = image.size() * 2;
    std::fill(image.begin(), image.end(), 0);
    SetNibble(image, 0, parsed->negative ? kNegative : 0);
    // Digits are right-aligned to the last nibble: Decimal<5, 2> has 6 nibbles, "-123.45" gives
    // "12345", first is 1, and the bytes come out F1 23 45.
    const std::size_t first = nibbles - parsed->digits.size();
    for (std::size_t i = 0; i < parsed->digits.size(); ++i) {
        SetNibble(image, first + i, parsed->digits[i] - '0');
    }
    return true;
}

bool StoreDouble(std::span<std::uint8_t> image, int digits, int places, double value) {
    if (!std::isfinite(value)) return false;
    // The shortest fixed text that reads back as the same double ("2.675", not 2.67499...), so
    // that rounding to `places` follows the decimal digits people see.
    std::array<char, 400> buffer;  // the largest double has 309 integer digits
    // Fixed format without a precision gives the shortest text that reads back as the same double.
    // A buffer that is too small shows up as an error and is refused.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed);
    if (error != std::errc{}) return false;
    return StoreText(image, digits, places, std::string_view(buffer.data(), end - buffer.data()));
}

std::string Text(std::span<const std::uint8_t> image, int places) {
    const std::size_t nibbles = image.size() * 2;
    std::string all;
    for (std::size_t i = 1; i < nibbles; ++i) {
        const int nibble = Nibble(image, i);
        // Reading an empty image yields no digits, which the padding below turns into "0" or
        // "0.00".
        if (nibble > 9) return Text({}, places);  // a damaged image reads as zero
        all.push_back(static_cast<char>('0' + nibble));
    }
    // Makes sure there is at least one whole digit before the fraction: places 2 and digits "5"
    // become "005".
    if (all.size() < static_cast<std::size_t>(places) + 1) {
        all.insert(0, static_cast<std::size_t>(places) + 1 - all.size(), '0');
    }
    const std::size_t wholeLength = all.size() - static_cast<std::size_t>(places);
    std::string whole = all.substr(0, wholeLength);
    // Strips leading zeros but keeps the last whole digit, so "007" becomes "7" and "000" becomes
    // "0". With 00 07 50 and places 2 the result is "7.50".
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    std::string text = whole;
    if (places > 0) text += "." + all.substr(wholeLength);
    const bool zero = all.find_first_not_of('0') == std::string::npos;
    // Any non-zero sign nibble counts as negative, but a zero value never gets a minus.
    if (!zero && !image.empty() && Nibble(image, 0) != 0) text.insert(0, "-");
    return text;
}

double ToDouble(std::span<const std::uint8_t> image, int places) {
    const std::string text = Text(image, places);
    double value = 0;
    // If the text does not parse, value stays 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace runtime::decimal_image
