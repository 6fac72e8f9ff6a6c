// UTF-8 and UTF-16 encoding of one Unicode code point: the one implementation the string class
// uses wherever it turns a code point into bytes or units (numeric HTML entities,
// CodePointToUtf8, escape decoding).
// Not a validator or a decoder. Pure functions; any thread.
#pragma once

#include <string>

namespace strings::detail {

// The highest code point of Unicode.
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

// True for the code points that UTF-8 and UTF-16 can carry: 0 to 0x10FFFF outside the
// surrogates 0xD800-0xDFFF.
[[nodiscard]] bool IsScalarValue(char32_t codePoint);

// Appends the UTF-8 bytes of `codePoint` to `out`: one byte up to 0x7F, two up to 0x7FF, three
// up to 0xFFFF, four above. The caller passes a scalar value (IsScalarValue); a surrogate is
// written in its three-byte form and anything above 0x10FFFF appends nothing.
void AppendUtf8(std::string& out, char32_t codePoint);

// The UTF-16 units of a scalar value: one unit, or a surrogate pair above 0xFFFF.
[[nodiscard]] std::u16string Utf16Units(char32_t codePoint);

}  // namespace strings::detail
