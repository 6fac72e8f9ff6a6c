// Plaitwork::CodePointToUtf8: the UTF-8 bytes of a 16-bit code point handed over as two bytes.
#include "strings/detail/utf8.h"
#include "strings/plaitwork.h"

namespace strings {

std::string Plaitwork::CodePointToUtf8(std::string_view text, Index& count) const {
    const auto byteAt = [text](std::size_t i) {
        return i < text.size() ? static_cast<char32_t>(static_cast<unsigned char>(text[i])) : 0;
    };
    std::string bytes;
    detail::AppendUtf8(bytes, byteAt(0) | (byteAt(1) << 8));
    count = static_cast<Index>(bytes.size());
    return bytes;
}

}  // namespace strings
