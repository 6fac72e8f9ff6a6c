// Plaitwork's text and pattern searches: FindText (forward, by records, backward, whole words,
// without case), FindPattern and FindPatternRange (plain or POSIX extended regular expressions)
// and CountText.
#include <algorithm>
#include <limits>

#include "strings/detail/index_math.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/posix_pattern.h"
#include "strings/detail/unicode_case.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr int kPlainMode = 0;
constexpr int kRegexMode = 2;

bool IsWordByte(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9');
}

bool IsWholeWord(std::string_view value, Index position, Index length) {
    const Index before = position - 1;  // 1-based position of the byte before
    const Index after = position + length;
    if (before >= 1 && IsWordByte(value[static_cast<std::size_t>(before - 1)])) return false;
    if (after <= static_cast<Index>(value.size()) &&
        IsWordByte(value[static_cast<std::size_t>(after - 1)])) {
        return false;
    }
    return true;
}

bool MatchesAt(std::string_view value, std::string_view text, Index position) {
    return value.compare(static_cast<std::size_t>(position - 1), text.size(), text) == 0;
}

// The first position p >= from where `text` lies wholly within 1..end; with a step above 1 only
// positions 1 + k x step count. Written so that no position or step near the 64-bit limit
// overflows.
Index ForwardMatch(std::string_view value, std::string_view text, Index step, Index from,
                   Index end) {
    const auto length = static_cast<Index>(text.size());
    if (from > end || length - 1 > end - from) return 0;
    const Index lastStart = end - length + 1;
    if (step == 1) {
        const std::string_view window = value.substr(static_cast<std::size_t>(from - 1),
                                                     static_cast<std::size_t>(end - from + 1));
        const std::size_t found = window.find(text);
        return found == std::string_view::npos ? 0 : from + static_cast<Index>(found);
    }
    const Index misalignment = (from - 1) % step;
    const Index skip = misalignment == 0 ? 0 : step - misalignment;
    if (skip > lastStart - from) return 0;
    for (Index position = from + skip;; position += step) {
        if (MatchesAt(value, text, position)) return position;
        if (step > lastStart - position) return 0;
    }
}

// The first position p <= from, p >= start, stepping down by `step`, where `text` lies wholly
// within the value.
Index BackwardMatch(std::string_view value, std::string_view text, Index step, Index from,
                    Index start) {
    const auto length = static_cast<Index>(text.size());
    const auto valueLength = static_cast<Index>(value.size());
    if (step == 1) {
        const std::size_t found = value.rfind(text, static_cast<std::size_t>(from - 1));
        if (found == std::string_view::npos) return 0;
        const Index position = static_cast<Index>(found) + 1;
        return position >= start ? position : 0;
    }
    for (Index position = from; position >= start; position -= step) {
        if (position + length - 1 <= valueLength && MatchesAt(value, text, position)) {
            return position;
        }
    }
    return 0;
}

// The value and the sought text as a search compares them: folded by `fold` without case.
struct SearchForms {
    std::string foldedValue;
    std::string foldedText;
    std::string_view value;
    std::string_view text;

    SearchForms(std::string_view rawValue, std::string_view rawText, bool noCase,
                const detail::CaseFolder& fold) {
        if (!noCase) {
            value = rawValue;
            text = rawText;
            return;
        }
        foldedValue = fold(rawValue);
        foldedText = fold(rawText);
        value = foldedValue;
        text = foldedText;
    }
};

}  // namespace

Index Plaitwork::FindText(std::string_view text, Index step, Index start, Index end, bool wholeWord,
                          bool noCase) const try {
    const detail::OperationScope scope;
    if (text.empty() || dataEnd_ == 0 || step == 0) return 0;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    if (start < 1) start = 1;
    const SearchForms forms(ValueReference(), text, noCase, detail::CaseFolder(ENCODING, ENDIAN));
    const auto length = static_cast<Index>(text.size());
    if (step > 0) {
        for (Index from = start;;) {
            const Index found = ForwardMatch(forms.value, forms.text, step, from, end);
            if (found == 0) return 0;
            if (!wholeWord || IsWholeWord(forms.value, found, length)) return found;
            from = found + 1;
        }
    }
    // A step back as long as the value examines one position, as any longer step does; and
    // -INT64_MIN would overflow.
    const Index back = step == std::numeric_limits<Index>::min() ? dataEnd_ : -step;
    for (Index from = end; from >= start;) {
        const Index found = BackwardMatch(forms.value, forms.text, back, from, start);
        if (found == 0) return 0;
        if (!wholeWord || IsWholeWord(forms.value, found, length)) return found;
        from = found - 1;
    }
    return 0;
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

Index Plaitwork::CountText(std::string_view text, Index step, Index start, Index end, bool overlap,
                           bool partialAtEnd, bool noCase) const try {
    const detail::OperationScope scope;
    if (dataEnd_ == 0 || text.empty()) return 0;
    start = std::max<Index>(start, 1);
    step = std::max<Index>(step, 1);
    const SearchForms forms(ValueReference(), text, noCase, detail::CaseFolder(ENCODING, ENDIAN));
    const auto length = static_cast<Index>(text.size());
    Index count = 0;
    for (Index from = start;;) {
        const Index found = ForwardMatch(forms.value, forms.text, step, from, dataEnd_);
        if (found == 0) break;
        if (end > 0 && (partialAtEnd ? found > end : found + length - 1 > end)) break;
        ++count;
        if (step > 1) {
            from = detail::SaturatedSum(found, step);
        } else {
            from = overlap ? found + 1 : found + length;
        }
    }
    return count;
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

Index Plaitwork::FindPattern(std::string_view pattern, Index start, Index end, int mode,
                             bool noCase) const try {
    const detail::OperationScope scope;
    if (start < 1) start = 1;
    if (start > dataEnd_) return 0;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    if (mode == kPlainMode) {
        return noCase ? FindText(pattern, 1, start, end, false, true)
                      : FindBytes(pattern, start, true, end);
    }
    if (mode != kRegexMode || start > end) return 0;
    const detail::PosixPattern regex(pattern, noCase);
    const std::string subject = regex.Prepare(Slice(start, end));
    const auto match = regex.Search(subject, 0, subject.size());
    return match ? start + static_cast<Index>(match->begin) : 0;
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

void Plaitwork::FindPatternRange(std::string_view pattern, Index& start, Index& end, int mode,
                                 bool noCase) const {
    if (start < 1) start = 1;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    if (start > dataEnd_ || (mode != kPlainMode && mode != kRegexMode) ||
        (mode == kRegexMode && start > end)) {
        start = 0;
        end = 0;
        return;
    }
    if (mode == kPlainMode) {
        start = FindPattern(pattern, start, end, kPlainMode, noCase);
        end = start == 0 ? 0 : start + static_cast<Index>(pattern.size()) - 1;
        return;
    }
    const detail::PosixPattern regex(pattern, noCase);
    const std::string subject = regex.Prepare(Slice(start, end));
    const auto match = regex.Search(subject, 0, subject.size());
    if (!match) {
        start = 0;
        end = 0;
        return;
    }
    // The shortest text from the match's start that matches the pattern as a whole; the
    // leftmost-longest match itself is one, so the search ends at its end at the latest.
    std::size_t last = match->end;
    for (std::size_t to = match->begin + 1; to < match->end; ++to) {
        const auto whole = regex.Search(subject, match->begin, to);
        if (whole && whole->begin == match->begin && whole->end == to) {
            last = to;
            break;
        }
    }
    const Index rangeStart = start;
    start = rangeStart + static_cast<Index>(match->begin);
    end = rangeStart + static_cast<Index>(last) - 1;
}

std::string Plaitwork::FindPatternText(std::string_view pattern, Index& start, Index& end, int mode,
                                       bool noCase) const try {
    const detail::OperationScope scope;
    FindPatternRange(pattern, start, end, mode, noCase);
    if (start == 0 || start > end) return {};
    return Slice(start, end);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

}  // namespace strings
