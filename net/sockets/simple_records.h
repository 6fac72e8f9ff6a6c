// The simple sockets' records, queues and counters: clients, listening ports, accepted
// connections, the outgoing packets and the incoming records the owners take.
//
// Times (`ASYNCOPENSTOPTIME`, `PHASEONECLOSETIME`, `LASTACTIVE`) are instants: hundredths of a
// second since day 0 (SimpleNow), so that a time-out across midnight or longer than a day ends
// when due; 0 means none. Time-outs are in hundredths of a second.
// A record keeps its `SOCKET` number as part of its name after the socket is closed; whether the
// number is still its own says `SOCKETOPEN` (descriptor numbers are reused at once).
// Plain data, one copy per process (SimpleSockets), guarded by the library lock.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>

#include "oslayer/winsock.h"

namespace net {

using Instant = std::int64_t;

// The packet types of qSimpleInData.
enum SimplePacketType : std::int32_t {
    SimplePacketNewConnection = 2,
    SimplePacketData = 3,
    SimplePacketClosed = 5,
    SimplePacketClosing = 6,
    SimplePacketConnected = 7,
    SimplePacketConnectFailed = 8,
    SimplePacketIdle = 9,
};

inline constexpr std::int32_t kSimplePacketSize = 16384;
// Unread data records per connection or port beyond which its socket is no longer read.
inline constexpr std::int32_t kMaxUnreadRecords = 64;

// Shared blocks (qSimpleOutData's SHAREDMEMORY): installed by the owner.
class SharedBlocks {
  public:
    virtual ~SharedBlocks() = default;
    // The named block's bytes; false when it cannot be had.
    virtual bool Address(const std::string& name, const char** data, std::int32_t* length) = 0;
    virtual void Release(const std::string& name) = 0;
};

// A listening port's SSL contexts: one per entry with a certificate; connections use the first.
inline constexpr std::size_t kPortContexts = 10;
using PortTexts = std::array<std::string, kPortContexts>;

struct SimpleOpenParams {
    std::int32_t SOCKID = 0;
    std::int32_t NOTIFYTHREAD = 0;
    std::int32_t NOTIFYEVENT = 0;
    std::int32_t ASYNCOPENTIMEOUT = 0;  // 0: synchronous
    Instant ASYNCOPENSTOPTIME = 0;
    oslayer::HANDLE ASYNCDNSHANDLE = 0;
    std::string SERVER;
    std::uint32_t SERVERIP = 0;  // network order
    std::uint16_t PORT = 0;
    std::int32_t INACTIVETIMEOUT = 0;
    std::int32_t SSL = 0;
    std::int32_t SSL_METHOD = 0;
    std::int32_t SSL_DONTCONNECTONOPEN = 0;
    std::string SSL_CERTIFICATEFILE;
    std::string SSL_PRIVATEKEYFILE;
    std::int32_t SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = 0;
    std::string SSL_CAFILE;
};

// A packet queued for a client or connection: its bytes, or in SHAREDMEMORY's case the shared
// block's name.
struct SimpleOutPacket {
    std::int32_t SIMPLEPACKETID = 0;
    std::string BINDATA;
    std::int32_t BINDATALEN = 0;
    std::int32_t BYTESSENT = 0;
    bool SHAREDMEMORY = false;
};

// Bytes an owner may have queued for one client or connection: a send that would pass it is
// refused with WSAENOBUFS (one send alone is always taken into an empty queue).
inline constexpr std::int64_t kMaxQueuedBytes = std::int64_t{4} << 20;

// What is queued for one client or connection, in the order of sending (ascending
// SIMPLEPACKETID): each connection has its own, so that sending costs the same whatever other
// connections have queued.
struct SimpleOutQueue {
    std::deque<SimpleOutPacket> packets;
    std::int64_t bytes = 0;  // BINDATALEN of the packets
    bool refused = false;    // a send was refused: the owner's event is posted once half is sent
};

// What a closing socket shares between clients and connections.
struct SimpleClosingFields {
    // Names this record alone: socket numbers and ids are reused at once, serials never.
    std::uint64_t serial = 0;
    std::int32_t CLOSINGSTATE = 0;
    std::int32_t PHASEONECLOSECALLED = 0;
    Instant PHASEONECLOSETIME = 0;
    std::int32_t FD_CLOSE_RECEIVED = 0;
    std::int32_t PHASETWOCLOSECALLED = 0;
    std::int32_t INACTIVETIMEOUT = 0;
    Instant LASTACTIVE = 0;
    std::int32_t WAITINGFORFD_WRITE = 0;
    void* SSL_LPSSL = nullptr;
    std::int32_t SSL_CALLED_SSL_SET_FD = 0;
    std::int32_t SSL_SSLCONNECTED = 0;
    Instant handshakeDeadline = 0;  // the SSL handshake is given up when it has not ended by then
    std::int32_t sslReadError = 0;  // the SSL error of a read that failed (0: none failed)
    bool sslWritePending = false;   // an SSL record is partly out: the next write must finish it
    bool peerSentCloseNotify = false;  // the peer ended its SSL sending: nothing more is read
    bool halfClosePending = false;     // close_notify waits for room: the TCP half-close follows it
    // The owner's close request, or the last progress of its queue since: a close that makes no
    // progress for the closing interval is ended by the closing time-out.
    Instant closeWaitSince = 0;
    std::int64_t heldAtCheck = -1;  // bytes the system held for the peer at the last time-out check
    SimpleOutQueue out;
};

struct SimpleClient : SimpleClosingFields {
    oslayer::SOCKET SOCKET = 0;
    bool SOCKETOPEN = false;
    std::int32_t SOCKID = 0;
    sockaddr_in ADDR{};
    sockaddr_in LOCADDR{};
    std::uint32_t ASYNCMESSAGE = 0;
    std::int32_t NOTIFYTHREAD = 0;
    std::int32_t NOTIFYEVENT = 0;
    std::int32_t ASYNCOPENINPROGRESS = 0;
    Instant ASYNCOPENSTOPTIME = 0;
    oslayer::HANDLE ASYNCDNSHANDLE = 0;
    std::string SERVER;
    std::uint16_t PORT = 0;
    std::int32_t GOTFD_CONNECT = 0;
    std::unique_ptr<oslayer::HostEntry> LPDNSSIMPLE;
    std::int32_t SSL = 0;
    std::int32_t SSL_METHOD = 0;
    std::int32_t SSL_DONTCONNECTONOPEN = 0;
    void* SSL_LPSSL_CTX = nullptr;
    std::string SSL_CERTIFICATEFILE, SSL_PRIVATEKEYFILE;
    std::int32_t SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = 0;
    std::string SSL_CAFILE, SSL_CIPHERSALLOWED;
    bool readingPaused = false;  // too many unread records: not read until the owner takes
};

struct SimplePort {
    std::uint64_t serial = 0;  // as a client's
    std::int32_t SIMPLESERVERID = 0;
    oslayer::SOCKET SOCKET = 0;
    bool SOCKETOPEN = false;
    std::int32_t SOCKID = 0;
    sockaddr_in ADDR{};
    std::uint32_t ASYNCMESSAGE = 0;
    std::int32_t NOTIFYTHREAD = 0;
    std::int32_t NOTIFYEVENT = 0;
    std::int32_t MAXSERVERCONNECTIONS = 0;
    std::int32_t PHASEONECLOSECALLED = 0;
    Instant PHASEONECLOSETIME = 0;
    std::int32_t UDPMODE = 0;
    std::int32_t INACTIVETIMEOUT = 0;
    std::int32_t TEMPCLOSE = 0;
    std::int32_t SSL = 0;
    std::int32_t SSL_DONTCONNECTONOPEN = 0;
    std::array<void*, kPortContexts> SSL_LPSSL_CTX{};
    PortTexts SSL_CERTIFICATEFILE, SSL_PRIVATEKEYFILE, SSL_SERVERNAME;
    std::int32_t SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = 0;
    std::string SSL_CAFILE, SSL_CIPHERSALLOWED;
    bool readingPaused = false;  // UDP: too many unread records
    bool acceptPaused = false;   // TCP: no descriptor was free; the timer asks again
};

struct SimpleConnection : SimpleClosingFields {
    std::int32_t SIMPLESERVERID = 0;
    oslayer::SOCKET SOCKET = 0;
    bool SOCKETOPEN = false;
    std::int32_t SOCKID = 0;
    std::int32_t REMOTESOCKET = 0;
    std::uint32_t ASYNCMESSAGE = 0;
    sockaddr_in ADDR{};
    sockaddr_in LOCADDR{};
    std::int32_t NOTIFYTHREAD = 0;
    std::int32_t NOTIFYEVENT = 0;
    std::int32_t SSL_ERROR = 0;
    bool readingPaused = false;
};

struct SimpleInData {
    std::uint32_t FROMIP = 0;
    oslayer::SOCKET ONSOCKET = 0;
    std::int32_t SOCKID = 0;
    std::string BINDATA;
    std::int32_t BINDATALEN = 0;
    std::int32_t PACKETTYPE = 0;
    std::uint16_t SERVERPORT = 0;
    std::uint16_t UDPFROMPORT = 0;
    oslayer::SOCKET SERVERONSOCKET = 0;
    std::int32_t SERVERSOCKID = 0;
    std::int32_t DEBUGPACKETNUMBER_ = 0;
    std::int32_t NETERROR = 0;
    std::int32_t WINSOCKERROR = 0;
    std::int32_t SSLERROR = 0;
    sockaddr_in LOCALADDR{};
    // The serials of the client, connection or port the record is of, and of a connection's
    // port (0 for a client): clean-ups reach exactly their own records through them.
    std::uint64_t owner = 0;
    std::uint64_t portOwner = 0;
};

struct SimpleSocketsState {
    std::list<SimpleClient> qSimpleClientSockets;
    std::list<SimplePort> qSimpleServerListeningPorts;
    std::list<SimpleConnection> qSimpleServerConnections;
    std::deque<SimpleInData> qSimpleInData;

    std::uint32_t CurrentSimpleClientSockets = 7179;       // ZODIZI:WM:CurrentSimpleClientSockets
    std::uint32_t CurrentSimpleServerConnections = 11179;  // ZODIZI:WM:...ServerConnections
    std::uint32_t CurrentSimplePorts = 9179;               // the ports' allocator
    std::int32_t LastSimpleServerSockID = 0;               // NetMem:LastSimpleServerSockID
    std::int32_t LastSimpleServerID = 0;
    std::int32_t LastSimplePacketID = 0;
    std::uint64_t LastRecordSerial = 0;
    std::int32_t CountSimpleAsyncOpens = 0;  // NetMem:CountSimpleAsyncOpens
    std::int32_t CountSimpleAsyncDNS = 0;    // NetMem:CountSimpleAsyncDNS
    std::int32_t SimpleIdleChecks = 0;       // NetMem:SimpleIdleChecks
    std::int32_t SimplePacketCounter = 0;    // NetMem:SimplePacketCounter
    std::shared_ptr<SharedBlocks> sharedBlocks;
};

[[nodiscard]] SimpleSocketsState& SimpleSockets();

// The calling thread's client write counters (only the callback thread's change).
struct SimpleWriteCounters {
    std::int32_t writes = 0;
    std::int32_t wouldBlock = 0;
};
[[nodiscard]] SimpleWriteCounters& ThreadSimpleWriteCounters();

// Now as an instant (TODAY and CLOCK).
[[nodiscard]] Instant SimpleNow();

}  // namespace net
