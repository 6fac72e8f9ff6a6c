// UTF-16 text held as bytes (two per unit, low byte first, as the string class keeps a UTF-16
// value) to and from char16_t units, and the two halves of a surrogate pair. An odd last byte is
// not a unit and is dropped.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace strings::detail {

[[nodiscard]] constexpr bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
[[nodiscard]] constexpr bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes the bytes.size() / 2 units of `bytes` to `units`.
inline void CopyUnits(std::string_view bytes, char16_t* units) {
    const std::size_t count = bytes.size() / 2;
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0) std::memcpy(units, bytes.data(), count * 2);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
}

[[nodiscard]] inline std::u16string UnitsOf(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    CopyUnits(bytes, units.data());
    return units;
}

// Writes the units.size() * 2 bytes of `units` to `bytes`.
inline void CopyBytes(std::u16string_view units, char* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        if (!units.empty()) std::memcpy(bytes, units.data(), units.size() * 2);
        return;
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
}

// Appends the units.size() * 2 bytes of `units` to `bytes`.
inline void AppendBytes(std::u16string_view units, std::string& bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        bytes.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
        return;
    }
    const std::size_t end = bytes.size();
    bytes.resize(end + units.size() * 2);
    CopyBytes(units, bytes.data() + end);
}

[[nodiscard]] inline std::string BytesOf(std::u16string_view units) {
    std::string bytes(units.size() * 2, '\0');
    CopyBytes(units, bytes.data());
    return bytes;
}

}  // namespace strings::detail
