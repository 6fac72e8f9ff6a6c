// The regular expressions of Plaitwork::FindPattern, FindPatternRange and SplitByPattern over one
// subject (the bytes of the value that a search covers).
//
// Two engines, chosen by the value's encoding:
// - An ANSI value: POSIX extended expressions over the bytes (posix_pattern.h); without case the
//   SYSTEM case table folds both sides.
// - A UTF-8 or UTF-16 value: ICU's expressions over the subject's characters (the pattern is read
//   in the value's form too), a dot taking any character and only LF ending a line, whatever the
//   case flag. Without case the subject and the pattern (but for the character after each
//   backslash; an escape that names a letter, such as \u00C9 or \N{...}, gives way to the folded
//   letter) are first folded as every search without case folds (CaseFolder), so "SS" is no "ß"
//   here either. WARNING: classes of capitals ([[:upper:]], \p{Lu}) then match nothing and a
//   range across the letters ([A-z]) reads folded, as on ANSI values. Positions are mapped back to
//   bytes, so every match begins and ends where a character does. ICU's syntax takes the POSIX
//   extended forms as written, classes such as
//   [[:alpha:]] included; it differs where ICU's is Perl's: a backslash inside brackets escapes,
//   "$" also matches before a last LF, and "\<", "{,n}" are not known.
// A search "from" an offset reads the subject from there on as a subject of its own: "^" matches
// there. A pattern that does not compile matches nothing; running out of memory, or out of ICU's
// backtracking room, is thrown as std::bad_alloc, and a match that runs past a bounded number of
// ICU's steps (about a few hundred readings of each character) as std::runtime_error.
// Not a general regex wrapper. One object per search, one thread.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "strings/detail/posix_pattern.h"
#include "strings/detail/unicode_case.h"

namespace strings::detail {

// What a match that ran past its bounded number of ICU's steps throws.
class PatternTooSlow : public std::runtime_error {
  public:
    PatternTooSlow();
};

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
    // pattern matches as a whole ends (the leftmost match's own end when trying a shorter one
    // runs past the step limit).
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
