// POSIX extended regular expressions over byte ranges (regcomp/regexec with REG_STARTEND).
#include "strings/detail/posix_pattern.h"

#include <new>

#include "strings/detail/case_table.h"

namespace strings::detail {
namespace {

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

PosixPattern::PosixPattern(std::string_view pattern, bool noCase) : noCase_(noCase) {
    const std::string source =
        noCase ? FoldPattern(pattern) : std::string(pattern.substr(0, pattern.find('\0')));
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
    const int status = regexec(&regex_, data, 1, match, flags);
    if (status == REG_ESPACE) throw std::bad_alloc();
    if (status != 0) return std::nullopt;
    return MatchSpan{static_cast<std::size_t>(match[0].rm_so),
                     static_cast<std::size_t>(match[0].rm_eo)};
}

}  // namespace strings::detail
