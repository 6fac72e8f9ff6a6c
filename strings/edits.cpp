// Plaitwork's value edits and layout: assign, insert, slices, quotes, trimming, justification,
// repetition, reversal, removal of delimited passages, collapsing separators, line endings.
#include <algorithm>
#include <cstring>

#include "strings/detail/collation.h"
#include "strings/detail/index_math.h"
#include "strings/detail/needle_search.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/unicode_case.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr char kDoubleQuote = '"';
constexpr char kSingleQuote = '\'';

// Only the first byte of the text counts. A startQuote of "<<" gives '<', and an absent or empty
// text gives the fallback.
char FirstOr(std::optional<std::string_view> text, char fallback) {
    return (text && !text->empty()) ? (*text)[0] : fallback;
}

// The characters that the justification options select: 1 blank, 2 tab, 4 CR, 8 LF, 16 "0".
bool SkippedByOptions(char byte, int options) {
    // For example, options 3 skips blanks and tabs, and options 16 skips the digit zero.
    return ((options & 1) && byte == ' ') || ((options & 2) && byte == '\t') ||
           ((options & 4) && byte == '\r') || ((options & 8) && byte == '\n') ||
           ((options & 16) && byte == '0');
}

// Form 1 gives CRLF, form 2 gives CR, and any other form gives LF.
std::string NormalizedLineEnds(std::string_view value, int form) {
    const std::string_view lineEnd = form == 1 ? "\r\n" : (form == 2 ? "\r" : "\n");
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char byte = value[i];
        // A CR followed by LF counts as one line end, so with form 2, "a\r\nb\nc" becomes
        // "a\rb\rc". A lone CR or LF is one line end too.
        if (byte == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            result.append(lineEnd);
            ++i;
        } else if (byte == '\r' || byte == '\n') {
            result.append(lineEnd);
        } else {
            result.push_back(byte);
        }
    }
    return result;
}

}  // namespace

// Inserts a copy of `bytes` before `position` (1 to the used length + 1).
void Plaitwork::Splice(Index position, std::string_view bytes) {
    // The bytes are copied first because they may view the value's own buffer, which the resize
    // can move.
    const std::string copy(bytes);
    const Index oldEnd = dataEnd_;
    const auto n = static_cast<Index>(copy.size());
    if (n == 0) return;
    ResizeValue(oldEnd + n, false);
    // Failure is seen only through the length. If it did not reach oldEnd + n, the value is left
    // as it was.
    if (dataEnd_ != oldEnd + n) return;  // the growth failed; the old value stays
    const Index offset = position - 1;
    // The ranges overlap, so memmove is needed. With "abcd", position 3 and bytes "XY", the tail
    // "cd" moves two bytes right and "XY" fills offsets 2–3, giving "abXYcd".
    std::memmove(buffer_ + offset + n, buffer_ + offset, static_cast<std::size_t>(oldEnd - offset));
    std::memcpy(buffer_ + offset, copy.data(), copy.size());
}

// Removes `count` bytes from `position` on.
void Plaitwork::EraseRange(Index position, Index count) {
    // The tail moves left over the removed bytes before the value shrinks. The caller must keep
    // position + count − 1 within the used length. Erasing 3 bytes at position 2 of "abcdef" gives
    // "aef".
    const Index offset = position - 1;
    std::memmove(buffer_ + offset, buffer_ + offset + count,
                 static_cast<std::size_t>(dataEnd_ - offset - count));
    ResizeValue(dataEnd_ - count, false);
}

// Each public operation opens an OperationScope and catches exceptions. A failure is recorded
// under the operation's name, and the operation returns an empty text or 0.
std::string Plaitwork::AssignText(std::string_view text) try {
    const detail::OperationScope scope;
    StoreValue(text, false);
    return FetchValue();
} catch (const std::exception& failure) {
    RecordFailure("AssignText", failure);
    return {};
}

void Plaitwork::InsertText(std::string_view text, Index position) try {
    const detail::OperationScope scope;
    if (text.empty()) return;
    // Positions below 1 count as 1, so the text is put in front.
    if (position < 1) position = 1;
    // Up to one past the end, the text is inserted. Further out it is written past a gap: with
    // "ab", position 5 and "xy", the end is 6 and the text lands at offsets 4–5.
    if (position <= dataEnd_ + 1) {
        Splice(position, text);
        return;
    }
    const std::string copy(text);  // the text may be a view into the value
    const Index end = detail::SaturatedSum(position - 1, static_cast<Index>(copy.size()));
    ResizeValue(end, false);      // the gap becomes blanks
    if (dataEnd_ != end) return;  // the growth failed; the old value stays
    std::memcpy(buffer_ + position - 1, copy.data(), copy.size());
} catch (const std::exception& failure) {
    RecordFailure("InsertText", failure);
}

void Plaitwork::SetSlice(std::uint32_t start, std::uint32_t end, std::string_view text) try {
    const detail::OperationScope scope;
    // Start 0 is not a position, so nothing changes.
    if (start == 0) return;
    const std::string copy(text);
    const Index first = start;
    Index last = end;
    // An end of 0 makes the slice as long as the text: start 3 with "xy" gives last 4. An empty
    // text gives a one-byte slice, which is blanked.
    if (last == 0) last = copy.empty() ? first : first + static_cast<Index>(copy.size()) - 1;
    if (last < first) return;
    if (last > dataEnd_) {
        ResizeValue(last, false);
        if (dataEnd_ != last) return;
    }
    const Index slice = last - first + 1;
    // A text longer than the slice is cut, and a shorter one is padded with blanks. Slice 2..5
    // with "ab" becomes "ab  ".
    const Index copied = std::min<Index>(slice, static_cast<Index>(copy.size()));
    std::memcpy(buffer_ + first - 1, copy.data(), static_cast<std::size_t>(copied));
    std::memset(buffer_ + first - 1 + copied, ' ', static_cast<std::size_t>(slice - copied));
} catch (const std::exception& failure) {
    RecordFailure("SetSlice", failure);
}

void Plaitwork::QuoteValue(std::optional<std::string_view> startQuote,
                           std::optional<std::string_view> endQuote) try {
    const detail::OperationScope scope;
    // An empty value stays unquoted.
    if (dataEnd_ == 0) return;
    const char open = FirstOr(startQuote, kDoubleQuote);
    const char close = FirstOr(endQuote, open);
    // A value already quoted is left alone. At least two bytes are needed, so a lone '"' still
    // gets quoted.
    if (dataEnd_ >= 2 && buffer_[0] == open && buffer_[dataEnd_ - 1] == close) return;
    Splice(1, std::string_view(&open, 1));
    // This uses dataEnd_ as grown by the first splice, so the close quote goes after the last
    // byte.
    Splice(dataEnd_ + 1, std::string_view(&close, 1));
} catch (const std::exception& failure) {
    RecordFailure("QuoteValue", failure);
}

void Plaitwork::UnquoteValue(std::optional<std::string_view> startQuote,
                             std::optional<std::string_view> endQuote) try {
    const detail::OperationScope scope;
    if (dataEnd_ < 2) return;
    // With no start quote given, a leading single quote is used, and otherwise a double quote.
    const char open = FirstOr(startQuote, buffer_[0] == kSingleQuote ? kSingleQuote : kDoubleQuote);
    const char close = FirstOr(endQuote, open);
    if (buffer_[0] != open || buffer_[dataEnd_ - 1] != close) return;
    // The closing quote goes first by shrinking, then the opening one by erasing: "\"ab\"" becomes
    // "ab".
    ResizeValue(dataEnd_ - 1, false);
    EraseRange(1, 1);
} catch (const std::exception& failure) {
    RecordFailure("UnquoteValue", failure);
}

void Plaitwork::Trim(std::optional<std::string_view> set) try {
    const detail::OperationScope scope;
    // The set is a set of single characters taken from both ends. An absent or blank set trims
    // blanks only.
    const std::string_view chars = (!set || detail::IsBlank(*set)) ? " " : *set;
    const std::string_view value = ValueReference();
    const std::size_t first = value.find_first_not_of(chars);
    // When every byte is in the set, the value is released rather than resized.
    if (first == std::string_view::npos) {
        ReleaseValue(false, false);
        return;
    }
    const std::size_t last = value.find_last_not_of(chars);
    // The tail is cut before the head is erased, so `first` is still a valid offset when
    // EraseRange runs.
    ResizeValue(static_cast<Index>(last) + 1, false);
    if (first > 0) EraseRange(1, static_cast<Index>(first));
} catch (const std::exception& failure) {
    RecordFailure("Trim", failure);
}

void Plaitwork::ClipValue() {
    ResizeValue(ClipLength(), false);
}

std::optional<std::string> Plaitwork::LeftJustifiedText(std::optional<std::string_view> pad,
                                                        Index length, int options) {
    // A length of 0 means the value's current length. With an empty value this gives an empty
    // text.
    if (length == 0) length = dataEnd_;
    if (length < 1) return std::string();
    std::optional<std::string> result = NewText(length, FirstOr(pad, ' '));
    // An absent text from NewText is passed on. The callers then return an empty text or leave the
    // value unchanged.
    if (!result) return result;
    const std::string_view value = ValueReference();
    // Leading characters selected by the options are skipped and the rest is copied from the left,
    // cut to the length. "  abc" with options 1 and length 2 copies "ab".
    const auto first = std::find_if(value.begin(), value.end(), [options](char byte) {
        return !SkippedByOptions(byte, options);
    });
    const auto kept =
        std::min<std::size_t>(static_cast<std::size_t>(value.end() - first), result->size());
    std::copy_n(first, kept, result->begin());
    return result;
}

std::optional<std::string> Plaitwork::RightJustifiedText(std::optional<std::string_view> pad,
                                                         Index length, int options) {
    if (length == 0) length = dataEnd_;
    if (length < 1) return std::string();
    std::string_view rest = ValueReference();
    while (!rest.empty() && SkippedByOptions(rest.back(), options)) rest.remove_suffix(1);
    const auto wanted = static_cast<std::size_t>(length);
    // A value at least as long as the length keeps its rightmost bytes: "abcdef" with length 3
    // gives "def".
    if (rest.size() >= wanted) return std::string(rest.substr(rest.size() - wanted));
    std::optional<std::string> result = NewText(length, FirstOr(pad, ' '));
    // A shorter value is placed at the end of the padded text.
    if (result) result->replace(wanted - rest.size(), rest.size(), rest);
    return result;
}

std::string Plaitwork::LeftJustified(std::optional<std::string_view> pad, Index length,
                                     int options) try {
    const detail::OperationScope scope;
    return LeftJustifiedText(pad, length, options).value_or(std::string());
} catch (const std::exception& failure) {
    RecordFailure("LeftJustified", failure);
    return {};
}

std::string Plaitwork::RightJustified(std::optional<std::string_view> pad, Index length,
                                      int options) try {
    const detail::OperationScope scope;
    return RightJustifiedText(pad, length, options).value_or(std::string());
} catch (const std::exception& failure) {
    RecordFailure("RightJustified", failure);
    return {};
}

void Plaitwork::LeftJustify(std::optional<std::string_view> pad, Index length, int options) try {
    const detail::OperationScope scope;
    if (const auto text = LeftJustifiedText(pad, length, options)) StoreValue(*text, false);
} catch (const std::exception& failure) {
    RecordFailure("LeftJustify", failure);
}

void Plaitwork::RightJustify(std::optional<std::string_view> pad, Index length, int options) try {
    const detail::OperationScope scope;
    if (const auto text = RightJustifiedText(pad, length, options)) StoreValue(*text, false);
} catch (const std::exception& failure) {
    RecordFailure("RightJustify", failure);
}

std::optional<std::string> Plaitwork::RepeatedText(Index length) {
    if (length < 1) return std::string();
    std::optional<std::string> result = NewText(length, ' ');
    if (!result) return result;
    // The unit is the value, or a blank when the value is empty.
    const std::string_view unit = dataEnd_ > 0 ? ValueReference() : " ";
    for (std::size_t at = 0; at < result->size(); at += unit.size()) {
        // The last copy takes only what fits: "ab" repeated to length 5 gives "ababa".
        result->replace(at, unit.size(), unit.substr(0, result->size() - at));
    }
    return result;
}

std::string Plaitwork::Repeated(Index length) try {
    const detail::OperationScope scope;
    return RepeatedText(length).value_or(std::string());
} catch (const std::exception& failure) {
    RecordFailure("Repeated", failure);
    return {};
}

void Plaitwork::RepeatToLength(Index length) try {
    const detail::OperationScope scope;
    if (const auto text = RepeatedText(length)) StoreValue(*text, false);
} catch (const std::exception& failure) {
    RecordFailure("RepeatToLength", failure);
}

void Plaitwork::Reverse() try {
    const detail::OperationScope scope;
    if (dataEnd_ > 1) std::reverse(buffer_, buffer_ + dataEnd_);
} catch (const std::exception& failure) {
    RecordFailure("Reverse", failure);
}

std::string Plaitwork::ReverseText(std::string_view text) try {
    const detail::OperationScope scope;
    return std::string(text.rbegin(), text.rend());
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

Index Plaitwork::RemoveBetween(std::string_view startMarker,
                               std::optional<std::string_view> endMarker, bool noCase,
                               bool keepMarkers, Index count) try {
    const detail::OperationScope scope;
    // Without an end marker, the start marker is handed to Replace with an empty replacement, and
    // Replace's answer is returned.
    if (!endMarker || endMarker->empty()) {
        return Replace(startMarker, {}, count, 1, 0, false, noCase);
    }
    // An empty start marker with an end marker removes nothing and returns 0.
    if (startMarker.empty()) return 0;
    const detail::ValueSearch search(ValueReference(), startMarker, noCase,
                                     detail::CaseFolder(ENCODING, ENDIAN));
    const detail::NeedleSearch& open = search.Needle();
    const detail::NeedleSearch close = search.Another(*endMarker);
    // One pass: what stays moves forward over the passages, always behind the searches, which
    // therefore read the value as it was (or its folded copy).
    const std::string_view value = search.Text();
    std::size_t kept = 0;    // length of the result so far, at the start of the buffer
    std::size_t placed = 0;  // the bytes of the value before this are placed or removed
    const auto keepUpTo = [&](std::size_t end) {
        std::memmove(buffer_ + kept, buffer_ + placed, end - placed);
        kept += end - placed;
    };
    Index removed = 0;
    // A count of 0 removes every passage. `removed` grows only after a passage is handled, so it
    // counts passages.
    for (std::size_t from = 0; count == 0 || removed < count; ++removed) {
        const std::size_t opened = open.Forward(value, from, value.size());
        if (opened == detail::NeedleSearch::npos) break;
        const std::size_t closed = close.Forward(value, opened + open.size(), value.size());
        // A start marker with no end marker after it ends the loop, and that text stays.
        if (closed == detail::NeedleSearch::npos) break;
        from = closed + close.size();
        // With "a[x]b[y]c" and markers "[" and "]", dropping the markers keeps "a", then "b", then
        // at the end "c", giving "abc" with 2 returned. Keeping them gives "a[]b[]c".
        keepUpTo(keepMarkers ? opened + open.size() : opened);
        placed = keepMarkers ? closed : from;
    }
    // When nothing was removed, the buffer was never moved and the value stays as it was.
    if (removed > 0) {
        keepUpTo(value.size());
        ResizeValue(static_cast<Index>(kept), false);
    }
    return removed;
} catch (const std::exception& failure) {
    RecordFailure("RemoveBetween", failure);
    return 0;
}

void Plaitwork::CollapseSeparators(std::string_view separators, int mode) try {
    const detail::OperationScope scope;
    std::string collapsed;
    // Each word found by WordStart and WordEnd is appended, joined to the previous one by a single
    // blank.
    for (Index from = 1; from <= dataEnd_;) {
        const Index first = WordStart(separators, from, mode, 1);
        if (first == 0) break;
        const Index last = WordEnd(separators, first, mode);
        if (last == 0) break;
        if (!collapsed.empty()) collapsed.push_back(' ');
        collapsed.append(Slice(first, last));
        from = last + 1;
    }
    // When no word is found, the value is left as it was rather than emptied.
    if (collapsed.empty()) return;
    // The collapsed text is copied over the front of the buffer, and then the length is set to its
    // size.
    std::memcpy(buffer_, collapsed.data(), collapsed.size());
    ResizeValue(static_cast<Index>(collapsed.size()), false);
} catch (const std::exception& failure) {
    RecordFailure("CollapseSeparators", failure);
}

void Plaitwork::NormalizeLineEndings(int form) try {
    const detail::OperationScope scope;
    // Only forms 1 to 3 are accepted, and NormalizedLineEnds treats form 3 as LF. An empty value
    // is left alone.
    if (form < 1 || form > 3 || dataEnd_ == 0) return;
    StoreValue(NormalizedLineEnds(ValueReference(), form), false);
} catch (const std::exception& failure) {
    RecordFailure("NormalizeLineEndings", failure);
}

}  // namespace strings
