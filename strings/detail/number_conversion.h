// Conversions between REAL, the integer widths and texts, as the typed binary access and the
// variables need them. Every conversion is defined for every input: no undefined behaviour on
// NaN, infinities or numbers beyond the target's range.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strings::detail {

// The value truncated towards zero as a 64-bit integer: NaN and infinities give 0, values beyond
// the 64-bit range are clamped to it first. Masking the result to a width gives the low bits of
// that width (two's complement), as a BYTE, SHORT, USHORT, LONG or ULONG image.
[[nodiscard]] std::int64_t TruncatedInteger(double value);

// The low `bytes` bytes of TruncatedInteger(value), zero-extended.
[[nodiscard]] std::uint64_t MaskedInteger(double value, int bytes);

// The value as a single-precision number; beyond its range it becomes an infinity of the sign.
[[nodiscard]] float ToSingle(double value);

// The number that a text spells, blanks around it allowed ("12", "-2.5", "1e3"); 0 for a text
// that spells no number.
[[nodiscard]] double NumberOfText(std::string_view text);

// The shortest decimal text that reads back as the same number ("2.9", "-2", "1e+20").
[[nodiscard]] std::string TextOfNumber(double value);
// The same for a single-precision number, so that 2.9f reads "2.9".
[[nodiscard]] std::string TextOfNumber(float value);

}  // namespace strings::detail
