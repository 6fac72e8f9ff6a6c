// The crew-list program between its front end and the process's end: the frame procedure and
// the starters of its lists and reports, then the program process (RunProgramProcess). Shared by
// every front end that runs the program (the desktop one in main.cpp, the headless one of the
// workstation tests), so that each starts and ends it the same way.
#pragma once

#include "runtime/threads.h"

namespace app {

// Registers the frame and the starters and runs the program while the calling (main) thread
// keeps the front end answering through `pump`; answers the process's exit status.
[[nodiscard]] int RunCrewListProgram(const runtime::WaitPump& pump = {});

}  // namespace app
