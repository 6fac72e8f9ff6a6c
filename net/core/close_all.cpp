// CloseAll's steps; the parts that belong to later pieces of the library run through the
// callback window's handler table, in the order fixed here.
#include "net/core/close_all.h"

#include <string>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"

namespace net {
namespace {

constexpr std::string_view kProcedure = "CloseAll";

// Closes one of the peer service's own sockets when it is open, and forgets it either way.
void CloseCoreSocket(oslayer::SOCKET& socket, std::string_view failure) {
    if (socket == oslayer::INVALID_SOCKET) return;
    if (oslayer::winsock::closesocket(socket) == oslayer::SOCKET_ERROR) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kProcedure, std::string(failure) + NetErrorLine(error));
    }
    socket = oslayer::INVALID_SOCKET;
}

}  // namespace

void CloseAll() {
    const CallbackWindowHandlers& handlers = NetCallbackWindowHandlers();
    CoreState& core = Core();
    DLLLog(kLogError, kProcedure, "Information: Closing All");
    CallHandler(handlers.closeDialUp);
    CallHandler(handlers.dropNetServices);
    DLLLog(kLogError, kProcedure, "Information: Closing Sockets");
    CloseCoreSocket(core.DGSocket, "Error closing DGSocket ");
    CloseCoreSocket(core.SSocket, "Error closing SSocket ");
    CallHandler(handlers.closeSimpleClientSockets);
    CallHandler(handlers.closeSimpleServerConnections);
    CallHandler(handlers.closeSimpleServerPorts);
    // The peer service's streams are closed before their queues are emptied: nothing else
    // would close them, and a later service start would leave peers waiting on them.
    CallHandler(handlers.closePeerStreamSockets);
    CallHandler(handlers.emptyQueues);
    core.LocalIPs.clear();
    core.RemoteIPs.clear();
    DLLLogAllDetail(kProcedure, "End of function - That's all folks");
}

}  // namespace net
