// Searches for one needle in a text, byte for byte or without case (both sides upper-cased
// through the SYSTEM case table, byte by byte), forwards and backwards, without copying or
// folding the text: only the needle is kept, folded once. What a search of upper-cased copies
// would find, this finds.
// Internal to strings/. An object holds its own copy of the needle; the text is only read during
// a call. Any thread, one object per search.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace strings::detail {

class NeedleSearch {
  public:
    static constexpr std::size_t npos = std::string_view::npos;

    NeedleSearch(std::string_view needle, bool noCase);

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

    std::string needle_;
    bool noCase_;
    FirstBytes first_;
};

}  // namespace strings::detail
