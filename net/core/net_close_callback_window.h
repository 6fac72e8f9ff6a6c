// NetCloseCallBackWindow: asks the library's callback window to close down, which ends its
// thread; the runtime then waits for that thread like any other before the process ends.
// Called by the program module on thread 1 after the frame procedure has returned, and by the
// loader when it could not start the window's thread. Takes the library lock.
#pragma once

#include <cstdint>

namespace net {

// Posts EVENT:CloseDown to the callback thread and answers 0 while the window runs (also while
// it is still closing); answers -48 when it is not running.
std::int32_t NetCloseCallBackWindow();

}  // namespace net
