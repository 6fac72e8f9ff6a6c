// Simple client sockets: opening (by address, or continued after a host look-up), the look-up
// reply, the client's notifications, reading, the connection status records and the open
// time-outs. Callback-window thread (and the owner's open), under the library lock.
#include <arpa/inet.h>

#include <algorithm>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/sockets/simple_internal.h"
#include "net/sockets/simple_owner.h"
#include "net/sockets/simple_ssl.h"

namespace net::simple {
namespace {

namespace ws = oslayer::winsock;
using oslayer::SOCKET;
using oslayer::SOCKET_ERROR;

// These are the log tags: each names the routine or step that a log line comes from.
constexpr std::string_view kOpen = "SimpleClientOpenB";
constexpr std::string_view kAsync = "SimpleClient_Async";
constexpr std::string_view kReadData = "SimpleClient_Async - ReadData";
constexpr std::string_view kDns = "SimpleAsyncDNS";
constexpr std::string_view kTimer = "Timer_CheckSimpleAsyncOpens";
// These are the events an asynchronous open selects before its connect. A synchronous open is
// connected already, so ConnectClient selects it later without FD_CONNECT.
constexpr long kClientEvents =
    oslayer::FD_READ | oslayer::FD_WRITE | oslayer::FD_CONNECT | oslayer::FD_CLOSE;

std::string Names(const SimpleClient& client) {
    return simple::Names(client.SOCKET, client.SOCKID);
}

// Marks the client as closed, as if the first close phase had run and FD_CLOSE had arrived, and
// takes now as its close time. It zeroes ASYNCMESSAGE, the number that SimpleClient_Async looks
// clients up by and that NextMessageNumber treats as taken. It also drops the client's share of
// CountSimpleAsyncOpens.
void MarkFinished(SimpleClient& client) {
    client.PHASEONECLOSECALLED = 1;
    client.PHASEONECLOSETIME = SimpleNow();
    client.FD_CLOSE_RECEIVED = 1;
    client.ASYNCMESSAGE = 0;
    ClearOpenInProgress(client);
}

// A failed open or look-up: record 8 for the client's owner.
void PostOpenFailure(const SimpleClient& client, SOCKET onSocket, std::int32_t netError,
                     std::int32_t winsockError) {
    // Starts from the client's record as SimplePacketConnectFailed. The sender address is then
    // zeroed, and the socket is the one given: 0 for a failed look-up, the closed socket after an
    // open time-out.
    SimpleInData record = ClientRecord(client, SimplePacketConnectFailed);
    record.FROMIP = 0;
    record.ONSOCKET = onSocket;
    record.NETERROR = netError;
    record.WINSOCKERROR = winsockError;
    QueueInRecord(std::move(record), client.NOTIFYTHREAD, client.NOTIFYEVENT);
    DLLLogAllDetail(kTimer, "Posted Socket Failure Packet Notification to _DebugPacketNumber = " +
                                std::to_string(SimpleSockets().SimplePacketCounter) +
                                " Thread = " + std::to_string(client.NOTIFYTHREAD) +
                                " Event = " + std::to_string(client.NOTIFYEVENT));
}

// A failed look-up has made no socket yet, so the record carries socket 0.
void PostDNSFailure(const SimpleClient& client, std::int32_t netError, std::int32_t error) {
    if (LoggingOn()) {
        DLLLog(kLogInfo, kDns,
               "Error! Could not connect to " + client.SERVER + ":" + std::to_string(client.PORT) +
                   " on SockID = " + std::to_string(client.SOCKID));
    }
    PostOpenFailure(client, 0, netError, error);
}

// Records 7 (no error) or 8 (with an abortive close of the socket) for the client's owner.
void SimpleClientPostConnectionStatus(SimpleClient& client, std::string_view data,
                                      std::int32_t netError, std::int32_t winsockError,
                                      std::int32_t sslError = 0) {
    // Data is attached only when it fits in one packet; longer data is left out of the record.
    // Only ProcessConnection passes data, the "<unknown>" text when the local address could not be
    // read.
    SimpleInData record = ClientRecord(client, SimplePacketConnected);
    if (!data.empty() && data.size() <= kSimplePacketSize) record.BINDATA = std::string(data);
    record.NETERROR = netError;
    record.WINSOCKERROR = winsockError;
    record.SSLERROR = sslError;
    record.LOCALADDR = client.LOCADDR;
    // Any one of the three errors turns the record into SimplePacketConnectFailed. The socket is
    // then closed abortively before the record is queued.
    if (netError == 0 && winsockError == 0 && sslError == 0) {
        DLLLogAllDetail(kAsync,
                        "Received SIMPLE_CLIENT-FD_CONNECT - Asychronous Connection Established." +
                            Names(client));
    } else {
        record.PACKETTYPE = SimplePacketConnectFailed;
        DLLLogAllDetail(kAsync,
                        "Received SIMPLE_CLIENT-FD_CONNECT - Error - Asychronous Connection did "
                        "not connect. " +
                            Names(client) + " NetError = " + std::to_string(netError) +
                            " WinSockError = " + std::to_string(winsockError) +
                            " SSLError = " + std::to_string(sslError));
        SimpleCloseSocket(client, CloseMode::Abort);
    }
    QueueInRecord(std::move(record), client.NOTIFYTHREAD, client.NOTIFYEVENT);
}

// FD_CONNECT and FD_WRITE are worded as a send that came too late, and every other event as a
// message that arrived too late.
std::string DeadSocketWarning(int event, std::uint32_t message) {
    const bool sending = event == oslayer::FD_CONNECT || event == oslayer::FD_WRITE;
    const std::string_view name = event == oslayer::FD_CONNECT ? "FD_CONNECT"
                                  : event == oslayer::FD_WRITE ? "FD_WRITE"
                                  : event == oslayer::FD_READ  ? "FD_READ"
                                  : event == oslayer::FD_CLOSE ? "FD_CLOSE"
                                                               : "UNKNOWN";
    return "Warning! A socket is dead. Got a " + std::string(name) +
           " message for a socket that is no longer in qSimpleClientSockets. (ie The connection "
           "was closed before the " +
           (sending ? "package could be sent" : "message arrived") +
           ").Message = " + std::to_string(message);
}

void CheckForError(const SimpleClient& client, std::uint32_t message, int event, int error) {
    simple::CheckForError(kAsync, message, event, error, client.SOCKET, client.SOCKID);
}

// GOTFD_CONNECT is set first, so that a real FD_CONNECT arriving after a simulated one is only
// logged by SimpleClient_Async.
void ProcessConnection(SimpleClient& client, std::uint32_t message, int event, int error) {
    client.GOTFD_CONNECT = 1;
    std::string status;
    if (const auto local = LocalAddress(client.SOCKET, kAsync)) {
        client.LOCADDR = *local;
    } else {
        status = "<unknown>";
    }
    // The activity time is refreshed only while idle checks are on and this client has an
    // inactivity time-out.
    if (SimpleSockets().SimpleIdleChecks == 1 && client.INACTIVETIMEOUT != 0) {
        client.LASTACTIVE = SimpleNow();
    }
    // The open (and its time-out) runs on until the handshake ends, which posts the status.
    if (error == 0 && client.SSL == 1 && client.SSL_DONTCONNECTONOPEN == 0) {
        StartClientSSL(client);
        return;
    }
    // The open is over here: the open count is dropped and the open time-out is disarmed, so
    // Timer_CheckSimpleAsyncOpens passes the client by.
    ClearOpenInProgress(client);
    client.ASYNCOPENSTOPTIME = 0;
    // A failed connect marks the client finished. The status then goes with WINSOCKERROR set,
    // which turns it into record 8 and closes the socket abortively.
    if (error != 0) {
        CheckForError(client, message, event, error);
        MarkFinished(client);
    }
    SimpleClientPostConnectionStatus(client, status, 0, error);
}

std::string Destination(const SimpleClient& client) {
    return client.SERVER + " (" + Dotted(client.ADDR.sin_addr.s_addr) + ":" +
           std::to_string(client.PORT) + ")" + Names(client) +
           " SSL = " + std::to_string(client.SSL) +
           " AsyncMessage = " + std::to_string(client.ASYNCMESSAGE);
}

// The steps of an open after the socket is made; answers 0 or the error (the caller closes the
// socket on failure). A synchronous open's connect has been made (`connected`) without the lock.
std::int32_t ConnectClient(SimpleClient& client, bool asynchronous, int connected) {
    // Socket events are delivered as window messages to the core's client window, numbered by the
    // client's ASYNCMESSAGE.
    const oslayer::HWND window = Core().ClientHandle;
    if (asynchronous) {
        // Selecting before the connect makes the socket non-blocking and ensures that the
        // FD_CONNECT of the coming connect reaches the window.
        if (oslayer::WSAAsyncSelect(client.SOCKET, window, client.ASYNCMESSAGE, kClientEvents) ==
            SOCKET_ERROR) {
            const int error = oslayer::WSAGetLastError();
            DLLLog(kLogError, kOpen,
                   "Error (Asynchronous Open) calling WSAAsyncSelect(). Error = " +
                       NetErrorLine(error) + Names(client));
            return error;
        }
        // The flag is set here, but CountSimpleAsyncOpens is raised only by SimpleClientOpenB
        // after success. That is why each failure below resets the flag directly rather than
        // through ClearOpenInProgress, which would lower a count that was never raised.
        client.ASYNCOPENINPROGRESS = 1;
        if (client.SSL == 1) {
            if (const std::int32_t result = SimpleSSL().SSL_Our_ClientOpen(client); result != 0) {
                DLLLog(kLogError, kOpen,
                       "Error (Asynchronous Open) calling SSL_Our_ClientOpen(). Error = " +
                           NetErrorLine(result) + Names(client));
                client.ASYNCOPENINPROGRESS = 0;
                return result;
            }
            if (LoggingOn()) DLLLog(kLogInfo, kOpen, "SSL. Stage 1 complete.");
        }
    }
    // A synchronous open's connect result is passed in, because its connect ran before the lock
    // was taken.
    int error = connected;
    if (asynchronous && ws::connect(client.SOCKET, reinterpret_cast<const sockaddr*>(&client.ADDR),
                                    sizeof client.ADDR) == SOCKET_ERROR) {
        error = oslayer::WSAGetLastError();
    }
    // On a non-blocking socket the connect answers would-block while it is still under way. Its
    // outcome arrives later as FD_CONNECT.
    if (error != 0 && !(asynchronous && error == kWouldBlock)) {
        DLLLog(kLogError, kOpen,
               "Error Connecting. To host = " + client.SERVER + " Port = " +
                   std::to_string(client.PORT) + " IP = " + Dotted(client.ADDR.sin_addr.s_addr) +
                   " Error = " + NetErrorLine(error));
        if (asynchronous) client.ASYNCOPENINPROGRESS = 0;
        return error;
    }
    // The close bookkeeping restarts from now, so the fresh connection starts with no close in
    // progress.
    const Instant now = SimpleNow();
    client.PHASEONECLOSETIME = now;
    client.PHASEONECLOSECALLED = client.FD_CLOSE_RECEIVED = client.PHASETWOCLOSECALLED = 0;
    // The first client with an inactivity time-out turns idle checks on for every simple socket.
    if (client.INACTIVETIMEOUT != 0) {
        client.LASTACTIVE = now;
        SimpleSockets().SimpleIdleChecks = 1;
    }
    if (asynchronous) return 0;
    // The synchronous socket selects its events only after it is connected, so FD_CONNECT is left
    // out and GOTFD_CONNECT is set directly below.
    if (oslayer::WSAAsyncSelect(client.SOCKET, window, client.ASYNCMESSAGE,
                                oslayer::FD_READ | oslayer::FD_WRITE | oslayer::FD_CLOSE) ==
        SOCKET_ERROR) {
        error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kOpen,
               "Error (Synchronous Open) calling WSAAsyncSelect(). Error = " + NetErrorLine(error) +
                   Names(client));
        return error;
    }
    if (const auto local = LocalAddress(client.SOCKET, kOpen)) client.LOCADDR = *local;
    client.GOTFD_CONNECT = 1;
    return 0;
}

}  // namespace

// owner carries the client's serial, which is what UnreadDataRecords counts this client's pending
// records by.
SimpleInData ClientRecord(const SimpleClient& client, SimplePacketType type) {
    SimpleInData record;
    record.FROMIP = client.ADDR.sin_addr.s_addr;
    record.ONSOCKET = client.SOCKET;
    record.SOCKID = client.SOCKID;
    record.PACKETTYPE = type;
    record.owner = client.serial;
    return record;
}

// ASYNCOPENSTOPTIME becomes an absolute deadline in SimpleNow's units, with 0 meaning no time-out.
// For example, a time-out of 5000 opened at now = 100000 is due at 105000.
void FillFromParams(SimpleClient& client, const SimpleOpenParams& params) {
    client.SOCKID = params.SOCKID;
    client.NOTIFYTHREAD = params.NOTIFYTHREAD;
    client.NOTIFYEVENT = params.NOTIFYEVENT;
    client.SERVER = params.SERVER;
    client.PORT = params.PORT;
    client.INACTIVETIMEOUT = params.INACTIVETIMEOUT;
    client.ASYNCOPENSTOPTIME =
        params.ASYNCOPENTIMEOUT == 0 ? 0 : SimpleNow() + params.ASYNCOPENTIMEOUT;
    client.SSL = params.SSL;
    client.SSL_METHOD = params.SSL_METHOD;
    client.SSL_DONTCONNECTONOPEN = params.SSL_DONTCONNECTONOPEN;
    client.SSL_CERTIFICATEFILE = params.SSL_CERTIFICATEFILE;
    client.SSL_PRIVATEKEYFILE = params.SSL_PRIVATEKEYFILE;
    client.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE =
        params.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE;
    client.SSL_CAFILE = params.SSL_CAFILE;
}

// Does nothing the second time: the count is lowered once per open, however many paths end that
// open.
void ClearOpenInProgress(SimpleClient& client) {
    if (client.ASYNCOPENINPROGRESS == 0) return;
    client.ASYNCOPENINPROGRESS = 0;
    --SimpleSockets().CountSimpleAsyncOpens;
}

// Also does nothing without a pending look-up. The cancel's result is ignored, and the host entry
// buffer is released with the handle.
void CancelLookUp(SimpleClient& client) {
    if (client.ASYNCDNSHANDLE == 0) return;
    (void)oslayer::WSACancelAsyncRequest(client.ASYNCDNSHANDLE);
    client.ASYNCDNSHANDLE = 0;
    client.LPDNSSIMPLE.reset();
    --SimpleSockets().CountSimpleAsyncDNS;
}

// A finished handshake posts record 7 with no data and disarms the open time-out.
void ClientHandshakeDone(SimpleClient& client) {
    ClearOpenInProgress(client);
    client.ASYNCOPENSTOPTIME = 0;
    SimpleClientPostConnectionStatus(client, {}, 0, 0);
}

// Marks the client finished and closes the socket abortively. Its queued output is dropped before
// the failure status is posted, which carries the net and SSL errors.
void ClientHandshakeFailed(SimpleClient& client, std::int32_t netError, std::int32_t sslError) {
    MarkFinished(client);
    SimpleCloseSocket(client, CloseMode::Abort);
    SimpleClearOutQueues(client);
    SimpleClientPostConnectionStatus(client, {}, netError, 0, sslError);
}

// A failed switch is reported only while the socket is still open; for a closed socket no record
// is posted here. Failures are reported with net error -62 and the SSL result.
void StartClientSSL(SimpleClient& client) {
    const std::int32_t result = SimpleSSL().SSL_Our_ClientSwitchToSSL(client);
    // Given up like a failed handshake: never left unreported and unencrypted.
    if (result != 0 && client.SOCKETOPEN) {
        DLLLog(kLogError, kAsync,
               "SSL. SSL_Our_ClientSwitchToSSL failed. Error = " + std::to_string(result) +
                   Names(client));
        ClientHandshakeFailed(client, -62, result);
    }
}

// Removes every client with this SockID, and releases each one's socket, look-up, open count and
// queued output before erasing it. A new open calls this so that its SockID names one client.
void DeleteClientsWithId(std::int32_t sockId) {
    auto& clients = SimpleSockets().qSimpleClientSockets;
    for (auto it = clients.begin(); it != clients.end();) {
        if (it->SOCKID != sockId) {
            ++it;
            continue;
        }
        DLLLogAllDetail(kOpen,
                        "Deleting old entry still found in qSimpleClientSockets." + Names(*it));
        SimpleCloseSocket(*it, CloseMode::Abort);
        CancelLookUp(*it);
        ClearOpenInProgress(*it);
        SimpleClearOutQueues(*it);
        it = clients.erase(it);
    }
}

// SOCKID must match. A socket or address of 0 matches any. The first match wins and sets result 0;
// with no match the answer is nullptr and result -34.
SimpleClient* lookupSimpleClientSocket(std::uint32_t ip, SOCKET socket, std::int32_t sockId,
                                       std::int32_t* result) {
    if (DLLLogAllOn()) {
        DLLLogAllDetail("lookupSimpleClientSocket", "IP = " + Dotted(ip) +
                                                        " Socket = " + std::to_string(socket) +
                                                        " SockID = " + std::to_string(sockId));
    }
    for (SimpleClient& client : SimpleSockets().qSimpleClientSockets) {
        if (client.SOCKID != sockId) continue;
        if (socket != 0 && client.SOCKET != socket) continue;
        if (ip != 0 && client.ADDR.sin_addr.s_addr != ip) continue;
        *result = 0;
        return &client;
    }
    *result = -34;
    return nullptr;
}

// Runs without the library lock, since it may block. The socket is returned even when the connect
// fails, and the error travels with it so that SimpleClientOpenB can report and close it.
SynchronousConnect ConnectWithoutTheLock(const SimpleOpenParams& params) {
    SynchronousConnect made{ws::socket(AF_INET, SOCK_STREAM, 0), 0};
    if (made.socket == oslayer::INVALID_SOCKET) {
        made.error = oslayer::WSAGetLastError();
        return made;
    }
    const sockaddr_in address = InetAddress(params.SERVERIP, params.PORT);
    if (ws::connect(made.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        SOCKET_ERROR) {
        made.error = oslayer::WSAGetLastError();
    }
    // A would-block answer means the socket is non-blocking, so the connect is waited for and the
    // wait's result becomes the error.
    if (made.error == kWouldBlock) made.error = oslayer::WaitForConnect(made.socket);
    return made;
}

// Mode 0 continues `current` after its look-up; that client is already listed and keeps its own
// settings, and only SERVERIP is read from params. Any other mode builds a new client from params.
std::int32_t SimpleClientOpenB(int mode, const SimpleOpenParams& params, SimpleClient* current,
                               SOCKET* opened, const SynchronousConnect* connected) {
    const bool continued = mode == 0;
    // A continued open is always asynchronous: it must not block the callback thread, and its
    // owner hears of it only through record 7 or 8.
    const bool asynchronous = continued || params.ASYNCOPENTIMEOUT != 0;
    // Synchronous opens never set SSL up (refused rather than run in plain text) and come with
    // their connect made.
    if (!asynchronous && (params.SSL == 1 || connected == nullptr)) return -22;
    // A synchronous open uses the socket made by ConnectWithoutTheLock, and reports that socket's
    // own error when it could not be made.
    const SOCKET socket = connected ? connected->socket : ws::socket(AF_INET, SOCK_STREAM, 0);
    if (socket == oslayer::INVALID_SOCKET) {
        const int error = connected ? connected->error : oslayer::WSAGetLastError();
        DLLLog(kLogError, kOpen,
               "Error could not create Simple Socket. Error = " + NetErrorLine(error));
        return error;
    }
    if (!continued) DeleteClientsWithId(params.SOCKID);
    SimpleSocketsState& state = SimpleSockets();
    // Picks a message number in the client range that no listed client holds. With none free, the
    // open fails with -29.
    const auto message = NextMessageNumber(
        state.CurrentSimpleClientSockets, callback_message::kSimpleClientFirst,
        callback_message::kSimpleClientLast, [&](std::uint32_t number) {
            return std::any_of(state.qSimpleClientSockets.begin(), state.qSimpleClientSockets.end(),
                               [&](const SimpleClient& c) { return c.ASYNCMESSAGE == number; });
        });
    // socketOpen is the flag this overload of SimpleCloseSocket clears as it closes the socket.
    bool socketOpen = true;
    if (!message) {
        DLLLog(kLogError, kOpen, "ERROR: Exceeded Maximum Simple Client Sockets.");
        SimpleCloseSocket(socket, socketOpen, CloseMode::Plain);
        return -29;
    }
    // A new client is built here but listed only after every step has succeeded, so a failed new
    // open leaves no entry behind.
    SimpleClient fresh;
    fresh.serial = NextRecordSerial();
    SimpleClient& client = continued ? *current : fresh;
    if (!continued) FillFromParams(client, params);
    client.ASYNCMESSAGE = *message;
    client.SOCKET = socket;
    client.SOCKETOPEN = true;
    client.GOTFD_CONNECT = 0;
    // The port comes from the client, not from params, because a continued open's params carry
    // only the address.
    client.ADDR = InetAddress(params.SERVERIP, client.PORT);
    const int connectResult = asynchronous ? 0 : connected->error;
    // On failure the socket is closed and the message number is released, since NextMessageNumber
    // treats a held number as taken.
    if (const std::int32_t error = ConnectClient(client, asynchronous, connectResult); error != 0) {
        SimpleCloseSocket(client, CloseMode::Plain);
        client.ASYNCMESSAGE = 0;
        return error;
    }
    if (asynchronous) {
        // This is the count that ClearOpenInProgress lowers once the open ends, whether by
        // connect, handshake, failure or time-out.
        ++state.CountSimpleAsyncOpens;
        DLLLogAllDetail(kOpen,
                        "Opening Simple Connection Asynchronously (Waiting for Async Messages). "
                        "Connection To remote host = " +
                            Destination(client) + " NetMem:CountSimpleAsyncOpens = " +
                            std::to_string(state.CountSimpleAsyncOpens));
    } else {
        DLLLogAllDetail(kOpen, "Opened Simple Connection Synchronously. To remote host = " +
                                   Destination(client));
    }
    if (!continued) state.qSimpleClientSockets.push_back(std::move(fresh));
    if (opened) *opened = socket;
    return 0;
}

// The reply to a look-up is matched by its handle. An unknown handle, such as one cancelled by
// CancelLookUp or Timer_CheckSimpleAsyncOpens, is logged and ignored.
void SimpleAsyncDNS(oslayer::HANDLE handle, oslayer::LPARAM lParam) {
    const int error = oslayer::WSAGETSELECTERROR(lParam);
    auto& clients = SimpleSockets().qSimpleClientSockets;
    const auto it = std::find_if(clients.begin(), clients.end(),
                                 [&](const SimpleClient& c) { return c.ASYNCDNSHANDLE == handle; });
    if (it == clients.end()) {
        DLLLog(kLogError, kDns,
               "Error. Could not find qSimpleClientSockets.AsyncDNSHandle = " +
                   std::to_string(handle));
        return;
    }
    SimpleClient& client = *it;
    // The look-up is settled here, so a later CancelLookUp for this client does nothing. The host
    // entry is freed when this function returns.
    --SimpleSockets().CountSimpleAsyncDNS;
    client.ASYNCDNSHANDLE = 0;
    const std::unique_ptr<oslayer::HostEntry> entry = std::move(client.LPDNSSIMPLE);
    // No entry or no address: a failure, never a connect to 0.0.0.0 (this machine).
    const int failure = error != 0                             ? error
                        : (!entry || entry->addresses.empty()) ? oslayer::WSANO_DATA
                                                               : 0;
    if (failure != 0) {
        DLLLog(kLogError, kDns,
               "DNS Lookup Error = " + std::to_string(failure) +
                   " which means = " + std::string(Clip(NetErrorStr(failure))));
        MarkFinished(client);
        PostDNSFailure(client, -53, failure);
        return;
    }
    // Only the first address returned is tried.
    const std::uint32_t address = entry->addresses.front();
    if (LoggingOn()) {
        DLLLog(kLogInfo, kDns,
               "Found details. Will try and open connection to " + client.SERVER + " (" +
                   Dotted(address) + ") on port " + std::to_string(client.PORT) +
                   " SockID = " + std::to_string(client.SOCKID));
    }
    SimpleOpenParams params;
    params.SERVERIP = address;
    // A continued open inserts nothing into the list, so `it` still refers to this client when it
    // is erased after a failure.
    if (const std::int32_t result = SimpleClientOpenB(0, params, &client, nullptr); result != 0) {
        // Nothing is left to close: the client goes at once, not at the closing time-out.
        MarkFinished(client);
        PostOpenFailure(client, 0, result, 0);
        ClearOpenInProgress(client);
        SimpleClearOutQueues(client);
        clients.erase(it);
    }
}

namespace {

// One read of at most `size` bytes: through SSL once the socket is attached to it. A result below
// 0 comes with its error; an SSL connection's close by the peer reads as 0.
int ClientReceive(SimpleClient& client, char* buffer, int size, int& error) {
    // Reads go through plain recv until SSL is attached to the socket's descriptor, and through
    // SSL from then on.
    if (client.SSL != 1 || client.SSL_CALLED_SSL_SET_FD != 1) {
        return Received(ws::recv(client.SOCKET, buffer, size, 0), error);
    }
    std::int32_t sslError = 0;
    const std::int32_t got = SimpleSSL().SSL_Our_ClientRead(client, size, buffer, sslError);
    return ReceivedThroughSSL(got, sslError, error);
}

// A would-block read is normal and is logged only in detail, as is a hard close by the peer.
// Anything else is logged as an error with its text.
void LogReadError(const SimpleClient& client, int got, int error) {
    if (error == kWouldBlock) {
        DLLLogAllDetail(kReadData, "Nothing more to read for now (WSAEWOULDBLOCK).");
    } else if (error == oslayer::WSAECONNRESET || error == oslayer::WSAECONNABORTED) {
        DLLLogAllDetail(kReadData,
                        "Connection was closed (hard) from the Remote Side. Can not read "
                        "from it. (" +
                            std::to_string(error) + ")");
    } else if (client.SSL == 1 && error == kSSLCertificateVerifyFailed) {
        DLLLogAllDetail(kReadData, "SSL Remote Certificate Verification Failed");
    } else {
        DLLLog(kLogError, kReadData,
               std::string(client.SSL == 1 ? "Error trying to read Data from SSL Socket. (loc:rc = "
                                           : "Error trying to read Data from Socket. (loc:rc = ") +
                   std::to_string(got) + ") Error = " + std::to_string(error) + " => " +
                   std::string(Clip(NetErrorStr(error))));
    }
}

// A fatal SSL error (garbage, an oversized record, a TCP end without close_notify) leaves
// nothing that could be read any more: the connection ends as if the peer had closed it, and
// its closed record carries the error. A client that is closing already is ended by its close.
void EndAfterSSLFailure(SimpleClient& client, int error) {
    // The error is kept on the client for its closed record. A close is started only when neither
    // the peer's FD_CLOSE nor our own first close phase has come already.
    client.sslReadError = error;
    if (client.FD_CLOSE_RECEIVED == 0 && client.PHASEONECLOSECALLED == 0) {
        ClientCloseTheSocket(client, 0);
    }
}

}  // namespace

// Reads into packet-sized pieces, each queued as one data record. Without drain, the loop reads
// once per call, unless SSL holds decrypted bytes, and relies on the next FD_READ for data still
// waiting. With drain, it reads until the socket has nothing left.
void ClientReadData(SimpleClient& client, bool drain) {
    SimpleSocketsState& state = SimpleSockets();
    char buffer[kSimplePacketSize];
    int reads = 0;
    for (;;) {
        if (!client.SOCKETOPEN) return;
        // The client pauses its own reading once its owner has kMaxUnreadRecords records unread.
        // Drain reads past that limit.
        if (!drain && UnreadDataRecords(client.serial) >= kMaxUnreadRecords) {
            client.readingPaused = true;
            return;
        }
        int error = 0;
        const int got = ClientReceive(client, buffer, sizeof buffer, error);
        if (got > 0) {
            ++reads;
            Core().ALLBYTESRECEIVED += got;
            if (state.SimpleIdleChecks == 1 && client.INACTIVETIMEOUT != 0) {
                client.LASTACTIVE = SimpleNow();
            }
            if (DLLLogAllOn()) {
                DLLLogAllDetail(
                    kReadData,
                    "Client FD_READ. Message = " + std::to_string(client.ASYNCMESSAGE) +
                        Names(client) + " Total read now = " + std::to_string(got) +
                        " _DebugPacketNumber = " + std::to_string(state.SimplePacketCounter + 1));
            }
            SimpleInData record = ClientRecord(client, SimplePacketData);
            record.BINDATA.assign(buffer, static_cast<std::size_t>(got));
            QueueDataRecord(std::move(record), client.NOTIFYTHREAD, client.NOTIFYEVENT, kReadData);
            // Bytes SSL decrypted already are read now: no notification will come for them.
            if (drain || SimpleSSL().SSL_Our_Pending(client.SSL_LPSSL)) continue;
        } else if (got == 0) {
            DLLLogAllDetail(kReadData,
                            "Nothing more to read (connection has probably been closed)");
            // Under SSL that is the peer's close_notify, which may come long before its TCP end.
            if (client.SSL_CALLED_SSL_SET_FD == 1) {
                ClientPeerSentCloseNotify(client);
                return;
            }
        } else {
            // Only an error on the first read is logged, so the would-block that ends a drain
            // after several reads stays quiet.
            if (reads == 0) LogReadError(client, got, error);
            if (SSLReadFailed(client, got, error)) {
                EndAfterSSLFailure(client, error);
                return;
            }
        }
        break;
    }
    if (DLLLogAllOn()) DLLLogAllDetail(kReadData, "Number of Reads = " + std::to_string(reads));
}

// A window message is routed to the client that holds its message number. With no such client the
// result is -24, for example when a message was still queued after its client was erased.
std::int32_t SimpleClient_Async(std::uint32_t message, oslayer::LPARAM lParam) {
    const int event = oslayer::WSAGETSELECTEVENT(lParam);
    const int error = oslayer::WSAGETSELECTERROR(lParam);
    auto& clients = SimpleSockets().qSimpleClientSockets;
    const auto it = std::find_if(clients.begin(), clients.end(),
                                 [&](const SimpleClient& c) { return c.ASYNCMESSAGE == message; });
    if (it == clients.end()) {
        if (LoggingOn()) DLLLog(kLogInfo, kAsync, DeadSocketWarning(event, message));
        return -24;
    }
    SimpleClient& client = *it;
    if (DLLLogAllOn() &&
        (event == oslayer::FD_CONNECT || event == oslayer::FD_WRITE || event == oslayer::FD_READ)) {
        const char* name = event == oslayer::FD_CONNECT ? "FD_CONNECT"
                           : event == oslayer::FD_WRITE ? "FD_WRITE"
                                                        : "FD_READ";
        DLLLogAllDetail(
            kAsync, std::string(name) + "  Socket = " + std::to_string(client.SOCKET) +
                        " SockID = " + std::to_string(client.SOCKID) +
                        " Err = " + std::to_string(error) +
                        (event == oslayer::FD_CONNECT ? std::string()
                                                      : " qSimpleClientSockets.GotFD_Connect=" +
                                                            std::to_string(client.GOTFD_CONNECT)));
    }
    switch (event) {
        case oslayer::FD_CONNECT:
            if (client.GOTFD_CONNECT == 0) {
                ProcessConnection(client, message, event, error);
            } else {
                DLLLogAllDetail(kAsync,
                                "FD_CONNECT - Already processed when we got a FD_READ before "
                                "FD_CONNECT for this socket " +
                                    Names(client) + " Err = " + std::to_string(error));
            }
            return 0;
        case oslayer::FD_WRITE:
            // The write-ready event is what SimpleClientWrite waits for. Its result is this
            // message's answer.
            client.WAITINGFORFD_WRITE = 0;
            CheckForError(client, message, event, error);
            // Data or write-readiness can reach the window before FD_CONNECT. The connection is
            // then taken as made now, and the real FD_CONNECT is ignored later.
            if (client.GOTFD_CONNECT == 0) {
                DLLLogAllDetail(kAsync,
                                "FD_WRITE before FD_CONNECT - will simulate receiving "
                                "FD_CONNECT" +
                                    Names(client));
                ProcessConnection(client, message, event, error);
            }
            return SimpleClientWrite(client);
        case oslayer::FD_READ:
            CheckForError(client, message, event, error);
            if (client.GOTFD_CONNECT == 0) {
                DLLLogAllDetail(kAsync,
                                "FD_READ before FD_CONNECT - will simulate receiving "
                                "FD_CONNECT" +
                                    Names(client));
                ProcessConnection(client, message, event, error);
            }
            ClientReadData(client, false);
            return 0;
        case oslayer::FD_CLOSE:
            // A reset or abort by the peer is only logged in detail. Other close errors also go
            // through CheckForError. Both kinds then close the client.
            if (error == oslayer::WSAECONNRESET || error == oslayer::WSAECONNABORTED) {
                DLLLogAllDetail(
                    kAsync, "Client FD_CLOSE. Connection Closed (hard) from Remote side. (" +
                                std::to_string(error) + ") Message = " + std::to_string(message) +
                                Names(client));
            } else {
                DLLLogAllDetail(kAsync,
                                "Client FD_CLOSE. Message = " + std::to_string(message) +
                                    Names(client) + " ErrParam = " + std::to_string(error) +
                                    (error == 0 ? " (graceful close)" : " (Error ocurred)"));
                CheckForError(client, message, event, error);
            }
            ClientCloseTheSocket(client, error);
            return 0;
        default:
            if (LoggingOn()) {
                DLLLog(kLogInfo, kAsync,
                       "Unknown Client Message = " + std::to_string(message) +
                           " Unknown param = " + std::to_string(event) + Names(client) +
                           " Err = " + std::to_string(error));
            }
            return 0;
    }
}

// Returns at once while no open or look-up is pending. Otherwise it ends each client whose open
// deadline has passed, posting record 8 with net error -53.
void Timer_CheckSimpleAsyncOpens() {
    SimpleSocketsState& state = SimpleSockets();
    if (state.CountSimpleAsyncOpens == 0 && state.CountSimpleAsyncDNS == 0) return;
    const Instant now = SimpleNow();
    for (SimpleClient& client : state.qSimpleClientSockets) {
        // The deadline is cleared before acting, so each client times out at most once.
        if (client.ASYNCOPENSTOPTIME == 0 || client.ASYNCOPENSTOPTIME > now) continue;
        client.ASYNCOPENSTOPTIME = 0;
        const std::string target = client.SERVER + ":" + std::to_string(client.PORT) +
                                   " on SockID = " + std::to_string(client.SOCKID);
        if (client.ASYNCDNSHANDLE != 0) {
            if (LoggingOn()) {
                DLLLog(kLogInfo, kTimer,
                       "Error! DNS TimeOut occurred while trying to connect to " + target);
            }
            CancelLookUp(client);
            MarkFinished(client);
            PostOpenFailure(client, 0, -53, 0);
        } else if (client.ASYNCOPENINPROGRESS != 0) {
            if (LoggingOn()) {
                DLLLog(kLogInfo, kTimer,
                       "Error! TimeOut occurred while trying to connect to " + target);
            }
            // A client whose close has already begun is left to that close, and no failure is
            // posted for it.
            if (client.PHASEONECLOSECALLED != 0) continue;
            // Clearing the message number releases it, and makes any late event for this socket
            // look like a dead socket in SimpleClient_Async.
            client.ASYNCMESSAGE = 0;
            DLLLogAllDetail(kTimer, "calling shutdown (SD_BOTH)");
            if (client.SOCKETOPEN) (void)ws::shutdown(client.SOCKET, SHUT_RDWR);
            DLLLogAllDetail(kTimer,
                            "Calling CloseSocket on socket=" + std::to_string(client.SOCKET));
            SimpleCloseSocket(client, CloseMode::Graceful);
            MarkFinished(client);
            // The record names the socket that was just closed, so the owner can match it to the
            // open it made.
            PostOpenFailure(client, client.SOCKET, -53, 0);
        }
    }
}

}  // namespace net::simple
