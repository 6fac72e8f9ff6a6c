// Icons that structures name: the program's own "CINDRAL.ICO" (drawn here, no file needed) and
// the runtime's standard icon codes. GUI thread only.
#pragma once

#include <QIcon>
#include <string>

namespace gui {

// The icon for a structure's icon text (a file name or a standard icon code); a null icon when
// the text is empty or unknown. Each name gives the same icon for as long as the application
// lives: the scaled pixmaps Qt caches for an icon are shared by every window that shows it, not
// made anew (and kept in the pixmap cache) for each window opened.
[[nodiscard]] QIcon IconFor(const std::string& icon);

}  // namespace gui
