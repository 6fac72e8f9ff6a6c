// The desktop's keys as the runtime's key codes, for the keys that windows listen for.
//
// A runtime key code holds the key's virtual-key number in its low byte and the modifiers above
// it (Shift 0x100, Ctrl 0x200, Alt 0x400). The only such key is the history key of the forms,
// runtime::kHistoryKey = 734 = 0x2DE: Ctrl with virtual key 0xDE, the key right of ";" and left
// of Enter, which is "'" on a Latin layout and "Э" on the Russian one. So the history key is
// Ctrl+' (Ctrl+Э), with no other modifier.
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
