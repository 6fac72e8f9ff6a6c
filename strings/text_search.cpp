// Plaitwork's text and pattern searches: FindText (forward, by records, backward, whole words,
// without case), FindPattern and FindPatternRange (plain or regular expressions, see
// detail/value_pattern.h) and CountText.
#include <algorithm>
#include <limits>

#include "strings/detail/index_math.h"
#include "strings/detail/needle_search.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/unicode_case.h"
#include "strings/detail/value_pattern.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

std::size_t ToOffset(Index position) {
    return static_cast<std::size_t>(position);
}

constexpr int kPlainMode = 0;
constexpr int kRegexMode = 2;

bool IsWordByte(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9');
}

// Reads the value as the search compares it: upper-casing an ANSI byte never turns it into one of
// these or one of these into another byte, and a Unicode value is read in its folded form.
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

// The first position p >= from where the needle lies wholly within 1..end; with a step above 1
// only positions 1 + k x step count. Written so that no position or step near the 64-bit limit
// overflows.
Index ForwardMatch(std::string_view value, const detail::NeedleSearch& search, Index step,
                   Index from, Index end) {
    const auto length = static_cast<Index>(search.size());
    if (from > end || length - 1 > end - from) return 0;
    const Index lastStart = end - length + 1;
    if (step == 1) {
        const std::size_t found = search.Forward(value, static_cast<std::size_t>(from - 1),
                                                 static_cast<std::size_t>(end));
        return found == detail::NeedleSearch::npos ? 0 : static_cast<Index>(found) + 1;
    }
    const Index misalignment = (from - 1) % step;
    const Index skip = misalignment == 0 ? 0 : step - misalignment;
    if (skip > lastStart - from) return 0;
    for (Index position = from + skip;; position += step) {
        if (search.MatchesAt(value, static_cast<std::size_t>(position - 1))) return position;
        if (step > lastStart - position) return 0;
    }
}

// The first position p <= from, p >= start, stepping down by `step`, where the needle lies
// wholly within the value.
Index BackwardMatch(std::string_view value, const detail::NeedleSearch& search, Index step,
                    Index from, Index start) {
    if (step == 1) {
        const std::size_t found = search.Backward(value, static_cast<std::size_t>(from - 1));
        if (found == detail::NeedleSearch::npos) return 0;
        const Index position = static_cast<Index>(found) + 1;
        return position >= start ? position : 0;
    }
    for (Index position = from; position >= start; position -= step) {
        if (search.MatchesAt(value, static_cast<std::size_t>(position - 1))) return position;
    }
    return 0;
}

}  // namespace

Index Plaitwork::FindText(std::string_view text, Index step, Index start, Index end, bool wholeWord,
                          bool noCase) const try {
    const detail::OperationScope scope;
    if (text.empty() || dataEnd_ == 0 || step == 0) return 0;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    if (start < 1) start = 1;
    const detail::ValueSearch search(ValueReference(), text, noCase,
                                     detail::CaseFolder(ENCODING, ENDIAN));
    const std::string_view value = search.Text();
    const auto length = static_cast<Index>(text.size());
    if (step > 0) {
        for (Index from = start;;) {
            const Index found = ForwardMatch(value, search.Needle(), step, from, end);
            if (found == 0) return 0;
            if (!wholeWord || IsWholeWord(value, found, length)) return found;
            from = found + 1;
        }
    }
    // A step back as long as the value examines one position, as any longer step does; and
    // -INT64_MIN would overflow.
    const Index back = step == std::numeric_limits<Index>::min() ? dataEnd_ : -step;
    for (Index from = end; from >= start;) {
        const Index found = BackwardMatch(value, search.Needle(), back, from, start);
        if (found == 0) return 0;
        if (!wholeWord || IsWholeWord(value, found, length)) return found;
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
    const detail::ValueSearch search(ValueReference(), text, noCase,
                                     detail::CaseFolder(ENCODING, ENDIAN));
    const auto length = static_cast<Index>(text.size());
    Index count = 0;
    for (Index from = start;;) {
        const Index found = ForwardMatch(search.Text(), search.Needle(), step, from, dataEnd_);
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
    const auto match = RegexMatch(pattern, start, end, noCase, false);
    return match ? match->start : 0;
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

void Plaitwork::FindPatternRange(std::string_view pattern, Index& start, Index& end, int mode,
                                 bool noCase) const try {
    const detail::OperationScope scope;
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
    const auto match = RegexMatch(pattern, start, end, noCase, true);
    start = match ? match->start : 0;
    end = match ? match->end : 0;
} catch (const std::exception&) {
    // No match is told for a search that could not be made, as every search answers.
    start = 0;
    end = 0;
    detail::OperationScope::PassOnWhenNested();
}

// Without case a Unicode value is searched over the whole characters within start..end, so that a
// range that begins or ends inside a character never makes its bytes read out of step; with case
// every value is searched over its bytes.
std::optional<Plaitwork::MatchRange> Plaitwork::RegexMatch(std::string_view pattern, Index start,
                                                           Index end, bool noCase,
                                                           bool shortest) const {
    const std::string_view value = ValueReference();
    const std::optional<detail::UnicodeBytes> form = detail::UnicodeBytesOf(ENCODING, ENDIAN);
    if (form && noCase) {
        while (start <= end && !detail::IsCharacterStart(value, ToOffset(start - 1), *form)) {
            ++start;
        }
        while (end >= start && !detail::IsCharacterStart(value, ToOffset(end), *form)) --end;
    }
    if (start > end) return std::nullopt;
    const detail::ValuePattern regex(pattern, noCase, form,
                                     value.substr(ToOffset(start - 1), ToOffset(end - start + 1)));
    const auto match = shortest ? regex.Shortest(0) : regex.First(0);
    if (!match) return std::nullopt;
    return MatchRange{start + static_cast<Index>(match->begin),
                      start + static_cast<Index>(match->end) - 1};
}

std::string Plaitwork::FindPatternText(std::string_view pattern, Index& start, Index& end, int mode,
                                       bool noCase) const try {
    const detail::OperationScope scope;
    FindPatternRange(pattern, start, end, mode, noCase);
    if (start == 0 || start > end) return {};
    return Slice(start, end);
} catch (const std::exception&) {
    start = 0;
    end = 0;
    detail::OperationScope::PassOnWhenNested();
    return {};
}

}  // namespace strings
