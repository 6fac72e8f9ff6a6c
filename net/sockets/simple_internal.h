// The simple sockets' steps that run on the callback-window thread (notifications, timer steps,
// closing, writing) and the helpers they share. Internal to net/sockets: owners use
// simple_owner.h. Every function here expects the library lock held by the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/sockets/simple_records.h"
#include "oslayer/message_window.h"
#include "oslayer/winsock.h"

namespace net::simple {

inline constexpr std::int32_t kWouldBlock = oslayer::WSAEWOULDBLOCK;

// --- Shared helpers (simple_common.cpp)
[[nodiscard]] std::string Dotted(std::uint32_t address);
[[nodiscard]] bool LoggingOn();
// " Socket = " socket " SockID = " id: how log lines name a socket.
[[nodiscard]] std::string Names(oslayer::SOCKET socket, std::int32_t sockId);
// Logs the error a notification came with (nothing when it is 0 or logging is off).
void CheckForError(std::string_view procedure, std::uint32_t message, int event, int error,
                   oslayer::SOCKET socket, std::int32_t sockId);
// Takes the next message number after `current` in [first, last], wrapping and skipping numbers
// `used` reports; nullopt after `last - first + 1` tries.
[[nodiscard]] std::optional<std::uint32_t> NextMessageNumber(
    std::uint32_t& current, std::uint32_t first, std::uint32_t last,
    const std::function<bool(std::uint32_t)>& used);
// A serial for a new client, connection or port.
[[nodiscard]] std::uint64_t NextRecordSerial();
// Numbers the record, adds it to qSimpleInData and posts `event` to `thread`.
void QueueInRecord(SimpleInData record, std::int32_t thread, std::int32_t event);
// QueueInRecord of a data record, with the detail line that tells whom it was posted to.
void QueueDataRecord(SimpleInData record, std::int32_t thread, std::int32_t event,
                     std::string_view procedure);
// Unread data records of a client, connection or UDP port (by its serial).
[[nodiscard]] std::int32_t UnreadDataRecords(std::uint64_t owner);
// The local address of a socket; nullopt (logged) when getsockname fails.
[[nodiscard]] std::optional<sockaddr_in> LocalAddress(oslayer::SOCKET socket,
                                                      std::string_view procedure);
[[nodiscard]] sockaddr_in InetAddress(std::uint32_t address, std::uint16_t port);
// A recv's or send's result, with its WinSock error when it is below 0 (else 0).
[[nodiscard]] int Received(int result, int& error);
// An SSL read's result as a recv's: the count; 0 when the peer closed the SSL connection; -1
// with the SSL error number (10035 when there is nothing now).
[[nodiscard]] int ReceivedThroughSSL(std::int32_t got, std::int32_t sslError, int& error);
// The net error of a closed record whose connection ended with a failed SSL read.
inline constexpr std::int32_t kSSLReadFailed = -75;
// A read through the record's SSL connection failed for good (garbage, an oversized record, a
// TCP end without close_notify): nothing more can be read from it.
[[nodiscard]] bool SSLReadFailed(const SimpleClosingFields& record, int got, int error);

// --- Clients (simple_client.cpp)
[[nodiscard]] SimpleClient* lookupSimpleClientSocket(std::uint32_t ip, oslayer::SOCKET socket,
                                                     std::int32_t sockId, std::int32_t* result);
// The socket of a synchronous open and its connect's outcome (0 or the WinSock error), made
// without the library lock: the connect is the one call that may block, and it blocks only its
// caller. Without a socket the error is socket()'s.
struct SynchronousConnect {
    oslayer::SOCKET socket;
    int error;
};
// Call it without the library lock.
[[nodiscard]] SynchronousConnect ConnectWithoutTheLock(const SimpleOpenParams& params);
// Mode 1: a new open from `params` (a synchronous one with its `connected` socket, -22 without);
// mode 0: continues `client` after its look-up, with the address in params.SERVERIP.
[[nodiscard]] std::int32_t SimpleClientOpenB(int mode, const SimpleOpenParams& params,
                                             SimpleClient* client, oslayer::SOCKET* opened,
                                             const SynchronousConnect* connected = nullptr);
// The client's settings from the owner's open: who it is, whom it tells, where it goes, its
// time-outs and its SSL settings.
void FillFromParams(SimpleClient& client, const SimpleOpenParams& params);
// A record of `type` naming the client (its address, socket and id).
[[nodiscard]] SimpleInData ClientRecord(const SimpleClient& client, SimplePacketType type);
void SimpleAsyncDNS(oslayer::HANDLE handle, oslayer::LPARAM lParam);
std::int32_t SimpleClient_Async(std::uint32_t message, oslayer::LPARAM lParam);
void Timer_CheckSimpleAsyncOpens();
// Reads one packet (drain: until nothing more comes) from the client; with 64 records unread it
// reads nothing and waits for the owner to take half of them (readingPaused).
void ClientReadData(SimpleClient& client, bool drain);
// Ends a look-up or an open that is under way and corrects its counter.
void ClearOpenInProgress(SimpleClient& client);
void CancelLookUp(SimpleClient& client);
// Deletes every client with the id, each after its socket is closed, its look-up cancelled and
// the counters corrected.
void DeleteClientsWithId(std::int32_t sockId);
// The client's handshake ended: its open ends with record 7; or it failed: the client is
// finished, closed abortively with its SSL handles, its unsent packets deleted, record 8.
void ClientHandshakeDone(SimpleClient& client);
void ClientHandshakeFailed(SimpleClient& client, std::int32_t netError, std::int32_t sslError);
// Puts a connected client under SSL; a failure gives it up (record 8, -62).
void StartClientSSL(SimpleClient& client);

// --- Servers (simple_server.cpp)
[[nodiscard]] SimplePort* FindPortById(std::int32_t simpleServerId);
[[nodiscard]] SimpleConnection* lookupSimpleServerConnection(std::uint32_t ip,
                                                             oslayer::SOCKET socket,
                                                             std::int32_t sockId,
                                                             std::int32_t* result);
std::int32_t SimpleServer_Accept(std::uint32_t message, oslayer::LPARAM lParam);
// Lets every port whose accept found no free descriptor be told of its pending connections again.
void Timer_ResumeAccepting();
std::int32_t SimpleServer_UDP_Read(std::uint32_t message, oslayer::LPARAM lParam);
std::int32_t SimpleServer_Async(std::uint32_t message, oslayer::LPARAM lParam);
[[nodiscard]] SimpleInData PortRecord(const SimplePort& port, SimplePacketType type);
[[nodiscard]] SimpleInData ConnectionRecord(const SimpleConnection& connection,
                                            const SimplePort& port, SimplePacketType type);
void ConnectionReadData(SimpleConnection& connection, const SimplePort& port, bool drain);
void PortReadDatagram(SimplePort& port);

// --- Closing (simple_close.cpp)
enum class CloseMode { Plain = 1, Graceful = 2, Abort = 3 };
// Half-closes an open socket for sending, under SSL after its close_notify. A socket without room
// for close_notify keeps `halfClosePending` and its next write finishes the half-close. Answers
// 0 or shutdown's WinSock error, logged as `failure` and the error.
std::int32_t HalfClose(SimpleClosingFields& record, oslayer::SOCKET socket, bool open,
                       std::string_view procedure, std::string_view failure);
// Closes the socket once: nothing when `open` is false; `open` is false afterwards. Answers 0
// or the WinSock error of closesocket (WSAENOTSOCK counts as success).
std::int32_t SimpleCloseSocket(oslayer::SOCKET socket, bool& open, CloseMode mode);
// The same for a client (with its SSL connection and context) or a connection (its SSL
// connection: the context is its port's): SSL is shut down and freed first, the handles cleared.
std::int32_t SimpleCloseSocket(SimpleClient& client, CloseMode mode);
std::int32_t SimpleCloseSocket(SimpleConnection& connection, CloseMode mode);
// A connection whose SSL handshake failed: closed abortively, record 5 with -64 and the reason.
void ConnectionHandshakeFailed(SimpleConnection& connection, const SimplePort& port,
                               std::int32_t sslError);
// A connection whose port has gone: its packets dropped, closed abortively, finished (the
// closing time-out deletes it).
void GiveUpConnectionWithoutPort(SimpleConnection& connection, std::string_view procedure);
// shutdown(SD_RECEIVE) and an abortive close.
void AbortSocket(oslayer::SOCKET socket, bool& open, std::string_view procedure);
void AbortSocket(SimpleConnection& connection, std::string_view procedure);
// Ends a close that cannot finish (its peer takes nothing, or its owner ends it at once): what is
// left for the peer is dropped (logged) and the connection reset, else it is closed gracefully;
// the record is finished. Answers the owner's record 5, NETERROR -10 when bytes did not reach
// the peer, WINSOCKERROR `error`, for the caller to queue (after phase two, when it runs it).
[[nodiscard]] SimpleInData EndClose(SimpleClient& client, std::int32_t error,
                                    std::string_view procedure);
[[nodiscard]] SimpleInData EndClose(SimpleConnection& connection, std::int32_t error,
                                    std::string_view procedure);
void ClientCloseTheSocket(SimpleClient& client, std::int32_t error);
// FD_CLOSE of a client or connection; `error` is the notification's (a reset's 10054), given to
// the owner in the closed record when the peer closed first.
void ConnectionCloseTheSocket(SimpleConnection& connection, const SimplePort& port,
                              std::int32_t error);
std::int32_t SimpleClientClosePhaseOne(oslayer::SOCKET socket, std::int32_t sockId);
std::int32_t SimpleServerConnectionClosePhaseOne(oslayer::SOCKET socket, std::int32_t sockId);
std::int32_t SimpleClientClosePhaseTwo(oslayer::SOCKET socket, std::int32_t sockId);
std::int32_t SimpleServerConnectionClosePhaseTwo(oslayer::SOCKET socket, std::int32_t sockId);
// Phase two of exactly this record (the lookup by socket and id may find another).
std::int32_t SimpleClientClosePhaseTwo(SimpleClient& client);
std::int32_t SimpleServerConnectionClosePhaseTwo(SimpleConnection& connection);
std::int32_t SimpleServerPortClosePhaseTwo(oslayer::SOCKET socket, std::int32_t sockId);
void CheckToCloseDadAzizizSockets();
void Timer_CheckForSimpleIdleConnections();
// Gives up every client and connection whose SSL handshake has passed its deadline (clients:
// record 8 with -53, connections: record 5 with -64; both with WSAETIMEDOUT).
void Timer_CheckSSLHandshakes();
// Delete the records of a client, connection or port (a port's: its connections' as well),
// found by the record's serial, and the packets queued for a client or connection; with
// DLLLogAll each logs the record's address, socket and id and what it deleted. `Record` is a
// SimpleClient, SimpleConnection or SimplePort.
struct ClearedRecord {
    std::uint64_t serial;
    std::uint32_t ip;
    oslayer::SOCKET socket;
    std::int32_t sockId;
};
void ClearInQueue(const ClearedRecord& record);
void ClearOutQueues(const ClearedRecord& record, SimpleOutQueue& queue);
template <typename Record>
void SimpleClearInQueue(const Record& record) {
    ClearInQueue({record.serial, record.ADDR.sin_addr.s_addr, record.SOCKET, record.SOCKID});
}
template <typename Record>
void SimpleClearOutQueues(Record& record) {
    ClearOutQueues({record.serial, record.ADDR.sin_addr.s_addr, record.SOCKET, record.SOCKID},
                   record.out);
}
// The peer sent close_notify: the owner is told with record 5 at once and our close_notify goes
// back; when an SSL record of ours is half out, it is finished first (the rest of the queue is
// dropped) and FinishAfterCloseNotify, called by the write that finds the queue empty, ends it.
void ClientPeerSentCloseNotify(SimpleClient& client);
void ConnectionPeerSentCloseNotify(SimpleConnection& connection, const SimplePort& port);
void FinishAfterCloseNotify(SimpleClient& client);
void FinishAfterCloseNotify(SimpleConnection& connection);
// The connections of a port that closes end with it: what they had unread is read, each is
// closed (under SSL after its close_notify) and its owner told with record 5.
void CloseConnectionsOfPort(const SimplePort& port);

// How long a shut-down waits for the closes owners asked for to deliver what they hold.
inline constexpr std::chrono::milliseconds kShutDownDelivery{3000};
// The shut-down's first step: clients and connections whose owner asked for a graceful close send
// what is queued, close_notify and their end of sending, and are closed gracefully once the peer
// has acknowledged all of it; what has not gone after kShutDownDelivery is dropped, logged, and
// the connection reset. The library lock is given up while it waits for the peers.
void DeliverClosingConnections();
// CloseAll's steps 5 to 7 and its emptying of the simple queues.
void CloseAllSimpleClients();
void CloseAllSimpleConnections();
void CloseAllSimplePorts();
void EmptySimpleQueues();

// --- Writing (simple_write.cpp)
std::int32_t SimpleClientWrite(SimpleClient& client);
std::int32_t SimpleServerWrite(SimpleConnection& connection);
// Deletes the first packet of the queue (releasing its shared block).
void DeleteFirstPacket(SimpleOutQueue& queue);
// Deletes every packet of the queue; answers how many there were.
std::size_t ClearOutQueue(SimpleOutQueue& queue);

}  // namespace net::simple
