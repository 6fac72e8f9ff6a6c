// Closing simple sockets: the close operation (each socket closed exactly once), FD_CLOSE, the
// two close phases, the closing and idle time-outs, clearing the queues and CloseAll's part.
// Callback-window thread (or an owner's close, or CloseAll's callers), under the library lock.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "net/core/core_state.h"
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

// close_notify goes out before the TCP half-close, so that the peer can tell the end from a
// truncation.
void ShutdownForSending(SimpleClosingFields& record, SOCKET socket, bool open,
                        std::string_view procedure) {
    if (open) SimpleSSL().SSL_Our_SendCloseNotify(record);
    Shutdown(socket, open, SHUT_WR, procedure);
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

}  // namespace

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
template <typename Record>
std::int32_t CloseWithSSL(Record& record, void** context, CloseMode mode) {
    if (record.SSL_LPSSL != nullptr || (context != nullptr && *context != nullptr)) {
        if (record.SOCKETOPEN) {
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
    if (peerFirst) {
        DLLLogAllDetail(
            kProcedure,
            "This socket was closed from the remote side - so we call shutdown (SD_SEND)");
        ShutdownForSending(client, client.SOCKET, client.SOCKETOPEN, kProcedure);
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
        AddSSLReadError(record, client);
        QueueInRecord(std::move(record), client.NOTIFYTHREAD, client.NOTIFYEVENT);
        DLLLogAllDetail(kProcedure, "Created a SocketClosed packet for the object to receive.");
    }
    DLLLogAllDetail(kProcedure, "Calling CloseSocket on socket=" + std::to_string(client.SOCKET));
    SimpleCloseSocket(client, CloseMode::Graceful);
    if (client.PHASEONECLOSECALLED != 0 && client.PHASETWOCLOSECALLED != 0) {
        DLLLogAllDetail(kProcedure, "Calling PhaseTwo Cleanup");
        SimpleClientClosePhaseTwo(client);
    } else if (client.PHASEONECLOSECALLED == 0) {
        ClearOpenInProgress(client);
        StartPhaseOneBookkeeping(client);
    }
}

void ConnectionCloseTheSocket(SimpleConnection& connection, const SimplePort& port,
                              std::int32_t error) {
    constexpr std::string_view kProcedure = "SimpleServer_Async - CloseTheSocket";
    DLLLogAllDetail(kProcedure, "In CloseTheSocket");
    connection.FD_CLOSE_RECEIVED = 1;
    const bool peerFirst = connection.PHASEONECLOSECALLED == 0;
    if (peerFirst) {
        DLLLogAllDetail(kProcedure,
                        "This socket was closed from the remote side - so we call "
                        "shutdown (SD_SEND) qSimpleServerConnections.Socket=" +
                            std::to_string(connection.SOCKET));
        ShutdownForSending(connection, connection.SOCKET, connection.SOCKETOPEN, kProcedure);
    }
    StopNotifications(connection.SOCKET, connection.SOCKETOPEN, connection.SOCKID, kProcedure);
    ConnectionReadData(connection, port, true);
    if (peerFirst && connection.SSL_ERROR != -64) {
        SimpleInData record = ConnectionRecord(connection, port, SimplePacketClosed);
        record.WINSOCKERROR = error;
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
    SimpleCloseSocket(connection, CloseMode::Graceful);
    if (connection.PHASEONECLOSECALLED != 0 && connection.PHASETWOCLOSECALLED != 0) {
        SimpleServerConnectionClosePhaseTwo(connection);
    } else if (connection.PHASEONECLOSECALLED == 0) {
        StartPhaseOneBookkeeping(connection);
    }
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
    for (SimpleConnection& connection : SimpleSockets().qSimpleServerConnections) {
        if (connection.SIMPLESERVERID == port.SIMPLESERVERID && connection.FD_CLOSE_RECEIVED == 0) {
            open.push_back(&connection);
        }
    }
    // Each may be deleted by its phase two; the others stay where they are.
    for (SimpleConnection* connection : open) {
        DLLLogAllDetail("SimpleClosePort", "Closing the port's connection" +
                                               Names(connection->SOCKET, connection->SOCKID));
        SimpleClearOutQueues(*connection);
        ConnectionCloseTheSocket(*connection, port, 0);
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
    } else if (client->SOCKETOPEN) {
        SimpleSSL().SSL_Our_SendCloseNotify(*client);
        if (ws::shutdown(socket, SHUT_WR) == SOCKET_ERROR) {
            result = oslayer::WSAGetLastError();
            DLLLog(kLogError, kProcedure,
                   "Error to shutdown function. Error = " + NetErrorLine(result));
        }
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
    if (connection->FD_CLOSE_RECEIVED == 0 && connection->SOCKETOPEN) {
        SimpleSSL().SSL_Our_SendCloseNotify(*connection);
        if (ws::shutdown(socket, SHUT_WR) == SOCKET_ERROR) {
            result = oslayer::WSAGetLastError();
            DLLLog(kLogError, kProcedure,
                   "Error call to shutdown failed. Error = " + NetErrorLine(result));
        }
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
        SimpleClearOutQueues(*c);
        if (c->SOCKETOPEN) {
            AbortSocket(*c, kProcedure);
            QueueInRecord(ConnectionRecord(*c, *it, SimplePacketClosed), c->NOTIFYTHREAD,
                          c->NOTIFYEVENT);
        }
        c = connections.erase(c);
    }
    SimpleCloseSocket(it->SOCKET, it->SOCKETOPEN, CloseMode::Plain);
    SimpleSSL().SSL_Our_FreeServerContexts(*it);
    ports.erase(it);
    DLLLogAllDetail(kProcedure, "jjj Deleted from qSimpleServerListeningPorts, records = " +
                                    std::to_string(ports.size()));
    return 0;
}

void CheckToCloseDadAzizizSockets() {
    constexpr std::string_view kProcedure = "CheckToCloseDadAzizizSockets";
    SimpleSocketsState& state = SimpleSockets();
    const Instant now = SimpleNow();
    const auto expired = [&](auto& record) {
        if (record.PHASEONECLOSECALLED == 0) return false;
        if (record.PHASEONECLOSETIME > now) record.PHASEONECLOSETIME = now;  // clock set back
        return record.PHASEONECLOSETIME + ClosingInterval() <= now;
    };
    const auto finish = [&](auto& record, std::string_view kind) {
        SimpleClearInQueue(record);
        SimpleClearOutQueues(record);
        if (LoggingOn()) {
            DLLLog(kLogInfo, kProcedure,
                   "Closing State on " + std::string(kind) +
                       " Socket has expired. Will run 2nd Phase close on" +
                       Names(record.SOCKET, record.SOCKID));
        }
        if (record.FD_CLOSE_RECEIVED == 0) {
            if (LoggingOn()) {
                DLLLog(kLogInfo, kProcedure,
                       "We never received FD_CLOSE. Closing Socket and Simulating as if we had "
                       "received FD_Close already");
            }
            SimpleCloseSocket(record, CloseMode::Graceful);
            record.FD_CLOSE_RECEIVED = 1;
        }
    };
    // Phase two deletes only its own record, so the others stay where they are.
    std::vector<SimpleClient*> dueClients;
    for (auto it = state.qSimpleClientSockets.rbegin(); it != state.qSimpleClientSockets.rend();
         ++it) {
        if (!expired(*it)) continue;
        finish(*it, "Client");
        dueClients.push_back(&*it);
    }
    for (SimpleClient* client : dueClients) SimpleClientClosePhaseTwo(*client);
    std::vector<SimpleConnection*> dueConnections;
    for (auto it = state.qSimpleServerConnections.rbegin();
         it != state.qSimpleServerConnections.rend(); ++it) {
        if (!expired(*it)) continue;
        finish(*it, "Server");
        dueConnections.push_back(&*it);
    }
    for (SimpleConnection* connection : dueConnections) {
        SimpleServerConnectionClosePhaseTwo(*connection);
    }
    std::vector<std::pair<SOCKET, std::int32_t>> due;
    for (auto it = state.qSimpleServerListeningPorts.rbegin();
         it != state.qSimpleServerListeningPorts.rend(); ++it) {
        if (!expired(*it)) continue;
        if (LoggingOn()) {
            DLLLog(kLogInfo, kProcedure,
                   "Closing State on Server Listening Port has expired. Will run 2nd Phase close "
                   "on it. Listening Port = " +
                       std::to_string(ntohs(it->ADDR.sin_port)) + Names(it->SOCKET, it->SOCKID));
        }
        due.emplace_back(it->SOCKET, it->SOCKID);
    }
    for (const auto& [socket, sockId] : due) SimpleServerPortClosePhaseTwo(socket, sockId);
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

void CloseAllSimpleClients() {
    auto& clients = SimpleSockets().qSimpleClientSockets;
    for (SimpleClient& client : clients) {
        if (client.SOCKETOPEN) {
            DLLLogAllDetail("CloseAll", "Closing a qSimpleClientSocket" +
                                            Names(client.SOCKET, client.SOCKID) +
                                            Ends(client.LOCADDR, client.ADDR));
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
