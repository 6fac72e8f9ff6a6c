// Plaitwork's word navigation: WordStart, WordEnd, WordCount, GetWordRef and GetWord, with the
// separator sets chosen by mode and the in-word exceptions (an apostrophe before a letter, a
// digit separator between two digits).
#include <algorithm>
#include <array>
#include <optional>

#include "strings/detail/case_table.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// The HTML set is the default without '&', which StartForward treats as the start of an entity;
// the control-mode set drops carriage return, line feed and tab, and the constructor marks all
// bytes 0 to 31 instead.
constexpr std::string_view kDefaultSeparators = ". \r\n\t,-;\"'!?&()*/+=<>:";
constexpr std::string_view kHtmlSeparators = ". \r\n\t,-;\"'!?()*/+=<>:";
constexpr std::string_view kControlModeSeparators = ". ,-;\"'!?&()*/+=<>:";
// Modes are compared for equality, not as bits, so any other value, 3 for one, uses the default
// set with no entity handling.
constexpr int kHtmlMode = 1;
constexpr int kBlankMode = 2;
constexpr int kControlMode = 8;

bool IsDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

// The separators of one call, and the word rules over one value (0-based access, 1-based API).
class WordRules {
  public:
    WordRules(std::string_view value, std::string_view separators, int mode)
        : value_(value), html_(mode == kHtmlMode) {
        // Blank mode ignores given separators, and given separators replace the HTML and control
        // sets; html_ still follows the mode, so entities are skipped with a given set too, while
        // control bytes come only with the built-in control set.
        std::string_view set = kDefaultSeparators;
        if (mode == kBlankMode) {
            set = " ";
        } else if (!separators.empty()) {
            set = separators;
        } else if (mode == kHtmlMode) {
            set = kHtmlSeparators;
        } else if (mode == kControlMode) {
            set = kControlModeSeparators;
            for (int byte = 0; byte < 32; ++byte) separator_[byte] = true;
        }
        for (char byte : set) separator_[static_cast<unsigned char>(byte)] = true;
    }

    [[nodiscard]] Index Length() const { return static_cast<Index>(value_.size()); }
    [[nodiscard]] bool InRange(Index position) const {
        return position >= 1 && position <= Length();
    }

    [[nodiscard]] Index StartForward(Index position) const {
        for (Index i = position; i <= Length();) {
            // An '&' skips through the next ';', however far off; close is a 0-based offset, so
            // close + 2 is the 1-based position after it. In "&amp;x" from 1, the ';' is at offset
            // 4 and the walk resumes at 6.
            if (html_ && At(i) == '&') {
                const std::size_t close = SemicolonFrom(static_cast<std::size_t>(i));
                i = close == std::string_view::npos ? i + 1 : static_cast<Index>(close) + 2;
            } else if (IsSeparator(i)) {
                ++i;
            } else {
                return i;
            }
        }
        return 0;
    }

    // Uses the plain separator set only: it steps left over separators, then over the word, and
    // answers the byte after; in "ab cd" both 5 and 4 give 4, and 3 gives 1.
    [[nodiscard]] Index StartBackward(Index position) const {
        Index i = position;
        while (i >= 1 && IsSeparator(i)) --i;
        if (i < 1) return 0;
        while (i >= 1 && !IsSeparator(i)) --i;
        return i + 1;
    }

    // Returns 0 when the position itself is a separator; from a word byte it runs right over kept
    // separators too, so "don't" and "1,000" each end as one word.
    [[nodiscard]] Index End(Index position) const {
        if (IsSeparator(position)) return 0;
        Index i = position + 1;
        while (i <= Length() && (!IsSeparator(i) || KeptInWord(i))) ++i;
        return i - 1;
    }

  private:
    [[nodiscard]] char At(Index position) const {
        return value_[static_cast<std::size_t>(position - 1)];
    }
    [[nodiscard]] bool IsSeparator(Index position) const {
        return separator_[static_cast<unsigned char>(At(position))];
    }
    // A separator that does not end the word: an apostrophe directly before a letter, or one of
    // ",./:" between two digits.
    [[nodiscard]] bool KeptInWord(Index position) const {
        const char byte = At(position);
        // An apostrophe at the last byte, or a digit separator at either end, is never kept,
        // because a neighbour is missing.
        const bool hasNext = position < Length();
        if (byte == '\'') {
            return hasNext &&
                   detail::SystemCaseTable().IsLetter(static_cast<unsigned char>(At(position + 1)));
        }
        if (byte == ',' || byte == '.' || byte == '/' || byte == ':') {
            return position > 1 && hasNext && IsDigit(At(position - 1)) &&
                   IsDigit(At(position + 1));
        }
        return false;
    }

    // The first ";" at or after offset `from`. Kept, since the words of one walk ask from
    // further on each time: a value of many "&" and no ";" is then not read to its end for each.
    [[nodiscard]] std::size_t SemicolonFrom(std::size_t from) const {
        // The cached answer holds when from is at or after the offset it was searched from and not
        // past the ';' it found: no ';' lies between, and npos means none follows at all.
        if (!semicolonFrom_ || from < *semicolonFrom_ ||
            (semicolonAt_ != std::string_view::npos && semicolonAt_ < from)) {
            semicolonAt_ = value_.find(';', from);
            semicolonFrom_ = from;
        }
        return semicolonAt_;
    }

    std::string_view value_;
    bool html_;
    std::array<bool, 256> separator_{};
    // These are mutable so the const walk can refresh the cache; a WordRules is built for each
    // call, so the cache covers one value only.
    mutable std::optional<std::size_t> semicolonFrom_;
    mutable std::size_t semicolonAt_ = std::string_view::npos;
};

}  // namespace

Index Plaitwork::WordStart(std::string_view separators, Index position, int mode,
                           int direction) const {
    const WordRules rules(ValueReference(), separators, mode);
    if (!rules.InRange(position)) return 0;
    // A negative direction walks back; zero or positive walks forward.
    return direction < 0 ? rules.StartBackward(position) : rules.StartForward(position);
}

Index Plaitwork::WordEnd(std::string_view separators, Index position, int mode) const {
    const WordRules rules(ValueReference(), separators, mode);
    if (!rules.InRange(position)) return 0;
    return rules.End(position);
}

Index Plaitwork::WordCount(std::string_view separators, Index start, int mode) const {
    const WordRules rules(ValueReference(), separators, mode);
    Index count = 0;
    // A start below 1 counts from the first byte; after each word, the search resumes one byte
    // past its end.
    for (Index from = std::max<Index>(start, 1); rules.InRange(from);) {
        const Index first = rules.StartForward(from);
        if (first == 0) break;
        const Index last = rules.End(first);
        if (last == 0) break;
        ++count;
        from = last + 1;
    }
    return count;
}

std::string Plaitwork::GetWordRef(std::string_view separators, Index n, Index start, int mode,
                                  Index& wordStart, Index& wordEnd) const try {
    const detail::OperationScope scope;
    // The bounds are zeroed first, so every early empty return leaves them at 0.
    wordStart = 0;
    wordEnd = 0;
    const WordRules rules(ValueReference(), separators, mode);
    // A value has fewer words than bytes; this also keeps -n from overflowing.
    if (n == 0 || dataEnd_ == 0 || n > dataEnd_ || n < -dataEnd_) return {};
    if (start > dataEnd_) start = dataEnd_;
    Index found = 0;
    Index first = 0;
    Index last = 0;
    if (n > 0) {
        for (Index from = std::max<Index>(start, 1); found < n && rules.InRange(from);) {
            first = rules.StartForward(from);
            if (first == 0) return {};
            last = rules.End(first);
            if (last == 0) return {};
            ++found;
            from = last + 1;
        }
        if (found < n) return {};
    } else {
        // Counting back starts at dataEnd_ when start is below 1; each step finds a word start at
        // or before from, its end by End's forward rules, then resumes before that start. From 5
        // in "ab cd", n = -1 gives "cd" and n = -2 gives "ab".
        for (Index from = start < 1 ? dataEnd_ : start; found < -n && rules.InRange(from);) {
            first = rules.StartBackward(from);
            if (first == 0) return {};
            last = rules.End(first);
            if (last == 0) return {};
            ++found;
            from = first - 1;
        }
        if (found < -n) return {};
    }
    wordStart = first;
    wordEnd = last;
    return Slice(first, last);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::GetWord(std::string_view separators, Index n, Index start, int mode) const
    try {
    const detail::OperationScope scope;
    Index first = 0;
    Index last = 0;
    // Runs the same search as GetWordRef, passing locals for the bounds, which are then dropped.
    return GetWordRef(separators, n, start, mode, first, last);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

}  // namespace strings
