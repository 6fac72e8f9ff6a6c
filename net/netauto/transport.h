// The stream transport between peers: the packets waiting for each peer, one sending connection
// per peer address and stream port that writes them in id order, the connections other peers
// opened to this peer's stream port, cut into packets for the receiving path, and the closing
// of both kinds of connection (one at a time and every idle one).
//
// Framing: packets follow each other on a stream with nothing between them; each one's
// PACKETLENGTH (24 to 16732) tells where the next starts, and its version must be 12.
// Threads: everything expects the library lock held (the callback-window thread's notifications
// and timer, or NetAutoSendAsync on an application thread).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "net/core/packet_layout.h"
#include "net/netauto/net_types.h"
#include "oslayer/message_window.h"
#include "oslayer/winsock.h"

namespace net {

inline constexpr std::int32_t kListeningBufferSize = 66928;
inline constexpr std::int32_t kMaxConcurrentSends = 1000;
// Accepted connections one address may hold at a time; a further one from there closes the
// address's least recently used one.
inline constexpr std::size_t kConnectionsPerAddress = 8;
// Hundredths of a second an accepted connection may take to complete a packet it began (or its
// first packet) before it is closed.
inline constexpr std::int32_t kPacketCompletionTime = 500;

// (PACKETID, ACKPACKETID): a data packet by its id, an acknowledgement by 0 and its number. The
// order is the writer's: acknowledgements first, then data packets by id.
using PacketKey = std::pair<std::int32_t, std::int32_t>;

struct OutgoingPacketEntry {
    NetId NETID;
    std::int32_t ALLSENT = 0;
    std::int32_t ORIGINALTIME = 0;
    std::int32_t LASTSENDTIME = 0;
    bool written = false;       // completely written at least once: an acknowledgement can name it
    bool acknowledged = false;  // acknowledged while being rewritten: deleted once written whole
};

struct OutgoingPacketData {
    std::vector<std::uint8_t> RAWDATA;
    std::int32_t SIZE = 0;
    std::int32_t BYTESSENT = 0;  // written on the current connection
};

struct SendingSocketEntry {
    oslayer::SOCKET SOCKET = oslayer::INVALID_SOCKET;
    NetId NETID;
    std::uint32_t WINMESSAGE = 0;
    sockaddr_in ADDR{};
    std::int32_t LASTUSED = 0;
    std::int32_t WAITINGFORFD_WRITE = 0;
};

struct ListeningSocketEntry {
    oslayer::SOCKET LOCALSOCKET = oslayer::INVALID_SOCKET;
    std::uint32_t WINMESSAGE = 0;
    std::int32_t RC = 0;
    std::int32_t SIZE = 0;
    std::uint32_t FROMIP = 0;
    std::vector<std::uint8_t> RAWDATA;  // the bytes of the packet in progress, SIZE of them
    std::int32_t LASTUSED = 0;
    // Clock when the packet in progress (or, before the first packet, the connection) began;
    // -1 between packets.
    std::int32_t INCOMPLETESINCE = -1;
};

struct TransportTables {
    std::map<PacketKey, OutgoingPacketEntry> qAutoOutGoingPacketsList;
    std::map<PacketKey, OutgoingPacketData> qAutoOutGoingPacketsData;
    // The keys of the list's entries with ALLSENT 0: the writer looks only at these, however
    // many written packets wait for their acknowledgement.
    std::set<PacketKey> unsent;
    std::vector<SendingSocketEntry> qAutoSendingSockets;
    std::vector<ListeningSocketEntry> qAutoListeningSockets;
    std::int32_t ackCounter = 0;
    std::uint32_t nextSendingMessage = 5096;  // ZodIZI:WM:Next_SS_SEND
    bool stallWatchArmed = false;             // a check for stalled connections is due
};

// Hundredths of a second from the clock value `since` to `now`, across midnight.
[[nodiscard]] std::int32_t ClockElapsed(std::int32_t since, std::int32_t now);

[[nodiscard]] TransportTables& Transport();
// Back to the state at process start (sockets are not closed: see CloseAllPeerStreams).
void ClearTransportTables();

// Queues a packet for `to` and writes it at once on an open connection not waiting for
// FD_WRITE: 0, -20, -30 or the error of CreateNetAutoSendingSocket. An empty packet queues
// nothing.
std::int32_t SendNetAutoAsyncTCPMsg(const NetId& to, std::int32_t packetId,
                                    std::span<const std::uint8_t> packet);
// Opens an asynchronous connection to the peer's IP and stream port: 0, -20, -29 or an error.
std::int32_t CreateNetAutoSendingSocket(const NetId& to);
// Writes the waiting packets of the connection's peer: 0, -10 or a WinSock error.
std::int32_t SendNetAutoAsyncTCPMsgWrite(std::size_t connection);
// Opens a connection when unsent packets wait for `to` and none exists: 0, -20 or an error.
std::int32_t CheckForOutGoingNetAutoPackets(const NetId& to);

std::int32_t SSNetAuto_AsyncAccept(std::uint32_t message, oslayer::LPARAM lParam);
std::int32_t SSNetAuto_AsyncRead(std::uint32_t message, oslayer::LPARAM lParam);
std::int32_t SSNetAuto_AsyncWrite(std::uint32_t message, oslayer::LPARAM lParam);

// Closing: each closes the entry's socket (receiving shut down, linger 3 seconds), deletes the
// entry whatever WinSock says and answers the last WinSock error, or 0.
std::int32_t CloseNetAutoSendingSocket(std::size_t connection);
std::int32_t CloseNetAutoListeningSockets(std::size_t connection);
// Closes every connection idle longer than INACTIVECONNECTIONTIMEOUT, and every accepted one
// that took longer than kPacketCompletionTime over a packet.
void CloseInActiveNetAutoConnections();
// Closes the accepted connections that took longer than kPacketCompletionTime over a packet;
// answers whether any other is still in the middle of one.
bool CloseStalledNetAutoConnections();
// Closes every stream connection of the peer service (close-down).
void CloseAllPeerStreams();
// Closes the sending connections to `netId` and drops its outgoing packets.
void ClearTransportOfPeer(const NetId& netId);

// Deletes a packet from both outgoing tables. The key is taken by value: callers pass the key
// held in an entry it erases.
void EraseOutgoingPacket(PacketKey key);
// Sets a listed packet's ALLSENT.
void SetAllSent(const PacketKey& key, OutgoingPacketEntry& entry, std::int32_t allSent);

// Entries of qAutoOutGoingPacketsList not completely written.
[[nodiscard]] std::int32_t OutgoingPacketsNotSent();

}  // namespace net
