// The desktop's keys as the runtime's key codes, for the keys that windows listen for.
//
// The history key of the forms has the code runtime::kHistoryKey = 734 = 0x2DE: the Ctrl flag
// 0x200 over 0xDE, the virtual-key number of the key right of ";" and left of Enter, which is "'"
// on a Latin layout and "Э" on the Russian one. So the history key is Ctrl+' (Ctrl+Э), with no
// other modifier.
//
// Not a keyboard table: every other key answers 0 and goes to the widget as usual.
// Pure; any thread.
#pragma once

#include <Qt>

namespace gui {

// The runtime's key code of `key` (a Qt::Key) pressed with `modifiers`; 0 when no window listens
// for it. The keypad modifier is ignored.
[[nodiscard]] int RuntimeKeyCode(int key, Qt::KeyboardModifiers modifiers);

}  // namespace gui
