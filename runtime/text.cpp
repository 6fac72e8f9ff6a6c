// Blank-padded text comparison for the runtime's text values (see text.h).
#include "runtime/text.h"

namespace runtime {

// Only ' ' counts as a blank: "ab  " gives "ab", and an all-blank text gives an empty view.
std::string_view Clip(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// A missing byte reads as a blank, so "ab" equals "ab  ". "ab" sorts before "ab!" because a blank
// is lower than '!'.
std::strong_ordering CompareText(std::string_view a, std::string_view b) {
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const auto left = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        const auto right = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (left != right) return left <=> right;
    }
    return std::strong_ordering::equal;
}

}  // namespace runtime
