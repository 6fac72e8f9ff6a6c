// Hexadecimal digits (see hex_digits.h).
#include "strings/detail/hex_digits.h"

namespace strings::detail {

std::optional<int> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::optional<int> HexNumber(std::string_view text, std::size_t count) {
    if (text.size() < count) return std::nullopt;
    int number = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<int> digit = HexDigitValue(text[i]);
        if (!digit) return std::nullopt;
        number = number * 16 + *digit;
    }
    return number;
}

std::string LowerHexByte(unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

}  // namespace strings::detail
