// Window placement in the INI file; see window_placement.h.
#include "classlib/window_placement.h"

#include <string>

namespace classlib {

// Reads the window's own properties (control 0) and cuts the numbers to int. Any non-zero maximise
// or iconize value counts as true.
WindowPlacement PlacementOf(const runtime::Window& window) {
    namespace prop = runtime::prop;
    WindowPlacement placement;
    placement.x = static_cast<int>(window.NumericProperty(0, prop::kXPos));
    placement.y = static_cast<int>(window.NumericProperty(0, prop::kYPos));
    placement.width = static_cast<int>(window.NumericProperty(0, prop::kWidth));
    placement.height = static_cast<int>(window.NumericProperty(0, prop::kHeight));
    placement.maximized = window.NumericProperty(0, prop::kMaximize) != 0;
    placement.minimized = window.NumericProperty(0, prop::kIconize) != 0;
    return placement;
}

bool RestoreWindowPlacement(const IniManager& ini, std::string_view procedureName,
                            runtime::Window& window) {
    namespace prop = runtime::prop;
    // With nothing stored the function answers false and sets no property. Otherwise every value
    // is set as text, and the flags as "1" or "0".
    const std::optional<WindowPlacement> stored = ini.FetchWindowPlacement(procedureName);
    if (!stored) return false;
    window.SetProperty(0, prop::kXPos, std::to_string(stored->x));
    window.SetProperty(0, prop::kYPos, std::to_string(stored->y));
    window.SetProperty(0, prop::kWidth, std::to_string(stored->width));
    window.SetProperty(0, prop::kHeight, std::to_string(stored->height));
    window.SetProperty(0, prop::kMaximize, stored->maximized ? "1" : "0");
    window.SetProperty(0, prop::kIconize, stored->minimized ? "1" : "0");
    return true;
}

bool SaveWindowPlacement(IniManager& ini, std::string_view procedureName,
                         const runtime::Window& window) {
    // Takes the placement the window has at the moment of the call and passes on whether the INI
    // manager could write it.
    return ini.UpdateWindowPlacement(procedureName, PlacementOf(window));
}

}  // namespace classlib
