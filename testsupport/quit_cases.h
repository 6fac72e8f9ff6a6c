// Test support: the cases of quitting the program with a form open, shared by the tests that
// quit the desktop front end and those that quit tessik_headless. Not for the program itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace testsupport {

// What is open when the user quits: the ports list with its insert form, as opened or with a
// port name typed, or the crew-list header list with its insert form and a look-up over it.
enum class QuitOver { FormUntouched, FormChanged, LookUpOverForm };
// The answer to "Changes will be lost!"; None when no box is expected. No keeps the form, and
// the user then quits again and answers Yes.
enum class LostChangesAnswer { None, Yes, No };

struct QuitCase {
    const char* name;
    QuitOver over;
    LostChangesAnswer answer;
};

inline constexpr QuitCase kQuitCases[] = {
    {"FormUntouched", QuitOver::FormUntouched, LostChangesAnswer::None},
    {"FormChangedYes", QuitOver::FormChanged, LostChangesAnswer::Yes},
    {"FormChangedNo", QuitOver::FormChanged, LostChangesAnswer::No},
    {"LookUpOverForm", QuitOver::LookUpOverForm, LostChangesAnswer::None},
};

// Each case quit by the menu's "Выход" (false) and by the frame's close box (true).
using QuitParam = std::tuple<QuitCase, bool>;

inline auto QuitParams() {
    return ::testing::Combine(::testing::ValuesIn(kQuitCases), ::testing::Bool());
}

inline std::string QuitParamName(const ::testing::TestParamInfo<QuitParam>& param) {
    return std::string(std::get<0>(param.param).name) +
           (std::get<1>(param.param) ? "ByCloseBox" : "ByExitItem");
}

}  // namespace testsupport
