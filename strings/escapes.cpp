// Plaitwork's "\x" and "\u" escape decoding: DecodeEscapes and DecodeHexEscapes.
#include <algorithm>
#include <cstring>
#include <optional>

#include "oslayer/codepage.h"
#include "strings/detail/hex_digits.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/utf16_bytes.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// An escape at the start of a text: how many bytes it takes and what it becomes (a byte, or one
// character as UTF-16 units).
struct Escape {
    std::size_t length = 0;
    std::string replacement;
    std::u16string units;
};

// The part of `text` from `at` of at most `count` bytes; empty past its end.
std::string_view Piece(std::string_view text, std::size_t at, std::size_t count) {
    return at < text.size() ? text.substr(at, count) : std::string_view{};
}

// Reads the escape at the start of `text` (which begins with `prefix`). Only the first
// 2 x (prefix + digits) bytes are read. A prefix without `digits` hexadecimal digits after it is
// no escape: its length is 0.
Escape ReadEscape(std::string_view text, std::string_view prefix, int digits) {
    const auto width = static_cast<std::size_t>(digits);
    const std::size_t digitsAt = prefix.size();
    const std::optional<int> number = detail::HexNumber(Piece(text, digitsAt, width), width);
    Escape escape;
    if (!number) return escape;
    escape.length = prefix.size() + width;
    if (digits == 2) {
        escape.replacement.push_back(static_cast<char>(*number & 0xFF));
        return escape;
    }
    std::u16string& units = escape.units;
    units.assign(1, static_cast<char16_t>(*number));
    // A character beyond the BMP is written as two escapes: both make one character.
    if (detail::IsHighSurrogate(*number) &&
        Piece(text, digitsAt + width, prefix.size()) == prefix) {
        const std::optional<int> low =
            detail::HexNumber(Piece(text, digitsAt + width + prefix.size(), width), width);
        if (low && detail::IsLowSurrogate(*low)) {
            units.push_back(static_cast<char16_t>(*low));
            escape.length *= 2;
        }
    }
    return escape;
}

}  // namespace

std::string Plaitwork::EscapedCharacterInPage(std::u16string_view units, std::int32_t codePage) {
    if (oslayer::FindWindowsCodePage(codePage) == nullptr) {
        return units.size() == 1 && units.front() <= 0xFF
                   ? std::string(1, static_cast<char>(units.front()))
                   : std::string("?");
    }
    std::int32_t count = 0;
    return Utf16ToAnsi(detail::BytesOf(units), codePage, -1, count).value_or("?");
}

// The first escape whose replacement is shorter than itself is replaced, again and again, so that
// a replacement which forms a new escape is decoded too; an escape whose replacement would not
// shorten the value (a character that takes as many bytes in the code page) stays, as does a
// prefix without its digits. Whether an escape is replaced depends only on the bytes of its
// window (the prefix, its digits and, with four digits, a second escape), so after a replacement
// the search goes on one window before it: nothing earlier can have changed. The work is done in
// place in a copy of the value, which is the bytes [0, kept) followed by [next, end) and only
// shrinks; the value takes it at the end, so that running out of memory midway changes nothing.
void Plaitwork::DecodeEscapes(std::string_view prefix, int digits, std::int32_t codePage) try {
    const detail::OperationScope scope;
    const std::string sought(prefix.substr(0, prefix.find_last_not_of(' ') + 1));
    if (sought.empty() || (digits != 2 && digits != 4) || dataEnd_ == 0) return;
    const std::size_t escapeLength = sought.size() + static_cast<std::size_t>(digits);
    const std::size_t window = digits == 4 ? 2 * escapeLength : escapeLength;
    std::string work(ValueReference());
    char* const text = work.data();
    const std::size_t end = work.size();
    std::size_t kept = 0;
    std::size_t next = 0;
    const auto keep = [&](std::size_t count) {
        std::memmove(text + kept, text + next, count);
        kept += count;
        next += count;
    };
    bool replaced = false;
    for (;;) {
        const std::size_t found = std::string_view(text + next, end - next).find(sought);
        if (found == std::string_view::npos) break;
        keep(found);
        Escape escape = ReadEscape(std::string_view(text + next, end - next), sought, digits);
        if (!escape.units.empty())
            escape.replacement = EscapedCharacterInPage(escape.units, codePage);
        if (escape.replacement.size() >= escape.length) {
            keep(1);
            continue;
        }
        next += escape.length - escape.replacement.size();
        std::memcpy(text + next, escape.replacement.data(), escape.replacement.size());
        const std::size_t back = std::min(kept, window - 1);
        kept -= back;
        next -= back;
        std::memmove(text + next, text + kept, back);
        replaced = true;
    }
    if (!replaced) return;
    keep(end - next);
    std::memcpy(buffer_, text, kept);
    ResizeValue(static_cast<Index>(kept), false);
} catch (const std::exception& failure) {
    RecordFailure("DecodeEscapes", failure);
}

// Both passes work on a copy, so that the value changes whole or not at all.
void Plaitwork::DecodeHexEscapes(std::int32_t codePage) try {
    const detail::OperationScope scope;
    ChangeThroughCopy("DecodeHexEscapes", [codePage](Plaitwork& work) {
        work.DecodeEscapes("\\x", 2, codePage);
        work.DecodeEscapes("\\u", 4, codePage);
    });
} catch (const std::exception& failure) {
    RecordFailure("DecodeHexEscapes", failure);
}

}  // namespace strings
