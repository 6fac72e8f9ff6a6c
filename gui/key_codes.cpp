// The desktop's keys as the runtime's key codes; see key_codes.h.
#include "gui/key_codes.h"

#include "runtime/opened_window.h"

namespace gui {

namespace {

// Qt names a letter key of a non-Latin layout by the letter's upper-case code point.
constexpr int kCyrillicCapitalE = 0x042D;  // "Э", where the Russian layout has "'"

}  // namespace

int RuntimeKeyCode(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrlAlone = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const bool quoteKey = key == Qt::Key_Apostrophe || key == kCyrillicCapitalE;
    return ctrlAlone && quoteKey ? runtime::kHistoryKey : 0;
}

}  // namespace gui
