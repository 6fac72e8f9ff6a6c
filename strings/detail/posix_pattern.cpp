// POSIX extended regular expressions over byte ranges (regcomp/regexec with REG_STARTEND).
#include "strings/detail/posix_pattern.h"

#include <locale.h>

#include <atomic>
#include <new>

#include "strings/detail/case_table.h"

namespace strings::detail {
namespace {

// The locale under which glibc's matcher reads a UTF-8 subject by characters; made once and kept
// for the process (a failure to make it is not kept, the next search tries again).
locale_t CharacterLocale() {
    static std::atomic<locale_t> made{nullptr};
    if (const locale_t locale = made.load()) return locale;
    const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    if (locale == nullptr) throw std::bad_alloc();
    locale_t expected = nullptr;
    if (made.compare_exchange_strong(expected, locale)) return locale;
    freelocale(locale);
    return expected;
}

// This thread's locale for the matcher, from construction to destruction; the thread's own one
// otherwise (nothing changes for a search by bytes).
class LocaleScope {
  public:
    explicit LocaleScope(bool characters)
        : previous_(characters ? uselocale(CharacterLocale()) : nullptr) {}
    ~LocaleScope() {
        if (previous_ != nullptr) uselocale(previous_);
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

  private:
    locale_t previous_;
};

std::string FoldPattern(std::string_view pattern) {
    const CaseTable& table = SystemCaseTable();
    std::string folded(pattern.substr(0, pattern.find('\0')));
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (folded[i] == '\\') {
            ++i;  // the escaped byte keeps its case
            continue;
        }
        folded[i] = table.Lower(folded[i]);
    }
    return folded;
}

}  // namespace

PosixPattern::PosixPattern(std::string_view pattern, bool noCase, bool characters)
    : noCase_(noCase), characters_(characters) {
    const std::string source =
        noCase ? FoldPattern(pattern) : std::string(pattern.substr(0, pattern.find('\0')));
    const LocaleScope scope(characters_);
    const int status = regcomp(&regex_, source.c_str(), REG_EXTENDED);
    if (status == REG_ESPACE) throw std::bad_alloc();
    compiled_ = status == 0;
}

PosixPattern::~PosixPattern() {
    if (compiled_) regfree(&regex_);
}

std::string PosixPattern::Prepare(std::string_view subject) const {
    return noCase_ ? SystemCaseTable().Lower(subject) : std::string(subject);
}

std::optional<MatchSpan> PosixPattern::Search(std::string_view subject, std::size_t from,
                                              std::size_t to) const {
    if (!compiled_) return std::nullopt;
    regmatch_t match[1];
    match[0].rm_so = static_cast<regoff_t>(from);
    match[0].rm_eo = static_cast<regoff_t>(to);
    int flags = REG_STARTEND;
    if (to < subject.size()) flags |= REG_NOTEOL;
    const char* data = subject.empty() ? "" : subject.data();
    const LocaleScope scope(characters_);
    const int status = regexec(&regex_, data, 1, match, flags);
    if (status == REG_ESPACE) throw std::bad_alloc();
    if (status != 0) return std::nullopt;
    return MatchSpan{static_cast<std::size_t>(match[0].rm_so),
                     static_cast<std::size_t>(match[0].rm_eo)};
}

}  // namespace strings::detail
