// REAL <-> integer widths and texts without undefined behaviour (see number_conversion.h).
#include "strings/detail/number_conversion.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace strings::detail {
namespace {

// 2^63 exactly: the first double above the 64-bit signed range.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Only spaces are trimmed; a text of spaces alone gives an empty view, e.g. "  12 " gives "12".
std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Casting a double outside the int64 range is undefined, so those values are clamped first: 1e19
// gives the maximum, -2.7 gives -2; -2^63 itself casts exactly.
std::int64_t TruncatedInteger(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// For fewer than 8 bytes only the low 8*bytes bits stay: -1.0 with 2 bytes gives 0xFFFF.
std::uint64_t MaskedInteger(double value, int bytes) {
    const auto bits = static_cast<std::uint64_t>(TruncatedInteger(value));
    if (bytes >= 8) return bits;
    return bits & ((std::uint64_t{1} << (8 * bytes)) - 1);
}

// NaN fails both comparisons and is converted as it is.
float ToSingle(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (value > kLargest) return std::numeric_limits<float>::infinity();
    if (value < -kLargest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// from_chars accepts no '+', so one is dropped first; it must consume the whole trimmed text, so
// "12abc", an empty text or an out-of-range number give 0.
double NumberOfText(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return 0;
    return value;
}

std::string TextOfNumber(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string TextOfNumber(float value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace strings::detail
