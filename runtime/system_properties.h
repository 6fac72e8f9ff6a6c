// Properties of the SYSTEM target: settings that hold for every window of the process.
//
// The program sets them once at start (`SetPropertyFromStack(SYSTEM, ...)`, the value as the text
// the value stack hands over, e.g. "204" or "Arial"); windows, lists, reports and the UI backend
// read them. A property never set reads as "".
// Not window properties: those belong to each window (runtime/window.h).
// Thread-safe: any thread may set or read.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

enum class SystemProperty {
    CharSet,      // character set of the texts that windows show (204: Cyrillic, cp1251)
    FontCharSet,  // character set of the default font
    FontName,     // default font name
    Threading,    // 0x7A0B: "0" makes StartThread run the procedure in place; on otherwise
    // 0x7A1A: how reports print. This runtime has one way, which "3" names: every page is kept
    // as drawings that the preview, the printer and each output draw from alike.
    PrintMode,
};

// The one SYSTEM target; it exists to name the target at the call site.
struct SystemTarget {};
inline constexpr SystemTarget SYSTEM{};

void SetPropertyFromStack(SystemTarget, SystemProperty property, std::string_view value);
[[nodiscard]] std::string GetProperty(SystemTarget, SystemProperty property);

}  // namespace runtime
