// Plaitwork's colour texts (ColorToHex, ColorFromHex) and the memory dump (PeekRam) written as
// trace lines.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "strings/detail/binary_texts.h"
#include "strings/detail/collation.h"
#include "strings/detail/hex_digits.h"
#include "strings/plaitwork.h"
#include "strings/system_colors.h"

namespace strings {
namespace {

// A set high bit marks a system colour; the remaining bits are passed to SystemColor.
constexpr std::uint32_t kSystemColourBit = 0x80000000u;
constexpr std::size_t kLongestColourText = 10;
// Addresses at or below this get only the invalid heading, and no bytes are read.
constexpr std::uintptr_t kLowestDumpAddress = 0xFFFF;
constexpr std::int64_t kBytesPerDumpLine = 16;
// Selects two-digit hex bytes; any other format value gives three-digit decimal.
constexpr std::int32_t kHexadecimalDump = 32;

std::string DumpHeading(std::string_view heading, std::uintptr_t address, std::int64_t length) {
    return std::string(heading)
        .append(std::to_string(address))
        .append(detail::kPeekRamLength)
        .append(std::to_string(length));
}

// One dump line: "00000000h | " the bytes " | " the characters; empty when the characters are
// all blanks.
std::string DumpLine(const unsigned char* bytes, std::int64_t count, std::int32_t format) {
    std::string characters;
    for (std::int64_t i = 0; i < count; ++i) {
        // Bytes below 32 show as '.', and other bytes as themselves.
        characters.push_back(bytes[i] < 32 ? '.' : static_cast<char>(bytes[i]));
    }
    // A line whose character column is all blanks (per IsBlank) is not written.
    if (detail::IsBlank(characters)) return {};
    char address[2 * sizeof(std::uintptr_t) + 2];
    // At least 8 hex digits plus 'h'; the buffer holds two digits per pointer byte, 'h' and the
    // terminator.
    std::snprintf(address, sizeof address, "%08" PRIxPTR "h",
                  reinterpret_cast<std::uintptr_t>(bytes));
    std::string line(address);
    line.append(" | ");
    for (std::int64_t i = 0; i < count; ++i) {
        char number[8];
        if (format == kHexadecimalDump) {
            // Each byte takes four characters, " ff" style or " 255" style, so `number` never
            // fills.
            std::snprintf(number, sizeof number, " %02x", bytes[i]);
        } else {
            std::snprintf(number, sizeof number, " %03u", bytes[i]);
        }
        line.append(number);
    }
    return line.append(" | ").append(characters);
}

}  // namespace

std::string Plaitwork::ColorToHex(std::int32_t colour, bool withHash) {
    // -1 means no colour and gives an empty text.
    if (colour == -1) return {};
    auto bits = static_cast<std::uint32_t>(colour);
    if (bits & kSystemColourBit) bits = SystemColor(bits - kSystemColourBit);
    std::string text = withHash ? "#" : "";
    // Bits 0-7, 8-15 and 16-23 are written in that order and the top byte is ignored: 0x00332211
    // gives "112233".
    for (int shift = 0; shift <= 16; shift += 8) {
        text.append(detail::LowerHexByte(static_cast<unsigned char>((bits >> shift) & 0xFF)));
    }
    return text;
}

std::int32_t Plaitwork::ColorFromHex(std::string_view text) {
    // The text is cut to 10 characters, then the '#' is removed, then the text is clipped.
    text = text.substr(0, kLongestColourText);
    if (text.starts_with('#')) text.remove_prefix(1);
    std::string digits(detail::Clipped(text));
    // Three digits are doubled: "abc" is read as "aabbcc".
    if (digits.size() == 3)
        digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    // Fewer than six digits answer -1; digits after the sixth are ignored.
    if (digits.size() < 6) return -1;
    std::int32_t colour = 0;
    for (int i = 0; i < 3; ++i) {
        const auto high = detail::HexDigitValue(digits[static_cast<std::size_t>(2 * i)]);
        const auto low = detail::HexDigitValue(digits[static_cast<std::size_t>(2 * i + 1)]);
        if (!high || !low) return -1;
        // The first pair goes into the low byte, the reverse of ColorToHex: "112233" gives
        // 0x332211.
        colour |= (*high * 16 + *low) << (8 * i);
    }
    return colour;
}

void Plaitwork::PeekRam(std::uintptr_t address, std::int32_t length, std::int32_t format) const {
    std::int64_t count = length;
    // Address 0 dumps the object's own value; a length of 0 or past dataEnd_ dumps the whole
    // value.
    if (address == 0) {
        address = reinterpret_cast<std::uintptr_t>(buffer_);
        if (count == 0 || count > dataEnd_) count = dataEnd_;
    }
    if (address <= kLowestDumpAddress || count < 1) {
        TraceText(DumpHeading(detail::kInvalidPeekRam, address, count));
        return;
    }
    TraceText(DumpHeading(detail::kPeekRam, address, count));
    const auto* bytes = reinterpret_cast<const unsigned char*>(address);
    // Sixteen bytes per line, with a shorter last line: 40 bytes give lines of 16, 16 and 8.
    for (std::int64_t offset = 0; offset < count; offset += kBytesPerDumpLine) {
        const std::string line =
            DumpLine(bytes + offset, std::min(kBytesPerDumpLine, count - offset), format);
        if (!line.empty()) TraceText(line);
    }
}

}  // namespace strings
