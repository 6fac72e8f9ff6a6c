// The weight table behind NoCaseSortKey: one weight byte per cp1251 byte.
#include "runtime/data/collation.h"

#include <array>
#include <cstdint>

namespace runtime::data {
namespace {

constexpr unsigned char kCyrillicCapitalA = 0xC0;
constexpr unsigned char kCyrillicSmallA = 0xE0;
constexpr unsigned char kCyrillicCapitalIe = 0xC5;
constexpr unsigned char kCyrillicCapitalIo = 0xA8;
constexpr unsigned char kCyrillicSmallIo = 0xB8;

bool IsLatin(unsigned c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(unsigned c) {
    return c >= '0' && c <= '9';
}
// Every byte from kCyrillicCapitalA upward, plus the two Io bytes.
bool IsRussian(unsigned c) {
    return c >= kCyrillicCapitalA || c == kCyrillicCapitalIo || c == kCyrillicSmallIo;
}

// Weights start at 1 so that a key never holds a zero byte.
std::array<unsigned char, 256> BuildWeights() {
    std::array<unsigned char, 256> weights{};
    unsigned next = 1;
    // The blank gets weight 1, the lowest of all.
    weights[' '] = static_cast<unsigned char>(next++);
    for (unsigned c = 0; c < 256; ++c) {
        // All remaining bytes, byte 0 included, keep their byte order and take weights 2 to 128.
        if (c != ' ' && !IsLatin(c) && !IsDigit(c) && !IsRussian(c)) {
            weights[c] = static_cast<unsigned char>(next++);
        }
    }
    // Digits take weights 129 to 138.
    for (unsigned c = '0'; c <= '9'; ++c) weights[c] = static_cast<unsigned char>(next++);
    for (unsigned c = 'A'; c <= 'Z'; ++c) {
        // Lower case shares its capital's weight; Latin letters take 139 to 164.
        weights[c] = weights[c + ('a' - 'A')] = static_cast<unsigned char>(next++);
    }
    for (unsigned c = kCyrillicCapitalA; c < kCyrillicSmallA; ++c) {
        const unsigned offset = c - kCyrillicCapitalA;
        weights[c] = weights[kCyrillicSmallA + offset] = static_cast<unsigned char>(next++);
        // Io is placed right after Ie; the Cyrillic letters take 165 to 197, so every weight fits
        // in a byte.
        if (c == kCyrillicCapitalIe) {
            weights[kCyrillicCapitalIo] = weights[kCyrillicSmallIo] =
                static_cast<unsigned char>(next++);
        }
    }
    return weights;
}

const std::array<unsigned char, 256>& Weights() {
    static const std::array<unsigned char, 256> weights = BuildWeights();
    return weights;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string NoCaseSortKey(std::string_view text) {
    const auto& weights = Weights();
    text = TrimTrailingBlanks(text);
    std::string key(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        key[i] = static_cast<char>(weights[static_cast<unsigned char>(text[i])]);
    }
    return key;
}

int CompareNoCase(std::string_view left, std::string_view right) {
    // char_traits<char> compares bytes as unsigned char, so weights above 127 sort after lower
    // ones, and a prefix sorts before longer keys.
    return NoCaseSortKey(left).compare(NoCaseSortKey(right));
}

}  // namespace runtime::data
