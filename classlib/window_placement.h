// Window placement kept in the INI file under a procedure's name: where the window stood, its
// size, and whether it was maximised or minimised. The window's placement properties
// (runtime/window.h) are read when it closes and set again when it next opens.
// Not the INI manager itself (classlib/ini_manager.h), which stores the entries.
// Threads: the window's own thread; the INI manager locks itself.
#pragma once

#include <string_view>

#include "classlib/ini_manager.h"
#include "runtime/window.h"

namespace classlib {

// The placement of an open window, from its properties.
[[nodiscard]] WindowPlacement PlacementOf(const runtime::Window& window);

// Sets the window's placement properties from the section `procedureName`; leaves the window
// as it is when no sound placement is stored there. Answers whether one was restored.
bool RestoreWindowPlacement(const IniManager& ini, std::string_view procedureName,
                            runtime::Window& window);

// Stores the window's placement under `procedureName`; false when the file could not be written.
bool SaveWindowPlacement(IniManager& ini, std::string_view procedureName,
                         const runtime::Window& window);

}  // namespace classlib
