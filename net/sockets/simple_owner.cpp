// The owners' operations and the simple sockets' entries of the callback window's table.
#include "net/sockets/simple_owner.h"

#include <arpa/inet.h>

#include <algorithm>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/sockets/simple_internal.h"
#include "net/sockets/simple_ssl.h"

namespace net {
namespace {

using namespace simple;
namespace ws = oslayer::winsock;
using oslayer::SOCKET;
using oslayer::SOCKET_ERROR;

constexpr std::string_view kOpenPort = "SimpleOpenPort";

// The client or connection an owner names by socket and id. Socket numbers are reused at once
// and connection ids 1, 2, 3 may be clients' ids too, so both may answer to one name: a closed
// client whose number a live connection got. An operation reaches the one it can mean: phase two
// the one whose phase one ran, every other operation the one whose socket is still open.
struct Named {
    SimpleClient* client = nullptr;
    SimpleConnection* connection = nullptr;
};

enum class Meant { Live, InPhaseTwo };

template <typename Record>
int Rank(const Record& record, Meant meant) {
    const bool closing = record.PHASEONECLOSECALLED != 0;
    return meant == Meant::InPhaseTwo ? closing * 2 + !record.SOCKETOPEN
                                      : record.SOCKETOPEN * 2 + !closing;
}

Named Find(SOCKET socket, std::int32_t sockId, Meant meant = Meant::Live) {
    std::int32_t result = 0;
    Named named{lookupSimpleClientSocket(0, socket, sockId, &result),
                lookupSimpleServerConnection(0, socket, sockId, &result)};
    if (named.client && named.connection) {
        if (Rank(*named.connection, meant) > Rank(*named.client, meant)) {
            named.client = nullptr;
        } else {
            named.connection = nullptr;
        }
    }
    return named;
}

// Whether `bytes` more may be queued: one send alone is always taken into an empty queue, so
// that any send can go; past the bound the owner is told when there is room again.
bool RoomFor(SimpleOutQueue& queue, std::size_t bytes) {
    if (queue.packets.empty() ||
        queue.bytes + static_cast<std::int64_t>(bytes) <= kMaxQueuedBytes) {
        return true;
    }
    queue.refused = true;
    return false;
}

// The packets of one send, made before the library lock is taken: splitting and copying a large
// send holds up no other owner and no connection.
using Packets = std::deque<SimpleOutPacket>;

Packets Split(std::string_view data) {
    Packets packets;
    std::size_t offset = 0;
    do {
        SimpleOutPacket packet;
        packet.BINDATA = std::string(data.substr(offset, kSimplePacketSize));
        packet.BINDATALEN = static_cast<std::int32_t>(packet.BINDATA.size());
        offset += packet.BINDATA.size();
        packets.push_back(std::move(packet));
    } while (offset < data.size());
    return packets;
}

// Numbers `packets` and moves them behind what is queued: into an empty queue the whole send
// moves at once, so that the lock is held for the numbering alone.
void Enqueue(SimpleOutQueue& queue, Packets& packets, std::size_t bytes) {
    const std::size_t first = queue.packets.size();
    if (first == 0) {
        queue.packets.swap(packets);
    } else {
        for (SimpleOutPacket& packet : packets) queue.packets.push_back(std::move(packet));
    }
    std::int32_t& lastId = SimpleSockets().LastSimplePacketID;
    for (std::size_t i = first; i < queue.packets.size(); ++i) {
        queue.packets[i].SIMPLEPACKETID = ++lastId;
    }
    queue.bytes += static_cast<std::int64_t>(bytes);
}

// Queues `packets` (`bytes` of them) for a client or connection and writes; a closing or closed
// one answers -36, a full queue WSAENOBUFS (nothing queued), queued-for-later results
// (WSAEWOULDBLOCK) 0. What is not queued is the caller's to free, after the lock.
std::int32_t QueueAndWrite(SOCKET socket, std::int32_t sockId, Packets& packets,
                           std::size_t bytes) {
    NetLockGuard lock;
    const Named named = Find(socket, sockId);
    const auto send = [&](auto& record, auto write) -> std::int32_t {
        if (!record.SOCKETOPEN || record.PHASEONECLOSECALLED != 0 || record.CLOSINGSTATE != 0) {
            return -36;
        }
        if (!RoomFor(record.out, bytes)) return oslayer::WSAENOBUFS;
        Enqueue(record.out, packets, bytes);
        const std::int32_t result = write(record);
        return result == kWouldBlock ? 0 : result;
    };
    if (named.client) return send(*named.client, SimpleClientWrite);
    if (named.connection) return send(*named.connection, SimpleServerWrite);
    return -34;
}

// A connection that stopped reading reads again once its owner has taken half of what it had
// unread: resumed at every take, it would read one packet per take on the owner's thread,
// against the callback thread for the lock, and stop again at once.
bool MayResume(std::uint64_t owner) {
    return UnreadDataRecords(owner) <= kMaxUnreadRecords / 2;
}

void ResumeReading() {
    SimpleSocketsState& state = SimpleSockets();
    // A read may end its connection and delete its record: the walk has moved on first.
    for (auto it = state.qSimpleClientSockets.begin(); it != state.qSimpleClientSockets.end();) {
        SimpleClient& client = *it++;
        if (!client.readingPaused || !MayResume(client.serial)) continue;
        client.readingPaused = false;
        ClientReadData(client, false);
    }
    for (auto it = state.qSimpleServerConnections.begin();
         it != state.qSimpleServerConnections.end();) {
        SimpleConnection& connection = *it++;
        if (!connection.readingPaused || !MayResume(connection.serial)) continue;
        connection.readingPaused = false;
        if (const SimplePort* port = FindPortById(connection.SIMPLESERVERID)) {
            ConnectionReadData(connection, *port, false);
        }
    }
    for (SimplePort& port : state.qSimpleServerListeningPorts) {
        if (!port.readingPaused) continue;
        port.readingPaused = false;
        PortReadDatagram(port);
    }
}

// The packets queued for every client and connection.
std::int32_t QueuedPackets() {
    const SimpleSocketsState& state = SimpleSockets();
    std::size_t packets = 0;
    for (const SimpleClient& client : state.qSimpleClientSockets) {
        packets += client.out.packets.size();
    }
    for (const SimpleConnection& connection : state.qSimpleServerConnections) {
        packets += connection.out.packets.size();
    }
    return static_cast<std::int32_t>(packets);
}

std::int32_t SocketFigure(SimpleQueue queue) {
    const SimpleSocketsState& state = SimpleSockets();
    switch (queue) {
        case SimpleQueue::QSIMPLECLIENTSOCKETS:
            return static_cast<std::int32_t>(state.qSimpleClientSockets.size());
        case SimpleQueue::QSIMPLESERVERLISTENINGPORTS:
            return static_cast<std::int32_t>(state.qSimpleServerListeningPorts.size());
        case SimpleQueue::QSIMPLESERVERCONNECTIONS:
            return static_cast<std::int32_t>(state.qSimpleServerConnections.size());
        case SimpleQueue::QSIMPLEOUTDATA:
        case SimpleQueue::QSIMPLEOUTLIST:
            return QueuedPackets();
        case SimpleQueue::QSIMPLEINDATA:
            return static_cast<std::int32_t>(state.qSimpleInData.size());
    }
    return 0;
}

SimpleOutQueueCount OutQueueOf(SOCKET socket, std::int32_t sockId) {
    SimpleOutQueueCount count;
    const Named named = Find(socket, sockId);
    const SimpleOutQueue* queue = named.client       ? &named.client->out
                                  : named.connection ? &named.connection->out
                                                     : nullptr;
    if (queue == nullptr) return count;
    count.count = static_cast<std::int32_t>(queue->packets.size());
    for (const SimpleOutPacket& packet : queue->packets) count.bytes += packet.BINDATALEN;
    return count;
}

}  // namespace

void InstallSimpleSocketHandlers() {
    NetLockGuard lock;
    CallbackWindowHandlers& h = NetCallbackWindowHandlers();
    h.asyncHostLookup = SimpleAsyncDNS;
    h.simpleClient = [](std::uint32_t message, oslayer::LPARAM lParam) {
        (void)SimpleClient_Async(message, lParam);
    };
    h.simpleServerUdpRead = [](std::uint32_t message, oslayer::LPARAM lParam) {
        (void)SimpleServer_UDP_Read(message, lParam);
    };
    h.simpleServerAccept = [](std::uint32_t message, oslayer::LPARAM lParam) {
        (void)SimpleServer_Accept(message, lParam);
    };
    h.simpleServerConnection = SimpleServer_Async;
    h.checkSimpleAsyncOpens = Timer_CheckSimpleAsyncOpens;
    h.checkSimpleIdleConnections = [] {
        Timer_ResumeAccepting();
        Timer_CheckSSLHandshakes();
        Timer_CheckForSimpleIdleConnections();
    };
    h.checkToCloseSimpleSockets = CheckToCloseDadAzizizSockets;
    h.closeSimpleClientSockets = [] {
        DeliverClosingConnections();
        CloseAllSimpleClients();
    };
    h.closeSimpleServerConnections = CloseAllSimpleConnections;
    h.closeSimpleServerPorts = CloseAllSimplePorts;
    // The simple queues are the last of CloseAll's emptying; other parts' queues come first.
    h.emptyQueues = [earlier = h.emptyQueues] {
        CallHandler(earlier);
        EmptySimpleQueues();
    };
    h.simpleQueueRecords = SocketFigure;
    h.simpleOutQueue = OutQueueOf;
}

void SetSimpleSharedBlocks(std::shared_ptr<SharedBlocks> blocks) {
    NetLockGuard lock;
    SimpleSockets().sharedBlocks = std::move(blocks);
}

std::int32_t SimpleOpenClient(const SimpleOpenParams& params, SOCKET* socket) {
    if (params.ASYNCOPENTIMEOUT != 0 || params.SSL == 1) {
        NetLockGuard lock;
        return SimpleClientOpenB(1, params, nullptr, socket);
    }
    // Other owners and the callback window go on while this one waits for its connect.
    const SynchronousConnect connected = ConnectWithoutTheLock(params);
    NetLockGuard lock;
    return SimpleClientOpenB(1, params, nullptr, socket, &connected);
}

std::int32_t SimpleOpenClientByName(const SimpleOpenParams& params) {
    NetLockGuard lock;
    if (params.SSL == 1 && params.ASYNCOPENTIMEOUT == 0) return -22;
    DeleteClientsWithId(params.SOCKID);
    SimpleClient client;
    client.serial = NextRecordSerial();
    FillFromParams(client, params);
    client.LPDNSSIMPLE = std::make_unique<oslayer::HostEntry>();
    client.ASYNCDNSHANDLE =
        oslayer::WSAAsyncGetHostByName(Core().ClientHandle, callback_message::kAsyncHostLookup,
                                       Clip(params.SERVER), client.LPDNSSIMPLE.get());
    if (client.ASYNCDNSHANDLE == 0) return oslayer::WSAGetLastError();
    SimpleSocketsState& state = SimpleSockets();
    state.qSimpleClientSockets.push_back(std::move(client));
    ++state.CountSimpleAsyncDNS;
    return 0;
}

std::int32_t SimpleSend(SOCKET socket, std::int32_t sockId, std::string_view data) {
    Packets packets = Split(data);
    return QueueAndWrite(socket, sockId, packets, data.size());
}

std::int32_t SimpleSendShared(SOCKET socket, std::int32_t sockId, const std::string& blockName) {
    Packets packets(1);
    packets.front().BINDATA = blockName;
    packets.front().SHAREDMEMORY = true;
    return QueueAndWrite(socket, sockId, packets, 0);
}

std::int32_t SimpleTakeInData(std::int32_t sockId, SimpleInData* record) {
    NetLockGuard lock;
    auto& records = SimpleSockets().qSimpleInData;
    const auto it = std::find_if(records.begin(), records.end(), [&](const SimpleInData& r) {
        return (r.SERVERSOCKID != 0 ? r.SERVERSOCKID : r.SOCKID) == sockId;
    });
    if (it == records.end()) return -34;
    *record = std::move(*it);
    records.erase(it);
    ResumeReading();
    return 0;
}

namespace {

// A close after its phase one that still waits for the peer to take what the system holds.
template <typename Record>
bool Stuck(const Record& record) {
    return record.SOCKETOPEN && record.FD_CLOSE_RECEIVED == 0 &&
           oslayer::UnsentBytes(record.SOCKET) > 0;
}

// The owner's close: phase one once the queue is sent. A second close while the queue or the
// system still holds bytes for the peer ends the connection at once (record 5), what is left
// dropped.
template <typename Record, typename Write>
std::int32_t Close(Record& record, Write write, bool connecting) {
    // After phase one, a second close ends a close whose peer has not taken everything yet.
    if (record.PHASEONECLOSECALLED != 0 && !Stuck(record)) return 0;
    if (record.CLOSINGSTATE == 1 || record.PHASEONECLOSECALLED != 0) {
        QueueInRecord(EndClose(record, 0, "SimpleClose"), record.NOTIFYTHREAD, record.NOTIFYEVENT);
        return 0;
    }
    record.CLOSINGSTATE = 1;
    record.closeWaitSince = SimpleNow();
    // Still opening: the write that follows the connect runs phase one.
    if (connecting) return 0;
    const std::int32_t result = write(record);
    return result == kWouldBlock ? 0 : result;
}

// Phase two of a close whose phase one could not run (its queue never went): the connection is
// ended and deleted, and its owner told with record 5.
template <typename Record, typename Phase>
std::int32_t PhaseTwo(Record& record, Phase phaseTwo) {
    if (record.PHASEONECLOSECALLED != 0 || record.CLOSINGSTATE != 1) return phaseTwo(record);
    const std::int32_t thread = record.NOTIFYTHREAD;
    const std::int32_t event = record.NOTIFYEVENT;
    SimpleInData closed = EndClose(record, 0, "SimpleClosePhaseTwo");
    const std::int32_t result = phaseTwo(record);
    QueueInRecord(std::move(closed), thread, event);
    return result;
}

}  // namespace

std::int32_t SimpleClose(SOCKET socket, std::int32_t sockId) {
    NetLockGuard lock;
    const Named named = Find(socket, sockId);
    if (SimpleClient* client = named.client) {
        return Close(*client, SimpleClientWrite, client->GOTFD_CONNECT == 0);
    }
    if (SimpleConnection* connection = named.connection) {
        return Close(*connection, SimpleServerWrite, false);
    }
    return -34;
}

std::int32_t SimpleClosePhaseTwo(SOCKET socket, std::int32_t sockId) {
    NetLockGuard lock;
    const Named named = Find(socket, sockId, Meant::InPhaseTwo);
    if (named.client) {
        return PhaseTwo(*named.client,
                        [](SimpleClient& client) { return SimpleClientClosePhaseTwo(client); });
    }
    if (named.connection) {
        return PhaseTwo(*named.connection, [](SimpleConnection& connection) {
            return SimpleServerConnectionClosePhaseTwo(connection);
        });
    }
    return SimpleServerConnectionClosePhaseTwo(socket, sockId);
}

std::int32_t SimpleOpenPort(const SimplePortParams& params, SimpleOpenedPort* opened) {
    NetLockGuard lock;
    SimpleSocketsState& state = SimpleSockets();
    const auto message = NextMessageNumber(
        state.CurrentSimplePorts, callback_message::kSimplePortFirst,
        callback_message::kSimplePortLast, [&](std::uint32_t number) {
            return std::any_of(state.qSimpleServerListeningPorts.begin(),
                               state.qSimpleServerListeningPorts.end(),
                               [&](const SimplePort& p) { return p.ASYNCMESSAGE == number; });
        });
    if (!message) return -23;
    SimplePort port;
    port.serial = NextRecordSerial();
    port.SOCKET = ws::socket(AF_INET, params.UDPMODE == 1 ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (port.SOCKET == oslayer::INVALID_SOCKET) return oslayer::WSAGetLastError();
    port.SOCKETOPEN = true;
    port.ADDR = params.ADDR;
    port.ADDR.sin_family = AF_INET;
    const bool udp = params.UDPMODE == 1;
    int error = 0;
    if (ws::bind(port.SOCKET, reinterpret_cast<const sockaddr*>(&port.ADDR), sizeof port.ADDR) ==
            SOCKET_ERROR ||
        (!udp && ws::listen(port.SOCKET, SOMAXCONN) == SOCKET_ERROR) ||
        oslayer::WSAAsyncSelect(port.SOCKET, Core().ClientHandle, *message,
                                udp ? oslayer::FD_READ : oslayer::FD_ACCEPT) == SOCKET_ERROR) {
        error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kOpenPort, "Error opening the port. Error = " + NetErrorLine(error));
        SimpleCloseSocket(port.SOCKET, port.SOCKETOPEN, CloseMode::Plain);
        return error;
    }
    if (const auto local = LocalAddress(port.SOCKET, kOpenPort)) port.ADDR = *local;
    port.SIMPLESERVERID = ++state.LastSimpleServerID;
    port.SOCKID = params.SOCKID;
    port.ASYNCMESSAGE = *message;
    port.NOTIFYTHREAD = params.NOTIFYTHREAD;
    port.NOTIFYEVENT = params.NOTIFYEVENT;
    port.MAXSERVERCONNECTIONS = params.MAXSERVERCONNECTIONS;
    port.UDPMODE = params.UDPMODE;
    port.INACTIVETIMEOUT = params.INACTIVETIMEOUT;
    port.SSL = params.SSL;
    port.SSL_DONTCONNECTONOPEN = params.SSL_DONTCONNECTONOPEN;
    port.SSL_CERTIFICATEFILE = params.SSL_CERTIFICATEFILE;
    port.SSL_PRIVATEKEYFILE = params.SSL_PRIVATEKEYFILE;
    port.SSL_SERVERNAME = params.SSL_SERVERNAME;
    port.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE =
        params.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE;
    port.SSL_CAFILE = params.SSL_CAFILE;
    if (const std::int32_t result = SimpleSSL().SSL_Our_ServerContexts(port); result != 0) {
        DLLLog(kLogError, kOpenPort,
               "Error making the port's SSL contexts. Error = " + NetErrorLine(result));
        SimpleCloseSocket(port.SOCKET, port.SOCKETOPEN, CloseMode::Plain);
        return result;
    }
    if (opened) *opened = {port.SIMPLESERVERID, port.SOCKET, ntohs(port.ADDR.sin_port)};
    state.qSimpleServerListeningPorts.push_back(std::move(port));
    return 0;
}

std::int32_t SimpleSwitchToSSL(SOCKET socket, std::int32_t sockId) {
    NetLockGuard lock;
    const Named named = Find(socket, sockId);
    if (SimpleClient* client = named.client) {
        if (client->SSL != 1 || client->SSL_CALLED_SSL_SET_FD != 0) return -22;
        if (!client->SOCKETOPEN || client->GOTFD_CONNECT == 0) return -36;
        StartClientSSL(*client);
        return 0;
    }
    SimpleConnection* connection = named.connection;
    const SimplePort* port = connection ? FindPortById(connection->SIMPLESERVERID) : nullptr;
    if (port == nullptr) return -34;
    if (port->SSL != 1 || connection->SSL_CALLED_SSL_SET_FD != 0) return -22;
    if (!connection->SOCKETOPEN) return -36;
    std::int32_t sslError = 0;
    const std::int32_t result = SimpleSSL().SSL_Our_ServerSwitchToSSL(*connection, *port, sslError);
    if (result != 0) ConnectionHandshakeFailed(*connection, *port, sslError);
    return result;
}

std::int32_t SimpleClosePort(SOCKET socket, std::int32_t sockId) {
    NetLockGuard lock;
    bool closing = false;
    for (SimplePort& port : SimpleSockets().qSimpleServerListeningPorts) {
        if (port.SOCKET != socket || port.SOCKID != sockId) continue;
        // A closed port that waits for phase two may have the number and id of an open one.
        if (port.PHASEONECLOSECALLED != 0) {
            closing = true;
            continue;
        }
        const std::int32_t result =
            SimpleCloseSocket(port.SOCKET, port.SOCKETOPEN, CloseMode::Plain);
        // Before the contexts go: an SSL connection ends with its close_notify.
        CloseConnectionsOfPort(port);
        SimpleSSL().SSL_Our_FreeServerContexts(port);
        port.PHASEONECLOSECALLED = 1;
        port.PHASEONECLOSETIME = SimpleNow();
        return result;
    }
    return closing ? 0 : -34;
}

}  // namespace net
