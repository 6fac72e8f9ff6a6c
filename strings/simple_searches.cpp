// Plaitwork's simple searches and character-set tests: byte-exact searches for a text or a byte,
// prefix and suffix tests, tests and edits by character set, text before, after and between
// delimiters, the matching closing character, and the line comparisons of the line sort.
#include <algorithm>

#include "strings/detail/collation.h"
#include "strings/detail/needle_search.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/unicode_case.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::string_view kDigits = "0123456789";

// An empty set contains no byte.
bool InSet(std::string_view set, char byte) {
    return set.find(byte) != std::string_view::npos;
}

// start..end clamped to a target of `length` bytes (0-based offset and count).
struct Range {
    Index offset = 0;
    Index count = 0;
};

// For length 10, (3, 0) gives offset 2 and count 8, while (8, 5) gives an empty range.
Range ClampRange(Index start, Index end, Index length) {
    if (start < 1) start = 1;
    if (end < 1 || end > length) end = length;
    if (start > end) return {};
    return {start - 1, end - start + 1};
}

// 1 when `sought` stands at `offset` of `value`, byte for byte or, without case, character for
// character (whole characters of a Unicode value only).
int SameText(std::string_view value, std::size_t offset, std::string_view sought,
             bool caseSensitive, const detail::CaseFolder& fold) {
    // Callers make sure `offset` plus the size of `sought` fits in `value`.
    const std::string_view part = value.substr(offset, sought.size());
    if (caseSensitive) return part == sought ? 1 : 0;
    // For a Unicode form, both ends must fall on character starts, so a match never splits a
    // multi-byte character.
    if (const auto form = fold.Form()) {
        if (!detail::IsCharacterStart(value, offset, *form) ||
            !detail::IsCharacterStart(value, offset + sought.size(), *form)) {
            return 0;
        }
    }
    return fold(part) == fold(sought) ? 1 : 0;
}

}  // namespace

std::string_view Plaitwork::Target(std::string_view text, bool useValue) const {
    // An empty text also falls back to the value, so an empty target can never be searched.
    return (useValue || text.empty()) ? ValueReference() : text;
}

// The search is byte-exact and answers a 1-based position, or 0. For "abcabc", "c" from 4 searches
// the window "abc" at offset 3 and answers 6.
Index Plaitwork::FindBytes(std::string_view sought, Index start, bool useValue, Index end,
                           std::string_view target) const {
    const std::string_view searched = Target(target, useValue);
    if (sought.empty() || searched.empty()) return 0;
    const Range range = ClampRange(start, end, static_cast<Index>(searched.size()));
    if (range.count < static_cast<Index>(sought.size())) return 0;
    const std::string_view window = searched.substr(static_cast<std::size_t>(range.offset),
                                                    static_cast<std::size_t>(range.count));
    const std::size_t found = window.find(sought);
    return found == std::string_view::npos ? 0 : range.offset + static_cast<Index>(found) + 1;
}

Index Plaitwork::FindInText(std::string_view sought, std::string_view target, Index start,
                            Index end, bool useValue) const {
    return FindBytes(sought, start, useValue, end, target);
}

Index Plaitwork::FindChar(std::string_view character, std::string_view target, Index start,
                          Index end, bool useValue) const {
    if (character.empty()) return 0;
    // Only the first byte of `character` is sought.
    return FindBytes(character.substr(0, 1), start, useValue, end, target);
}

int Plaitwork::StartsWith(std::string_view text, bool caseSensitive, bool clip) const try {
    const detail::OperationScope scope;
    const std::string_view sought =
        clip ? detail::ClippedCharacters(text, detail::UnicodeBytesOf(ENCODING, ENDIAN)) : text;
    // An empty prefix always matches.
    if (sought.empty()) return 1;
    if (static_cast<Index>(sought.size()) > dataEnd_) return 0;
    return SameText(ValueReference(), 0, sought, caseSensitive,
                    detail::CaseFolder(ENCODING, ENDIAN));
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

int Plaitwork::EndsWith(std::string_view text, bool caseSensitive, bool clip) const try {
    const detail::OperationScope scope;
    const std::string_view sought =
        clip ? detail::ClippedCharacters(text, detail::UnicodeBytesOf(ENCODING, ENDIAN)) : text;
    if (sought.empty()) return 1;
    if (static_cast<Index>(sought.size()) > dataEnd_) return 0;
    // The comparison starts at the last `sought.size()` bytes of the value.
    return SameText(ValueReference(), static_cast<std::size_t>(dataEnd_) - sought.size(), sought,
                    caseSensitive, detail::CaseFolder(ENCODING, ENDIAN));
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

Index Plaitwork::FindMatchingClose(std::string_view open, std::string_view close,
                                   Index start) const {
    // Only the first byte of each text is used. When both are the same byte, every byte counts as
    // an opener, so 0 is answered.
    if (open.empty() || close.empty()) return 0;
    const std::string_view value = ValueReference();
    Index depth = 0;
    // A closer seen before any opener is ignored. For "(a(b)c)" from 1, the answer is 7.
    for (Index i = std::max<Index>(start, 1); i <= dataEnd_; ++i) {
        const char byte = value[static_cast<std::size_t>(i - 1)];
        if (byte == open[0]) {
            ++depth;
        } else if (byte == close[0] && depth > 0) {
            if (--depth == 0) return i;
        }
    }
    return 0;
}

Index Plaitwork::KeepChars(std::string_view set) try {
    const detail::OperationScope scope;
    const Index oldLength = dataEnd_;
    if (oldLength == 0) return 0;
    // remove_if keeps the order of what remains, and the removed count is answered. An empty set
    // removes everything.
    char* kept = std::remove_if(buffer_, buffer_ + oldLength,
                                [set](char byte) { return !InSet(set, byte); });
    ResizeValue(kept - buffer_, false);
    return oldLength - dataEnd_;
} catch (const std::exception& failure) {
    RecordFailure("KeepChars", failure);
    return 0;
}

Index Plaitwork::RemoveChars(std::string_view set) try {
    const detail::OperationScope scope;
    const Index oldLength = dataEnd_;
    if (oldLength == 0 || set.empty()) return 0;
    char* kept =
        std::remove_if(buffer_, buffer_ + oldLength, [set](char byte) { return InSet(set, byte); });
    ResizeValue(kept - buffer_, false);
    return oldLength - dataEnd_;
} catch (const std::exception& failure) {
    RecordFailure("RemoveChars", failure);
    return 0;
}

int Plaitwork::ContainsOnly(std::string_view set, std::string_view target, bool useValue,
                            bool clipSet) const {
    // An empty set or an empty target answers 0, so an empty value is not all digits.
    const std::string_view chars = clipSet ? detail::Clipped(set) : set;
    const std::string_view tested = Target(target, useValue);
    if (chars.empty() || tested.empty()) return 0;
    return std::all_of(tested.begin(), tested.end(),
                       [chars](char byte) { return InSet(chars, byte); })
               ? 1
               : 0;
}

int Plaitwork::ContainsAny(std::string_view set, std::string_view target, bool useValue,
                           bool clipSet) const {
    const std::string_view chars = clipSet ? detail::Clipped(set) : set;
    const std::string_view tested = Target(target, useValue);
    if (chars.empty() || tested.empty()) return 0;
    return tested.find_first_of(chars) != std::string_view::npos ? 1 : 0;
}

int Plaitwork::IsAllDigits() const {
    return ContainsOnly(kDigits, {}, true, false);
}

int Plaitwork::HasDigits() const {
    return ContainsAny(kDigits, {}, true, false);
}

// An empty value answers 1.
int Plaitwork::IsAscii() const {
    const std::string_view value = ValueReference();
    return std::none_of(value.begin(), value.end(),
                        [](char byte) { return static_cast<unsigned char>(byte) > 127; })
               ? 1
               : 0;
}

int Plaitwork::CharIn(std::string_view character, std::string_view set) const {
    if (character.empty()) return 0;
    // Only the first byte of `character` is tested.
    return InSet(set, character[0]) ? 1 : 0;
}

int Plaitwork::CharInText(std::string_view character, std::string_view set) const {
    return CharIn(character, set);
}

int Plaitwork::ContainsChar(std::string_view character) const {
    return CharIn(character, ValueReference());
}

std::string Plaitwork::TextBefore(std::string_view delimiter, Index start, Index end,
                                  bool noCase) const try {
    const detail::OperationScope scope;
    const Index found = FindText(delimiter, 1, start, end, false, noCase);
    // 0 or 1 means no delimiter, or a delimiter with nothing before it. For "key=value", "=" at 4
    // gives LeftText(3), which is "key".
    if (found <= 1) return {};
    return LeftText(found - 1);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::TextAfter(std::string_view delimiter, Index start, Index end,
                                 bool noCase) const try {
    const detail::OperationScope scope;
    const Index found = FindText(delimiter, 1, start, end, false, noCase);
    if (found == 0) return {};
    // This is the 0-based offset just past the delimiter, counted in the delimiter's bytes. For
    // "key=value" it is 4, giving "value".
    const Index rest = found - 1 + static_cast<Index>(delimiter.size());
    if (rest >= dataEnd_) return {};
    return std::string(ValueReference().substr(static_cast<std::size_t>(rest)));
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

void Plaitwork::FindBetween(std::string_view left, std::string_view right, Index& start, Index& end,
                            bool noCase, bool exclusive) const try {
    const detail::OperationScope scope;
    const detail::ValueSearch search(ValueReference(), left, noCase,
                                     detail::CaseFolder(ENCODING, ENDIAN));
    FindBetweenIn(search, search.Another(right), start, end, exclusive);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    // On failure, a start of 0 tells the caller nothing was found.
    start = 0;
}

void Plaitwork::FindBetweenIn(const detail::ValueSearch& left, const detail::NeedleSearch& right,
                              Index& start, Index& end, bool exclusive) const {
    // `start` and `end` are in/out: the search range on entry and the found range on return, with
    // `start` 0 for none.
    if (dataEnd_ == 0) {
        start = 0;
        return;
    }
    if (start < 1) start = 1;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    const std::string_view text = left.Text();
    // 1-based positions, 0 for none.
    const auto found = [text](const detail::NeedleSearch& search, Index from, Index to) -> Index {
        const std::size_t at =
            search.Forward(text, static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to));
        return at == detail::NeedleSearch::npos ? 0 : static_cast<Index>(at) + 1;
    };
    const auto leftLength = static_cast<Index>(left.Needle().size());
    if (leftLength > 0) {
        // With an empty left text, the clamped start is kept.
        start = found(left.Needle(), start, end);
        if (start == 0) return;
    }
    if (right.size() > 0) {
        // The right text is searched from just past the left match to the value's end, not to
        // `end`.
        const Index closed = found(right, start + leftLength, dataEnd_);
        if (closed == 0) {
            start = 0;
            return;
        }
        // For "x[ab]y" with "[" and "]", exclusive gives 3..4 ("ab") and inclusive gives 2..5
        // ("[ab]"). An empty right text leaves `end` as clamped.
        end = exclusive ? closed - 1 : closed + static_cast<Index>(right.size()) - 1;
    }
    if (exclusive) start += leftLength;
}

std::string Plaitwork::TextBetweenRef(std::string_view left, std::string_view right, Index& start,
                                      Index& end, bool noCase, bool exclusive) const try {
    const detail::OperationScope scope;
    FindBetween(left, right, start, end, noCase, exclusive);
    // A start past the end can occur when an exclusive pair encloses nothing, as in "[]".
    if (start == 0 || start > end) return {};
    return Slice(start, end);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::TextBetween(std::string_view left, std::string_view right, Index start,
                                   Index end, bool noCase, bool exclusive) const try {
    const detail::OperationScope scope;
    // The range lives in these copies, so the caller's bounds stay unchanged.
    return TextBetweenRef(left, right, start, end, noCase, exclusive);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

int Plaitwork::CompareLinesBytes(std::string_view a, std::string_view b) {
    const int order = detail::CollateCompare(a, b);
    // Any sign from the collation is narrowed to -1, 0 or 1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int Plaitwork::CompareLinesByLength(std::string_view a, std::string_view b) {
    const std::size_t left = detail::Clipped(a).size();
    const std::size_t right = detail::Clipped(b).size();
    // The shorter Clipped line sorts first. Ties are ordered by comparing the full, unclipped
    // lines.
    if (left != right) return left < right ? -1 : 1;
    return CompareLinesBytes(a, b);
}

}  // namespace strings
