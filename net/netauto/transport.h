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

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "net/core/packet_layout.h"
#include "net/netauto/net_types.h"
#include "net/netauto/packet_formats.h"
#include "oslayer/message_window.h"
#include "oslayer/winsock.h"

namespace net {

inline constexpr std::int32_t kListeningBufferSize = 66928;
inline constexpr std::int32_t kMaxConcurrentSends = 1000;
// CreateNetAutoSendingSocket's answer when all kMaxConcurrentSends message numbers are in use.
inline constexpr std::int32_t kEverySendingSocketInUse = -29;
// Accepted connections one address may hold at a time; a further one from there closes the
// address's least recently used one. We make at most as many to one address.
inline constexpr std::size_t kConnectionsPerAddress = 8;
// Hundredths of a second an accepted connection may take to complete a packet it began (or its
// first packet) before it is closed.
inline constexpr std::int32_t kPacketCompletionTime = 500;
// Hundredths of a second a connection we make may wait to be accepted before it counts as failed,
// as a refused one does: a host that drops connection attempts silently is not waited for.
inline constexpr std::int32_t kConnectTime = 500;
// A connection we made, once accepted, asks its run again until the run is heard at its address:
// after 1 s, then at doubling intervals up to this.
inline constexpr auto kLongestAskInterval = std::chrono::seconds(32);
// After a connection to a peer failed, the next attempt waits: 1 s, doubling to a few minutes,
// until the peer is heard to read again (an acknowledgement from it, or a connection that wrote
// everything queued for it).
inline constexpr auto kFirstConnectBackoff = std::chrono::seconds(1);
inline constexpr auto kMaxConnectBackoff = std::chrono::seconds(256);
// The bytes of packets one peer may have waiting here; past it the peer is treated as not
// reading: its connections are closed and its queue dropped.
inline constexpr std::size_t kMaxQueuedBytesPerPeer = std::size_t{4} << 20;
// The bytes of data packets written to one peer and not yet acknowledged: past it, the next
// data packet waits for an acknowledgement. The streams between us can hold far more than the
// queue's bound, so without it a peer that reads everything, only a little slower than we write,
// would be taken for one that does not read.
inline constexpr std::size_t kSendWindow = std::size_t{1} << 20;
// The bytes of acknowledged packets kept per run (see keptAcknowledged).
inline constexpr std::size_t kKeptAcknowledgedBytes = std::size_t{64} << 10;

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
    // An acknowledgement's ranges, so that a later one for the same peer merges into it while
    // it is unsent.
    std::vector<AckEntry> ranges;
    // A packet that only asks for a reload: its service and text (empty for any other packet).
    std::string reloadKey;
};

// A data packet taken out of a run's queue, with its id.
struct TakenPacket {
    std::int32_t packetId = 0;
    OutgoingPacketData data;
};

// Packets kept, oldest first, and their bytes.
struct KeptPackets {
    std::deque<TakenPacket> packets;
    std::size_t bytes = 0;
};

struct ConnectBackoff {
    std::chrono::milliseconds interval{0};  // 0: no failure since the peer was last heard
    std::chrono::steady_clock::time_point notBefore;
    bool retryArmed = false;
    // The last failure was the peer closing our stream (as it does to a packet it refused while
    // it took us for another address), not a refused or unanswered connect.
    bool closedByPeer = false;
};

struct SendingSocketEntry {
    oslayer::SOCKET SOCKET = oslayer::INVALID_SOCKET;
    NetId NETID;
    std::uint32_t WINMESSAGE = 0;
    sockaddr_in ADDR{};
    std::int32_t LASTUSED = 0;
    std::int32_t WAITINGFORFD_WRITE = 0;
    std::int32_t CONNECTINGSINCE = -1;  // clock when its connect began; -1 once it connected
    // When the connect completed; the connection writes only once `confirmed`: its run was heard
    // at the address after that (an answer to a probe, or a packet over a stream).
    std::optional<std::chrono::steady_clock::time_point> openedAt{};
    bool confirmed = false;
    // While not confirmed: when the run is asked next, and the interval before that.
    std::chrono::steady_clock::time_point askAt{};
    std::chrono::seconds askInterval{1};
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
    bool tookPacket = false;  // a packet of it was taken
    bool evicted = false;     // closed to make room for another: wasted, whatever it carried
    std::chrono::steady_clock::time_point acceptedAt{};
    bool readWaits = false;          // it waits in its turn to read (stream_pacing.h)
    bool readTurn = false;           // its turn came: it reads now
    std::optional<NetId> lastRun{};  // the sender of the last packet it carried
};

// One share of the accepted connections' read window: the bytes read in it, and the connections
// waiting for their turn (message number and socket) by address, with the addresses in the order
// of their turns.
struct ReadShare {
    std::int32_t bytesInWindow = 0;
    std::map<std::uint32_t, std::deque<std::pair<std::uint32_t, oslayer::SOCKET>>> waiting;
    std::deque<std::uint32_t> turns;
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
    std::map<NetId, ConnectBackoff> backoff;
    std::map<NetId, std::size_t> queuedBytes;   // per peer, of both outgoing tables
    std::map<NetId, std::size_t> writtenBytes;  // per peer, written and not acknowledged
    // Per run that a contest moved, the data packets acknowledged at its current address, newest
    // last, up to kKeptAcknowledgedBytes: a host may have held the run's place there while the run
    // was away and acknowledged what it never passed on, so they go again when the run returns to
    // the address the contest moved it from (FollowMovedPeer).
    std::map<NetId, KeptPackets> keptAcknowledged;
    // The window of wasted accepts: how many it had, the addresses they came from, how many
    // queued connections were sorted out in it, and whether the next accept waits for the next
    // window.
    std::chrono::steady_clock::time_point wasteWindowStart{};
    int wastedInWindow = 0;
    std::map<std::uint32_t, int> wastedFrom;
    // Wasted connections per address since the door filter went on (this window's without it).
    std::map<std::uint32_t, int> wastedSinceFiltered;
    int sortedInWindow = 0;
    // Peers' checks of our port taken as no waste, per address: how many since when.
    std::map<std::uint32_t, std::pair<int, std::chrono::steady_clock::time_point>> checksFrom;
    bool acceptDeferred = false;
    bool doorFiltered = false;  // the filter of kDoorFilterHold is on the listening socket
    // The window of reads (stream_pacing.h), found peers' share of it and every other
    // connection's, and whether the end of the window is timed.
    std::chrono::steady_clock::time_point readWindowStart{};
    ReadShare foundPeersRead;
    ReadShare othersRead;
    bool readTurnsArmed = false;
};

// Hundredths of a second from the clock value `since` to `now`, across midnight.
[[nodiscard]] std::int32_t ClockElapsed(std::int32_t since, std::int32_t now);

[[nodiscard]] TransportTables& Transport();
// Back to the state at process start (sockets are not closed: see CloseAllPeerStreams).
void ClearTransportTables();

// Queues a packet for `to` and writes it at once on an open connection not waiting for
// FD_WRITE: 0, -20, -30 or the error of CreateNetAutoSendingSocket. An empty packet queues
// nothing. While connecting to `to` backs off, or every sending socket is in use, the packet
// waits for the next attempt. Past
// kMaxQueuedBytesPerPeer the peer's queue is dropped (PeerNotReading) and the result is -30.
// `extra` carries what the queue keeps beside the bytes (an acknowledgement's ranges, a reload's
// key).
std::int32_t SendNetAutoAsyncTCPMsg(const NetId& to, std::int32_t packetId,
                                    std::span<const std::uint8_t> packet,
                                    OutgoingPacketData extra = {});
// The sending connection of `run` to the address the directory has for it, or null. Each run has
// its own: packets go only to the run they were queued for.
[[nodiscard]] SendingSocketEntry* ConnectionOf(const NetId& run);
// Whether a connection that `run`'s host opened from `ip` and wrote `run`'s packets on is still
// open: only that run's process holds it (it closes when the process ends), so the run lives
// there, stopped or not.
[[nodiscard]] bool RunsStreamOpen(const NetId& run, std::uint32_t ip);
// Has the system check those connections every second from now on: one whose host no longer
// holds it (another machine took the address) is reset at once, one whose host is gone ends
// within a few seconds, and either closes as any ended connection. Each call counts as a use
// (the idle close waits INACTIVECONNECTIONTIMEOUT after the last).
void WatchRunsStreams(const NetId& run, std::uint32_t ip);
// `run` was heard at `ip` now: its connections to `ip` opened before are confirmed and write.
void RunConfirmedAt(const NetId& run, std::uint32_t ip);
// Opens an asynchronous connection to the peer's IP and stream port: 0, -20, -29 or an error.
std::int32_t CreateNetAutoSendingSocket(const NetId& to);
// Writes the waiting packets of the connection's peer: 0, -10 or a WinSock error.
std::int32_t SendNetAutoAsyncTCPMsgWrite(std::size_t connection);
// Acknowledgements of `peer` came: what waited for room in the send window is written on its
// connection, when it may write.
void ResumeWriting(const NetId& peer);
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
// Closes the accepted connections that took longer than kPacketCompletionTime over a packet, and
// the connections we make that were not accepted within kConnectTime (failed, as refused ones);
// answers whether any other is still in the middle of a packet or of its connect.
bool CloseStalledNetAutoConnections();
// Closes every stream connection of the peer service (close-down).
void CloseAllPeerStreams();
// Closes the sending connections to `netId` and drops its outgoing packets.
void ClearTransportOfPeer(const NetId& netId);

// Why a connection to a peer is to be tried again later: its connect failed (refused or not
// answered), the peer closed it with packets waiting, as many as allowed are open to the
// address, or every sending socket is in use.
enum class ConnectEnd { kFailed, kClosedByPeer, kTooManyToTheAddress, kNoSendingSocketFree };
// The next attempt waits (growing), and one is made then when packets still wait; the log line
// says why.
void ConnectFailed(const NetId& peer, ConnectEnd why = ConnectEnd::kFailed);
// `peer` was heard to read: connections to it are made at once again.
void PeerReads(const NetId& peer);
// A packet of `peer` reached us over its stream: when our last stream to it ended because the
// peer closed it, the next attempt waits kFirstConnectBackoff at most (the peer may have closed
// it while it took us for another address, and no longer does).
void PeerTalks(const NetId& peer);
// Whether a connection to `peer` is to wait for its next attempt (which is then armed).
[[nodiscard]] bool ConnectionDeferred(const NetId& peer);
// How a peer's entry moved: to a new address, or back to the address a contest moved it from (the
// run returns to a place a host took while it was away).
enum class Move { kToNewAddress, kBackToItsPlace };
// The peer's entry moved to another address: its connections to the old one are closed, what was
// written there and not acknowledged is sent again, the acknowledgements owed for what came from
// there are dropped, and a connection to the new one is opened. What was acknowledged from the old
// address goes again only when the run returns to its place (the host that held it may have
// acknowledged what it never passed on); otherwise it is forgotten, so that nothing the run took
// before goes to whoever holds the new address.
void FollowMovedPeer(const NetId& peer, Move move);
// This machine's addresses changed: every sending connection is made anew, and what was written
// and not acknowledged is sent again at once.
void FollowOwnAddressChange();
// The peer does not read what we send (too much waits for it): its connections are closed, its
// queue dropped, and a warning line written.
void PeerNotReading(const NetId& peer);

// The acknowledgements queued for `peer` whose writing has not begun, oldest first.
[[nodiscard]] std::vector<OutgoingPacketData*> UnsentAcksFor(const NetId& peer);
// Whether a packet with this reload key waits for `peer`, never written yet (one written before
// may have been taken already: its copy would be dropped as a repeat).
[[nodiscard]] bool UnsentReloadFor(const NetId& peer, const std::string& reloadKey);
// Takes the reload requests that wait for `run`, never written, out of its queue: a newer run of
// the same program that replaces it gets them (the same news for either; a run that took an
// impostor's place is the one they were meant for).
[[nodiscard]] std::vector<TakenPacket> TakeUnsentReloads(const NetId& run);
// Takes every data packet of `run` out of its queue, written or not, with those kept as
// acknowledged at its address, lowest id first.
[[nodiscard]] std::vector<TakenPacket> TakeDataPackets(const NetId& run);
// Queues packets taken out of a queue for `to`, with their ids.
void QueueTakenPackets(const NetId& to, std::vector<TakenPacket> packets);
// Replaces the bytes of a queued packet of `peer` whose writing has not begun.
void RewriteUnsentPacket(const NetId& peer, OutgoingPacketData& data,
                         std::span<const std::uint8_t> packet);

// Deletes a packet from both outgoing tables. The key is taken by value: callers pass the key
// held in an entry it erases.
void EraseOutgoingPacket(PacketKey key);
// Deletes an acknowledged data packet from both outgoing tables and keeps it with the run's
// packets acknowledged at its current address (see keptAcknowledged).
void RetireAcknowledged(PacketKey key);
// Sets a listed packet's ALLSENT (and counts its bytes as written, see kSendWindow).
void SetAllSent(const PacketKey& key, OutgoingPacketEntry& entry, std::int32_t allSent);

// Entries of qAutoOutGoingPacketsList not completely written.
[[nodiscard]] std::int32_t OutgoingPacketsNotSent();

}  // namespace net
