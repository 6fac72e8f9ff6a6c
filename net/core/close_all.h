// CloseAll: closes and empties everything the core holds (dial-up connections, the peer
// service's sockets and queues, the simple sockets), in a fixed order.
//
// Called on EVENT:CloseDown by the callback window, by the loader when no thread could be
// started, and by DLLShutDown (the start-up hook `closeAll`). No lock of its own: its callers
// hold the library lock.
#pragma once

namespace net {

void CloseAll();

}  // namespace net
