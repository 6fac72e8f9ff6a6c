// Plaitwork's "\x" and "\u" escape decoding: DecodeEscapes and DecodeHexEscapes.
#include <algorithm>
#include <cstring>

#include "strings/detail/utf16_bytes.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// An escape at the start of a text: how many bytes it takes and what it becomes.
struct Escape {
    std::size_t length = 0;
    std::string replacement;
};

// The part of `text` from `at` of at most `count` bytes; empty past its end.
std::string_view Piece(std::string_view text, std::size_t at, std::size_t count) {
    return at < text.size() ? text.substr(at, count) : std::string_view{};
}

// Reads the escape at the start of `text` (which begins with `prefix`); its digits go through
// `object`'s conversion into `codePage`. Only the first 2 x (prefix + digits) bytes are read.
Escape ReadEscape(Plaitwork& object, std::string_view text, std::string_view prefix, int digits,
                  std::int32_t codePage) {
    const auto width = static_cast<std::size_t>(digits);
    const std::size_t digitsAt = prefix.size();
    const std::int32_t number = Plaitwork::BaseToLong(Piece(text, digitsAt, width), 16);
    Escape escape;
    escape.length = prefix.size() + width;
    if (digits == 2) {
        escape.replacement.push_back(static_cast<char>(number & 0xFF));
    } else {
        std::u16string units(1, static_cast<char16_t>(number));
        // A character beyond the BMP is written as two escapes: both make one character.
        if (detail::IsHighSurrogate(number) &&
            Piece(text, digitsAt + width, prefix.size()) == prefix) {
            const std::int32_t low =
                Plaitwork::BaseToLong(Piece(text, digitsAt + width + prefix.size(), width), 16);
            if (detail::IsLowSurrogate(low)) {
                units.push_back(static_cast<char16_t>(low));
                escape.length *= 2;
            }
        }
        std::int32_t count = 0;
        escape.replacement =
            object.Utf16ToAnsi(detail::BytesOf(units), codePage, -1, count).value_or("");
    }
    escape.length = std::min(escape.length, text.size());
    return escape;
}

}  // namespace

// The first escape whose replacement is shorter than itself is replaced, again and again, so that
// a replacement which forms a new escape is decoded too; an escape whose replacement would not
// shorten the value (one cut off by the end, or a character that takes as many bytes in the code
// page) stays. Whether an escape is replaced depends only on the bytes of its window (the prefix,
// its digits and, with four digits, a second escape), so after a replacement the search goes on
// one window before it: nothing earlier can have changed. The value is edited in place: it is
// the bytes [0, kept) followed by [next, end) of the buffer, and only shrinks.
void Plaitwork::DecodeEscapes(std::string_view prefix, int digits, std::int32_t codePage) {
    const std::string sought(prefix.substr(0, prefix.find_last_not_of(' ') + 1));
    if (sought.empty() || (digits != 2 && digits != 4) || dataEnd_ == 0) return;
    const std::size_t escapeLength = sought.size() + static_cast<std::size_t>(digits);
    const std::size_t window = digits == 4 ? 2 * escapeLength : escapeLength;
    const auto end = static_cast<std::size_t>(dataEnd_);
    std::size_t kept = 0;
    std::size_t next = 0;
    const auto keep = [&](std::size_t count) {
        std::memmove(buffer_ + kept, buffer_ + next, count);
        kept += count;
        next += count;
    };
    bool replaced = false;
    for (;;) {
        const std::size_t found = std::string_view(buffer_ + next, end - next).find(sought);
        if (found == std::string_view::npos) break;
        keep(found);
        const Escape escape = ReadEscape(*this, std::string_view(buffer_ + next, end - next),
                                         sought, digits, codePage);
        if (escape.replacement.size() >= escape.length) {
            keep(1);
            continue;
        }
        next += escape.length - escape.replacement.size();
        std::memcpy(buffer_ + next, escape.replacement.data(), escape.replacement.size());
        const std::size_t back = std::min(kept, window - 1);
        kept -= back;
        next -= back;
        std::memmove(buffer_ + next, buffer_ + kept, back);
        replaced = true;
    }
    if (!replaced) return;
    keep(end - next);
    ResizeValue(static_cast<Index>(kept), false);
}

void Plaitwork::DecodeHexEscapes(std::int32_t codePage) {
    DecodeEscapes("\\x", 2, codePage);
    DecodeEscapes("\\u", 4, codePage);
}

}  // namespace strings
