// Hexadecimal digits, one byte at a time: the small core that the colour texts and the memory
// dump need. The hexadecimal text operations of the class build on it.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace strings::detail {

// 0-15 for 0-9, A-F, a-f; nothing for any other character.
[[nodiscard]] std::optional<int> HexDigitValue(char c);

// The number that the first `count` (1 to 7) bytes of `text` write in hexadecimal; nothing when
// the text is shorter or one of them is no hexadecimal digit, so that an escape with too few or
// wrong digits is never read as a number.
[[nodiscard]] std::optional<int> HexNumber(std::string_view text, std::size_t count);

// Writes to `out` the byte of each pair of hexadecimal digits of `text`, skipping bytes that are
// no digit (a last digit without its pair is dropped); answers the bytes written. `out` may be
// the first byte of `text` itself: the writing never overtakes the reading.
std::size_t DecodeHexDigits(std::string_view text, char* out);

// The byte as two lower-case digits ("0a").
[[nodiscard]] std::string LowerHexByte(unsigned char byte);

}  // namespace strings::detail
