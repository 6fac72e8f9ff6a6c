// Byte-order marks at the start of a value: which encoding and byte order they announce, and how
// long they are. The one place that knows the marks; the Unicode conversions build their mark
// operations on it.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace strings::detail {

struct ByteOrderMark {
    std::uint8_t encoding;  // 1 UTF-8, 2 UTF-16
    std::uint8_t endian;    // UTF-16: 0 little-endian, 1 big-endian; 0 for UTF-8
    std::size_t length;     // bytes of the mark
};

// The mark at the start of `bytes`, tested in the order EF BB BF, FE FF, FF FE; nothing when
// there is none. A UTF-32 little-endian mark (FF FE 00 00) reads as UTF-16 little-endian.
[[nodiscard]] std::optional<ByteOrderMark> DetectByteOrderMark(std::string_view bytes);

}  // namespace strings::detail
