// NetCloseCallBackWindow: asks the library's callback window to close down, which ends its
// thread; the runtime then waits for that thread like any other before the process ends.
// Called once, by the program module on thread 1, after the frame procedure has returned.
// Until the callback window lands no such window or thread exists and there is nothing to close.
#pragma once

namespace net {

void NetCloseCallBackWindow();

}  // namespace net
