// Hexadecimal digits (see hex_digits.h).
#include "strings/detail/hex_digits.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace strings::detail {
namespace {

// Each byte's digit value, -1 for a byte that is no hexadecimal digit.
constexpr std::array<signed char, 256> kDigitValues = [] {
    std::array<signed char, 256> values{};
    for (int byte = 0; byte < 256; ++byte) {
        // Bytes from 128 up may turn negative as char, but they fall outside every digit range, so
        // they get -1.
        const auto c = static_cast<char>(byte);
        values[static_cast<std::size_t>(byte)] =
            static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1);
    }
    return values;
}();

int DigitOf(char c) {
    return kDigitValues[static_cast<unsigned char>(c)];
}

// The byte that each pair of bytes (the first one in the low half of the index) writes as two
// hexadecimal digits; -1 when either is no digit.
const std::array<std::int16_t, 65536>& PairValues() {
    // The 128 KiB table is built once on first use and kept on the heap; function-local static
    // initialisation runs once even across threads.
    static const auto values = [] {
        auto table = std::make_unique<std::array<std::int16_t, 65536>>();
        for (int pair = 0; pair < 65536; ++pair) {
            // The index's low byte is the first digit, the high digit of the result: "4" then "1"
            // is index 0x3134, giving 4 * 16 + 1 = 0x41.
            const int first = kDigitValues[static_cast<std::size_t>(pair & 0xFF)];
            const int second = kDigitValues[static_cast<std::size_t>(pair >> 8)];
            (*table)[static_cast<std::size_t>(pair)] =
                static_cast<std::int16_t>((first | second) < 0 ? -1 : first * 16 + second);
        }
        return table;
    }();
    return *values;
}

}  // namespace

std::optional<int> HexDigitValue(char c) {
    const int digit = DigitOf(c);
    if (digit < 0) return std::nullopt;
    return digit;
}

std::optional<int> HexNumber(std::string_view text, std::size_t count) {
    // The length check comes before any text[i] read; "1F" with count 2 gives 1 * 16 + 15 = 31.
    if (text.size() < count) return std::nullopt;
    int number = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<int> digit = HexDigitValue(text[i]);
        if (!digit) return std::nullopt;
        number = number * 16 + *digit;
    }
    return number;
}

std::size_t DecodeHexDigits(std::string_view text, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const std::array<std::int16_t, 65536>& pairs = PairValues();
    std::size_t written = 0;
    int high = -1;
    const auto pair = [&](std::size_t at) {
        // Builds the index with the byte at `at` in the low half, matching how PairValues lays out
        // its table.
        return pairs[static_cast<std::size_t>(in[at] | (in[at + 1] << 8))];
    };
    for (std::size_t i = 0; i < size;) {
        // The common case first: eight digits in a row make four bytes, read before they are
        // written (the writing may reach into the bytes just read).
        if (high < 0) {
            while (i + 8 <= size) {
                const int first = pair(i);
                const int second = pair(i + 2);
                const int third = pair(i + 4);
                const int fourth = pair(i + 6);
                // Valid pair values are 0-255, so the OR is negative only when some pair holds a
                // non-digit.
                if ((first | second | third | fourth) < 0) break;
                const char bytes[4] = {static_cast<char>(first), static_cast<char>(second),
                                       static_cast<char>(third), static_cast<char>(fourth)};
                // All four pairs are read before this copy; since written never exceeds i / 2,
                // decoding in place never overwrites unread digits.
                std::memcpy(out + written, bytes, sizeof bytes);
                written += sizeof bytes;
                i += 8;
            }
            if (i == size) break;
            // With no pending high digit and a valid pair at i, the pair becomes a byte at once,
            // skipping the one-digit path.
            if (i + 1 < size && pair(i) >= 0) {
                out[written++] = static_cast<char>(pair(i));
                i += 2;
                continue;
            }
        }
        // Here a non-digit is skipped and digits are paired one at a time: "4x1" gives 4 as high,
        // skips x, then writes 0x41.
        const int digit = kDigitValues[in[i++]];
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            // A high digit still pending when the text ends is never written.
            out[written++] = static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return written;
}

std::string LowerHexByte(unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    // The high nibble comes first: 0x0A gives "0a".
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

}  // namespace strings::detail
