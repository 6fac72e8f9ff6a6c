// Test helper: one text written in each of the forms a Plaitwork value can hold it in, so that a
// table of cases written once in UTF-8 runs on every encoding.
// Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "strings/plaitwork.h"

namespace strings::testing {

struct UnicodeForm {
    const char* name;
    std::uint8_t encoding;  // 1 UTF-8, 2 UTF-16
    std::uint8_t endian;    // of UTF-16: 0 low byte first, 1 high byte first
};

inline constexpr UnicodeForm kUnicodeForms[] = {
    {"UTF-8", 1, 0},
    {"UTF-16LE", 2, 0},
    {"UTF-16BE", 2, 1},
};

// `utf8` written in `form` (without a byte-order mark).
inline std::string InForm(std::string_view utf8, const UnicodeForm& form) {
    if (form.encoding != 2 || utf8.empty()) return std::string(utf8);
    Plaitwork text;
    text.StoreBytes(utf8);
    text.ENCODING = 1;
    text.ToUnicode(2, 0);
    if (form.endian == 1) text.MakeBigEndian();
    return text.FetchValue();
}

// A value holding `utf8` in `form`.
inline void StoreInForm(Plaitwork& s, std::string_view utf8, const UnicodeForm& form) {
    s.StoreBytes(InForm(utf8, form));
    s.ENCODING = form.encoding;
    s.ENDIAN = form.endian;
}

}  // namespace strings::testing
