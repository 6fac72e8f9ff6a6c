// The text comparison of the string class: texts compare as if the shorter were padded with
// blanks (trailing blanks never matter), byte by byte in the SYSTEM page's collation order:
// byte order, except that Ё and ё (0xA8, 0xB8) sort right after Е and е.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <string_view>

namespace strings::detail {

// Below 0, 0 or above 0.
[[nodiscard]] int CollateCompare(std::string_view a, std::string_view b);

// The same comparison in plain byte order, for UTF-8 texts (which then compare by code points).
[[nodiscard]] int CompareBytesPadded(std::string_view a, std::string_view b);

// True when the text holds nothing but blanks (the empty text too).
[[nodiscard]] bool IsBlank(std::string_view text);

// The text without its trailing blanks.
[[nodiscard]] std::string_view Clipped(std::string_view text);

}  // namespace strings::detail
