// Hexadecimal digits, one byte at a time: the small core that the colour texts and the memory
// dump need. The hexadecimal text operations of the class build on it.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <optional>
#include <string>

namespace strings::detail {

// 0-15 for 0-9, A-F, a-f; nothing for any other character.
[[nodiscard]] std::optional<int> HexDigitValue(char c);

// The byte as two lower-case digits ("0a").
[[nodiscard]] std::string LowerHexByte(unsigned char byte);

}  // namespace strings::detail
