// Plaitwork's case changes: UpperCase and LowerCase (whole value or outside quotes) and
// CapitalizeWords. ANSI values go through the SYSTEM case table (cp1251); UTF-8 and UTF-16
// values by Unicode's case rules (strings/detail/unicode_case.h).
#include "strings/detail/case_table.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/unicode_case.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// Used when CapitalizeWords gets no separators or an empty set.
constexpr std::string_view kWordSeparators = ". \r\n\t,-;\"'!?&()*/+=<>:";

// The first character of a quote text given for a Unicode value.
char32_t QuoteCharacter(std::string_view quote) {
    // Precondition: `quote` is not empty; the callers check before calling.
    return detail::CharactersOf(quote).front();
}

}  // namespace

void Plaitwork::ChangeCase(bool upper, std::optional<std::string_view> quoteStart,
                           std::optional<std::string_view> quoteEnd) {
    if (dataEnd_ == 0) return;
    // For a Unicode encoding, the whole value is rebuilt by the Unicode routine and stored.
    // Otherwise the bytes are changed in place through the cp1251 table.
    if (const auto form = detail::UnicodeBytesOf(ENCODING, ENDIAN)) {
        std::optional<detail::Quotes> quotes;
        if (quoteStart && !quoteStart->empty()) {
            const char32_t open = QuoteCharacter(*quoteStart);
            // A missing or empty closing quote defaults to the opening one, so one character both
            // opens and closes.
            quotes = detail::Quotes{
                open, (quoteEnd && !quoteEnd->empty()) ? QuoteCharacter(*quoteEnd) : open};
        }
        StoreValue(detail::ChangeUnicodeCase(ValueReference(), *form, upper, quotes), false);
        return;
    }
    const detail::CaseTable& table = detail::SystemCaseTable();
    const auto convert = [&](char byte) { return upper ? table.Upper(byte) : table.Lower(byte); };
    if (!quoteStart || quoteStart->empty()) {
        for (Index i = 0; i < dataEnd_; ++i) buffer_[i] = convert(buffer_[i]);
        return;
    }
    // Only the first byte of each quote text counts in the byte path.
    const char open = (*quoteStart)[0];
    const char close = (quoteEnd && !quoteEnd->empty()) ? (*quoteEnd)[0] : open;
    bool inside = false;
    // Quote bytes and everything between them stay unchanged: with '"', a"b"c becomes A"b"C. An
    // unclosed quote leaves the rest of the value unchanged.
    for (Index i = 0; i < dataEnd_; ++i) {
        char& byte = buffer_[i];
        if (inside) {
            // `inside` turns false on the closing byte itself, so the byte after it is the first
            // one converted again.
            inside = byte != close;
        } else if (byte == open) {
            inside = true;
        } else {
            byte = convert(byte);
        }
    }
}

void Plaitwork::UpperCase(std::optional<std::string_view> quoteStart,
                          std::optional<std::string_view> quoteEnd) try {
    const detail::OperationScope scope;
    ChangeCase(true, quoteStart, quoteEnd);
} catch (const std::exception& failure) {
    RecordFailure("UpperCase", failure);
}

void Plaitwork::LowerCase(std::optional<std::string_view> quoteStart,
                          std::optional<std::string_view> quoteEnd) try {
    const detail::OperationScope scope;
    ChangeCase(false, quoteStart, quoteEnd);
} catch (const std::exception& failure) {
    RecordFailure("LowerCase", failure);
}

void Plaitwork::CapitalizeWords(Index limit, Index start, Index end,
                                std::optional<std::string_view> separators) try {
    const detail::OperationScope scope;
    const std::string_view set =
        (separators && !separators->empty()) ? *separators : kWordSeparators;
    const auto isSeparator = [set](char byte) { return set.find(byte) != std::string_view::npos; };
    // start and end are 1-based and inclusive. A start below 1 becomes 1, a start past the value
    // does nothing, and an end out of range becomes the value's end.
    if (start < 1) start = 1;
    if (start > dataEnd_) return;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    if (const auto form = detail::UnicodeBytesOf(ENCODING, ENDIAN)) {
        // The Unicode path needs the separator set as characters, not bytes.
        const std::u32string characters = detail::CharactersOf(set);
        const detail::WordRange range{limit, start, end, characters};
        StoreValue(detail::CapitalizeUnicodeWords(ValueReference(), *form, range), false);
        return;
    }
    const detail::CaseTable& table = detail::SystemCaseTable();
    // buffer_[start - 2] is the byte before `start`. Starting in the middle of a word therefore
    // does not capitalise the rest of that word.
    bool wordStarts = start == 1 || isSeparator(buffer_[start - 2]);
    Index capitalised = 0;
    for (Index i = start - 1; i < end; ++i) {
        char& byte = buffer_[i];
        if (isSeparator(byte)) {
            wordStarts = true;
        } else if (wordStarts) {
            // Only the first letter of each word is raised; the other letters are left as they
            // are, not lowered.
            byte = table.Upper(byte);
            wordStarts = false;
            // A positive limit caps the number of words changed: limit 2 on "one two three" gives
            // "One Two three".
            if (limit > 0 && ++capitalised >= limit) return;
        }
    }
} catch (const std::exception& failure) {
    RecordFailure("CapitalizeWords", failure);
}

}  // namespace strings
