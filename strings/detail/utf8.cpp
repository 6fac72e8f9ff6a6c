// UTF-8 bytes and UTF-16 units of one code point.
#include "strings/detail/utf8.h"

namespace strings::detail {
namespace {

// Keeps only the low 8 bits; each caller first masks or shifts the value into range.
char Byte(char32_t bits) {
    return static_cast<char>(static_cast<unsigned char>(bits));
}

}  // namespace

bool IsScalarValue(char32_t codePoint) {
    return codePoint <= kMaxCodePoint && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    if (codePoint <= 0x7F) {
        out.push_back(Byte(codePoint));
    } else if (codePoint <= 0x7FF) {
        out.push_back(Byte(0xC0 | (codePoint >> 6)));
        out.push_back(Byte(0x80 | (codePoint & 0x3F)));
    } else if (codePoint <= 0xFFFF) {
        out.push_back(Byte(0xE0 | (codePoint >> 12)));
        out.push_back(Byte(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(Byte(0x80 | (codePoint & 0x3F)));
    } else if (codePoint <= kMaxCodePoint) {
        out.push_back(Byte(0xF0 | (codePoint >> 18)));
        out.push_back(Byte(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(Byte(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(Byte(0x80 | (codePoint & 0x3F)));
    }
}

std::u16string Utf16Units(char32_t codePoint) {
    if (codePoint <= 0xFFFF) return {static_cast<char16_t>(codePoint)};
    // 0x1F600 gives the offset 0xF600, so the units are 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 =
    // DE00.
    const char32_t offset = codePoint - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)),
            static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

}  // namespace strings::detail
