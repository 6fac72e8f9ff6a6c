// The frame `Main`: the MDI frame window with the menu bar from which the user opens every list
// and report. It runs on thread 1, called by ProgramMain, and returns when the frame closes. It
// starts the refresh service when the frame opens, hands every event of its thread to the
// refresh object, and stops the service when the frame closes.
//
// Each list or report of the menu runs on a thread of its own (StartThread with the menu's
// stack size); the procedures register themselves as menu starters by name as they land
// (SetMenuStarter). A menu item whose procedure has not been registered starts nothing.
// Threads: Main on runtime thread 1; RegisterMainFrame and SetMenuStarter before the program
// runs (they are not guarded against a running frame).
#pragma once

#include <functional>
#include <string_view>

namespace app::procedures {

// The frame's window structure.
inline constexpr const char* kMainModule = "tessik$tessik003";
inline constexpr const char* kMainStructure = "P1$APPFRAME";
// The frame's size in dialog units until the user's own placement is restored.
inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 440;

// Registers the frame's window structure (once) and `Main` as the program's frame procedure.
void RegisterMainFrame();

// The frame procedure.
void Main();

// Makes the menu item that starts `procedureName` ("BrowseDol", "SudovajRol", ...) start
// `procedure`; an empty function takes it out of the table again. Unknown names are ignored.
void SetMenuStarter(std::string_view procedureName, std::function<void()> procedure);

}  // namespace app::procedures
