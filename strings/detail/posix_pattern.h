// POSIX regular-expression matching for Plaitwork::FindPattern, FindPatternRange and
// SplitByPattern (see value_pattern.h).
//
// Dialect: POSIX extended regular expressions (regcomp with REG_EXTENDED) as glibc implements
// them, matched over byte ranges with REG_STARTEND so that values may hold NUL bytes; the pattern
// itself ends at its first NUL byte. Matching is leftmost-longest. Without case, the pattern and
// the subject are both folded to lower case through the SYSTEM case table (a byte after a
// backslash is left alone, so escapes such as \W keep their meaning); a class such as
// [[:upper:]] then matches nothing. Read by characters, the pattern and the subject are UTF-8 and
// glibc reads them in C.UTF-8, whatever the thread's locale.
// Running out of memory in the matcher is thrown as std::bad_alloc, never taken for "no match".
// Not a general regex wrapper. One object per search, one thread.
#pragma once

#include <regex.h>

#include <optional>
#include <string>
#include <string_view>

namespace strings::detail {

struct MatchSpan {
    std::size_t begin = 0;  // offsets into the subject
    std::size_t end = 0;
};

class PosixPattern {
  public:
    // `characters`: the pattern and the subject are UTF-8, read by characters (C.UTF-8), so that
    // "." and a bracket set take a whole character.
    PosixPattern(std::string_view pattern, bool noCase, bool characters = false);
    ~PosixPattern();
    PosixPattern(const PosixPattern&) = delete;
    PosixPattern& operator=(const PosixPattern&) = delete;

    [[nodiscard]] bool Compiled() const { return compiled_; }
    // The leftmost-longest match within subject[from, to). ^ matches only at offset 0 of the
    // subject and $ only at its end; the bytes around the window count as context.
    [[nodiscard]] std::optional<MatchSpan> Search(std::string_view subject, std::size_t from,
                                                  std::size_t to) const;
    // The subject as the pattern sees it (folded without case); search in what this returns.
    [[nodiscard]] std::string Prepare(std::string_view subject) const;

  private:
    regex_t regex_{};
    bool compiled_ = false;
    bool noCase_ = false;
    bool characters_ = false;
};

}  // namespace strings::detail
