// The POSIX matching behind ValuePattern (see value_pattern.h).
#include "strings/detail/value_pattern.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <vector>

namespace strings::detail {
namespace {

// The bytes of the UTF-8 character at `at` (one for a byte that is no character's start).
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    std::size_t end = at;
    UChar32 code = 0;
    U8_NEXT(text.data(), end, text.size(), code);
    return end - at;
}

// A Unicode text as UTF-8, with the byte offset in the text of each UTF-8 byte's character
// (`offsets` has one more entry: the text's size). A UTF-8 text is itself, with no offsets.
struct Utf8Text {
    std::string bytes;
    std::vector<std::size_t> offsets;
};

Utf8Text Utf8Of(std::string_view text, UnicodeBytes form) {
    if (form == UnicodeBytes::Utf8) return {std::string(text), {}};
    const UnitsOfText units = UnitsOf(text, form);
    Utf8Text utf8;
    for (std::size_t i = 0; i < units.units.size();) {
        char32_t code = units.units[i];
        std::size_t count = 1;
        if (U16_IS_LEAD(code) && i + 1 < units.units.size() && U16_IS_TRAIL(units.units[i + 1])) {
            code = U16_GET_SUPPLEMENTARY(code, units.units[i + 1]);
            count = 2;
        }
        const std::string bytes = CharacterInForm(code, UnicodeBytes::Utf8);
        utf8.bytes += bytes;
        utf8.offsets.insert(utf8.offsets.end(), bytes.size(), units.offsets[i]);
        i += count;
    }
    utf8.offsets.push_back(text.size());
    return utf8;
}

// A UTF-8 pattern folded as `fold` folds a text, except the character after each backslash, so
// that escapes such as \W, \S or \B keep their meaning. The fold keeps every character's length,
// so the escaped characters are put back where they were.
std::string FoldPattern(std::string_view pattern, const CaseFolder& fold) {
    std::string folded = fold(pattern);
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '\\') continue;
        const std::size_t length = CharacterLength(pattern, i + 1);
        folded.replace(i + 1, length, pattern.substr(i + 1, length));
        i += length;
    }
    return folded;
}

// Without case on a Unicode value: both sides as UTF-8, folded by characters as every search
// without case folds, and matched by characters.
struct Prepared {
    std::string pattern;
    Utf8Text subject;
};

Prepared FoldedByCharacters(std::string_view pattern, UnicodeBytes form, std::string_view subject) {
    const CaseFolder fold(1, 0);
    Utf8Text text = Utf8Of(subject, form);
    text.bytes = fold(text.bytes);
    return {FoldPattern(Utf8Of(pattern, form).bytes, fold), std::move(text)};
}

// POSIX extended expressions over the subject: by bytes for an ANSI value and for every search
// with case, by UTF-8 characters, both sides folded, without case on a Unicode value.
class PosixEngine final : public ValuePattern::Engine {
  public:
    PosixEngine(std::string_view pattern, bool noCase, std::optional<UnicodeBytes> form,
                std::string_view subject)
        : PosixEngine(noCase && form ? FoldedByCharacters(pattern, *form, subject)
                                     : Prepared{std::string(pattern), {}},
                      noCase && !form, noCase && form, subject) {}

    [[nodiscard]] std::size_t Size() const override { return size_; }

    [[nodiscard]] std::optional<MatchSpan> Search(std::size_t from) const override {
        const std::size_t base = Inner(from);
        const std::string_view rest = std::string_view(subject_).substr(base);
        const auto match = regex_.Search(rest, 0, rest.size());
        if (!match) return std::nullopt;
        return MatchSpan{Outer(base + match->begin), Outer(base + match->end)};
    }

    [[nodiscard]] bool Matches(std::size_t from, std::size_t begin,
                               std::size_t end) const override {
        const std::size_t base = Inner(from);
        const std::size_t first = Inner(begin) - base;
        const std::size_t last = Inner(end) - base;
        const auto whole = regex_.Search(std::string_view(subject_).substr(base), first, last);
        return whole && whole->begin == first && whole->end == last;
    }

    [[nodiscard]] std::size_t Next(std::size_t offset) const override {
        if (!characters_) return offset + 1;
        if (offsets_.empty()) return offset + CharacterLength(subject_, offset);
        return *std::upper_bound(offsets_.begin(), offsets_.end() - 1, offset);
    }

  private:
    PosixEngine(Prepared prepared, bool systemFold, bool characters, std::string_view subject)
        : regex_(prepared.pattern, systemFold, characters),
          subject_(characters ? std::move(prepared.subject.bytes) : regex_.Prepare(subject)),
          offsets_(std::move(prepared.subject.offsets)),
          size_(subject.size()),
          characters_(characters) {}

    // The offset in the searched text of the byte at `offset` of the subject, and back.
    [[nodiscard]] std::size_t Inner(std::size_t offset) const {
        if (offsets_.empty()) return offset;
        return static_cast<std::size_t>(
            std::lower_bound(offsets_.begin(), offsets_.end() - 1, offset) - offsets_.begin());
    }
    [[nodiscard]] std::size_t Outer(std::size_t offset) const {
        return offsets_.empty() ? offset : offsets_[offset];
    }

    PosixPattern regex_;
    std::string subject_;
    std::vector<std::size_t> offsets_;  // see Utf8Text; empty when the bytes are the subject's
    std::size_t size_;
    bool characters_;
};

}  // namespace

ValuePattern::ValuePattern(std::string_view pattern, bool noCase, std::optional<UnicodeBytes> form,
                           std::string_view subject)
    : engine_(std::make_unique<PosixEngine>(pattern, noCase, form, subject)) {}

ValuePattern::~ValuePattern() = default;

std::optional<MatchSpan> ValuePattern::First(std::size_t from) const {
    return engine_->Search(from);
}

std::optional<MatchSpan> ValuePattern::Shortest(std::size_t from) const {
    const auto match = engine_->Search(from);
    if (!match) return std::nullopt;
    // The leftmost match is one such text, so the search ends at its end at the latest.
    for (std::size_t to = engine_->Next(match->begin); to < match->end; to = engine_->Next(to)) {
        if (engine_->Matches(from, match->begin, to)) return MatchSpan{match->begin, to};
    }
    return match;
}

std::optional<MatchSpan> ValuePattern::NextNonEmpty(std::size_t from) const {
    for (std::size_t start = from; start < engine_->Size();) {
        const auto match = Shortest(start);
        if (!match) return std::nullopt;
        if (match->end > match->begin) return match;
        start = engine_->Next(match->begin);
    }
    return std::nullopt;
}

}  // namespace strings::detail
