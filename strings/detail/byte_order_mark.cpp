// Byte-order mark detection (see byte_order_mark.h).
#include "strings/detail/byte_order_mark.h"

namespace strings::detail {
namespace {

struct KnownMark {
    std::string_view bytes;
    ByteOrderMark mark;
};

// The first entry that prefixes the value wins; each length equals its byte count, so a caller can
// skip exactly the mark.
constexpr KnownMark kMarks[] = {
    {"\xEF\xBB\xBF", {1, 0, 3}},
    {"\xFE\xFF", {2, 1, 2}},
    {"\xFF\xFE", {2, 0, 2}},
};

}  // namespace

std::optional<ByteOrderMark> DetectByteOrderMark(std::string_view bytes) {
    for (const KnownMark& known : kMarks) {
        // starts_with is false for a value shorter than the mark, so an empty or one-byte value
        // finds nothing.
        if (bytes.starts_with(known.bytes)) return known.mark;
    }
    return std::nullopt;
}

}  // namespace strings::detail
