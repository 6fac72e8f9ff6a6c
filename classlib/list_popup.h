// The popup menu of a list's actions: a context menu at the mouse that offers the actions as the
// rows of its one list; the user picks one (Enter, a click) or dismisses it (Escape, a click
// elsewhere). Shown nested on the calling thread, which waits for the choice.
// Not the browse: BrowseManager decides which actions to offer and carries out the one chosen.
// Threads: a runtime thread with an open window (the list's).
#pragma once

#include <string>
#include <vector>

namespace classlib {

// The popup's caption (cp1251), by which a test finds it.
inline constexpr const char* kListPopupCaption = "\xC4\xE5\xE9\xF1\xF2\xE2\xE8\xFF";  // Действия

// Offers `items` (cp1251) and answers the 1-based number of the one chosen, 0 when none was.
[[nodiscard]] int RunListPopup(const std::vector<std::string>& items);

}  // namespace classlib
