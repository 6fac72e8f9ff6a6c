// Needle searches over the text as it stands: the places where a match can begin are found with
// memchr (memrchr backwards), one cursor per byte that can begin one, and each is compared there.
#include "strings/detail/needle_search.h"

#include <algorithm>
#include <cstring>

#include "strings/detail/case_table.h"

namespace strings::detail {
namespace {

// Above this many bytes that can begin a match, a plain walk beats one memchr per byte.
constexpr std::size_t kMostCursors = 4;
// The first window of a search that follows cursors; each next one is twice as large.
constexpr std::size_t kFirstWindow = 256;
// A backward search with case leaves memrchr for Sunday's skips once more than one in this many
// bytes passed began a candidate that held no match.
constexpr std::size_t kDenseCandidates = 16;

}  // namespace

NeedleSearch::NeedleSearch(std::string_view needle, bool noCase,
                           std::optional<UnicodeBytes> characters)
    : needle_(noCase ? SystemCaseTable().Upper(needle) : std::string(needle)),
      noCase_(noCase),
      characters_(characters) {
    if (needle_.empty()) return;
    const auto head = static_cast<unsigned char>(needle_.front());
    if (!noCase_) {
        first_.bytes[first_.count++] = head;
        return;
    }
    const CaseTable& table = SystemCaseTable();
    for (int byte = 0; byte < 256; ++byte) {
        if (table.Upper(static_cast<unsigned char>(byte)) == head) {
            first_.bytes[first_.count++] = static_cast<unsigned char>(byte);
        }
    }
}

bool NeedleSearch::Same(char textByte, char needleByte) const {
    return noCase_ ? SystemCaseTable().Upper(textByte) == needleByte : textByte == needleByte;
}

bool NeedleSearch::OnCharacters(std::string_view text, std::size_t offset) const {
    return !characters_ || (IsCharacterStart(text, offset, *characters_) &&
                            IsCharacterStart(text, offset + needle_.size(), *characters_));
}

bool NeedleSearch::MatchesAt(std::string_view text, std::size_t offset) const {
    if (offset > text.size() || text.size() - offset < needle_.size()) return false;
    if (!noCase_) {
        return std::memcmp(text.data() + offset, needle_.data(), needle_.size()) == 0 &&
               OnCharacters(text, offset);
    }
    for (std::size_t i = 0; i < needle_.size(); ++i) {
        if (!Same(text[offset + i], needle_[i])) return false;
    }
    return true;
}

std::size_t NeedleSearch::Forward(std::string_view text, std::size_t from, std::size_t to) const {
    to = std::min(to, text.size());
    if (needle_.empty() || to < needle_.size() || from > to - needle_.size()) return npos;
    if (!noCase_) {
        const std::string_view window = text.substr(0, to);
        for (std::size_t found = window.find(needle_, from); found != std::string_view::npos;
             found = window.find(needle_, found + 1)) {
            if (OnCharacters(text, found)) return found;
        }
        return npos;
    }
    // Candidates lie in [from, limit).
    const std::size_t limit = to - needle_.size() + 1;
    if (first_.count > kMostCursors) {
        for (std::size_t p = from; p < limit; ++p) {
            if (Same(text[p], needle_.front()) && MatchesAt(text, p)) return p;
        }
        return npos;
    }
    // A byte that does not occur again would send its cursor to the limit on every call, so a
    // loop of searches would read the rest of the text once per match: the cursors look only
    // within windows that double, and a search reads little more than the bytes it passes.
    for (std::size_t window = kFirstWindow; from < limit; window *= 2) {
        const std::size_t windowEnd = limit - from > window ? from + window : limit;
        const std::size_t found = ForwardWithin(text, from, windowEnd);
        if (found != npos) return found;
        from = windowEnd;
    }
    return npos;
}

std::size_t NeedleSearch::ForwardWithin(std::string_view text, std::size_t from,
                                        std::size_t limit) const {
    const auto nextOf = [&](unsigned char byte, std::size_t at) {
        const void* found = std::memchr(text.data() + at, byte, limit - at);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                     : limit;
    };
    std::array<std::size_t, kMostCursors> cursors{};
    for (std::size_t k = 0; k < first_.count; ++k) cursors[k] = nextOf(first_.bytes[k], from);
    for (;;) {
        const std::size_t candidate =
            *std::min_element(cursors.begin(), cursors.begin() + first_.count);
        if (candidate >= limit) return npos;
        if (MatchesAt(text, candidate)) return candidate;
        for (std::size_t k = 0; k < first_.count; ++k) {
            if (cursors[k] == candidate) cursors[k] = nextOf(first_.bytes[k], candidate + 1);
        }
    }
}

std::size_t NeedleSearch::Backward(std::string_view text, std::size_t from) const {
    if (needle_.empty() || text.size() < needle_.size()) return npos;
    // Candidates lie in [0, end).
    std::size_t end = std::min(from, text.size() - needle_.size()) + 1;
    if (!noCase_) return BackwardSkipping(text, end);
    if (first_.count > kMostCursors) {
        for (std::size_t p = end; p-- > 0;) {
            if (MatchesAt(text, p)) return p;
        }
        return npos;
    }
    // Windows that double, as in Forward.
    for (std::size_t window = kFirstWindow; end > 0; window *= 2) {
        const std::size_t windowStart = end > window ? end - window : 0;
        const std::size_t found = BackwardWithin(text, windowStart, end);
        if (found != npos) return found;
        end = windowStart;
    }
    return npos;
}

// Backwards with case: the needle's first byte is looked for with memrchr while it is rare; once
// more than one place in kDenseCandidates of those passed begins with it but holds no match,
// Sunday's search takes over: the byte just before the window tells how far the needle can move
// back before a byte of it could stand there, the whole needle and one more when none can.
std::size_t NeedleSearch::BackwardSkipping(std::string_view text, std::size_t end) const {
    const std::size_t length = needle_.size();
    const char* const data = text.data();
    const auto matchesAt = [&](std::size_t p) {
        return std::memcmp(data + p + 1, needle_.data() + 1, length - 1) == 0 &&
               OnCharacters(text, p);
    };
    std::size_t misses = 0;
    std::size_t before = end;  // candidates lie in [0, before)
    const auto rare = [&] {
        return length == 1 || misses * kDenseCandidates <= end - before + kFirstWindow;
    };
    while (before > 0 && rare()) {
        const void* found = memrchr(data, needle_.front(), before);
        if (!found) return npos;
        const auto p = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        if (matchesAt(p)) return p;
        ++misses;
        before = p;
    }
    if (before == 0) return npos;
    std::array<std::size_t, 256> shift;
    shift.fill(length + 1);
    for (std::size_t i = length; i-- > 0;) shift[static_cast<unsigned char>(needle_[i])] = i + 1;
    for (std::size_t p = before - 1;;) {
        if (data[p] == needle_.front() && matchesAt(p)) return p;
        if (p == 0) return npos;
        const std::size_t back = shift[static_cast<unsigned char>(data[p - 1])];
        if (back > p) return npos;
        p -= back;
    }
}

std::size_t NeedleSearch::BackwardWithin(std::string_view text, std::size_t start,
                                         std::size_t end) const {
    // A cursor is one past the byte's last place in [start, before), 0 when there is none.
    const auto lastOf = [&](unsigned char byte, std::size_t before) -> std::size_t {
        if (before <= start) return 0;
        const void* found = memrchr(text.data() + start, byte, before - start);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1
                     : 0;
    };
    std::array<std::size_t, kMostCursors> cursors{};
    for (std::size_t k = 0; k < first_.count; ++k) cursors[k] = lastOf(first_.bytes[k], end);
    for (;;) {
        const std::size_t cursor =
            *std::max_element(cursors.begin(), cursors.begin() + first_.count);
        if (cursor == 0) return npos;
        if (MatchesAt(text, cursor - 1)) return cursor - 1;
        for (std::size_t k = 0; k < first_.count; ++k) {
            if (cursors[k] == cursor) cursors[k] = lastOf(first_.bytes[k], cursor - 1);
        }
    }
}

NeedleSearch NoCaseNeedle(std::string_view needle, const CaseFolder& fold) {
    return fold.Unicode() ? NeedleSearch(fold(needle), false, fold.Form())
                          : NeedleSearch(needle, true);
}

std::string_view NoCaseText(std::string_view text, const CaseFolder& fold, std::string& folded) {
    if (!fold.Unicode()) return text;
    folded = fold(text);
    return folded;
}

ValueSearch::ValueSearch(std::string_view value, std::string_view needle, bool noCase,
                         const CaseFolder& fold)
    : noCase_(noCase),
      fold_(fold),
      text_(noCase ? NoCaseText(value, fold, folded_) : value),
      needle_(Another(needle)) {}

NeedleSearch ValueSearch::Another(std::string_view needle) const {
    return noCase_ ? NoCaseNeedle(needle, fold_) : NeedleSearch(needle, false);
}

}  // namespace strings::detail
