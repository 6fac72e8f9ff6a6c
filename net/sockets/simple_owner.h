// The owners' operations of the simple sockets: opening clients (by address or by name),
// sending, taking what came in, closing, and opening and closing listening ports.
//
// An owner runs on a runtime thread; it is told of every incoming record by its NOTIFYEVENT
// posted to its NOTIFYTHREAD and takes the records with SimpleTakeInData. Records name a
// connection by its socket number and SOCKID (ONSOCKET, SOCKID) and a port's records also carry
// the port's (SERVERONSOCKET, SERVERSOCKID). Ids should not be 0.
// Every operation takes the library lock for its whole work and answers 0, a negative library
// code or a WinSock error number. The callback window must be running for opens.
// Not the notification handling: that runs on the callback-window thread (simple_internal.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/sockets/simple_records.h"

namespace net {

// Fills the simple sockets' entries of the callback window's handler table (messages 3109,
// 6180-7179, 8180-9179, 10180-11179, the timer steps, CloseAll's steps, the queue figures).
void InstallSimpleSocketHandlers();

// Installs the service behind SHAREDMEMORY packets (none: such packets are dropped).
void SetSimpleSharedBlocks(std::shared_ptr<SharedBlocks> blocks);

// Opens a connection to params.SERVERIP:PORT. ASYNCOPENTIMEOUT 0 connects at once, blocking
// the caller (not the library: others go on) until the connect ends, and SSL must then be 0
// (-22); otherwise the connect runs on the callback thread and ends in record 7 or 8 (-53 at the
// time-out). `*socket` names it.
[[nodiscard]] std::int32_t SimpleOpenClient(const SimpleOpenParams& params,
                                            oslayer::SOCKET* socket);
// Looks params.SERVER up off the callback thread, then opens asynchronously; the owner learns
// the socket from record 7 or 8 (8 with -53 when the look-up fails or times out).
[[nodiscard]] std::int32_t SimpleOpenClientByName(const SimpleOpenParams& params);

// Queues `data` for a client or connection in packets of at most 16384 bytes and sends what it
// can now. -34: no such connection; -36: the connection is closing or closed; WSAENOBUFS (10055):
// its queue would pass kMaxQueuedBytes, nothing of `data` is queued and the owner's event comes
// (without a record) once half of what was queued is sent; send again then. Into an empty queue
// any `data` is taken.
[[nodiscard]] std::int32_t SimpleSend(oslayer::SOCKET socket, std::int32_t sockId,
                                      std::string_view data);
// Queues the named shared block (SetSimpleSharedBlocks) as one packet.
[[nodiscard]] std::int32_t SimpleSendShared(oslayer::SOCKET socket, std::int32_t sockId,
                                            const std::string& blockName);

// Takes the oldest record of client `sockId`, or of the port whose SOCKID is `sockId`. -34 when
// there is none. Taking lets a connection that stopped reading (64 unread records) read again.
[[nodiscard]] std::int32_t SimpleTakeInData(std::int32_t sockId, SimpleInData* record);

// Closes a client or connection once what is queued for it is sent (record 6 then). A close
// whose queue cannot go (its peer reads nothing) is ended by the closing time-out one interval
// after the queue last moved, or by a second SimpleClose at once: the connection is reset and
// its owner told with record 5 (NETERROR -10: bytes did not reach the peer).
[[nodiscard]] std::int32_t SimpleClose(oslayer::SOCKET socket, std::int32_t sockId);
// Close phase two of a client or connection: deletes it when its FD_CLOSE came, else marks it
// to be deleted at FD_CLOSE. A close whose queue has not gone is ended at once (record 5, as a
// second SimpleClose) and deleted. -22 before any close; -34 when it is gone.
[[nodiscard]] std::int32_t SimpleClosePhaseTwo(oslayer::SOCKET socket, std::int32_t sockId);

struct SimplePortParams {
    std::int32_t SOCKID = 0;
    std::int32_t NOTIFYTHREAD = 0;
    std::int32_t NOTIFYEVENT = 0;
    sockaddr_in ADDR{};  // port 0: one the system chooses
    std::int32_t UDPMODE = 0;
    std::int32_t MAXSERVERCONNECTIONS = 0;
    std::int32_t INACTIVETIMEOUT = 0;
    // SSL 1: every connection runs under SSL with the first entry's certificate (-63 without
    // one); SSL_DONTCONNECTONOPEN 1: its handshake waits for SimpleSwitchToSSL.
    std::int32_t SSL = 0;
    std::int32_t SSL_DONTCONNECTONOPEN = 0;
    PortTexts SSL_CERTIFICATEFILE, SSL_PRIVATEKEYFILE, SSL_SERVERNAME;
    std::int32_t SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = 0;  // 0: CA file, client certificate
    std::string SSL_CAFILE;
};

struct SimpleOpenedPort {
    std::int32_t SIMPLESERVERID = 0;
    oslayer::SOCKET SOCKET = 0;
    std::uint16_t port = 0;  // host order
};

// Opens a TCP (accepting) or UDP port. -23 when no port message number is free.
[[nodiscard]] std::int32_t SimpleOpenPort(const SimplePortParams& params, SimpleOpenedPort* opened);
// Starts the SSL handshake of a client or connection opened with SSL_DONTCONNECTONOPEN 1 (record
// 7 or 8 for a client when it ends). -34: no such connection; -22: not an SSL one or started.
[[nodiscard]] std::int32_t SimpleSwitchToSSL(oslayer::SOCKET socket, std::int32_t sockId);

// Closes the port's socket and its connections: what they had unread is read, each is closed
// (under SSL after its close_notify) and its owner told with record 5; one with unsent packets is
// reset instead, its packets dropped (NETERROR -10). Sends on them answer -36. Connections whose
// owner asked for their close finish it as they would have. The port is deleted one closing
// interval later.
[[nodiscard]] std::int32_t SimpleClosePort(oslayer::SOCKET socket, std::int32_t sockId);

}  // namespace net
