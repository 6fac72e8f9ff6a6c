// The life of the program process between the leak checker's start and stop: the program
// module's process start, the networking core's start, the program's code on runtime thread 1,
// and, once every other runtime thread has ended, the networking core's end and the program
// module's process end, in that order and nowhere else.
// Called once, from main() on the process's main OS thread, which keeps running the UI through
// `pump` while it waits.
#pragma once

#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace app {

// Runs the whole program and answers the process's exit status.
[[nodiscard]] int RunProgramProcess(const runtime::WaitPump& pump = {});

}  // namespace app
