// The regular expressions of Plaitwork::FindPattern, FindPatternRange and SplitByPattern over one
// subject (the bytes of the value that a search covers).
//
// POSIX extended expressions as glibc reads them (posix_pattern.h) for every value, so that a
// pattern means the same whatever the value's encoding and the case flag:
// - With case, and on an ANSI value without case, over the subject's bytes as they are (an ANSI
//   value without case folded by the SYSTEM case table).
// - Without case on a UTF-8 or UTF-16 value, the subject and the pattern as UTF-8 (positions
//   mapped back to the value's bytes), both folded as every search without case folds
//   (CaseFolder; the character after a backslash stays as written, so \W or \B keep their
//   meaning), matched by characters: "." and a bracket set take a whole character, and every
//   match begins and ends where a character of the value does. WARNING: a class of capitals
//   ([[:upper:]]) then matches nothing, a range across the letters ([A-z]) reads folded, and a
//   range of characters beyond ASCII ([а-я]) does not compile (glibc's C.UTF-8 has no order for
//   it), so it matches nothing.
// A search "from" an offset reads the subject from there on as a subject of its own: "^" matches
// there. A pattern that does not compile matches nothing; running out of memory is thrown as
// std::bad_alloc.
// Not a general regex wrapper. One object per search, one thread.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "strings/detail/posix_pattern.h"
#include "strings/detail/unicode_case.h"

namespace strings::detail {

class ValuePattern {
  public:
    // `subject` must outlive the object.
    ValuePattern(std::string_view pattern, bool noCase, std::optional<UnicodeBytes> form,
                 std::string_view subject);
    ~ValuePattern();
    ValuePattern(const ValuePattern&) = delete;
    ValuePattern& operator=(const ValuePattern&) = delete;

    // The leftmost match from `from` on (offsets into the subject).
    [[nodiscard]] std::optional<MatchSpan> First(std::size_t from) const;
    // The leftmost match from `from` on, ending where the shortest text from its start that the
    // pattern matches as a whole ends.
    [[nodiscard]] std::optional<MatchSpan> Shortest(std::size_t from) const;
    // The first shortest match from `from` on that is not empty; after an empty match the search
    // goes on from the next character.
    [[nodiscard]] std::optional<MatchSpan> NextNonEmpty(std::size_t from) const;

    // What an engine answers, in offsets of the subject.
    class Engine {
      public:
        virtual ~Engine() = default;
        // The size of the subject in bytes.
        [[nodiscard]] virtual std::size_t Size() const = 0;
        [[nodiscard]] virtual std::optional<MatchSpan> Search(std::size_t from) const = 0;
        // Whether [begin, end) as a whole matches, the subject read from `from` on.
        [[nodiscard]] virtual bool Matches(std::size_t from, std::size_t begin,
                                           std::size_t end) const = 0;
        // The offset where the character after the one at `offset` begins.
        [[nodiscard]] virtual std::size_t Next(std::size_t offset) const = 0;
    };

  private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace strings::detail
