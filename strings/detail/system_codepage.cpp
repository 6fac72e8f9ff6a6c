// cp1251 <-> Unicode through the code-page layer's converter for page 1251.
#include "strings/detail/system_codepage.h"

#include <string>

#include "oslayer/codepage.h"

namespace strings::detail {
namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

const oslayer::CodePage& SystemPage() {
    static const oslayer::CodePage* page = oslayer::FindCodePage(oslayer::kCodePageAnsi);
    return *page;
}

}  // namespace

std::optional<char32_t> SystemByteToUnicode(unsigned char byte) {
    const char bytes[1] = {static_cast<char>(byte)};
    const std::u16string text = SystemPage().ToUtf16(std::string_view(bytes, 1));
    if (text.size() != 1 || text[0] == kReplacementCharacter) return std::nullopt;
    return text[0];
}

std::optional<unsigned char> UnicodeToSystemByte(char32_t character) {
    if (character > 0xFFFF) return std::nullopt;  // every character of the page is in the BMP
    const char16_t unit[1] = {static_cast<char16_t>(character)};
    const std::string bytes = SystemPage().FromUtf16(std::u16string_view(unit, 1));
    if (bytes.size() != 1) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes[0]);
    // A best-fit substitute ("?" for a missing letter) decodes to another character.
    if (SystemByteToUnicode(byte) != character) return std::nullopt;
    return byte;
}

}  // namespace strings::detail
