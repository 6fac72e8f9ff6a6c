// Plaitwork's "\x" and "\u" escape decoding: DecodeEscapes and DecodeHexEscapes.
#include "strings/detail/hex_digits.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/utf16_bytes.h"
#include "strings/plaitwork.h"

namespace strings {
// Every pass starts again from the first escape, so that a replacement which forms a new escape
// is decoded too; an escape whose replacement would not shorten the value (a character that takes
// as many bytes in the code page) stays, and the search goes on behind it, as it does behind a
// prefix without the full count of hexadecimal digits after it. The value thus shrinks or the
// search moves on with every pass, and ends.
void Plaitwork::DecodeEscapes(std::string_view prefix, int digits, std::int32_t codePage) try {
    const detail::OperationScope scope;
    const std::string_view sought = prefix.substr(0, prefix.find_last_not_of(' ') + 1);
    if (sought.empty() || (digits != 2 && digits != 4)) return;
    const auto escapeLength = static_cast<Index>(sought.size()) + digits;
    for (Index position = FindBytes(sought, 1, true, 0); position > 0;) {
        const auto digitsAt = position + static_cast<Index>(sought.size());
        const std::optional<int> read =
            detail::HexNumber(SubString(digitsAt, digits), static_cast<std::size_t>(digits));
        if (!read) {  // not the digits of an escape: it stays as written
            position = FindBytes(sought, position + 1, true, 0);
            continue;
        }
        const std::int32_t number = *read;
        Index replaced = escapeLength;
        std::string replacement;
        if (digits == 2) {
            replacement.push_back(static_cast<char>(number & 0xFF));
        } else {
            std::u16string units(1, static_cast<char16_t>(number));
            // A character beyond the BMP is written as two escapes: both make one character.
            if (detail::IsHighSurrogate(number) &&
                SubString(digitsAt + digits, static_cast<Index>(sought.size())) == sought) {
                const std::optional<int> low = detail::HexNumber(
                    SubString(digitsAt + digits + static_cast<Index>(sought.size()), digits), 4);
                if (low && detail::IsLowSurrogate(*low)) {
                    units.push_back(static_cast<char16_t>(*low));
                    replaced += escapeLength;
                }
            }
            std::int32_t count = 0;
            replacement = Utf16ToAnsi(detail::BytesOf(units), codePage, -1, count).value_or("");
        }
        if (static_cast<Index>(replacement.size()) >= replaced) {
            position = FindBytes(sought, position + 1, true, 0);
            continue;
        }
        EraseRange(position, replaced);
        Splice(position, replacement);
        position = FindBytes(sought, 1, true, 0);
    }
} catch (const std::exception& failure) {
    RecordFailure("DecodeEscapes", failure);
}

void Plaitwork::DecodeHexEscapes(std::int32_t codePage) {
    DecodeEscapes("\\x", 2, codePage);
    DecodeEscapes("\\u", 4, codePage);
}

}  // namespace strings
