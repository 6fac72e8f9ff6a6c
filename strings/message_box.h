// The string library's seam for message boxes ("Out of Memory?" of Plaitwork::Malloc_).
//
// The library shows no window itself: it hands the box to a hook that the program routes to the
// runtime's message-box service. Until a hook is installed a box is only written to the debugger
// output as "[st] caption: text". Not a message-box service; no buttons are answered.
// Thread-safe: the hook may be set and called from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace strings {

// Icon numbers as the platform names them.
inline constexpr int kInformationIcon = 32516;

using MessageBoxHook =
    std::function<void(std::string_view text, std::string_view caption, int icon)>;

// Installs `hook` (an empty function restores the default) and answers the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Shows a box with the default button through the installed hook.
void ShowMessage(std::string_view text, std::string_view caption, int icon);

}  // namespace strings
