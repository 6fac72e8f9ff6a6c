// Plaitwork's lines queue: reading, writing, inserting and deleting lines, searching, filtering
// and sorting them, and joining them back into the value. Splitting is in split.cpp, records as
// delimited text in serialize.cpp.
#include <algorithm>
#include <vector>

#include "strings/detail/collation.h"
#include "strings/detail/needle_search.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/unicode_case.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// SortLines tests these with ==, so they do not combine as flags: mode 3 sorts nothing.
constexpr int kSortNoCase = 1;
constexpr int kSortCollation = 2;
constexpr int kSortByLength = 4;

constexpr int kFindAtStart = 1;
constexpr int kFindAtEnd = 2;

// Only the pair of one blank and EMPTY reads back as the empty text; a one-blank line without the
// flag stays a blank.
std::string_view LineText(const PlaitLine& line) {
    if (line.EMPTY && line.LINE == " ") return {};
    return line.LINE;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Whether the line equals the text, trailing blanks (as the value's encoding writes them) not
// counting.
bool SameLine(std::string_view line, std::string_view text,
              std::optional<detail::UnicodeBytes> form) {
    // Without a form the collation comparison decides; with one, both texts lose their trailing
    // blanks in that form and must then match byte for byte.
    if (!form) return detail::CollateCompare(line, text) == 0;
    return detail::ClippedCharacters(line, form) == detail::ClippedCharacters(text, form);
}

// Whether the first occurrence of `sought` in `line` stands where `mode` asks; the empty text
// occurs at the start of every line.
bool LineMatches(std::string_view line, const detail::NeedleSearch& sought, int mode,
                 std::optional<detail::UnicodeBytes> form) {
    // Positions here are 0-based. The empty text is found at 0, so it matches every line except in
    // mode 2, where only a line that clips to nothing matches. Example, mode 2: "bc" in "abc  " is
    // at 1, and 1 + 2 equals the clipped length 3.
    const std::size_t found = sought.size() == 0 ? 0 : sought.Forward(line, 0, line.size());
    if (found == detail::NeedleSearch::npos) return false;
    // Only the first occurrence counts: "ab" in "ab ab" is at 0, so mode 2 fails although the line
    // ends with it.
    if (mode == kFindAtStart) return found == 0;
    if (mode == kFindAtEnd) {
        return found + sought.size() == detail::ClippedCharacters(line, form).size();
    }
    return true;
}

int CompareForSort(std::string_view a, std::string_view b, int mode) {
    if (mode == kSortByLength) return Plaitwork::CompareLinesByLength(a, b);
    return Plaitwork::CompareLinesBytes(a, b);
}

// The lines in the order of their texts without case (see CaseFolder::SortKey). Each line's key
// is made once, and the lines are moved only when every allocation has been made, so that running
// out of memory leaves them as they were.
void SortFolded(std::vector<PlaitLine>& lines, const detail::CaseFolder& fold) {
    std::vector<std::string> keys;
    keys.reserve(lines.size());
    // One key per line in the lines' order, so keys[k] belongs to lines[k].
    for (const PlaitLine& line : lines) keys.push_back(fold.SortKey(LineText(line)));
    // Keys of a Unicode fold compare by CompareBytesPadded, those of an ANSI fold by
    // CompareLinesBytes.
    const auto compare = fold.Unicode() ? detail::CompareBytesPadded : Plaitwork::CompareLinesBytes;
    std::vector<std::size_t> order(lines.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Indices are sorted, not lines, and stable_sort keeps lines with equal keys in their old
    // order.
    std::stable_sort(order.begin(), order.end(), [&keys, compare](std::size_t a, std::size_t b) {
        return compare(keys[a], keys[b]) < 0;
    });
    std::vector<PlaitLine> sorted;
    sorted.reserve(lines.size());
    // After the reserve above these moves allocate nothing.
    for (const std::size_t k : order) sorted.push_back(std::move(lines[k]));
    lines.swap(sorted);
}

// The quote characters of JoinLines as they apply to one line.
struct JoinQuotes {
    bool on = false;
    char open = '\0';
    char close = '\0';

    // Needs a non-empty line, since front and back are read; JoinLines only passes lines with
    // text. Example with the double quote: the line x and the line "x both become "x".
    [[nodiscard]] std::string Enclose(std::string_view line) const {
        std::string quoted;
        if (line.front() != open) quoted.push_back(open);
        quoted.append(line);
        if (line.back() != close) quoted.push_back(close);
        return quoted;
    }
};

}  // namespace

PlaitLine PlaitLine::Holding(std::string_view bytes) {
    PlaitLine line;
    if (bytes.empty()) {
        line.LINE = " ";
        line.EMPTY = 1;
    } else {
        line.LINE.assign(bytes);
    }
    return line;
}

std::string Plaitwork::GetLine(Index n) const try {
    const detail::OperationScope scope;
    // A line number outside 1..LineCount() answers the empty text, as an empty line does.
    if (n < 1 || n > LineCount()) return {};
    return std::string(LineText(LINES[static_cast<std::size_t>(n - 1)]));
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

void Plaitwork::SetLine(Index n, std::string_view text) {
    SetLineRef(n, text);
}

void Plaitwork::SetLineRef(Index n, std::string_view bytes) try {
    const detail::OperationScope scope;
    if (n < 1 || n > LineCount()) {
        // A line that does not exist is added instead, at n clamped by AddLineRef.
        AddLineRef(n, bytes);
        return;
    }
    PlaitLine& line = LINES[static_cast<std::size_t>(n - 1)];
    const std::uint8_t quoted = line.QUOTED;
    // Holding copies the bytes before the old line is replaced, so `bytes` may view this very
    // line; QUOTED is put back because Holding resets it to 0.
    line = PlaitLine::Holding(bytes);
    line.QUOTED = quoted;
} catch (const std::exception& failure) {
    RecordFailure("SetLineRef", failure);
}

void Plaitwork::AddLine(Index n, std::string_view text) {
    AddLineRef(n, text);
}

void Plaitwork::AddLineRef(Index n, std::string_view bytes) try {
    const detail::OperationScope scope;
    // Example with 3 lines: n 0 inserts first, n 10 becomes 4 and appends.
    const Index at = std::clamp<Index>(n, 1, LineCount() + 1);
    LINES.insert(LINES.begin() + (at - 1), PlaitLine::Holding(bytes));
} catch (const std::exception& failure) {
    RecordFailure("AddLineRef", failure);
}

int Plaitwork::DeleteLine(Index n) {
    if (n < 1 || n > LineCount()) return 1;
    LINES.erase(LINES.begin() + (n - 1));
    return 0;
}

Index Plaitwork::FindLine(std::string_view text, Index step, Index start, Index end, int mode,
                          bool exact, bool noCase) const try {
    const detail::OperationScope scope;
    const Index count = LineCount();
    // A step of 0 would never advance.
    if (step == 0 || count == 0) return 0;
    const detail::CaseFolder fold(ENCODING, ENDIAN);
    // Folded once: `whole` serves the exact comparison (which ignores `mode`), `sought` the
    // occurrence search.
    const std::string whole = noCase ? fold(text) : std::string(text);
    const detail::NeedleSearch sought =
        noCase ? detail::NoCaseNeedle(text, fold) : detail::NeedleSearch(text, false);
    std::string folded;
    const auto matches = [&](Index n) {
        const std::string_view line = LineText(LINES[static_cast<std::size_t>(n - 1)]);
        if (exact) return SameLine(noCase ? fold(line) : std::string(line), whole, fold.Form());
        return LineMatches(noCase ? detail::NoCaseText(line, fold, folded) : line, sought, mode,
                           fold.Form());
    };
    if (step > 0) {
        start = std::max<Index>(start, 1);
        if (end == 0 || end > count) end = count;
        end = std::max(end, start);
        for (Index n = start; n <= std::min(end, count); n += step) {
            if (matches(n)) return n;
        }
        return 0;
    }
    const Index last = std::max<Index>(end, 1);
    for (Index n = std::min(start, count); n >= last; n += step) {
        if (matches(n)) return n;
    }
    return 0;
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

Index Plaitwork::RemoveBlankLines(std::string_view set, bool blankOnly) try {
    const detail::OperationScope scope;
    // The blank always belongs to the set: with set "-=" the line " -=-" is removed unless
    // blankOnly.
    std::string allowed(" ");
    allowed.append(detail::Clipped(set));
    return static_cast<Index>(std::erase_if(LINES, [&](const PlaitLine& entry) {
        const std::string_view line = LineText(entry);
        return detail::IsBlank(line) ||
               (!blankOnly && line.find_first_not_of(allowed) == std::string_view::npos);
    }));
} catch (const std::exception& failure) {
    RecordFailure("RemoveBlankLines", failure);
    return 0;
}

void Plaitwork::FilterLines(std::string_view include, std::string_view exclude) try {
    const detail::OperationScope scope;
    const detail::CaseFolder fold(ENCODING, ENDIAN);
    // A blank text gives a needle of size 0, whose test is skipped below.
    const detail::NeedleSearch wanted =
        detail::NoCaseNeedle(detail::ClippedCharacters(include, fold.Form()), fold);
    const detail::NeedleSearch unwanted =
        detail::NoCaseNeedle(detail::ClippedCharacters(exclude, fold.Form()), fold);
    const auto holds = [](const detail::NeedleSearch& search, std::string_view line) {
        return search.Forward(line, 0, line.size()) != detail::NeedleSearch::npos;
    };
    // Every line is judged before any is removed: folding a line may run out of memory, and the
    // lines must then stay as they were.
    std::vector<bool> dropped;
    dropped.reserve(LINES.size());
    std::string folded;
    for (const PlaitLine& entry : LINES) {
        const std::string_view line = detail::NoCaseText(LineText(entry), fold, folded);
        // Example, include "ab", exclude "x": the lines "abx" and "c" are dropped, "ab" stays.
        dropped.push_back((wanted.size() > 0 && !holds(wanted, line)) ||
                          (unwanted.size() > 0 && holds(unwanted, line)));
    }
    // erase_if tests each line in its original place before any later line is moved over it, so
    // its offset from the old data pointer indexes `dropped`.
    const PlaitLine* const first = LINES.data();
    std::erase_if(LINES, [&](const PlaitLine& entry) {
        return dropped[static_cast<std::size_t>(&entry - first)];
    });
} catch (const std::exception& failure) {
    RecordFailure("FilterLines", failure);
}

void Plaitwork::SortLines(int mode) try {
    const detail::OperationScope scope;
    if (mode != kSortNoCase && mode != kSortCollation && mode != kSortByLength) return;
    // Mode 1 folds by the value's encoding; modes 2 and 4 are sorted in place below.
    if (mode == kSortNoCase) {
        SortFolded(LINES, detail::CaseFolder(ENCODING, ENDIAN));
        return;
    }
    std::stable_sort(LINES.begin(), LINES.end(), [mode](const PlaitLine& a, const PlaitLine& b) {
        return CompareForSort(LineText(a), LineText(b), mode) < 0;
    });
} catch (const std::exception& failure) {
    RecordFailure("SortLines", failure);
}

void Plaitwork::JoinLines(std::string_view separator, std::string_view quoteStart,
                          std::string_view quoteEnd, int quoteMode) try {
    const detail::OperationScope scope;
    JoinQuotes quotes;
    // Only the first bytes count; an empty quote end takes the quote start.
    quotes.on = !quoteStart.empty();
    if (quotes.on) {
        quotes.open = quoteStart.front();
        quotes.close = quoteEnd.empty() ? quotes.open : quoteEnd.front();
    }
    // Built beside the value and stored whole: a result whose block cannot be had leaves the
    // value as it was.
    std::string joined;
    // Separators go between lines, empty lines included: lines "a", "" and "b" joined by ";" give
    // a;;b in mode 0 and "a";"";"b" in mode 1 with the double quote.
    bool first = true;
    for (const PlaitLine& line : LINES) {
        if (!first) joined.append(separator);
        first = false;
        const std::string_view text = LineText(line);
        if (text.empty()) {
            // Any quote mode but 0 writes the two quote characters.
            if (quoteMode != 0 && quotes.on) joined.append({quotes.open, quotes.close});
            continue;
        }
        // A line holding the separator is enclosed whatever the mode.
        const bool quoted = quotes.on && (quoteMode == 1 || (quoteMode == 2 && line.QUOTED) ||
                                          (!separator.empty() && Contains(text, separator)));
        if (quoted) {
            joined.append(quotes.Enclose(text));
        } else {
            joined.append(text);
        }
    }
    StoreValue(joined, false);
} catch (const std::exception& failure) {
    RecordFailure("JoinLines", failure);
}

void Plaitwork::SortItems(std::string_view separator, std::string_view quoteStart,
                          std::string_view quoteEnd, int mode, bool clip, bool left) try {
    const detail::OperationScope scope;
    SplitOptions options;
    options.quoteStart = quoteStart;
    options.quoteEnd = quoteEnd;
    options.removeQuotes = true;
    options.clip = clip;
    options.left = left;
    // The caller's lines are put back when any step runs out of memory; the value is only
    // stored by the join, whole or not at all.
    std::vector<PlaitLine> kept;
    // The nested operations pass their failures on to the catch below, which puts the caller's
    // lines back before the outer catch records the failure.
    LINES.swap(kept);
    try {
        SplitIntoLines(separator, options);
        SortLines(mode);
        // Mode 2 re-quotes the items whose quotes the split removed. Example with sort mode 4:
        // "x,y",z becomes z,"x,y".
        JoinLines(separator, quoteStart, quoteEnd, 2);
    } catch (...) {
        LINES.swap(kept);
        throw;
    }
    // The caller's old lines go with `kept`, so no lines remain.
    ReleaseLines();
} catch (const std::exception& failure) {
    RecordFailure("SortItems", failure);
}

}  // namespace strings
