// Plaitwork's character sets: the charset-name table (CharsetCodePage) and the in-place moves
// between the ANSI and the OEM page (AnsiToOem, OemToAnsi) over the code-page layer.
#include <array>

#include "oslayer/codepage.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

struct CharsetName {
    // Stored already in canonical form, because lookups compare against CanonicalName's output.
    std::string_view name;  // upper case, letters and digits only
    std::int32_t codePage;
};

// Searched linearly in order, with several spellings sharing one code page. A new spelling must be
// added in its canonical form, or it can never match.
constexpr std::array kCharsetNames = {
    CharsetName{"USASCII", 20127},    CharsetName{"ASCII", 20127},
    CharsetName{"WINDOWS1250", 1250}, CharsetName{"1250", 1250},
    CharsetName{"WIN1250", 1250},     CharsetName{"WINDOWS1251", 1251},
    CharsetName{"1251", 1251},        CharsetName{"WIN1251", 1251},
    CharsetName{"WINDOWS1252", 1252}, CharsetName{"1252", 1252},
    CharsetName{"WIN1252", 1252},     CharsetName{"WINDOWS1253", 1253},
    CharsetName{"1253", 1253},        CharsetName{"WIN1253", 1253},
    CharsetName{"WINDOWS1254", 1254}, CharsetName{"1254", 1254},
    CharsetName{"WIN1254", 1254},     CharsetName{"WINDOWS1255", 1255},
    CharsetName{"1255", 1255},        CharsetName{"WIN1255", 1255},
    CharsetName{"WINDOWS1256", 1256}, CharsetName{"1256", 1256},
    CharsetName{"WIN1256", 1256},     CharsetName{"WINDOWS1257", 1257},
    CharsetName{"1257", 1257},        CharsetName{"WIN1257", 1257},
    CharsetName{"WINDOWS1258", 1258}, CharsetName{"1258", 1258},
    CharsetName{"WIN1258", 1258},     CharsetName{"ISO88591", 28591},
    CharsetName{"88591", 28591},      CharsetName{"ISO88592", 28592},
    CharsetName{"88592", 28592},      CharsetName{"ISO88593", 28593},
    CharsetName{"88593", 28593},      CharsetName{"ISO88594", 28594},
    CharsetName{"88594", 28594},      CharsetName{"ISO88595", 28595},
    CharsetName{"88595", 28595},      CharsetName{"ISO88596", 28596},
    CharsetName{"88596", 28596},      CharsetName{"ISO88597", 28597},
    CharsetName{"88597", 28597},      CharsetName{"ISO88598", 28598},
    CharsetName{"88598", 28598},      CharsetName{"ISO88599", 28599},
    CharsetName{"88599", 28599},      CharsetName{"ISO885913", 28603},
    CharsetName{"885913", 28603},     CharsetName{"ISO885915", 28605},
    CharsetName{"885915", 28605},     CharsetName{"UTF7", 65000},
    CharsetName{"UTF8", 65001},
};

// Upper case, and everything but A-Z and 0-9 removed: "iso_8859-1" -> "ISO88591".
std::string CanonicalName(std::string_view name) {
    std::string canonical;
    for (char c : name) {
        // Only ASCII a-z are raised. Every other byte, cp1251 letters included, is dropped like
        // punctuation, so "utf-8" and "UTF8" find the same entry.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) canonical.push_back(c);
    }
    return canonical;
}

}  // namespace

// Unknown names answer 0. An empty or all-punctuation name becomes "", and since no entry is empty
// it also answers 0.
std::int32_t Plaitwork::CharsetCodePage(std::string_view name) try {
    const detail::OperationScope scope;
    const std::string canonical = CanonicalName(name);
    for (const CharsetName& entry : kCharsetNames) {
        if (entry.name == canonical) return entry.codePage;
    }
    return 0;
} catch (const std::exception&) {
    // Unlike the other methods here, the failure is not passed to RecordFailure; 0 is answered as
    // for an unknown name.
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

void Plaitwork::AnsiToOem() try {
    const detail::OperationScope scope;
    // The conversion is in place over the first dataEnd_ bytes; an empty value skips the code-page
    // call.
    if (dataEnd_ > 0) oslayer::CharToOemBuffA(buffer_, static_cast<std::size_t>(dataEnd_));
} catch (const std::exception& failure) {
    RecordFailure("AnsiToOem", failure);
}

void Plaitwork::OemToAnsi() try {
    const detail::OperationScope scope;
    if (dataEnd_ > 0) oslayer::OemToCharBuffA(buffer_, static_cast<std::size_t>(dataEnd_));
} catch (const std::exception& failure) {
    RecordFailure("OemToAnsi", failure);
}

}  // namespace strings
