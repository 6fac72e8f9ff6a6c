// Closing simple sockets: the close operation (each socket closed exactly once), FD_CLOSE, the
// two close phases, the closing and idle time-outs, clearing the queues and CloseAll's part.
// Callback-window thread (or an owner's close, or CloseAll's callers), under the library lock.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/sockets/simple_internal.h"
#include "net/sockets/simple_ssl.h"
#include "runtime/clock.h"

namespace net::simple {
namespace {

namespace ws = oslayer::winsock;
using oslayer::SOCKET;
using oslayer::SOCKET_ERROR;

void Shutdown(SOCKET socket, bool open, int how, std::string_view procedure) {
    if (!open || ws::shutdown(socket, how) != SOCKET_ERROR) return;
    DLLLog(kLogError, procedure,
           "Error call to shutdown failed. Error = " + NetErrorLine(oslayer::WSAGetLastError()));
}

void StopNotifications(SOCKET socket, bool open, std::int32_t sockId, std::string_view procedure) {
    if (!open) return;
    if (oslayer::WSAAsyncSelect(socket, Core().ClientHandle, 0, 0) == SOCKET_ERROR) {
        DLLLog(kLogError, procedure,
               "Error calling WSAAsyncSelect(0). Error = " +
                   NetErrorLine(oslayer::WSAGetLastError()) + Names(socket, sockId));
    }
}

template <typename Record>
void StartPhaseOneBookkeeping(Record& record) {
    record.PHASEONECLOSECALLED = 1;
    record.PHASEONECLOSETIME = SimpleNow();
}

// A connection that ended with a failed SSL read (a fatal TLS error, or a TCP end without
// close_notify) reports it in its closed record.
void AddSSLReadError(SimpleInData& record, const SimpleClosingFields& closing) {
    if (closing.sslReadError == 0) return;
    record.NETERROR = kSSLReadFailed;
    record.SSLERROR = closing.sslReadError;
}

void ShutdownForSending(SimpleClosingFields& record, SOCKET socket, bool open,
                        std::string_view procedure) {
    (void)HalfClose(record, socket, open, procedure, "Error call to shutdown failed. Error = ");
}

// The time of day of an instant as hours:minutes:seconds.
std::string TimeOfDay(Instant instant) {
    const Instant seconds = (instant % runtime::kHundredthsPerDay) / 100;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

void LogPhaseTwoCalled(std::string_view procedure, SOCKET socket, std::int32_t sockId) {
    if (!LoggingOn()) return;
    DLLLog(kLogInfo, procedure,
           "(Second Phase). Called.  Socket = " + std::to_string(socket) +
               " SockID = " + std::to_string(sockId));
}

Instant ClosingInterval() {
    return Core().Recovery.SIMPLECLOSINGSOCKETSINTERVAL;
}

// Received bytes a graceful close reads and throws away at most before it closes.
constexpr int kDiscardedAtClose = 4 << 20;

}  // namespace

std::int32_t HalfClose(SimpleClosingFields& record, SOCKET socket, bool open,
                       std::string_view procedure, std::string_view failure) {
    if (!open) return 0;
    record.halfClosePending = !SimpleSSL().SSL_Our_SendCloseNotify(record);
    if (record.halfClosePending) return 0;
    if (ws::shutdown(socket, SHUT_WR) != SOCKET_ERROR) return 0;
    const int error = oslayer::WSAGetLastError();
    DLLLog(kLogError, procedure, std::string(failure) + NetErrorLine(error));
    return error;
}

std::int32_t SimpleCloseSocket(SOCKET socket, bool& open, CloseMode mode) {
    if (!open) return 0;
    open = false;
    if (mode != CloseMode::Plain) {
        const bool graceful = mode == CloseMode::Graceful;
        const std::string_view procedure =
            graceful ? "SimpleCloseSocket - Graceful Close" : "SimpleCloseSocket - Abort";
        const linger lingering{1, 3};
        const int dontLinger = 0;
        if (graceful ? DLLLogAllOn() : LoggingOn()) {
            DLLLog(
                kLogInfo, procedure,
                graceful ? "Calling SetSockOpt. Linger = 1 3" : "Calling SetSockOpt. Linger = 0 0");
        }
        const int result =
            graceful ? ws::setsockopt(socket, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering)
                     : ws::setsockopt(socket, SOL_SOCKET, oslayer::SO_DONTLINGER, &dontLinger,
                                      sizeof dontLinger);
        if (result == SOCKET_ERROR) {
            DLLLog(kLogError, procedure,
                   "Error setting socket options on socket = " + std::to_string(socket) +
                       ". Error = " + NetErrorLine(oslayer::WSAGetLastError()));
        }
    }
    // Unread bytes would turn the close into a reset, and the peer would lose what it has not read.
    if (mode == CloseMode::Graceful) (void)oslayer::DiscardUnread(socket, kDiscardedAtClose);
    if (ws::closesocket(socket) != SOCKET_ERROR) return 0;
    const int error = oslayer::WSAGetLastError();
    if (error == oslayer::WSAENOTSOCK) {
        DLLLog(kLogError, "SimpleCloseSocket", "Err0r 10038 Ignored.");
        return 0;
    }
    DLLLog(kLogError, "SimpleCloseSocket",
           "Error call to CloseSocket failed. Error = " + NetErrorLine(error));
    return error;
}

void AbortSocket(SOCKET socket, bool& open, std::string_view procedure) {
    Shutdown(socket, open, SHUT_RD, procedure);
    SimpleCloseSocket(socket, open, CloseMode::Abort);
}

namespace {

// SSL never outlives its socket: its shut-down is sent while the number is still the socket's.
// An abort sends none: close_notify would tell the peer that nothing was cut off.
template <typename Record>
std::int32_t CloseWithSSL(Record& record, void** context, CloseMode mode) {
    if (record.SSL_LPSSL != nullptr || (context != nullptr && *context != nullptr)) {
        if (record.SOCKETOPEN && mode != CloseMode::Abort) {
            SimpleSSL().SSL_Our_Close(record.SSL_LPSSL, context);
        } else {
            SimpleSSL().SSL_Our_Free(record.SSL_LPSSL, context);
        }
    }
    record.SSL_LPSSL = nullptr;
    record.SSL_CALLED_SSL_SET_FD = 0;
    record.SSL_SSLCONNECTED = 0;
    return SimpleCloseSocket(record.SOCKET, record.SOCKETOPEN, mode);
}

}  // namespace

std::int32_t SimpleCloseSocket(SimpleClient& client, CloseMode mode) {
    return CloseWithSSL(client, &client.SSL_LPSSL_CTX, mode);
}

std::int32_t SimpleCloseSocket(SimpleConnection& connection, CloseMode mode) {
    return CloseWithSSL(connection, nullptr, mode);
}

void AbortSocket(SimpleConnection& connection, std::string_view procedure) {
    Shutdown(connection.SOCKET, connection.SOCKETOPEN, SHUT_RD, procedure);
    SimpleCloseSocket(connection, CloseMode::Abort);
}

namespace {

// What a client or connection still holds for its peer: bytes queued, not yet handed to its
// socket, and bytes the system holds, not yet acknowledged.
struct Undelivered {
    std::int64_t queued = 0;
    int held = 0;
    [[nodiscard]] bool Any() const { return queued > 0 || held > 0; }
};

template <typename Record>
std::int64_t QueuedBytes(const Record& record) {
    const SimpleOutQueue& queue = record.out;
    return queue.packets.empty() ? 0 : queue.bytes - queue.packets.front().BYTESSENT;
}

template <typename Record>
Undelivered UndeliveredOf(const Record& record) {
    return {QueuedBytes(record),
            record.SOCKETOPEN ? std::max(oslayer::UnsentBytes(record.SOCKET), 0) : 0};
}

// Bytes that will not reach the peer are never dropped silently.
template <typename Record>
void LogDropped(std::string_view procedure, const Record& record, const Undelivered& left) {
    if (!left.Any()) return;
    DLLLog(kLogError, procedure,
           "Dropped " + std::to_string(left.queued) + " bytes queued and " +
               std::to_string(left.held) + " bytes the system held for the peer" +
               Names(record.SOCKET, record.SOCKID));
}

// Bytes that a close cut off are told with -10 ("Not all data sent") in the closed record.
void AddCut(SimpleInData& record, const Undelivered& cut) {
    if (cut.Any()) record.NETERROR = -10;
}

// Closes gracefully when nothing is left for the peer; else what is left is dropped (logged) and
// the connection reset, so that the peer does not take the cut for a clean end.
template <typename Record>
void CloseOrReset(Record& record, const Undelivered& left, std::string_view procedure) {
    LogDropped(procedure, record, left);
    SimpleClearOutQueues(record);
    if (!left.Any()) {
        SimpleCloseSocket(record, CloseMode::Graceful);
        return;
    }
    Shutdown(record.SOCKET, record.SOCKETOPEN, SHUT_RD, procedure);
    SimpleCloseSocket(record, CloseMode::Abort);
}

// A peer that ended first leaves our queue behind: it cannot go any more (the connection ends
// with the peer's end), and the owner's record 5 says so.
template <typename Record>
Undelivered CutByPeer(const Record& record, bool peerFirst) {
    return {peerFirst ? QueuedBytes(record) : 0, 0};
}

// After a TCP end of the peer's (it may still be reading) a cut queue resets the connection, so
// that the peer sees the cut; after its close_notify (it reads no more) our end stays clean.
template <typename Record>
bool ResetAfterPeer(const Record& record, const Undelivered& cut) {
    return cut.Any() && !record.peerSentCloseNotify;
}

template <typename Record>
void CloseAfterPeer(Record& record, const Undelivered& cut, std::string_view procedure) {
    if (ResetAfterPeer(record, cut)) {
        CloseOrReset(record, UndeliveredOf(record), procedure);
        return;
    }
    LogDropped(procedure, record, cut);
    SimpleCloseSocket(record, CloseMode::Graceful);
}

SimpleInData ClosedRecord(const SimpleClient& client) {
    return ClientRecord(client, SimplePacketClosed);
}

SimpleInData ClosedRecord(const SimpleConnection& connection) {
    static const SimplePort kGone;
    const SimplePort* port = FindPortById(connection.SIMPLESERVERID);
    return ConnectionRecord(connection, port ? *port : kGone, SimplePacketClosed);
}

void EndOpening(SimpleClient& client) {
    client.ASYNCMESSAGE = 0;
    ClearOpenInProgress(client);
    CancelLookUp(client);
}

void EndOpening(SimpleConnection&) {}

// An owner that ran phase two is done with the connection: no record follows it (what was lost is
// logged).
template <typename Record>
bool DoneWithIt(const Record& record) {
    return record.PHASETWOCLOSECALLED != 0;
}

// A reset after our close, whose record 6 the owner has had: record 5 tells it, and what the peer
// never acknowledged, which is lost.
template <typename Record>
std::optional<SimpleInData> ResetAfterOurClose(const Record& record, bool peerFirst,
                                               std::int32_t error, std::string_view procedure) {
    if (peerFirst || error == 0) return std::nullopt;
    const Undelivered lost{0, UndeliveredOf(record).held};
    LogDropped(procedure, record, lost);
    if (DoneWithIt(record)) return std::nullopt;
    SimpleInData closed = ClosedRecord(record);
    closed.WINSOCKERROR = error;
    AddCut(closed, lost);
    return closed;
}

template <typename Record>
SimpleInData EndCloseNow(Record& record, std::int32_t error, std::string_view procedure) {
    const Undelivered left = UndeliveredOf(record);
    StopNotifications(record.SOCKET, record.SOCKETOPEN, record.SOCKID, procedure);
    CloseOrReset(record, left, procedure);
    EndOpening(record);
    record.CLOSINGSTATE = 0;
    record.halfClosePending = false;
    record.FD_CLOSE_RECEIVED = 1;
    if (record.PHASEONECLOSECALLED == 0) StartPhaseOneBookkeeping(record);
    SimpleInData closed = ClosedRecord(record);
    closed.NETERROR = left.Any() ? -10 : 0;
    closed.WINSOCKERROR = error;
    return closed;
}

}  // namespace

SimpleInData EndClose(SimpleClient& client, std::int32_t error, std::string_view procedure) {
    return EndCloseNow(client, error, procedure);
}

SimpleInData EndClose(SimpleConnection& connection, std::int32_t error,
                      std::string_view procedure) {
    return EndCloseNow(connection, error, procedure);
}

void ConnectionHandshakeFailed(SimpleConnection& connection, const SimplePort& port,
                               std::int32_t sslError) {
    connection.SSL_ERROR = -64;
    SimpleClearOutQueues(connection);
    StopNotifications(connection.SOCKET, connection.SOCKETOPEN, connection.SOCKID,
                      "SSL_Our_ServerTrySSLAccept");
    AbortSocket(connection, "SSL_Our_ServerTrySSLAccept");
    SimpleInData record = ConnectionRecord(connection, port, SimplePacketClosed);
    record.NETERROR = -64;
    record.SSLERROR = sslError;
    QueueInRecord(std::move(record), connection.NOTIFYTHREAD, connection.NOTIFYEVENT);
    connection.FD_CLOSE_RECEIVED = 1;
    if (connection.PHASEONECLOSECALLED == 0) StartPhaseOneBookkeeping(connection);
}

void GiveUpConnectionWithoutPort(SimpleConnection& connection, std::string_view procedure) {
    DLLLog(kLogError, procedure,
           "Error. Could not find connection in qSimpleServerListeningPorts. Closing it." +
               Names(connection.SOCKET, connection.SOCKID));
    SimpleClearOutQueues(connection);
    StopNotifications(connection.SOCKET, connection.SOCKETOPEN, connection.SOCKID, procedure);
    AbortSocket(connection, procedure);
    connection.FD_CLOSE_RECEIVED = 1;
    if (connection.PHASEONECLOSECALLED == 0) StartPhaseOneBookkeeping(connection);
}

void ClientCloseTheSocket(SimpleClient& client, std::int32_t error) {
    constexpr std::string_view kProcedure = "SimpleClient_Async - CloseTheSocket";
    DLLLogAllDetail(kProcedure, "In CloseTheSocket");
    client.FD_CLOSE_RECEIVED = 1;
    client.ASYNCMESSAGE = 0;
    const bool peerFirst = client.PHASEONECLOSECALLED == 0;
    const Undelivered cut = CutByPeer(client, peerFirst);
    if (peerFirst) {
        DLLLogAllDetail(
            kProcedure,
            "This socket was closed from the remote side - so we call shutdown (SD_SEND)");
        if (!ResetAfterPeer(client, cut)) {
            ShutdownForSending(client, client.SOCKET, client.SOCKETOPEN, kProcedure);
        }
    } else {
        DLLLogAllDetail(kProcedure,
                        "We called shutdown on this socket in the first phase closedown.");
    }
    StopNotifications(client.SOCKET, client.SOCKETOPEN, client.SOCKID, kProcedure);
    ClientReadData(client, true);
    // A handshake that the last bytes failed has told the owner with record 8 already.
    if (peerFirst && client.PHASEONECLOSECALLED == 0) {
        SimpleInData record = ClientRecord(client, SimplePacketClosed);
        record.WINSOCKERROR = error;
        AddCut(record, cut);
        AddSSLReadError(record, client);
        QueueInRecord(std::move(record), client.NOTIFYTHREAD, client.NOTIFYEVENT);
        DLLLogAllDetail(kProcedure, "Created a SocketClosed packet for the object to receive.");
    }
    std::optional<SimpleInData> reset = ResetAfterOurClose(client, peerFirst, error, kProcedure);
    const std::int32_t thread = client.NOTIFYTHREAD;
    const std::int32_t event = client.NOTIFYEVENT;
    DLLLogAllDetail(kProcedure, "Calling CloseSocket on socket=" + std::to_string(client.SOCKET));
    CloseAfterPeer(client, cut, kProcedure);
    if (client.PHASEONECLOSECALLED != 0 && client.PHASETWOCLOSECALLED != 0) {
        DLLLogAllDetail(kProcedure, "Calling PhaseTwo Cleanup");
        SimpleClientClosePhaseTwo(client);
    } else if (client.PHASEONECLOSECALLED == 0) {
        ClearOpenInProgress(client);
        StartPhaseOneBookkeeping(client);
    }
    // After phase two, which may have deleted the client and what it had queued for its owner.
    if (reset) QueueInRecord(std::move(*reset), thread, event);
}

void ConnectionCloseTheSocket(SimpleConnection& connection, const SimplePort& port,
                              std::int32_t error) {
    constexpr std::string_view kProcedure = "SimpleServer_Async - CloseTheSocket";
    DLLLogAllDetail(kProcedure, "In CloseTheSocket");
    connection.FD_CLOSE_RECEIVED = 1;
    const bool peerFirst = connection.PHASEONECLOSECALLED == 0;
    const Undelivered cut = CutByPeer(connection, peerFirst);
    if (peerFirst) {
        DLLLogAllDetail(kProcedure,
                        "This socket was closed from the remote side - so we call "
                        "shutdown (SD_SEND) qSimpleServerConnections.Socket=" +
                            std::to_string(connection.SOCKET));
        if (!ResetAfterPeer(connection, cut)) {
            ShutdownForSending(connection, connection.SOCKET, connection.SOCKETOPEN, kProcedure);
        }
    }
    StopNotifications(connection.SOCKET, connection.SOCKETOPEN, connection.SOCKID, kProcedure);
    ConnectionReadData(connection, port, true);
    if (peerFirst && connection.SSL_ERROR != -64) {
        SimpleInData record = ConnectionRecord(connection, port, SimplePacketClosed);
        record.WINSOCKERROR = error;
        AddCut(record, cut);
        AddSSLReadError(record, connection);
        QueueInRecord(std::move(record), connection.NOTIFYTHREAD, connection.NOTIFYEVENT);
        if (DLLLogAllOn()) {
            const SimpleSocketsState& state = SimpleSockets();
            DLLLogAllDetail(
                kProcedure,
                "Created a SocketClosed packet for the object to receive. "
                "_DebugPacketNumber = " +
                    std::to_string(state.SimplePacketCounter) +
                    " records (qSimpleInData) = " + std::to_string(state.qSimpleInData.size()));
            DLLLogAllDetail(kProcedure, "Posted Socket Closed Packet Notification to Thread = " +
                                            std::to_string(connection.NOTIFYTHREAD) +
                                            " Event = " + std::to_string(connection.NOTIFYEVENT));
        }
    }
    std::optional<SimpleInData> reset =
        ResetAfterOurClose(connection, peerFirst, error, kProcedure);
    const std::int32_t thread = connection.NOTIFYTHREAD;
    const std::int32_t event = connection.NOTIFYEVENT;
    CloseAfterPeer(connection, cut, kProcedure);
    if (connection.PHASEONECLOSECALLED != 0 && connection.PHASETWOCLOSECALLED != 0) {
        SimpleServerConnectionClosePhaseTwo(connection);
    } else if (connection.PHASEONECLOSECALLED == 0) {
        StartPhaseOneBookkeeping(connection);
    }
    // After phase two, which may have deleted the connection and what it had queued for its owner.
    if (reset) QueueInRecord(std::move(*reset), thread, event);
}

namespace {

// What a peer's close_notify leaves when an SSL record of ours is half out: that record alone
// stays queued, the owner has its record 5 now, and the write that finishes the record ends the
// connection (the closing time-out, should the peer stop reading).
template <typename Record>
void KeepTheRecordHalfOut(Record& record, SimpleInData closed) {
    SimpleOutQueue& queue = record.out;
    SimpleOutPacket halfOut = std::move(queue.packets.front());
    queue.packets.pop_front();
    queue.bytes -= halfOut.BINDATALEN;
    const Undelivered rest{queue.bytes, 0};
    LogDropped("ReadData", record, rest);
    AddCut(closed, rest);
    ClearOutQueue(queue);
    queue.bytes += halfOut.BINDATALEN;
    queue.packets.push_front(std::move(halfOut));
    if (record.PHASEONECLOSECALLED != 0) return;
    QueueInRecord(std::move(closed), record.NOTIFYTHREAD, record.NOTIFYEVENT);
    StartPhaseOneBookkeeping(record);
}

}  // namespace

void ClientPeerSentCloseNotify(SimpleClient& client) {
    if (client.FD_CLOSE_RECEIVED != 0 || client.peerSentCloseNotify) return;
    DLLLogAllDetail("SimpleClient_Async - ReadData", "The peer sent close_notify.");
    client.peerSentCloseNotify = true;
    if (!client.sslWritePending) {
        ClientCloseTheSocket(client, 0);
        return;
    }
    ClearOpenInProgress(client);
    KeepTheRecordHalfOut(client, ClientRecord(client, SimplePacketClosed));
}

void ConnectionPeerSentCloseNotify(SimpleConnection& connection, const SimplePort& port) {
    if (connection.FD_CLOSE_RECEIVED != 0 || connection.peerSentCloseNotify) return;
    DLLLogAllDetail("SimpleServer_Async - ReadData", "The peer sent close_notify.");
    connection.peerSentCloseNotify = true;
    if (!connection.sslWritePending) {
        ConnectionCloseTheSocket(connection, port, 0);
        return;
    }
    KeepTheRecordHalfOut(connection, ConnectionRecord(connection, port, SimplePacketClosed));
}

void FinishAfterCloseNotify(SimpleClient& client) {
    ShutdownForSending(client, client.SOCKET, client.SOCKETOPEN, "SimpleClientWrite");
    ClientCloseTheSocket(client, 0);
}

void FinishAfterCloseNotify(SimpleConnection& connection) {
    const SimplePort* port = FindPortById(connection.SIMPLESERVERID);
    if (port == nullptr) {
        GiveUpConnectionWithoutPort(connection, "SimpleServerWrite");
        return;
    }
    ShutdownForSending(connection, connection.SOCKET, connection.SOCKETOPEN, "SimpleServerWrite");
    ConnectionCloseTheSocket(connection, *port, 0);
}

void CloseConnectionsOfPort(const SimplePort& port) {
    std::vector<SimpleConnection*> open;
    // A connection whose owner asked for its close finishes that close: its queue still goes,
    // and its FD_CLOSE or the closing time-out ends it.
    for (SimpleConnection& connection : SimpleSockets().qSimpleServerConnections) {
        if (connection.SIMPLESERVERID == port.SIMPLESERVERID && connection.FD_CLOSE_RECEIVED == 0 &&
            connection.CLOSINGSTATE == 0 && connection.PHASEONECLOSECALLED == 0) {
            open.push_back(&connection);
        }
    }
    // Each may be deleted by its phase two; the others stay where they are.
    for (SimpleConnection* connection : open) {
        DLLLogAllDetail("SimpleClosePort", "Closing the port's connection" +
                                               Names(connection->SOCKET, connection->SOCKID));
        if (connection->out.packets.empty()) {
            ConnectionCloseTheSocket(*connection, port, 0);
            continue;
        }
        // What it had queued cannot go: the peer sees a reset rather than a clean end.
        ConnectionReadData(*connection, port, true);
        QueueInRecord(EndClose(*connection, 0, "SimpleClosePort"), connection->NOTIFYTHREAD,
                      connection->NOTIFYEVENT);
    }
}

std::int32_t SimpleClientClosePhaseOne(SOCKET socket, std::int32_t sockId) {
    constexpr std::string_view kProcedure = "SimpleClientClosePhaseOne";
    if (LoggingOn()) {
        DLLLog(kLogInfo, kProcedure,
               "First Phase. Will issue Shutdown for Socket = " + std::to_string(socket) +
                   " SockID = " + std::to_string(sockId));
    }
    std::int32_t result = 0;
    SimpleClient* client = lookupSimpleClientSocket(0, socket, sockId, &result);
    if (client == nullptr) {
        DLLLog(kLogError, kProcedure,
               "Error. Could not find connection in qSimpleClientSockets. Exiting function.");
        return result;
    }
    QueueInRecord(ClientRecord(*client, SimplePacketClosing), client->NOTIFYTHREAD,
                  client->NOTIFYEVENT);
    if (client->FD_CLOSE_RECEIVED != 0) {
        if (LoggingOn()) {
            DLLLog(kLogInfo, kProcedure,
                   "FD_CLOSE was previously received. Will skip calling shutdown on the socket.");
        }
    } else {
        result = HalfClose(*client, socket, client->SOCKETOPEN, kProcedure,
                           "Error to shutdown function. Error = ");
    }
    StartPhaseOneBookkeeping(*client);
    ClearOpenInProgress(*client);
    CancelLookUp(*client);  // a closed client is never opened by a late reply
    SimpleClearOutQueues(*client);
    return result;
}

std::int32_t SimpleServerConnectionClosePhaseOne(SOCKET socket, std::int32_t sockId) {
    constexpr std::string_view kProcedure = "SimpleServerConnectionClosePhaseOne";
    if (LoggingOn()) {
        DLLLog(kLogInfo, kProcedure,
               "(First Phase). Will issue shutdown on connection on socket " +
                   std::to_string(socket) + " SockID = " + std::to_string(sockId));
    }
    std::int32_t result = 0;
    SimpleConnection* connection = lookupSimpleServerConnection(0, socket, sockId, &result);
    if (connection == nullptr) {
        DLLLog(kLogError, kProcedure,
               "Error. Could not find connection in qSimpleServerConnections. Exiting function.");
        return result;
    }
    if (connection->PHASEONECLOSECALLED != 0) return 0;
    const SimplePort* port = FindPortById(connection->SIMPLESERVERID);
    if (port == nullptr) {
        DLLLog(
            kLogError, kProcedure,
            "Error. Could not find connection in qSimpleServerListeningPorts. Exiting function.");
        return -30;
    }
    QueueInRecord(ConnectionRecord(*connection, *port, SimplePacketClosing),
                  connection->NOTIFYTHREAD, connection->NOTIFYEVENT);
    if (connection->FD_CLOSE_RECEIVED == 0) {
        result = HalfClose(*connection, socket, connection->SOCKETOPEN, kProcedure,
                           "Error call to shutdown failed. Error = ");
    }
    StartPhaseOneBookkeeping(*connection);
    SimpleClearOutQueues(*connection);
    return result;
}

std::int32_t SimpleClientClosePhaseTwo(SOCKET socket, std::int32_t sockId) {
    std::int32_t result = 0;
    SimpleClient* client = lookupSimpleClientSocket(0, socket, sockId, &result);
    if (client == nullptr) {
        DLLLog(kLogError, "SimpleClientClosePhaseTwo",
               "(Second Phase). Could not find connection in qSimpleClientSockets");
        return result;
    }
    return SimpleClientClosePhaseTwo(*client);
}

std::int32_t SimpleClientClosePhaseTwo(SimpleClient& found) {
    constexpr std::string_view kProcedure = "SimpleClientClosePhaseTwo";
    SimpleClient* client = &found;
    LogPhaseTwoCalled(kProcedure, client->SOCKET, client->SOCKID);
    if (client->PHASEONECLOSECALLED == 0) {
        DLLLog(kLogError, kProcedure,
               "(Second Phase). Error. Phase One has not been called on this socket. Skipping "
               "function");
        return -22;
    }
    ClearOpenInProgress(*client);
    if (client->FD_CLOSE_RECEIVED == 0) {
        if (LoggingOn()) {
            DLLLog(kLogInfo, kProcedure,
                   "Hold on, we haven't received FD_CLOSE yet. Will continue waiting for it or "
                   "for the DLL to clear this socket up");
            DLLLog(kLogInfo, kProcedure,
                   "Records (qSimpleClientSockets) = " +
                       std::to_string(SimpleSockets().qSimpleClientSockets.size()));
        }
        client->PHASETWOCLOSECALLED = 1;
        return 0;
    }
    SimpleClearInQueue(*client);
    SimpleClearOutQueues(*client);
    auto& clients = SimpleSockets().qSimpleClientSockets;
    const auto it = std::find_if(clients.begin(), clients.end(),
                                 [&](const SimpleClient& c) { return &c == client; });
    CancelLookUp(*it);
    clients.erase(it);
    if (LoggingOn()) {
        DLLLog(kLogInfo, kProcedure,
               "Deleted record from qSimpleClientSockets. There are now " +
                   std::to_string(clients.size()) + " records in qSimpleClientSockets.");
    }
    return 0;
}

std::int32_t SimpleServerConnectionClosePhaseTwo(SOCKET socket, std::int32_t sockId) {
    std::int32_t result = 0;
    SimpleConnection* connection = lookupSimpleServerConnection(0, socket, sockId, &result);
    if (connection == nullptr) {
        DLLLog(kLogError, "SimpleServerConnectionClosePhaseTwo",
               "Attention. Could not find connection in qSimpleServerConnections. It must have "
               "already been deleted. Exiting function.");
        return result;
    }
    return SimpleServerConnectionClosePhaseTwo(*connection);
}

std::int32_t SimpleServerConnectionClosePhaseTwo(SimpleConnection& found) {
    constexpr std::string_view kProcedure = "SimpleServerConnectionClosePhaseTwo";
    SimpleConnection* connection = &found;
    LogPhaseTwoCalled(kProcedure, connection->SOCKET, connection->SOCKID);
    if (connection->PHASEONECLOSECALLED == 0) {
        DLLLog(kLogError, kProcedure,
               "(Second Phase). Error. Phase One has not been called on this socket. Skipping "
               "function");
        return -22;
    }
    if (connection->FD_CLOSE_RECEIVED == 0) {
        connection->PHASETWOCLOSECALLED = 1;
        return 0;
    }
    SimpleClearInQueue(*connection);
    SimpleClearOutQueues(*connection);
    auto& connections = SimpleSockets().qSimpleServerConnections;
    connections.remove_if([&](const SimpleConnection& c) { return &c == connection; });
    if (LoggingOn()) {
        DLLLog(kLogInfo, kProcedure,
               "Deleted record from qSimpleServerConnections. There are now " +
                   std::to_string(connections.size()) + " records in qSimpleServerConnections.");
    }
    return 0;
}

std::int32_t SimpleServerPortClosePhaseTwo(SOCKET socket, std::int32_t sockId) {
    constexpr std::string_view kProcedure = "SimpleServerPortClosePhaseTwo";
    if (LoggingOn()) {
        DLLLog(kLogInfo, kProcedure,
               "(Second Phase). Cleaning up. Listening Port on Socket " + std::to_string(socket) +
                   " SockID = " + std::to_string(sockId));
    }
    auto& ports = SimpleSockets().qSimpleServerListeningPorts;
    // Only a closed port: a port re-opened with the same id may have the same socket number.
    const auto it = std::find_if(ports.begin(), ports.end(), [&](const SimplePort& p) {
        return p.SOCKET == socket && p.SOCKID == sockId && p.PHASEONECLOSECALLED != 0;
    });
    if (it == ports.end()) {
        DLLLog(kLogInfo, kProcedure,
               "(Second Phase). Attention. Socket already removed from "
               "qSimpeServerListeningPorts.");
        return -20;
    }
    DLLLogAllDetail(kProcedure, "Deleting from qSimpleServerListeningPorts  IP = local Port = " +
                                    std::to_string(ntohs(it->ADDR.sin_port)) +
                                    Names(socket, sockId));
    SimpleClearInQueue(*it);
    // Every notification of a connection needs its port: without it they would stay for ever.
    auto& connections = SimpleSockets().qSimpleServerConnections;
    for (auto c = connections.begin(); c != connections.end();) {
        if (c->SIMPLESERVERID != it->SIMPLESERVERID) {
            ++c;
            continue;
        }
        if (c->SOCKETOPEN)
            QueueInRecord(EndClose(*c, 0, kProcedure), c->NOTIFYTHREAD, c->NOTIFYEVENT);
        SimpleClearOutQueues(*c);
        c = connections.erase(c);
    }
    SimpleCloseSocket(it->SOCKET, it->SOCKETOPEN, CloseMode::Plain);
    SimpleSSL().SSL_Our_FreeServerContexts(*it);
    ports.erase(it);
    DLLLogAllDetail(kProcedure, "jjj Deleted from qSimpleServerListeningPorts, records = " +
                                    std::to_string(ports.size()));
    return 0;
}

namespace {

// A client or connection the closing time-out ends, and what its owner is told after phase two
// has deleted it.
template <typename Record>
struct DueClose {
    Record* record;
    std::optional<SimpleInData> closed;
    std::int32_t thread;
    std::int32_t event;
};

// Whether the close of a client or connection has waited its interval: from phase one, or, for a
// close whose queue could not go out, from the request or the queue's last progress since.
template <typename Record>
bool CloseDue(Record& record, Instant now) {
    Instant* since = record.PHASEONECLOSECALLED != 0 ? &record.PHASEONECLOSETIME
                     : record.CLOSINGSTATE == 1      ? &record.closeWaitSince
                                                     : nullptr;
    if (since == nullptr) return false;
    if (*since == 0 || *since > now) *since = now;  // not stamped yet, or the clock set back
    // A peer that takes what the system holds for it is slow, not stuck: the wait starts again.
    const int held = record.SOCKETOPEN ? oslayer::UnsentBytes(record.SOCKET) : -1;
    if (held >= 0 && held < record.heldAtCheck) *since = now;
    record.heldAtCheck = held;
    return *since + ClosingInterval() <= now;
}

// A closed record for an owner, queued once every phase two of the time-out has run (a port's
// phase two deletes its connections' records).
struct Told {
    SimpleInData record;
    std::int32_t thread;
    std::int32_t event;
};

template <typename Record, typename PhaseTwo>
void EndDueCloses(std::list<Record>& records, std::string_view kind, Instant now, PhaseTwo phaseTwo,
                  std::vector<Told>& told) {
    constexpr std::string_view kProcedure = "CheckToCloseDadAzizizSockets";
    std::vector<DueClose<Record>> due;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        Record& record = *it;
        if (!CloseDue(record, now)) continue;
        SimpleClearInQueue(record);
        if (LoggingOn()) {
            DLLLog(kLogInfo, kProcedure,
                   "Closing State on " + std::string(kind) +
                       " Socket has expired. Will run 2nd Phase close on" +
                       Names(record.SOCKET, record.SOCKID));
        }
        DueClose<Record> close{&record, std::nullopt, record.NOTIFYTHREAD, record.NOTIFYEVENT};
        if (record.FD_CLOSE_RECEIVED == 0) {
            if (LoggingOn()) {
                DLLLog(kLogInfo, kProcedure,
                       "We never received FD_CLOSE. Closing Socket and Simulating as if we had "
                       "received FD_Close already");
            }
            close.closed = EndClose(record, oslayer::WSAETIMEDOUT, kProcedure);
            if (DoneWithIt(record)) close.closed.reset();
        } else {
            SimpleClearOutQueues(record);
        }
        due.push_back(std::move(close));
    }
    // Phase two deletes only its own record, so the others stay where they are.
    for (DueClose<Record>& close : due) {
        phaseTwo(*close.record);
        if (close.closed) told.push_back({std::move(*close.closed), close.thread, close.event});
    }
}

// A closed port stays while a close its connections' owners asked for still runs: those end by
// their own time-out, which knows whether they still make progress.
bool FinishingClose(const SimplePort& port) {
    const auto& connections = SimpleSockets().qSimpleServerConnections;
    return std::any_of(connections.begin(), connections.end(), [&](const SimpleConnection& c) {
        return c.SIMPLESERVERID == port.SIMPLESERVERID && c.SOCKETOPEN &&
               (c.CLOSINGSTATE == 1 || c.PHASEONECLOSECALLED != 0);
    });
}

}  // namespace

void CheckToCloseDadAzizizSockets() {
    constexpr std::string_view kProcedure = "CheckToCloseDadAzizizSockets";
    SimpleSocketsState& state = SimpleSockets();
    const Instant now = SimpleNow();
    std::vector<Told> told;
    EndDueCloses(
        state.qSimpleClientSockets, "Client", now,
        [](SimpleClient& client) { SimpleClientClosePhaseTwo(client); }, told);
    EndDueCloses(
        state.qSimpleServerConnections, "Server", now,
        [](SimpleConnection& connection) { SimpleServerConnectionClosePhaseTwo(connection); },
        told);
    std::vector<std::pair<SOCKET, std::int32_t>> due;
    for (auto it = state.qSimpleServerListeningPorts.rbegin();
         it != state.qSimpleServerListeningPorts.rend(); ++it) {
        if (it->PHASEONECLOSECALLED == 0 || FinishingClose(*it)) continue;
        if (it->PHASEONECLOSETIME > now) it->PHASEONECLOSETIME = now;  // clock set back
        if (it->PHASEONECLOSETIME + ClosingInterval() > now) continue;
        if (LoggingOn()) {
            DLLLog(kLogInfo, kProcedure,
                   "Closing State on Server Listening Port has expired. Will run 2nd Phase close "
                   "on it. Listening Port = " +
                       std::to_string(ntohs(it->ADDR.sin_port)) + Names(it->SOCKET, it->SOCKID));
        }
        due.emplace_back(it->SOCKET, it->SOCKID);
    }
    for (const auto& [socket, sockId] : due) SimpleServerPortClosePhaseTwo(socket, sockId);
    for (Told& closed : told) QueueInRecord(std::move(closed.record), closed.thread, closed.event);
}

void Timer_CheckForSimpleIdleConnections() {
    constexpr std::string_view kProcedure = "Timer_CheckForSimpleIdleConnections";
    SimpleSocketsState& state = SimpleSockets();
    if (state.SimpleIdleChecks != 1) return;
    const Instant now = SimpleNow();
    const auto idle = [&](auto& record, std::string_view kind) {
        if (record.INACTIVETIMEOUT == 0 || record.PHASEONECLOSECALLED != 0) return false;
        if (record.LASTACTIVE == 0 || record.LASTACTIVE > now) record.LASTACTIVE = now;
        if (now - record.LASTACTIVE < record.INACTIVETIMEOUT) return false;
        if (LoggingOn()) {
            DLLLog(kLogInfo, kProcedure,
                   std::string(kind) + std::to_string(record.SOCKET) +
                       " SockID = " + std::to_string(record.SOCKID) + " InActive Timeout = " +
                       std::to_string(record.INACTIVETIMEOUT) + " Last Active at " +
                       TimeOfDay(record.LASTACTIVE) + " Time now is " + TimeOfDay(now));
        }
        record.LASTACTIVE = now;
        return true;
    };
    constexpr std::string_view kServerIdle = "Idle (Server) Connection on Socket  = ";
    for (SimpleConnection& connection : state.qSimpleServerConnections) {
        if (!idle(connection, kServerIdle)) continue;
        const SimplePort* port = FindPortById(connection.SIMPLESERVERID);
        if (port == nullptr) {
            DLLLog(kLogError, kProcedure,
                   "Error. Could not find Server Details in qSimpleServerListeningPorts");
            continue;
        }
        if (LoggingOn()) {
            DLLLog(kLogInfo, kProcedure,
                   std::string(kServerIdle) + std::to_string(connection.SOCKET) +
                       " SockID = " + std::to_string(connection.SOCKID) +
                       " Orginal Listening Server Socket = " + std::to_string(port->SOCKET) +
                       " Orginal Listening Server SockID = " + std::to_string(port->SOCKID) +
                       " Orginal Listening Server Port = " +
                       std::to_string(ntohs(port->ADDR.sin_port)));
        }
        QueueInRecord(ConnectionRecord(connection, *port, SimplePacketIdle),
                      connection.NOTIFYTHREAD, connection.NOTIFYEVENT);
    }
    for (SimpleClient& client : state.qSimpleClientSockets) {
        if (!idle(client, "Idle (Client) Connection on Socket = ")) continue;
        QueueInRecord(ClientRecord(client, SimplePacketIdle), client.NOTIFYTHREAD,
                      client.NOTIFYEVENT);
    }
}

void Timer_CheckSSLHandshakes() {
    constexpr std::string_view kProcedure = "Timer_CheckSSLHandshakes";
    SimpleSocketsState& state = SimpleSockets();
    const Instant now = SimpleNow();
    const auto overdue = [&](const auto& record) {
        if (!record.SOCKETOPEN || record.FD_CLOSE_RECEIVED != 0) return false;
        if (record.SSL_CALLED_SSL_SET_FD != 1 || record.SSL_SSLCONNECTED != 0) return false;
        if (record.handshakeDeadline == 0 || record.handshakeDeadline > now) return false;
        DLLLog(
            kLogError, kProcedure,
            "SSL handshake did not end in time. Giving up" + Names(record.SOCKET, record.SOCKID));
        return true;
    };
    for (SimpleConnection& connection : state.qSimpleServerConnections) {
        if (!overdue(connection)) continue;
        if (const SimplePort* port = FindPortById(connection.SIMPLESERVERID)) {
            ConnectionHandshakeFailed(connection, *port, oslayer::WSAETIMEDOUT);
        }
    }
    for (SimpleClient& client : state.qSimpleClientSockets) {
        if (overdue(client)) ClientHandshakeFailed(client, -53, oslayer::WSAETIMEDOUT);
    }
}

namespace {

void LogClearingStarts(std::string_view procedure, const ClearedRecord& record) {
    if (!DLLLogAllOn()) return;
    DLLLogAllDetail(procedure, "Start of function. IP = " + Dotted(record.ip) +
                                   " Socket = " + std::to_string(record.socket) +
                                   " SockID = " + std::to_string(record.sockId));
}

void LogClearingEnds(std::string_view procedure, std::size_t deleted) {
    if (!DLLLogAllOn()) return;
    DLLLogAllDetail(procedure, deleted == 0
                                   ? std::string("Normal check. (Nothing deleted)")
                                   : "Attention. Had to clear up some old packets. Number of "
                                     "deleted In Packets = " +
                                         std::to_string(deleted));
}

}  // namespace

void ClearInQueue(const ClearedRecord& record) {
    constexpr std::string_view kProcedure = "SimpleClearInQueue";
    LogClearingStarts(kProcedure, record);
    const std::size_t deleted =
        std::erase_if(SimpleSockets().qSimpleInData, [&](const SimpleInData& in) {
            return in.owner == record.serial || in.portOwner == record.serial;
        });
    LogClearingEnds(kProcedure, deleted);
}

void ClearOutQueues(const ClearedRecord& record, SimpleOutQueue& queue) {
    constexpr std::string_view kProcedure = "SimpleClearOutQueues";
    LogClearingStarts(kProcedure, record);
    LogClearingEnds(kProcedure, ClearOutQueue(queue));
}

namespace {

// " Local IP = " address:port " Remote IP = " address:port of a connection's two ends.
std::string Ends(const sockaddr_in& local, const sockaddr_in& remote) {
    const auto end = [](const sockaddr_in& a) {
        return Dotted(a.sin_addr.s_addr) + ":" + std::to_string(ntohs(a.sin_port));
    };
    return " Local IP = " + end(local) + " Remote IP = " + end(remote);
}

}  // namespace

namespace {

// A close the owner asked for that the shut-down lets finish, and where it has got to (Gone: its
// owner ended it meanwhile).
enum class Delivery { Sending, Delivered, Failed, Gone };

// The owner asked for a graceful close and its socket is still open: what it queued, close_notify
// and the end of sending are the peer's, also at a shut-down.
template <typename Record>
bool GracefulCloseAsked(const Record& record) {
    return record.SOCKETOPEN && (record.CLOSINGSTATE == 1 || record.PHASEONECLOSECALLED != 0);
}

template <typename Record>
bool WorkLeft(const Record& record) {
    return !record.out.packets.empty() || record.CLOSINGSTATE == 1 || record.halfClosePending;
}

bool Connected(const SimpleClient& client) {
    return client.GOTFD_CONNECT == 1;
}

bool Connected(const SimpleConnection&) {
    return true;
}

// One step of a close the shut-down lets finish: sends what it can and tells whether the peer
// has everything.
template <typename Record, typename Write>
Delivery Deliver(Record& record, Write write) {
    if (!record.SOCKETOPEN) return Delivery::Gone;
    if (oslayer::ConnectionOver(record.SOCKET)) return Delivery::Failed;
    // A peer that answers must not block on us while we wait for it to read.
    (void)oslayer::DiscardUnread(record.SOCKET, kDiscardedAtClose);
    if (WorkLeft(record)) {
        if (!Connected(record)) return Delivery::Failed;
        // A write sends a slice at a time: on while the socket takes more.
        for (std::int64_t before = -1; WorkLeft(record) && QueuedBytes(record) != before;) {
            before = QueuedBytes(record);
            const std::int32_t result = write(record);
            if (result != 0 && result != kWouldBlock) return Delivery::Failed;
            if (!record.SOCKETOPEN) return Delivery::Failed;
        }
        if (WorkLeft(record)) return Delivery::Sending;
    }
    const int held = oslayer::UnsentBytes(record.SOCKET);
    return held == 0 ? Delivery::Delivered : held < 0 ? Delivery::Failed : Delivery::Sending;
}

// Ends a close the shut-down let finish: gracefully when the peer has everything, else reset
// with what could not go told in the log.
template <typename Record>
void EndAtShutDown(Record& record, Delivery delivery) {
    if (delivery == Delivery::Gone) return;
    if (delivery == Delivery::Delivered) {
        SimpleCloseSocket(record, CloseMode::Graceful);
        return;
    }
    // Its owner can no longer be told with a record: the line is written whatever the switches.
    const Undelivered left = UndeliveredOf(record);
    DLLLogLine("CloseAll: a close its owner asked for did not end in time. Dropped " +
               std::to_string(left.queued) + " bytes queued and " + std::to_string(left.held) +
               " bytes the system held for the peer" + Names(record.SOCKET, record.SOCKID));
    (void)EndClose(record, 0, "CloseAll");
}

// The closes being delivered, by serial: between two steps the lock is given up, and an owner
// may end a close, or delete it, meanwhile.
template <typename Record>
class Deliveries {
  public:
    explicit Deliveries(std::list<Record>& records) : records_(records) {
        for (const Record& record : records) {
            if (GracefulCloseAsked(record)) states_.emplace_back(record.serial, Delivery::Sending);
        }
    }

    // One step of each close still sending; answers whether any still is.
    template <typename Write>
    bool Step(Write write) {
        bool sending = false;
        for (auto& [serial, delivery] : states_) {
            if (delivery != Delivery::Sending) continue;
            Record* record = Find(serial);
            delivery = record ? Deliver(*record, write) : Delivery::Gone;
            sending = sending || delivery == Delivery::Sending;
        }
        return sending;
    }

    void End() {
        for (const auto& [serial, delivery] : states_) {
            if (Record* record = Find(serial)) EndAtShutDown(*record, delivery);
        }
    }

  private:
    Record* Find(std::uint64_t serial) {
        for (Record& record : records_) {
            if (record.serial == serial) return &record;
        }
        return nullptr;
    }

    std::list<Record>& records_;
    std::vector<std::pair<std::uint64_t, Delivery>> states_;
};

}  // namespace

void DeliverClosingConnections() {
    SimpleSocketsState& state = SimpleSockets();
    Deliveries clients(state.qSimpleClientSockets);
    Deliveries connections(state.qSimpleServerConnections);
    NetCriticalSection& lock = NetGetCriticalSection();
    const auto until = std::chrono::steady_clock::now() + kShutDownDelivery;
    while ((clients.Step(SimpleClientWrite) | connections.Step(SimpleServerWrite)) &&
           std::chrono::steady_clock::now() < until) {
        // Owners are not held up while the peers take their time.
        const int held = lock.GiveUpOwnHold();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.RetakeHold(held);
    }
    clients.End();
    connections.End();
}

void CloseAllSimpleClients() {
    auto& clients = SimpleSockets().qSimpleClientSockets;
    for (SimpleClient& client : clients) {
        if (client.SOCKETOPEN) {
            DLLLogAllDetail("CloseAll", "Closing a qSimpleClientSocket" +
                                            Names(client.SOCKET, client.SOCKID) +
                                            Ends(client.LOCADDR, client.ADDR));
            LogDropped("CloseAll", client, UndeliveredOf(client));
            Shutdown(client.SOCKET, true, SHUT_RD, "CloseAll");
            SimpleCloseSocket(client, CloseMode::Abort);
        } else {
            DLLLogAllDetail("CloseAll",
                            "Deleting a qSimpleClientSocket queue entry (socket "
                            "previously closed) " +
                                Names(client.SOCKET, client.SOCKID));
        }
        CancelLookUp(client);
        ClearOpenInProgress(client);
        ClearOutQueue(client.out);
    }
    clients.clear();
}

void CloseAllSimpleConnections() {
    auto& connections = SimpleSockets().qSimpleServerConnections;
    for (SimpleConnection& connection : connections) {
        if (connection.SOCKETOPEN) {
            DLLLogAllDetail("CloseAll", "Closing a qSimpleServerConnections Connection" +
                                            Names(connection.SOCKET, connection.SOCKID) +
                                            Ends(connection.LOCADDR, connection.ADDR));
            LogDropped("CloseAll", connection, UndeliveredOf(connection));
            AbortSocket(connection, "CloseAll");
        } else {
            DLLLogAllDetail("CloseAll",
                            "Deleting a socket that was previously closed from "
                            "qSimpleServerConnections Connection" +
                                Names(connection.SOCKET, connection.SOCKID));
        }
        ClearOutQueue(connection.out);
    }
    connections.clear();
}

void CloseAllSimplePorts() {
    for (SimplePort& port : SimpleSockets().qSimpleServerListeningPorts) {
        DLLLogAllDetail("CloseAll", port.SOCKETOPEN
                                        ? "Closing a qSimpleServerListeningPorts Listening" +
                                              Names(port.SOCKET, port.SOCKID)
                                        : "Deleting an record in qSimpleServerListeningPorts "
                                          "Listening Port. Socket Previously closed." +
                                              Names(port.SOCKET, port.SOCKID));
        SimpleCloseSocket(port.SOCKET, port.SOCKETOPEN, CloseMode::Plain);
        SimpleSSL().SSL_Our_FreeServerContexts(port);
    }
    SimpleSockets().qSimpleServerListeningPorts.clear();
}

void EmptySimpleQueues() {
    SimpleSocketsState& state = SimpleSockets();
    // Closed with their SSL connections and contexts: none is left behind.
    CloseAllSimpleClients();
    CloseAllSimpleConnections();
    CloseAllSimplePorts();
    state.qSimpleInData.clear();
}

}  // namespace net::simple
