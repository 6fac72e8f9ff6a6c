// The SYSTEM character set (cp1251, the character set 204 that the program sets at start) as a
// byte <-> Unicode mapping taken from the code-page layer (oslayer/codepage.h); the one source
// from which the case table is built.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <optional>

namespace strings::detail {

// The character of a byte; nothing for a byte the page leaves undefined (0x98).
[[nodiscard]] std::optional<char32_t> SystemByteToUnicode(unsigned char byte);
// The byte of a character; nothing when the character is not a single byte of the page (the
// code-page layer's best-fit substitutes do not count).
[[nodiscard]] std::optional<unsigned char> UnicodeToSystemByte(char32_t character);

}  // namespace strings::detail
