// NetCloseCallBackWindow: no callback window is started yet, so there is nothing to close.
#include "net/core/net_close_callback_window.h"

namespace net {

void NetCloseCallBackWindow() {}

}  // namespace net
