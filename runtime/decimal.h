// DECIMAL(digits, places): an exact signed decimal number kept as packed BCD.
//
// Image of Decimal<D, P>: kStorageSize = D / 2 + 1 bytes, read as 2 * kStorageSize nibbles from
// the high half of byte 0 onwards. The first nibble is the sign: 0x0 for zero and positive
// values, 0xF for negative ones. The remaining nibbles are decimal digits, most significant
// first, the last P of them after the decimal point; with an even D the first digit nibble is
// an extra leading 0. Example: Decimal<5, 2> holding -123.45 is the 3 bytes F1 23 45; holding
// 7.5 it is 00 07 50. An all-zero image is 0. The typed binary access copies this image as bytes.
//
// Values that need more integer digits than D - P are refused (the value is left unchanged);
// extra fraction digits are rounded half away from zero. Texts are "[-]digits[.digits]" with a
// point as the decimal sign in any locale, blanks around them allowed.
// Not arithmetic: only storage and conversion. A plain value; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

// The untyped core that works on any image of StorageSize(digits) bytes; `digits` 1..31,
// `places` 0..digits.
namespace decimal_image {
[[nodiscard]] constexpr std::size_t StorageSize(int digits) {
    return static_cast<std::size_t>(digits / 2 + 1);
}
// Stores the text; false (image unchanged) when it is no number or does not fit.
bool StoreText(std::span<std::uint8_t> image, int digits, int places, std::string_view text);
// Stores the double rounded to `places`; false (image unchanged) for NaN, infinity or too big.
bool StoreDouble(std::span<std::uint8_t> image, int digits, int places, double value);
// "-123.45": no leading zeros (but "0" before the point), exactly `places` fraction digits.
// An image with a nibble above 9 reads as zero.
[[nodiscard]] std::string Text(std::span<const std::uint8_t> image, int places);
[[nodiscard]] double ToDouble(std::span<const std::uint8_t> image, int places);
}  // namespace decimal_image

template <int Digits, int Places>
class Decimal {
    static_assert(Digits >= 1 && Digits <= 31 && Places >= 0 && Places <= Digits);

  public:
    static constexpr int kDigits = Digits;
    static constexpr int kPlaces = Places;
    static constexpr std::size_t kStorageSize = decimal_image::StorageSize(Digits);

    Decimal() = default;  // zero

    // False, and the value unchanged, when the input is no number or does not fit.
    bool SetText(std::string_view text) {
        return decimal_image::StoreText(bytes_, Digits, Places, text);
    }
    bool SetDouble(double value) {
        return decimal_image::StoreDouble(bytes_, Digits, Places, value);
    }
    [[nodiscard]] std::string ToText() const { return decimal_image::Text(bytes_, Places); }
    [[nodiscard]] double ToDouble() const { return decimal_image::ToDouble(bytes_, Places); }
    [[nodiscard]] std::span<const std::uint8_t, kStorageSize> image() const { return bytes_; }
    [[nodiscard]] std::span<std::uint8_t, kStorageSize> image() { return bytes_; }

    bool operator==(const Decimal&) const = default;

  private:
    std::array<std::uint8_t, kStorageSize> bytes_{};
};

static_assert(sizeof(Decimal<5, 2>) == 3 && alignof(Decimal<5, 2>) == 1);
static_assert(sizeof(Decimal<31, 0>) == 16);

}  // namespace runtime
