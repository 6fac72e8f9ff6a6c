// The end of the session: SIGTERM and SIGHUP (the session ends, the user logs out) reach the
// program as the end-session messages that every top-level window gets before it is ended.
//
// Once the watch is started, either signal makes every message window's frame procedure get
// WM_QUERYENDSESSION and then WM_ENDSESSION, each on the window's own thread. The process then
// waits, at most `grace`, until every window whose frame procedure was replaced has closed (a
// window that answers the messages is the program's, and closes as it ends its work), and ends
// by the signal's default action, as it would have without the watch.
// Not a general signal handler: only these two signals, and only this.
// Threads: StartEndOfSessionWatch from any thread, once is enough (later calls do nothing).
#pragma once

#include <chrono>

namespace oslayer {

void StartEndOfSessionWatch(std::chrono::milliseconds grace);

}  // namespace oslayer
