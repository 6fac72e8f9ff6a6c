// NetCloseCallBackWindow.
#include "net/core/net_close_callback_window.h"

#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "runtime/event_numbers.h"
#include "runtime/events.h"

namespace net {

std::int32_t NetCloseCallBackWindow() {
    constexpr std::string_view kProcedure = "NetCloseCallBackWindow";
    NetLockGuard lock;
    DLLLogAllDetail(kProcedure, "Called");
    const CoreState& core = Core();
    // Answers -48, the library's "Call Back Window Already Closed" code. Otherwise it only posts
    // and does not wait, so a second call while the window is still closing posts EVENT:CloseDown
    // again.
    if (core.CallBackWindowRunning == 0) {
        DLLLogAllDetail(kProcedure, "NetCloseCallBackWindow already closed");
        return -48;
    }
    runtime::PostEvent(runtime::event::kCloseDown, 0, core.CallBackThread);
    DLLLogAllDetail(kProcedure, "Closing NetCloseCallBackWindow.");
    return 0;
}

}  // namespace net
