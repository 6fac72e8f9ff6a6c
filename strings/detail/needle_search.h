// Searches for one needle in a text, byte for byte or without case (both sides upper-cased
// through the SYSTEM case table, byte by byte), forwards and backwards, without copying or
// folding the text: only the needle is kept, folded once. What a search of upper-cased copies
// would find, this finds.
// Internal to strings/. An object holds its own copy of the needle; the text is only read during
// a call. Any thread, one object per search.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "strings/detail/unicode_case.h"

namespace strings::detail {

class NeedleSearch {
  public:
    static constexpr std::size_t npos = std::string_view::npos;

    // With `characters`, the texts are Unicode ones in that form and a match must begin and end
    // where characters do.
    NeedleSearch(std::string_view needle, bool noCase,
                 std::optional<UnicodeBytes> characters = std::nullopt);

    [[nodiscard]] std::size_t size() const { return needle_.size(); }
    // The needle as it compares: upper-cased without case.
    [[nodiscard]] std::string_view Needle() const { return needle_; }
    // Whether the needle stands at `offset` of `text` (wholly inside it).
    [[nodiscard]] bool MatchesAt(std::string_view text, std::size_t offset) const;
    // The first offset p >= from with the needle at p and wholly before `to` (at most the
    // text's size); npos when there is none. An empty needle finds nothing.
    [[nodiscard]] std::size_t Forward(std::string_view text, std::size_t from,
                                      std::size_t to) const;
    // The last offset p <= from with the needle wholly inside the text at p; npos when there is
    // none. An empty needle finds nothing.
    [[nodiscard]] std::size_t Backward(std::string_view text, std::size_t from) const;

  private:
    // The bytes whose upper case is the needle's first byte (the byte itself with case).
    struct FirstBytes {
        std::array<unsigned char, 256> bytes{};
        std::size_t count = 0;
    };

    [[nodiscard]] bool Same(char textByte, char needleByte) const;
    [[nodiscard]] bool OnCharacters(std::string_view text, std::size_t offset) const;
    // Forward and Backward by cursors over the candidates in [from, limit) and [start, end).
    [[nodiscard]] std::size_t ForwardWithin(std::string_view text, std::size_t from,
                                            std::size_t limit) const;
    [[nodiscard]] std::size_t BackwardSkipping(std::string_view text, std::size_t end) const;
    [[nodiscard]] std::size_t BackwardWithin(std::string_view text, std::size_t start,
                                             std::size_t end) const;

    std::string needle_;
    bool noCase_;
    std::optional<UnicodeBytes> characters_;
    FirstBytes first_;
};

// A needle sought without case in texts of the folder's encoding: a Unicode needle folded, to be
// sought in texts folded alike, where it matches only whole characters; an ANSI one upper-cased,
// sought in texts as they stand.
[[nodiscard]] NeedleSearch NoCaseNeedle(std::string_view needle, const CaseFolder& fold);
// `text` in the form a NoCaseNeedle of the same folder is sought in: a Unicode text folded (kept
// in `folded`), an ANSI one as it stands.
[[nodiscard]] std::string_view NoCaseText(std::string_view text, const CaseFolder& fold,
                                          std::string& folded);

// A needle sought in one value, with case or without it as the value's encoding compares (see
// CaseFolder). An ANSI value is searched where it stands, through the case table as the search
// goes. A Unicode value is folded once, when the object is made, into a copy of its length, and
// the folded needle is sought there byte for byte: a position found in Text() is the same
// position in the value, and no search or match folds the value again.
// The value must outlive the object (an ANSI one is only referred to).
class ValueSearch {
  public:
    ValueSearch(std::string_view value, std::string_view needle, bool noCase,
                const CaseFolder& fold);
    ValueSearch(const ValueSearch&) = delete;
    ValueSearch& operator=(const ValueSearch&) = delete;

    // The value as the needle is compared with it.
    [[nodiscard]] std::string_view Text() const { return text_; }
    [[nodiscard]] const NeedleSearch& Needle() const { return needle_; }
    // Another needle, compared as this one is, to be sought in Text().
    [[nodiscard]] NeedleSearch Another(std::string_view needle) const;

  private:
    bool noCase_;
    CaseFolder fold_;
    std::string folded_;
    std::string_view text_;
    NeedleSearch needle_;
};

}  // namespace strings::detail
