// Plaitwork's hexadecimal texts (ByteToHex, HexToByte, LongToHex, ToHex, FromHex, HexEncode,
// HexDecode) and numbers in bases 2 to 34, also of any length by long division (LongToBase,
// BaseToLong, DivideValueInBase, ChangeBase).
#include <algorithm>
#include <array>
#include <optional>

#include "strings/detail/hex_digits.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// Digit characters indexed by value, so a digit of base 34 ends at 'x'; LongToBase,
// DivideValueInBase and ChangeBase all write their digits through it.
constexpr std::string_view kBaseDigits = "0123456789abcdefghijklmnopqrstuvwx";
constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
constexpr std::int32_t kLowestBase = 2;
constexpr std::int32_t kHighestBase = 34;

bool IsValueBase(std::int32_t base) {
    return base >= kLowestBase && base <= kHighestBase;
}

// 0-9 for the digits, 10-35 for the letters of either case; nothing for other bytes.
std::optional<std::int32_t> DigitValue(char c) {
    // Letters run up to 'z' (35), past the highest base, so every caller must also reject a digit
    // that is not below its base; 'y' (34) is refused even in base 34.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return std::nullopt;
}

// Only ' ' counts as a blank, so tabs stay; an empty or all-blank text gives an empty view.
std::string_view WithoutTrailingBlanks(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace

std::string Plaitwork::ByteToHex(std::uint8_t byte) {
    return detail::LowerHexByte(byte);
}

// Only one or two digits are read; empty or longer text gives 0, and a character HexDigitValue has
// no value for adds 0, so "g1" gives 1.
std::uint8_t Plaitwork::HexToByte(std::string_view text) {
    if (text.empty() || text.size() > 2) return 0;
    int byte = 0;
    for (char c : text) byte = byte * 16 + detail::HexDigitValue(c).value_or(0);
    return static_cast<std::uint8_t>(byte);
}

// Bytes go from the highest (shift 24) down to the lowest, so the text is big-endian whatever the
// machine; a negative value shows its two's-complement bits, so -1 gives four 0xFF bytes.
std::string Plaitwork::LongToHex(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    std::string hex;
    for (int shift = 24; shift >= 0; shift -= 8) {
        hex.append(detail::LowerHexByte(static_cast<unsigned char>((bits >> shift) & 0xFF)));
    }
    return hex;
}

std::optional<std::string> Plaitwork::ToHex(std::string_view text, Index length,
                                            int letterCase) try {
    const detail::OperationScope scope;
    // Length 0 takes the text without trailing blanks ("ab  " gives "6162"); a negative length
    // becomes 0 and gives nothing, and a length past the end is cut to the text.
    const std::string_view bytes =
        length == 0 ? WithoutTrailingBlanks(text)
                    : text.substr(0, static_cast<std::size_t>(std::max<Index>(length, 0)));
    if (bytes.empty()) return std::nullopt;
    // Only letterCase 1 gives capitals; any other number gives lower case.
    const std::string_view digits = letterCase == 1 ? kUpperHexDigits : kLowerHexDigits;
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return std::nullopt;
}

std::optional<std::string> Plaitwork::FromHex(std::string_view text) try {
    const detail::OperationScope scope;
    // There is room for one byte per two characters; a result of zero bytes becomes nothing rather
    // than an empty string.
    std::string bytes(text.size() / 2, '\0');
    const std::size_t written = detail::DecodeHexDigits(text, bytes.data());
    if (written == 0) return std::nullopt;
    bytes.resize(written);
    return bytes;
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return std::nullopt;
}

void Plaitwork::HexEncode(int letterCase, bool spaced) try {
    const detail::OperationScope scope;
    // An empty value is left as it is.
    if (dataEnd_ < 1) return;
    // The length is the used length, so trailing blanks are encoded too; a failed ToHex stores an
    // empty value.
    std::string hex = ToHex(ValueReference(), dataEnd_, letterCase).value_or("");
    if (spaced) {
        std::string pairs;
        // Pairs are joined by one blank: "6162" becomes "61 62".
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            if (i > 0) pairs.push_back(' ');
            pairs.append(hex, i, 2);
        }
        hex = std::move(pairs);
    }
    StoreValue(hex, false);
} catch (const std::exception& failure) {
    RecordFailure("HexEncode", failure);
}

void Plaitwork::HexDecode() try {
    const detail::OperationScope scope;
    if (!USEBUFFER) {
        // A decode that yields nothing stores an empty value.
        StoreValue(FromHex(ValueReference()).value_or(""), false);
        return;
    }
    // The kept buffer takes the bytes where it stands: decoding only shrinks the value, and a
    // shorter used length needs no block.
    const std::size_t written = detail::DecodeHexDigits(ValueReference(), buffer_);
    BASE64 = 0;
    ResizeValue(static_cast<Index>(written), false);
} catch (const std::exception& failure) {
    RecordFailure("HexDecode", failure);
}

std::string Plaitwork::LongToBase(std::int32_t number, std::int32_t base, bool lowerCase) {
    // A negative number or a base outside 2 to 34 gives an empty text.
    if (number < 0 || !IsValueBase(base)) return {};
    if (number == 0) return "0";
    std::string digits;
    // Digits come least significant first and are put in front: 255 in base 16 gives 15 ('f'),
    // then 15 ('f'), so "ff", or "FF" without lowerCase.
    for (std::int32_t rest = number; rest > 0; rest /= base) {
        char digit = kBaseDigits[static_cast<std::size_t>(rest % base)];
        if (!lowerCase && digit >= 'a') digit = static_cast<char>(digit - 'a' + 'A');
        digits.insert(digits.begin(), digit);
    }
    return digits;
}

std::int32_t Plaitwork::BaseToLong(std::string_view text, std::int32_t base) {
    std::uint32_t sum = 0;
    std::uint32_t place = 1;
    const std::string_view digits = WithoutTrailingBlanks(text);
    // Digits are read from the right; a character that is no digit of the base is skipped without
    // moving the place, so "1_0" in base 10 gives 10. The sum wraps modulo 2^32 before the cast.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        const auto digit = DigitValue(*it);
        if (!digit || *digit >= base) continue;
        sum += static_cast<std::uint32_t>(*digit) * place;
        place *= static_cast<std::uint32_t>(base);
    }
    return static_cast<std::int32_t>(sum);
}

int Plaitwork::DivideValueInBase(std::int32_t divisor, std::int32_t& remainder,
                                 std::int32_t base) try {
    const detail::OperationScope scope;
    // A bad base or a divisor below 1 leaves the value alone and answers 1.
    if (!IsValueBase(base) || divisor < 1) return 1;
    std::int64_t carried = 0;
    std::string quotient;
    for (char c : ValueReference()) {
        const auto digit = DigitValue(c);
        if (!digit || *digit >= base) continue;
        // carried stays below the divisor, so carried * base + digit fits in 64 bits and each
        // quotient digit is below the base, a valid index into kBaseDigits.
        carried = carried * base + *digit;
        const std::int64_t quotientDigit = carried / divisor;
        carried %= divisor;
        // Leading zeros are dropped; "17" in base 10 divided by 5 skips the 0 for "1", then gives
        // "3" with remainder 2, and a value smaller than the divisor becomes empty.
        if (quotientDigit > 0 || !quotient.empty()) {
            quotient.push_back(kBaseDigits[static_cast<std::size_t>(quotientDigit)]);
        }
    }
    remainder = static_cast<std::int32_t>(carried);
    StoreValue(quotient, false);
    return 0;
} catch (const std::exception& failure) {
    RecordFailure("DivideValueInBase", failure);
    return 1;
}

int Plaitwork::ChangeBase(std::int32_t fromBase, std::int32_t toBase) try {
    const detail::OperationScope scope;
    // Either base outside 2 to 34 answers 1 and leaves the value unchanged.
    if (!IsValueBase(fromBase) || !IsValueBase(toBase)) return 1;
    // Equal bases keep the value unchanged, invalid characters included.
    if (fromBase == toBase) return 0;
    std::string converted;
    // The loop ends because each division shortens the value until its quotient is empty; "255"
    // from base 10 to 16 gives remainder 15 and "15", then 15 and "", so "ff", while "0" gives
    // "0".
    while (dataEnd_ > 0) {
        // Dividing by the target base in the source base gives one digit of the target base.
        std::int32_t remainder = 0;
        DivideValueInBase(toBase, remainder, fromBase);
        converted.insert(converted.begin(), kBaseDigits[static_cast<std::size_t>(remainder)]);
    }
    StoreValue(converted, false);
    return 0;
} catch (const std::exception& failure) {
    RecordFailure("ChangeBase", failure);
    return 1;
}

}  // namespace strings
