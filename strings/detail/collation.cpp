// Blank-padded comparison by the SYSTEM page's collation weights.
#include "strings/detail/collation.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace strings::detail {
namespace {

constexpr unsigned char kCapitalIo = 0xA8;
constexpr unsigned char kSmallIo = 0xB8;
constexpr unsigned char kCapitalIe = 0xC5;
constexpr unsigned char kSmallIe = 0xE5;

// Weights in units of 4 so that Ё/ё fit between Е/е and the next letter.
std::array<int, 256> MakeWeights() {
    std::array<int, 256> weights{};
    for (int i = 0; i < 256; ++i) weights[i] = i * 4;
    weights[kCapitalIo] = kCapitalIe * 4 + 1;
    weights[kSmallIo] = kSmallIe * 4 + 1;
    return weights;
}

int Weight(char byte) {
    static const std::array<int, 256> weights = MakeWeights();
    return weights[static_cast<unsigned char>(byte)];
}

// The texts compared byte by byte by `weight`, the shorter as if padded with blanks.
template <typename WeightOf>
int ComparePadded(std::string_view a, std::string_view b, WeightOf weight) {
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const int left = weight(i < a.size() ? a[i] : ' ');
        const int right = weight(i < b.size() ? b[i] : ' ');
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

}  // namespace

std::string_view Clipped(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool IsBlank(std::string_view text) {
    return Clipped(text).empty();
}

int CollateCompare(std::string_view a, std::string_view b) {
    return ComparePadded(a, b, Weight);
}

int CompareBytesPadded(std::string_view a, std::string_view b) {
    // The common length compares as memcmp does; only the longer text's rest meets the blanks.
    const std::size_t common = std::min(a.size(), b.size());
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (order != 0) return order < 0 ? -1 : 1;
    return ComparePadded(a.substr(common), b.substr(common), [](char byte) {
        return static_cast<int>(static_cast<unsigned char>(byte));
    });
}

}  // namespace strings::detail
