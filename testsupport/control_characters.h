// Test support: the control characters a stored value may hold (other tools and older copies of
// a data file leave them there; no entry can type one), as the cp1251 bytes of the runtime: the C0
// controls, DEL, and 0x98, which cp1251 leaves undefined and which reads as the C1 control
// U+0098. Not for the program itself. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string EveryControlCharacter() {
    std::string controls;
    for (int byte = 0; byte < 0x20; ++byte) controls += static_cast<char>(byte);
    return controls + "\x7f\x98";
}

// EveryControlCharacter() in two halves, each between "A" and "Z", so that each fits a field of
// 20 characters.
inline std::array<std::string, 2> ControlCharacterHalves() {
    const std::string controls = EveryControlCharacter();
    const std::size_t half = controls.size() / 2;
    return {"A" + controls.substr(0, half) + "Z", "A" + controls.substr(half) + "Z"};
}

// The length of a half as printed.
inline constexpr std::size_t kPrintedHalfLength = 19;

// Whether `text` is a half as a report prints it: a blank for each control character, and "?"
// for 0x98 where a file keeps its text in cp866, which has no such character.
inline bool IsAPrintedHalf(std::string_view text) {
    const std::string blanks(kPrintedHalfLength - 2, ' ');
    return text == "A" + blanks + "Z" || text == "A" + blanks.substr(1) + "?Z";
}

}  // namespace testsupport
