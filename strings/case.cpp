// Plaitwork's case changes: UpperCase and LowerCase (whole value or outside quotes) and
// CapitalizeWords, all through the SYSTEM case table (cp1251).
#include "strings/detail/case_table.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::string_view kWordSeparators = ". \r\n\t,-;\"'!?&()*/+=<>:";

}  // namespace

void Plaitwork::ChangeCase(bool upper, std::optional<std::string_view> quoteStart,
                           std::optional<std::string_view> quoteEnd) {
    if (dataEnd_ == 0) return;
    const detail::CaseTable& table = detail::SystemCaseTable();
    const auto convert = [&](char byte) { return upper ? table.Upper(byte) : table.Lower(byte); };
    if (!quoteStart || quoteStart->empty()) {
        for (Index i = 0; i < dataEnd_; ++i) buffer_[i] = convert(buffer_[i]);
        return;
    }
    const char open = (*quoteStart)[0];
    const char close = (quoteEnd && !quoteEnd->empty()) ? (*quoteEnd)[0] : open;
    bool inside = false;
    for (Index i = 0; i < dataEnd_; ++i) {
        char& byte = buffer_[i];
        if (inside) {
            inside = byte != close;
        } else if (byte == open) {
            inside = true;
        } else {
            byte = convert(byte);
        }
    }
}

void Plaitwork::UpperCase(std::optional<std::string_view> quoteStart,
                          std::optional<std::string_view> quoteEnd) {
    ChangeCase(true, quoteStart, quoteEnd);
}

void Plaitwork::LowerCase(std::optional<std::string_view> quoteStart,
                          std::optional<std::string_view> quoteEnd) {
    ChangeCase(false, quoteStart, quoteEnd);
}

void Plaitwork::CapitalizeWords(Index limit, Index start, Index end,
                                std::optional<std::string_view> separators) {
    const std::string_view set =
        (separators && !separators->empty()) ? *separators : kWordSeparators;
    const auto isSeparator = [set](char byte) { return set.find(byte) != std::string_view::npos; };
    if (start < 1) start = 1;
    if (start > dataEnd_) return;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    const detail::CaseTable& table = detail::SystemCaseTable();
    bool wordStarts = start == 1 || isSeparator(buffer_[start - 2]);
    Index capitalised = 0;
    for (Index i = start - 1; i < end; ++i) {
        char& byte = buffer_[i];
        if (isSeparator(byte)) {
            wordStarts = true;
        } else if (wordStarts) {
            byte = table.Upper(byte);
            wordStarts = false;
            if (limit > 0 && ++capitalised >= limit) return;
        }
    }
}

}  // namespace strings
