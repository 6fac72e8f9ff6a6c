// Plaitwork's tag-length-value elements: WrapTlv, MakeTlv and ReadTlv.
//
// Lengths are read unsigned and checked against the value before any byte is taken, so a
// damaged or hostile length can never read outside the value.
#include <cstdint>
#include <string>

#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// A first length byte of exactly 0x80 marks an open length: the content runs up to the next two
// zero bytes (kEndOfContents). Bytes above it are long forms.
constexpr unsigned char kOpenLength = 0x80;
constexpr unsigned char kFourByteLength = 0x84;
// A long-form length above this is refused before it is added to the position for the bounds
// check.
constexpr std::uint64_t kLargestLength = 0x7FFFFFFF;
constexpr std::string_view kEndOfContents("\0\0", 2);

// The length as written: one byte below 128, else 0x84 and four bytes, most significant first.
std::string LengthBytes(std::uint64_t length) {
    // Lengths 0 to 127 take one byte; 200, for example, is written as 0x84 00 00 00 C8.
    if (length < 0x80) return std::string(1, static_cast<char>(length));
    std::string bytes(1, static_cast<char>(kFourByteLength));
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    return bytes;
}

// The length bytes that follow a long-form first byte: 1, 2 or 4; 0 for a form not read.
int LongFormByteCount(unsigned char first) {
    switch (first) {
        case 0x81:
            return 1;
        case 0x82:
            return 2;
        case kFourByteLength:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// The element is built in its own string before StoreValue, because `content` may be a view of the
// value it replaces.
void Plaitwork::WrapTlv(std::string_view tag, std::string_view content, bool useValue) try {
    const detail::OperationScope scope;
    if (useValue) content = ValueReference();
    std::string element(tag);
    element.append(LengthBytes(content.size())).append(content);
    StoreValue(element, false);
} catch (const std::exception& failure) {
    RecordFailure("WrapTlv", failure);
}

void Plaitwork::MakeTlv(std::int32_t tag, std::string_view content) try {
    const detail::OperationScope scope;
    std::string tagBytes;
    // A tag below 256, negatives included, gives its low byte only. Larger tags give four bytes,
    // least significant first: 0x1234 writes 34 12 00 00.
    const int count = tag < 256 ? 1 : 4;
    const auto bits = static_cast<std::uint32_t>(tag);
    for (int i = 0; i < count; ++i) tagBytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    WrapTlv(tagBytes, content, false);
} catch (const std::exception& failure) {
    RecordFailure("MakeTlv", failure);
}

// `position` is 1-based, and 0 means the first byte. The tag is always one byte. Answers 0 and
// moves `position` past the element, or answers 1 with `content` released.
int Plaitwork::ReadTlv(Index& position, Plaitwork& content, std::optional<TextRef> tag) try {
    const detail::OperationScope scope;
    const std::string_view value = ValueReference();
    const auto size = static_cast<Index>(value.size());
    auto refuse = [&content] {
        content.ReleaseValue(false, false);
        return 1;
    };
    const Index start = position == 0 ? 1 : position;
    if (start < 1 || start > size) return refuse();
    if (tag) tag->Assign(value.substr(static_cast<std::size_t>(start - 1), 1));
    Index next = start + 1;  // the length byte
    if (next > size) return refuse();
    const auto first = static_cast<unsigned char>(value[static_cast<std::size_t>(next - 1)]);
    ++next;
    if (first == kOpenLength) {
        // Example: "T\x80ab\0\0" starts the search at index 2 and finds zeros at 4. The content is
        // "ab", and position becomes 7, just past both zeros.
        const std::size_t zeros = value.find(kEndOfContents, static_cast<std::size_t>(next - 1));
        if (zeros == std::string_view::npos) return refuse();
        content.StoreValue(value.substr(static_cast<std::size_t>(next - 1),
                                        zeros - static_cast<std::size_t>(next - 1)),
                           false);
        position = static_cast<Index>(zeros) + 3;
        return 0;
    }
    std::uint64_t length = first;
    if (first > kOpenLength) {
        // Only 0x81, 0x82 and 0x84 are read, so 0x83 and 0x85 to 0xFF are refused.
        const int count = LongFormByteCount(first);
        if (count == 0 || next + count - 1 > size) return refuse();
        length = 0;
        for (int i = 0; i < count; ++i) {
            length = (length << 8) |
                     static_cast<unsigned char>(value[static_cast<std::size_t>(next - 1 + i)]);
        }
        if (length > kLargestLength) return refuse();
        next += count;
    }
    // A length that overruns the value leaves `position` on the first content byte: for "T\x05ab",
    // 2 + 5 > 4, so position becomes 3.
    if (next - 1 + static_cast<Index>(length) > size) {
        position = next;
        return refuse();
    }
    content.StoreValue(
        value.substr(static_cast<std::size_t>(next - 1), static_cast<std::size_t>(length)), false);
    // For "T\x02abU", the content is "ab" and position becomes 5, on the "U" of the next element.
    position = next + static_cast<Index>(length);
    return 0;
} catch (const std::exception& failure) {
    RecordFailure("ReadTlv", failure);
    return 1;
}

}  // namespace strings
