// Simple server ports and their connections: accepting (always answered with accept, then the
// connection aborted when it may not stay), UDP datagrams, the connections' notifications and
// reading. Callback-window thread, under the library lock.
#include <arpa/inet.h>

#include <algorithm>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/sockets/simple_internal.h"
#include "net/sockets/simple_ssl.h"

namespace net::simple {
namespace {

namespace ws = oslayer::winsock;
using oslayer::SOCKET;
using oslayer::SOCKET_ERROR;

// Handles, on the callback-window thread, the notifications of listening ports and of the
// connections they accept. SimpleServer_Accept accepts on every FD_ACCEPT, then either aborts the
// new socket or lists it as a SimpleConnection with its own message number and queues record 2.
// SimpleServer_UDP_Read turns one datagram per FD_READ into a record, and SimpleServer_Async sends
// a connection's FD_WRITE, FD_READ and FD_CLOSE to the write, read and close routines. Reading
// stops at kMaxUnreadRecords unread records and sets readingPaused. PauseAccepting and
// Timer_ResumeAccepting switch FD_ACCEPT off when descriptors run out and back on from the timer.
constexpr std::string_view kAccept = "SimpleServer_Accept";
constexpr std::string_view kUdp = "SimpleServer_UDP_Read";
constexpr std::string_view kAsync = "SimpleServer_Async";
constexpr std::string_view kReadData = "SimpleServer_Async - ReadData";

// Linear search by the port's own message number. nullptr means the port was deleted after the
// message had been posted, so callers answer -24.
SimplePort* FindPortByMessage(std::uint32_t message) {
    for (SimplePort& port : SimpleSockets().qSimpleServerListeningPorts) {
        if (port.ASYNCMESSAGE == message) return &port;
    }
    return nullptr;
}

// Counts only connections whose socket is still open. One that is closed but not yet deleted does
// not count against MAXSERVERCONNECTIONS.
std::int32_t OpenConnectionsOf(const SimplePort& port) {
    const auto& connections = SimpleSockets().qSimpleServerConnections;
    return static_cast<std::int32_t>(
        std::count_if(connections.begin(), connections.end(), [&](const SimpleConnection& c) {
            return c.SIMPLESERVERID == port.SIMPLESERVERID && c.SOCKETOPEN;
        }));
}

// ADDR keeps the port in network order; records and logs use host order.
std::uint16_t PortNumber(const SimplePort& port) {
    return ntohs(port.ADDR.sin_port);
}

// The connection stays pending, and asking again at once would fail again for as long as no
// descriptor (or no memory) is free: the port is not told of it until the timer's next second.
void PauseAccepting(SimplePort& port) {
    // An event mask of 0 stops every notification of the port, FD_ACCEPT included. acceptPaused is
    // set only when this succeeded, so the timer re-enables only ports that were really silenced.
    if (oslayer::WSAAsyncSelect(port.SOCKET, Core().ClientHandle, port.ASYNCMESSAGE, 0) !=
        SOCKET_ERROR) {
        port.acceptPaused = true;
    }
}

}  // namespace

// Run from the timer. It gives each paused and still open port its FD_ACCEPT back. When
// re-enabling fails, acceptPaused stays set and the next tick tries again; a closed port is
// skipped but keeps its flag.
void Timer_ResumeAccepting() {
    for (SimplePort& port : SimpleSockets().qSimpleServerListeningPorts) {
        if (!port.acceptPaused || !port.SOCKETOPEN) continue;
        if (oslayer::WSAAsyncSelect(port.SOCKET, Core().ClientHandle, port.ASYNCMESSAGE,
                                    oslayer::FD_ACCEPT) == SOCKET_ERROR) {
            DLLLog(kLogError, kAccept,
                   "Error calling WSAAsyncSelect(). Error = " +
                       NetErrorLine(oslayer::WSAGetLastError()) + Names(port.SOCKET, port.SOCKID));
            continue;
        }
        port.acceptPaused = false;
    }
}

// A record of a port's connection or datagram: the port's fields filled.
SimpleInData PortRecord(const SimplePort& port, SimplePacketType type) {
    SimpleInData record;
    record.PACKETTYPE = type;
    // Host order, through PortNumber.
    record.SERVERPORT = PortNumber(port);
    record.SERVERSOCKID = port.SOCKID;
    record.SERVERONSOCKET = port.SOCKET;
    // For a datagram the record belongs to the port itself, so owner and portOwner are both its
    // serial. ConnectionRecord overwrites owner and keeps portOwner.
    record.owner = port.serial;
    record.portOwner = port.serial;
    return record;
}

// The port's fields come from PortRecord; then the sender, the socket, the id and the owner serial
// are the connection's. A record of connection serial 12 on port serial 3 thus has owner 12 and
// portOwner 3.
SimpleInData ConnectionRecord(const SimpleConnection& connection, const SimplePort& port,
                              SimplePacketType type) {
    SimpleInData record = PortRecord(port, type);
    record.FROMIP = connection.ADDR.sin_addr.s_addr;
    record.ONSOCKET = connection.SOCKET;
    record.SOCKID = connection.SOCKID;
    record.owner = connection.serial;
    return record;
}

SimplePort* FindPortById(std::int32_t simpleServerId) {
    for (SimplePort& port : SimpleSockets().qSimpleServerListeningPorts) {
        if (port.SIMPLESERVERID == simpleServerId) return &port;
    }
    return nullptr;
}

// Both SOCKID and SOCKET must match, since either alone can be reused. An ip of 0 accepts any peer
// address. *result is 0 on a match and -34 otherwise.
SimpleConnection* lookupSimpleServerConnection(std::uint32_t ip, SOCKET socket, std::int32_t sockId,
                                               std::int32_t* result) {
    for (SimpleConnection& connection : SimpleSockets().qSimpleServerConnections) {
        if (connection.SOCKID != sockId || connection.SOCKET != socket) continue;
        if (ip != 0 && connection.ADDR.sin_addr.s_addr != ip) continue;
        *result = 0;
        return &connection;
    }
    *result = -34;
    return nullptr;
}

// Answers 0, a negative library code (-24 dead port, -29 no message number, an SSL result) or a
// WinSock error number. Each path that rejects the new socket aborts it before it is listed.
std::int32_t SimpleServer_Accept(std::uint32_t message, oslayer::LPARAM lParam) {
    // The notified error is read now but acted on only after accept, because the pending
    // connection must be taken off the queue either way.
    const int notified = oslayer::WSAGETSELECTERROR(lParam);
    if (LoggingOn()) DLLLogAllDetail(kAccept, "Server FD_ACCEPT ------");
    SimplePort* port = FindPortByMessage(message);
    if (port == nullptr) {
        DLLLog(kLogError, kAccept,
               "Warning! A socket is dead. Got an FD_ACCEPT message = " + std::to_string(message) +
                   " for a socket that is no longer in qSimpleServerListeningPorts.Message = " +
                   std::to_string(message));
        return -24;
    }
    // Accepted first in every case: FD_ACCEPT is re-enabled only by accept.
    sockaddr_in remote{};
    socklen_t remoteLength = sizeof remote;
    const SOCKET socket =
        ws::accept(port->SOCKET, reinterpret_cast<sockaddr*>(&remote), &remoteLength);
    if (socket == oslayer::INVALID_SOCKET) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kAccept, "Accept Error - Invalid Socket " + NetErrorLine(error));
        // Out of descriptors or buffers: FD_ACCEPT is switched off until the timer's next pass,
        // since asking again now would fail again. Other errors leave FD_ACCEPT on.
        if (error == oslayer::WSAEMFILE || error == oslayer::WSAENOBUFS) PauseAccepting(*port);
        return error;
    }
    // Passed by reference to every AbortSocket call below, with the socket just accepted.
    bool open = true;
    // An error in the notification: the socket is accepted only to be aborted, and the owner gets
    // no record.
    if (notified != 0) {
        CheckForError(kAccept, message, oslayer::FD_ACCEPT, notified, port->SOCKET, port->SOCKID);
        DLLLog(kLogError, kAccept, "Accept Error = " + NetErrorLine(notified));
        AbortSocket(socket, open, kAccept);
        return notified;
    }
    // A limit of 0 or less means no limit. With a limit of 10 and 10 open connections, the 11th is
    // aborted and 0 is answered with no record.
    if (port->MAXSERVERCONNECTIONS > 0 && OpenConnectionsOf(*port) >= port->MAXSERVERCONNECTIONS) {
        DLLLog(kLogError, kAccept,
               "Warning! We received one connection too many. We will now closed the new "
               "connection down. Listening Port = " +
                   std::to_string(PortNumber(*port)) +
                   " New Connection Socket = " + std::to_string(socket));
        AbortSocket(socket, open, kAccept);
        return 0;
    }
    SimpleSocketsState& state = SimpleSockets();
    // Looks for a free message number from CurrentSimpleServerConnections within the connection
    // range. The lambda marks a candidate as taken when a listed connection already uses it; an
    // empty result means every number is in use.
    const auto number = NextMessageNumber(
        state.CurrentSimpleServerConnections, callback_message::kSimpleConnectionFirst,
        callback_message::kSimpleConnectionLast, [&](std::uint32_t candidate) {
            return std::any_of(
                state.qSimpleServerConnections.begin(), state.qSimpleServerConnections.end(),
                [&](const SimpleConnection& c) { return c.ASYNCMESSAGE == candidate; });
        });
    if (!number) {
        DLLLog(kLogError, kAccept, "ERROR: Exceeded Maximum Simple Server Sockets.");
        AbortSocket(socket, open, kAccept);
        return -29;
    }
    if (LoggingOn()) {
        DLLLog(kLogInfo, kAccept,
               "About to accepted new connection on current listening server port socket using "
               "= " +
                   std::to_string(port->SOCKET) +
                   " WinMsg (for callback on this socket) = " + std::to_string(*number));
    }
    SimpleConnection connection;
    // A serial is never reused, unlike socket numbers and ids, so records and clean-ups can tell
    // this connection from a later one on the same socket.
    connection.serial = NextRecordSerial();
    connection.SOCKET = socket;
    connection.SOCKETOPEN = true;
    // Pre-increment, so the first connection's SOCKID is 1, never 0.
    connection.SOCKID = ++state.LastSimpleServerSockID;
    connection.ASYNCMESSAGE = *number;
    connection.ADDR = remote;
    if (LoggingOn()) {
        DLLLog(kLogInfo, kAccept,
               "Accepted new socket connection on listening port = " +
                   std::to_string(PortNumber(*port)) + " new Socket = " + std::to_string(socket) +
                   " SockID = " + std::to_string(connection.SOCKID) +
                   " from IP = " + Dotted(remote.sin_addr.s_addr) +
                   " (Remote Port = " + std::to_string(ntohs(remote.sin_port)) +
                   ") WinMsg (for callback on this socket) = " + std::to_string(*number));
    }
    // Read, write and close notifications come on the connection's own message. On failure the
    // socket is aborted before it is listed, so there is nothing else to undo.
    if (oslayer::WSAAsyncSelect(socket, Core().ClientHandle, *number,
                                oslayer::FD_READ | oslayer::FD_WRITE | oslayer::FD_CLOSE) ==
        SOCKET_ERROR) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kAccept,
               "Error calling WSAAsyncSelect(). Error = " + NetErrorLine(error));
        AbortSocket(socket, open, kAccept);
        return error;
    }
    // LOCADDR stays zeroed when the local address cannot be had.
    if (const auto local = LocalAddress(socket, kAccept)) connection.LOCADDR = *local;
    connection.SIMPLESERVERID = port->SIMPLESERVERID;
    connection.NOTIFYTHREAD = port->NOTIFYTHREAD;
    connection.NOTIFYEVENT = port->NOTIFYEVENT;
    // REMOTESOCKET gets the peer's port number in host order.
    connection.REMOTESOCKET = ntohs(remote.sin_port);
    // Inactivity is checked only when the port has a time-out. The connection starts its idle time
    // now, and the global SimpleIdleChecks flag is turned on.
    if (port->INACTIVETIMEOUT != 0) {
        connection.INACTIVETIMEOUT = port->INACTIVETIMEOUT;
        connection.LASTACTIVE = SimpleNow();
        state.SimpleIdleChecks = 1;
    }
    // Record 2 is queued before any SSL handshake, so the owner always hears of the connection
    // before a record 5 for a failed handshake.
    QueueInRecord(ConnectionRecord(connection, *port, SimplePacketNewConnection),
                  connection.NOTIFYTHREAD, connection.NOTIFYEVENT);
    if (DLLLogAllOn()) {
        DLLLogAllDetail(kAccept, "Posted Notification of new connection. _DebugPacketNumber = " +
                                     std::to_string(state.SimplePacketCounter) +
                                     " Thread = " + std::to_string(connection.NOTIFYTHREAD) +
                                     " Event = " + std::to_string(connection.NOTIFYEVENT));
    }
    // A std::list element keeps its address, so `added` stays valid while other connections are
    // added or removed.
    SimpleConnection& added = state.qSimpleServerConnections.emplace_back(std::move(connection));
    // The handshake starts at once unless the port asked to wait for it; SimpleSwitchToSSL starts
    // it later in that case.
    if (port->SSL == 1 && port->SSL_DONTCONNECTONOPEN == 0) {
        DLLLogAllDetail(kAccept, "SSL. About to call SSL_Our_ServerSwitchToSSL.");
        std::int32_t sslError = 0;
        const std::int32_t result = SimpleSSL().SSL_Our_ServerSwitchToSSL(added, *port, sslError);
        DLLLogAllDetail(kAccept,
                        "SSL. SSL_Our_ServerSwitchToSSL. Result = " + std::to_string(result));
        // Told like every failed handshake: record 5 after record 2.
        if (result != 0) {
            ConnectionHandshakeFailed(added, *port, sslError);
            DLLLogAllDetail(kAccept,
                            "SSL. SSL_OurServerSwitchToSSL. Returning = " + std::to_string(result));
            // The SSL result goes back to the caller; ConnectionHandshakeFailed has already dealt
            // with the listed connection.
            return result;
        }
    }
    DLLLogAllDetail(kAccept,
                    "The number of total connections on all DadAziziz listening ports "
                    "is now records(qSimpleServerConnections) = " +
                        std::to_string(state.qSimpleServerConnections.size()));
    return 0;
}

// Reads at most one datagram per call into a buffer of one packet size. Nothing is read while the
// port is closed or while its owner has too many unread records.
void PortReadDatagram(SimplePort& port) {
    if (!port.SOCKETOPEN) return;
    // The datagram stays in the system's buffer until reading resumes.
    if (UnreadDataRecords(port.serial) >= kMaxUnreadRecords) {
        port.readingPaused = true;
        return;
    }
    char buffer[kSimplePacketSize];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const int got = ws::recvfrom(port.SOCKET, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    // An empty datagram is a datagram too: its sender is told apart from nothing by its record.
    if (got >= 0) {
        // Datagram bytes count toward the global received total like a connection's.
        Core().ALLBYTESRECEIVED += got;
        SimpleInData record = PortRecord(port, SimplePacketData);
        record.BINDATA.assign(buffer, static_cast<std::size_t>(got));
        record.FROMIP = from.sin_addr.s_addr;
        record.UDPFROMPORT = ntohs(from.sin_port);
        record.ONSOCKET = port.SOCKET;
        // ONSOCKET and SOCKID name the port itself, so a datagram record can be taken by the
        // port's SOCKID.
        record.SOCKID = port.SOCKID;
        if (DLLLogAllOn()) {
            DLLLogAllDetail(kUdp, "Server FD_READ. _DebugPacketNumber = " +
                                      std::to_string(SimpleSockets().SimplePacketCounter + 1) +
                                      " (Listening Port = " + std::to_string(PortNumber(port)) +
                                      ") From IP = " + Dotted(record.FROMIP) +
                                      " UDPFromPort = " + std::to_string(record.UDPFROMPORT) +
                                      " On Socket = " + std::to_string(port.SOCKET) +
                                      " SocketID = " + std::to_string(port.SOCKID) +
                                      " Message = " + std::to_string(port.ASYNCMESSAGE) +
                                      " Total bytes read = " + std::to_string(got));
        }
        QueueDataRecord(std::move(record), port.NOTIFYTHREAD, port.NOTIFYEVENT, kUdp);
        return;
    }
    const int error = oslayer::WSAGetLastError();
    // On a UDP socket this error reports that an earlier datagram sent from the port went
    // undelivered; it is logged only as detail, and nothing is read.
    if (error == oslayer::WSAECONNRESET) {
        DLLLogAllDetail(kUdp, "Last UDP Message on Socket (" + std::to_string(port.SOCKET) +
                                  ") was unable to be delivered as the host was not listening on "
                                  "that port (WSAECONNRESET 10054)");
    } else if (error != kWouldBlock) {
        DLLLog(kLogError, kUdp,
               "UDP Read Error (maybe error from previous send) = " + std::to_string(error) + "|" +
                   std::string(Clip(NetErrorStr(error))));
    }
}

// Looks the port up by its message; a message that arrives after the port was deleted gets -24.
std::int32_t SimpleServer_UDP_Read(std::uint32_t message, oslayer::LPARAM lParam) {
    const int event = oslayer::WSAGETSELECTEVENT(lParam);
    const int error = oslayer::WSAGETSELECTERROR(lParam);
    SimplePort* port = FindPortByMessage(message);
    if (port == nullptr) {
        DLLLogAllDetail(
            kUdp, "Warning! A socket is dead. Got a FD_READ message = " + std::to_string(message) +
                      " for a socket that is no longer in "
                      "qSimpleServerListeningPorts. (ie The connection was closed "
                      "before the message arrived).Message = " +
                      std::to_string(message));
        return -24;
    }
    // Only FD_READ is asked for on a UDP port; anything else is logged and ignored.
    if (event != oslayer::FD_READ) {
        DLLLog(kLogError, kUdp,
               "Unknown Server Message = " + std::to_string(message) +
                   " Unknown param = " + std::to_string(event) + Names(port->SOCKET, port->SOCKID));
        return 0;
    }
    DLLLogAllDetail(kUdp, "Server FD_READ");
    // A notified error is logged, but the read is tried anyway and reports its own error.
    CheckForError(kUdp, message, event, error, port->SOCKET, port->SOCKID);
    PortReadDatagram(*port);
    return 0;
}

namespace {

// One read through SSL when the connection is attached to it, else recv; as ClientReceive. A
// failed handshake closes the connection (record 5 with -64).
int ConnectionReceive(SimpleConnection& connection, const SimplePort& port, char* buffer, int size,
                      int& error) {
    // Plain recv unless the port runs SSL and this connection's socket has already been attached
    // to its SSL object.
    if (port.SSL != 1 || connection.SSL_CALLED_SSL_SET_FD != 1) {
        return Received(ws::recv(connection.SOCKET, buffer, size, 0), error);
    }
    std::int32_t sslError = 0;
    const std::int32_t got = SimpleSSL().SSL_Our_ServerRead(connection, size, buffer, sslError);
    // -64 marks a failed handshake; every other result is translated by ReceivedThroughSSL.
    if (got != -64) return ReceivedThroughSSL(got, sslError, error);
    ConnectionHandshakeFailed(connection, port, sslError);
    // Would-block with -1 makes ConnectionReadData stop without logging a read error, because the
    // failure was already reported through record 5.
    error = kWouldBlock;
    return -1;
}

// Resets and aborts are expected ends and go to detail only; would-block is silent; anything else
// is logged as an error.
void LogReadError(int got, int error) {
    if (error == oslayer::WSAECONNRESET || error == oslayer::WSAECONNABORTED) {
        DLLLogAllDetail(kReadData,
                        "This connection was closed (hard). Can not read from "
                        "it. (" +
                            std::to_string(error) + ")");
    } else if (error != kWouldBlock) {
        DLLLog(kLogError, kReadData,
               "Error trying to read Data from Socket. (loc:rc = " + std::to_string(got) +
                   ") Error = " + std::to_string(error) + " => " +
                   std::string(Clip(NetErrorStr(error))));
    }
}

// As a client's (simple_client.cpp): a fatal SSL error ends the connection with its record 5.
void EndAfterSSLFailure(SimpleConnection& connection, const SimplePort& port, int error) {
    // The SSL error is kept for the record 5. The socket is closed here only when neither the
    // peer's FD_CLOSE nor the owner's close has begun closing it already.
    connection.sslReadError = error;
    if (connection.FD_CLOSE_RECEIVED == 0 && connection.PHASEONECLOSECALLED == 0) {
        ConnectionCloseTheSocket(connection, port, 0);
    }
}

}  // namespace

// With drain false, one read is done per FD_READ, because a recv that leaves data behind brings
// another FD_READ; the loop goes on only while SSL holds decrypted bytes, which no FD_READ would
// announce. With drain true, reads go on until nothing comes, ignoring the unread-record limit.
void ConnectionReadData(SimpleConnection& connection, const SimplePort& port, bool drain) {
    // A connection whose handshake failed is not read again.
    if (connection.SSL_ERROR == -64) return;
    char buffer[kSimplePacketSize];
    int reads = 0;
    for (;;) {
        if (!connection.SOCKETOPEN) return;
        // The check runs before every read, so at most 64 unread records build up; the data waits
        // in the socket until the owner takes records.
        if (!drain && UnreadDataRecords(connection.serial) >= kMaxUnreadRecords) {
            connection.readingPaused = true;
            return;
        }
        int error = 0;
        const int got = ConnectionReceive(connection, port, buffer, sizeof buffer, error);
        if (got > 0) {
            ++reads;
            Core().ALLBYTESRECEIVED += got;
            // The idle clock moves only for data that arrives, and only when idle checks are on
            // and this connection has a time-out.
            if (SimpleSockets().SimpleIdleChecks == 1 && connection.INACTIVETIMEOUT != 0) {
                connection.LASTACTIVE = SimpleNow();
            }
            if (DLLLogAllOn()) {
                DLLLogAllDetail(kReadData,
                                (drain ? "Server read. Total bytes read = "
                                       : "Server FD_READ. Total bytes read = ") +
                                    std::to_string(got) + " _DebugPacketNumber = " +
                                    std::to_string(SimpleSockets().SimplePacketCounter + 1));
            }
            SimpleInData record = ConnectionRecord(connection, port, SimplePacketData);
            record.BINDATA.assign(buffer, static_cast<std::size_t>(got));
            QueueDataRecord(std::move(record), connection.NOTIFYTHREAD, connection.NOTIFYEVENT,
                            kReadData);
            if (drain || SimpleSSL().SSL_Our_Pending(connection.SSL_LPSSL)) continue;
        } else if (got == 0) {
            // Under SSL the peer's close_notify (as a client's, simple_client.cpp).
            if (connection.SSL_CALLED_SSL_SET_FD == 1) {
                ConnectionPeerSentCloseNotify(connection, port);
                return;
            }
        } else {
            // Logged only when the first read fails, so an ordinary end after data was read stays
            // quiet.
            if (reads == 0) LogReadError(got, error);
            if (SSLReadFailed(connection, got, error)) {
                EndAfterSSLFailure(connection, port, error);
                return;
            }
        }
        break;
    }
    if (DLLLogAllOn()) DLLLogAllDetail(kReadData, "ReadCount = " + std::to_string(reads));
}

// Finds the connection by its message and then its port; when either is gone the message is stale
// and -24 is answered.
std::int32_t SimpleServer_Async(std::uint32_t message, oslayer::LPARAM lParam) {
    const int event = oslayer::WSAGETSELECTEVENT(lParam);
    const int error = oslayer::WSAGETSELECTERROR(lParam);
    auto& connections = SimpleSockets().qSimpleServerConnections;
    const auto it =
        std::find_if(connections.begin(), connections.end(),
                     [&](const SimpleConnection& c) { return c.ASYNCMESSAGE == message; });
    SimplePort* port = it == connections.end() ? nullptr : FindPortById(it->SIMPLESERVERID);
    if (port == nullptr) {
        if (LoggingOn()) {
            DLLLog(kLogInfo, kAsync,
                   "Warning! A socket is dead. Got a message = " + std::to_string(message) +
                       " for a socket that is no longer in qSimpleServerConnections. (ie The "
                       "connection was closed before the message arrived).Message = " +
                       std::to_string(message) + " Returning ERROR:SocketDead ; -24");
        }
        return -24;
    }
    SimpleConnection& connection = *it;
    const std::string names = Names(connection.SOCKET, connection.SOCKID);
    switch (event) {
        case oslayer::FD_WRITE:
            DLLLogAllDetail(kAsync, "Server FD_WRITE. on" + names);
            // FD_WRITE means there is room again; the queue is written on, and the bytes written
            // become the answer.
            connection.WAITINGFORFD_WRITE = 0;
            CheckForError(kAsync, message, event, error, connection.SOCKET, connection.SOCKID);
            {
                const std::int32_t written = SimpleServerWrite(connection);
                if (DLLLogAllOn()) {
                    DLLLogAllDetail(kAsync,
                                    "Server FD_WRITE. Bytes Written = " + std::to_string(written));
                }
                return written;
            }
        case oslayer::FD_READ:
            if (DLLLogAllOn()) {
                DLLLogAllDetail(kAsync, "Server FD_READ. on" + names + " (Listening Port = " +
                                            std::to_string(PortNumber(*port)) +
                                            ") Message = " + std::to_string(message));
            }
            CheckForError(kAsync, message, event, error, connection.SOCKET, connection.SOCKID);
            ConnectionReadData(connection, *port, false);
            return 0;
        // Resets, aborts and graceful closes are logged only as detail, and any other error goes
        // through CheckForError. Each FD_CLOSE ends in ConnectionCloseTheSocket with the notified
        // error.
        case oslayer::FD_CLOSE:
            DLLLogAllDetail(kAsync, "Server FD_CLOSE. on" + names +
                                        " Error (if any): " + std::to_string(error));
            if (error == oslayer::WSAECONNRESET || error == oslayer::WSAECONNABORTED) {
                DLLLogAllDetail(kAsync,
                                "Server FD_CLOSE. Connection closed (hard) from remote side or "
                                "response to us calling shutdown. (" +
                                    std::to_string(error) + ")");
            } else if (error == 0) {
                DLLLogAllDetail(kAsync,
                                "Server FD_CLOSE. Connection closed (gracefully) from remote side "
                                "or response to us calling shutdown.");
            } else {
                CheckForError(kAsync, message, event, error, connection.SOCKET, connection.SOCKID);
            }
            ConnectionCloseTheSocket(connection, *port, error);
            return 0;
        default:
            DLLLog(kLogError, kAsync,
                   "Unknown Server Message = " + std::to_string(message) +
                       " Unknown param = " + std::to_string(event) + names);
            return 0;
    }
}

}  // namespace net::simple
