// The two regular-expression engines behind ValuePattern (see value_pattern.h).
#include "strings/detail/value_pattern.h"

#include <unicode/uchar.h>
#include <unicode/uregex.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "strings/detail/error_texts.h"

namespace strings::detail {
namespace {

// POSIX extended expressions over the subject's bytes, folded once when without case.
class PosixEngine final : public ValuePattern::Engine {
  public:
    PosixEngine(std::string_view pattern, bool noCase, std::string_view subject)
        : regex_(pattern, noCase), subject_(regex_.Prepare(subject)) {}

    [[nodiscard]] std::size_t Size() const override { return subject_.size(); }

    [[nodiscard]] std::optional<MatchSpan> Search(std::size_t from) const override {
        const std::string_view rest = std::string_view(subject_).substr(from);
        const auto match = regex_.Search(rest, 0, rest.size());
        if (!match) return std::nullopt;
        return MatchSpan{from + match->begin, from + match->end};
    }

    [[nodiscard]] bool Matches(std::size_t from, std::size_t begin,
                               std::size_t end) const override {
        const auto whole =
            regex_.Search(std::string_view(subject_).substr(from), begin - from, end - from);
        return whole && whole->begin == begin - from && whole->end == end - from;
    }

    [[nodiscard]] std::size_t Next(std::size_t offset) const override { return offset + 1; }

  private:
    PosixPattern regex_;
    std::string subject_;
};

// ICU's status as an answer: running out of memory, or of the 8 MB of backtracking room that ICU
// gives a match, is thrown (the outermost operation records it) rather than answered as "no
// match"; any other failure is "no match".
bool Succeeded(UErrorCode status) {
    if (status == U_MEMORY_ALLOCATION_ERROR || status == U_REGEX_STACK_OVERFLOW) {
        throw std::bad_alloc();
    }
    if (status == U_REGEX_TIME_OUT) throw PatternTooSlow();
    return U_SUCCESS(status);
}

// ICU's steps (each some thousands of the matcher's operations) that one match may take: enough
// for a pattern that reads each character a few hundred times, never unbounded, so that a
// pattern on which ICU's matcher loops ("^+?$") or backtracks without end is a failure told.
int32_t StepLimit(std::size_t units) {
    constexpr std::size_t kBaseSteps = 1000;
    constexpr std::size_t kUnitsPerStep = 256;
    return static_cast<int32_t>(kBaseSteps + units / kUnitsPerStep);
}

// The character that an escape naming one writes (\uhhhh, \Uhhhhhhhh, \xhh, \x{h...}, \0ooo,
// \N{name}), read from `units` at the letter after the backslash; nothing for any other escape.
struct NamedCharacter {
    char32_t code;
    std::size_t units;  // from the letter after the backslash to the escape's end
};

std::optional<NamedCharacter> CharacterOfEscape(std::u16string_view units) {
    const auto hex = [](std::u16string_view digits) -> std::optional<char32_t> {
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        char32_t code = 0;
        for (const char16_t digit : digits) {
            const int value = u_digit(digit, 16);
            if (value < 0) return std::nullopt;
            code = code * 16 + static_cast<char32_t>(value);
        }
        return code;
    };
    const auto fixed = [&](std::size_t count) -> std::optional<NamedCharacter> {
        if (units.size() < 1 + count) return std::nullopt;
        const auto code = hex(units.substr(1, count));
        if (!code) return std::nullopt;
        return NamedCharacter{*code, 1 + count};
    };
    const std::size_t close = units.find(u'}');
    const bool braced = units.size() > 2 && units[1] == u'{' && close != std::u16string_view::npos;
    switch (units.front()) {
        case u'u':
            return fixed(4);
        case u'U':
            return fixed(8);
        case u'x':
            if (!braced) return fixed(2);
            if (const auto code = hex(units.substr(2, close - 2))) {
                return NamedCharacter{*code, close + 1};
            }
            return std::nullopt;
        case u'0': {  // one to three octal digits
            std::size_t count = 1;
            char32_t code = 0;
            while (count <= 3 && count < units.size() && units[count] >= u'0' &&
                   units[count] <= u'7') {
                code = code * 8 + (units[count] - u'0');
                ++count;
            }
            if (count == 1) return std::nullopt;
            return NamedCharacter{code, count};
        }
        case u'N': {
            if (!braced) return std::nullopt;
            std::string name;
            for (const char16_t unit : units.substr(2, close - 2)) {
                if (unit > 0x7F) return std::nullopt;
                name.push_back(static_cast<char>(unit));
            }
            UErrorCode status = U_ZERO_ERROR;
            const UChar32 code = u_charFromName(U_EXTENDED_CHAR_NAME, name.c_str(), &status);
            if (U_FAILURE(status)) return std::nullopt;
            return NamedCharacter{static_cast<char32_t>(code), close + 1};
        }
        default:
            return std::nullopt;
    }
}

// `pattern` (in `form`) folded as `fold` folds a text, except the character after each backslash,
// so that escapes such as \W, \S or \P keep their meaning; an escape that names a letter whose
// fold differs gives way to the folded letter itself. The part before the first NUL only.
std::string FoldPattern(std::string_view pattern, UnicodeBytes form, const CaseFolder& fold) {
    const UnitsOfText characters = UnitsOf(pattern, form);
    const std::u16string& units = characters.units;
    const std::size_t end = std::min(units.find(u'\0'), units.size());
    std::string folded;
    std::size_t from = 0;  // the first unit not yet written
    for (std::size_t i = 0; i < end; ++i) {
        if (units[i] != u'\\' || i + 1 >= end) continue;
        const std::size_t kept = i + 1;  // the escaped character, one or two units
        std::size_t after = kept + (U16_IS_LEAD(units[kept]) && kept + 1 < end ? 2 : 1);
        const std::size_t foldFrom = characters.offsets[from];
        const std::size_t keptFrom = characters.offsets[kept];
        folded += fold(pattern.substr(foldFrom, keptFrom - foldFrom));
        const auto named = CharacterOfEscape(std::u16string_view(units).substr(kept, end - kept));
        if (named && FoldedAsSearched(named->code) != named->code) {
            folded.resize(folded.size() - (keptFrom - characters.offsets[i]));  // the backslash
            folded += CharacterInForm(FoldedAsSearched(named->code), form);
            after = kept + named->units;
        } else {
            folded += pattern.substr(keptFrom, characters.offsets[after] - keptFrom);
        }
        from = after;
        i = after - 1;
    }
    const std::size_t foldFrom = characters.offsets[from];
    folded += fold(pattern.substr(foldFrom, characters.offsets[end] - foldFrom));
    return folded;
}

// ICU's expressions over the subject's characters as UTF-16 units. Without case both the subject
// and the pattern are folded first, as every search without case folds (CaseFolder), and the
// folded texts are matched as they are.
class UnicodeEngine final : public ValuePattern::Engine {
  public:
    UnicodeEngine(std::string_view pattern, bool noCase, UnicodeBytes form,
                  std::string_view subject)
        : size_(subject.size()) {
        const CaseFolder fold(form == UnicodeBytes::Utf8 ? 1 : 2,
                              form == UnicodeBytes::Utf16Big ? 1 : 0);
        subject_ = UnitsOf(noCase ? std::string_view(fold(subject)) : subject, form);
        if (subject_.units.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
            throw std::length_error("subject too long for the expression engine");
        }
        const std::u16string source =
            UnitsOf(noCase ? FoldPattern(pattern, form, fold) : std::string(pattern), form).units;
        const std::u16string_view written(source.data(),
                                          std::min(source.find(u'\0'), source.size()));
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        // As in the POSIX expressions of the other values, "." takes every character and only
        // LF ends a line.
        regex_ = uregex_open(written.data(), static_cast<int32_t>(written.size()),
                             UREGEX_DOTALL | UREGEX_UNIX_LINES, &where, &status);
        if (!Succeeded(status)) {
            Close();
            return;
        }
        uregex_setTimeLimit(regex_, StepLimit(subject_.units.size()), &status);
    }
    ~UnicodeEngine() override { Close(); }
    UnicodeEngine(const UnicodeEngine&) = delete;
    UnicodeEngine& operator=(const UnicodeEngine&) = delete;

    [[nodiscard]] std::size_t Size() const override { return size_; }

    [[nodiscard]] std::optional<MatchSpan> Search(std::size_t from) const override {
        const std::size_t base = UnitAt(from);
        if (!ReadFrom(base)) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        const bool found = uregex_findNext(regex_, &status) != 0;
        if (!Succeeded(status) || !found) return std::nullopt;
        const int32_t begin = uregex_start(regex_, 0, &status);
        const int32_t end = uregex_end(regex_, 0, &status);
        if (!Succeeded(status)) return std::nullopt;
        return MatchSpan{ByteAt(base + static_cast<std::size_t>(begin)),
                         ByteAt(base + static_cast<std::size_t>(end))};
    }

    [[nodiscard]] bool Matches(std::size_t from, std::size_t begin,
                               std::size_t end) const override {
        const std::size_t base = UnitAt(from);
        if (!ReadFrom(base)) return false;
        UErrorCode status = U_ZERO_ERROR;
        // "$" matches only at the subject's end, and \b sees the characters around the range.
        uregex_setRegion(regex_, static_cast<int32_t>(UnitAt(begin) - base),
                         static_cast<int32_t>(UnitAt(end) - base), &status);
        uregex_useAnchoringBounds(regex_, false, &status);
        uregex_useTransparentBounds(regex_, true, &status);
        const bool whole = uregex_matches(regex_, -1, &status) != 0;
        return Succeeded(status) && whole;
    }

    [[nodiscard]] std::size_t Next(std::size_t offset) const override {
        const auto& offsets = subject_.offsets;
        return *std::upper_bound(offsets.begin(), offsets.end() - 1, offset);
    }

  private:
    void Close() {
        if (regex_ != nullptr) uregex_close(regex_);
        regex_ = nullptr;
    }

    // The subject from unit `base` on becomes the text searched; false when nothing compiled.
    [[nodiscard]] bool ReadFrom(std::size_t base) const {
        if (regex_ == nullptr) return false;
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(regex_, subject_.units.data() + base,
                       static_cast<int32_t>(subject_.units.size() - base), &status);
        return Succeeded(status);
    }

    // The first unit of the character at byte `offset` (the units' end for the subject's end).
    [[nodiscard]] std::size_t UnitAt(std::size_t offset) const {
        const auto& offsets = subject_.offsets;
        return static_cast<std::size_t>(
            std::lower_bound(offsets.begin(), offsets.end() - 1, offset) - offsets.begin());
    }

    [[nodiscard]] std::size_t ByteAt(std::size_t unit) const { return subject_.offsets[unit]; }

    UnitsOfText subject_;
    std::size_t size_;
    URegularExpression* regex_ = nullptr;
};

std::unique_ptr<ValuePattern::Engine> MakeEngine(std::string_view pattern, bool noCase,
                                                 std::optional<UnicodeBytes> form,
                                                 std::string_view subject) {
    if (form) return std::make_unique<UnicodeEngine>(pattern, noCase, *form, subject);
    return std::make_unique<PosixEngine>(pattern, noCase, subject);
}

}  // namespace

PatternTooSlow::PatternTooSlow() : std::runtime_error(kPatternTooSlow) {}

ValuePattern::ValuePattern(std::string_view pattern, bool noCase, std::optional<UnicodeBytes> form,
                           std::string_view subject)
    : engine_(MakeEngine(pattern, noCase, form, subject)) {}

ValuePattern::~ValuePattern() = default;

std::optional<MatchSpan> ValuePattern::First(std::size_t from) const {
    return engine_->Search(from);
}

std::optional<MatchSpan> ValuePattern::Shortest(std::size_t from) const {
    const auto match = engine_->Search(from);
    if (!match) return std::nullopt;
    // The leftmost match is one such text, so the search ends at its end at the latest.
    try {
        for (std::size_t to = engine_->Next(match->begin); to < match->end;
             to = engine_->Next(to)) {
            if (engine_->Matches(from, match->begin, to)) return MatchSpan{match->begin, to};
        }
    } catch (const PatternTooSlow&) {
        // A match is known: it stands, though a shorter one could not be ruled out in time.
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
