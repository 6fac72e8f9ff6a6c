// The cp1251 case table from the code-page mapping and ICU's simple case mappings.
#include "strings/detail/case_table.h"

#include <unicode/uchar.h>

#include "strings/detail/system_codepage.h"

namespace strings::detail {
namespace {

unsigned char Counterpart(unsigned char byte, UChar32 (*mapping)(UChar32)) {
    const std::optional<char32_t> character = SystemByteToUnicode(byte);
    if (!character) return byte;
    const UChar32 mapped = mapping(static_cast<UChar32>(*character));
    return UnicodeToSystemByte(static_cast<char32_t>(mapped)).value_or(byte);
}

}  // namespace

CaseTable::CaseTable() {
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<unsigned char>(i);
        upper_[i] = Counterpart(byte, u_toupper);
        lower_[i] = Counterpart(byte, u_tolower);
        letter_[i] = upper_[i] != byte || lower_[i] != byte;
    }
}

char CaseTable::Upper(char byte) const {
    return static_cast<char>(upper_[static_cast<unsigned char>(byte)]);
}

char CaseTable::Lower(char byte) const {
    return static_cast<char>(lower_[static_cast<unsigned char>(byte)]);
}

std::string CaseTable::Upper(std::string_view text) const {
    std::string result(text);
    for (char& byte : result) byte = Upper(byte);
    return result;
}

std::string CaseTable::Lower(std::string_view text) const {
    std::string result(text);
    for (char& byte : result) byte = Lower(byte);
    return result;
}

const CaseTable& SystemCaseTable() {
    static const CaseTable table;
    return table;
}

namespace {

// The table, and the code pages behind it, are made when the library loads rather than at their
// first use: ICU remembers a load that failed for want of memory for the rest of the process, and
// every later case change would then go without its table.
[[maybe_unused]] const CaseTable& loadedAtStart = SystemCaseTable();

}  // namespace

}  // namespace strings::detail
