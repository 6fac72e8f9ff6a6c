// Runs the program with the Qt desktop front end.
//
// The OS main thread becomes the GUI thread: it creates the QApplication, installs the Qt
// backend as the runtime's UI backend and runs Qt's event loop; the program runs meanwhile on a
// thread of its own that becomes runtime thread 1. When the program returns, the event loop ends,
// the backend is uninstalled, and its result is answered.
//
// Call once, from main(), on the OS main thread.
#pragma once

#include <functional>

#include "runtime/ui_backend.h"

namespace gui {

// `program` runs on runtime thread 1 and answers the exit code; `sink` receives the user's
// actions (on the GUI thread; it must not block).
int RunWithQtFrontEnd(int& argc, char** argv, const std::function<int()>& program,
                      runtime::UserActionSink sink);

}  // namespace gui
