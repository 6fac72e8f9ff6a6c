// Queueing, the sending connections and their writer, accepting and reading stream connections.
#include "net/netauto/transport.h"

#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/peer_trust.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"
#include "net/netauto/stream_pacing.h"
#include "runtime/clock.h"
#include "runtime/command_line.h"

namespace net {
namespace {

namespace m = callback_message;
// Procedure names passed to the log with each line, so that a log line tells which path wrote it;
// kCreate also tags the Pellan trace.
constexpr std::string_view kQueue = "SendNetAutoAsyncTCPMsg";
constexpr std::string_view kCreate = "CreateNetAutoSendingSocket";
constexpr std::string_view kWrite = "SendNetAutoAsyncTCPMsgWrite";
constexpr std::string_view kAsyncWrite = "SSNetAuto_AsyncWrite";
constexpr std::string_view kAccept = "SSNetAuto_AsyncAccept";
constexpr std::string_view kRead = "SSNetAuto_AsyncRead";
// Local copies of the packet layout limits that AnnouncedLength checks every stream header
// against.
constexpr std::int32_t kVersion = packet_layout::kVersion;
constexpr std::int32_t kInfoLength = packet_layout::kPacketInfoLen;
constexpr std::int32_t kMaxPacket = packet_layout::kMaxDataPacketSize;

// A linear search by message number, answering a position in the vector or -1. A position holds
// only until the table changes: closing a connection erases its entry and shifts the later ones,
// so callers find the entry again after any call that may close connections.
template <typename Entry>
std::ptrdiff_t IndexOfMessage(const std::vector<Entry>& table, std::uint32_t message) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const Entry& e) { return e.WINMESSAGE == message; });
    return it == table.end() ? -1 : it - table.begin();
}

// The entry of a notification's message number; -1, logged, when it is gone.
template <typename Entry>
std::ptrdiff_t EntryOfNotification(const std::vector<Entry>& table, std::uint32_t message,
                                   std::string_view tableName, std::string_view procedure) {
    const std::ptrdiff_t index = IndexOfMessage(table, message);
    // A notification posted before its connection was closed can still arrive, so a missing entry
    // is only logged; the two notification handlers then answer -24 and do nothing else.
    if (index < 0) {
        DLLLog(kLogError, procedure,
               "Warning: SocketDead - Got a message for a socket that is no longer in " +
                   std::string(tableName) + ".Message = " + std::to_string(message));
    }
    return index;
}

bool PellanTrace() {
    // The command line switch is read once, on the first call; the full-logging check is made on
    // every call, so the trace follows that setting as it changes.
    static const bool on = !runtime::COMMAND("/pellan").empty();
    return on && DLLLogAllOn();
}

void Pellan(int step, std::string_view text) {
    // Steps are numbered from 1 to 10 through CreateNetAutoSendingSocket, so a trace shows how far
    // a connection attempt got.
    if (PellanTrace())
        DLLLog(kLogInfo, kCreate, "~~~(" + std::to_string(step) + ") " + std::string(text));
}

// The next free message number of a sending connection, wrapping from 6095 to 5096; 0 when
// every number is in use.
std::uint32_t FreeSendingMessage() {
    TransportTables& t = Transport();
    // The cursor lives in the tables, so numbers are handed out in turn rather than the lowest
    // free one being reused. A number is free when no sending connection holds it; only
    // kMaxConcurrentSends candidates are tried, so 0 means that many numbers in a row were all
    // held.
    for (std::int32_t tries = 0; tries < kMaxConcurrentSends; ++tries) {
        // The wrap is checked before a number is taken, so the cursor may be left one past the
        // last number and is wrapped on the next call.
        if (t.nextSendingMessage > m::kPeerSendingLast) t.nextSendingMessage = m::kPeerSendingFirst;
        const std::uint32_t candidate = t.nextSendingMessage++;
        if (IndexOfMessage(t.qAutoSendingSockets, candidate) < 0) return candidate;
    }
    return 0;
}

// The run that a connection writes for, while the directory has it at the connection's address;
// null once it moved or left.
const NetIdEntry* PeerOf(const SendingSocketEntry& connection) {
    const NetIdEntry* peer = NetAuto().FindPeer(connection.NETID);
    // The run is looked up by its NETID and its directory address compared with the connection's;
    // on a mismatch the writer stops, so nothing meant for the run goes to whatever now holds the
    // old address.
    return peer != nullptr && peer->IP == connection.ADDR.sin_addr.s_addr ? peer : nullptr;
}

// The packet the connection writes next: one it has begun, else the lowest id not yet
// written. A packet begun is finished first, so that nothing lands inside it on the stream.
std::map<PacketKey, OutgoingPacketEntry>::iterator NextToWrite(const NetId& peer) {
    TransportTables& t = Transport();
    auto& list = t.qAutoOutGoingPacketsList;
    auto first = list.end();
    // Goes through the unsent keys in their order, skipping keys whose list entry is gone or
    // belongs to another peer. Example: with an acknowledgement (0,3) not begun and data packet
    // (5,0) with 100 bytes already written, both for this peer, (5,0) is answered, because a begun
    // packet wins over the first one found.
    for (const PacketKey& key : t.unsent) {
        const auto it = list.find(key);
        if (it == list.end() || !(it->second.NETID == peer)) continue;
        const auto data = t.qAutoOutGoingPacketsData.find(key);
        if (data != t.qAutoOutGoingPacketsData.end() && data->second.BYTESSENT > 0) return it;
        if (first == list.end()) first = it;
    }
    return first;
}

// Whether a data packet not begun waits for acknowledgements: what is written to the peer and not
// acknowledged fills the send window (kSendWindow).
bool WindowFull(const NetId& peer, const PacketKey& key, const OutgoingPacketData& data) {
    // Acknowledgements (first 0) and packets already begun never wait. With no writtenBytes entry
    // for the peer nothing is outstanding, so the packet goes; otherwise it waits when the
    // outstanding bytes plus its SIZE would pass kSendWindow.
    if (key.first == 0 || data.BYTESSENT > 0) return false;
    const auto written = Transport().writtenBytes.find(peer);
    return written != Transport().writtenBytes.end() &&
           written->second + static_cast<std::size_t>(data.SIZE) > kSendWindow;
}

// A whole packet went out: a data packet waits for its acknowledgement, an acknowledgement
// is done with.
void WholePacketSent(std::map<PacketKey, OutgoingPacketEntry>::iterator entry,
                     const OutgoingPacketData& data, std::int32_t sentNow) {
    PacketCounters& counters = Core().Counters;
    DLLLogAllDetail(kWrite, "Whole packet sent  PacketID = " + std::to_string(entry->first.first) +
                                " Sent now = " + std::to_string(sentNow) +
                                " Sent total (packet size) = " + std::to_string(data.SIZE));
    // An acknowledgement is never resent, so it leaves every table as soon as its last byte is
    // written.
    if (entry->first.first == 0) {
        ++counters.AUTOACKPACKETSSENT;
        EraseOutgoingPacket(entry->first);
        return;
    }
    ++counters.AUTODATAPACKETSSENT;
    // A data packet already marked acknowledged is retired at once instead of being left to wait
    // for an acknowledgement.
    if (entry->second.acknowledged) {
        RetireAcknowledged(entry->first);
        return;
    }
    // ALLSENT set takes the key out of the unsent set, so NextToWrite moves on, and adds the
    // packet's SIZE to the bytes outstanding that WindowFull checks; LASTSENDTIME is stamped with
    // the clock.
    SetAllSent(entry->first, entry->second, 1);
    entry->second.written = true;
    entry->second.LASTSENDTIME = runtime::CLOCK();
}

// Sends what is left of one packet: 0 when it all went out, else the WinSock error. Short
// writes are followed at once by the rest: WinSock reports FD_WRITE only after a refusal.
std::int32_t SendRest(SendingSocketEntry& connection, OutgoingPacketData& data,
                      std::int32_t packetId, std::int32_t& sentNow) {
    sentNow = 0;
    // BYTESSENT is kept in the packet's data, so a later call, after FD_WRITE, carries on from the
    // first byte not yet written.
    while (data.BYTESSENT < data.SIZE) {
        const int sent = oslayer::winsock::send(
            connection.SOCKET, data.RAWDATA.data() + data.BYTESSENT, data.SIZE - data.BYTESSENT, 0);
        if (sent == oslayer::SOCKET_ERROR) {
            const int error = oslayer::WSAGetLastError();
            if (error == oslayer::WSAEWOULDBLOCK) {
                DLLLogAllDetail(kWrite,
                                "Sending Asyc Packet returned 10035 WSAEWOULDBLOCK. Will send more "
                                "data later. On socket = " +
                                    std::to_string(connection.SOCKET) +
                                    " PacketID = " + std::to_string(packetId));
                // Set on a refusal; SendNetAutoAsyncTCPMsg, ResumeWriting and RunConfirmedAt write
                // nothing on this connection while it is set, and FD_WRITE clears it before
                // writing again. WSAEWOULDBLOCK is still answered as the error, which ends the
                // writer's loop.
                connection.WAITINGFORFD_WRITE = 1;
                if (data.BYTESSENT > 0) {
                    DLLLogAllDetail(
                        kWrite,
                        "Not all data sent now (more will be sent later). PacketID = " +
                            std::to_string(packetId) +
                            " Wanted to send bytes = " + std::to_string(data.SIZE) +
                            " Actually sent (ret) = " + std::to_string(sentNow) +
                            " Sent so far (qOutgoingPacket) = " + std::to_string(data.BYTESSENT));
                }
            } else {
                DLLLog(kLogError, kWrite,
                       "Error Sending Asyc Packet (connection was okay though) on socket = " +
                           std::to_string(connection.SOCKET) + " Error = " + NetErrorLine(error));
            }
            return error;
        }
        // The progress is recorded after every partial send, before the next try, so a refusal in
        // the middle of the loop loses none of it.
        data.BYTESSENT += sent;
        sentNow += sent;
        Core().ALLBYTESSENT += sent;
        connection.LASTUSED = runtime::CLOCK();
    }
    return 0;
}

// The error check of a sending connection's notification.
void CheckNotificationError(const SendingSocketEntry& connection, std::uint32_t message,
                            oslayer::LPARAM lParam) {
    const int error = oslayer::WSAGETSELECTERROR(lParam);
    // The select error is taken from the notification's lParam; with none there is nothing to
    // check.
    if (error == 0) return;
    const std::string where =
        " WSAGetSelecEvent = " + std::to_string(oslayer::WSAGETSELECTEVENT(lParam)) +
        " Message = " + std::to_string(message) + " Socket = " + std::to_string(connection.SOCKET);
    if (error == oslayer::WSAECONNABORTED || error == oslayer::WSAECONNRESET) {
        DLLLog(
            kLogError, kAsyncWrite,
            "Hard Abort on Connection from Remote Side. (" + std::to_string(error) + ")" + where);
    } else {
        DLLLog(kLogError, kAsyncWrite, "Received an error = " + NetErrorLine(error) + where);
    }
    // HandleSendErr is called only while packets for the connection's run are still queued;
    // otherwise the error is only logged.
    const auto& list = Transport().qAutoOutGoingPacketsList;
    const bool waiting = std::any_of(list.begin(), list.end(), [&](const auto& entry) {
        return entry.second.NETID == connection.NETID;
    });
    if (!waiting) return;
    DLLLog(kLogInfo, kAsyncWrite, "About to call HandleSendErr");
    HandleSendErr(error, connection.NETID);
}

// The length the packet header at `header` announces; 0 (logged, the connection closed) when no
// packet of this version can start so.
std::int32_t AnnouncedLength(std::span<const std::uint8_t> header, std::size_t index) {
    // The caller guarantees at least kInfoLength bytes. A header is accepted only with this
    // version and a length between the header's own size and kMaxPacket, so a packet always
    // contains its header and is never larger than kMaxPacket.
    const PacketInfo info = GetPacketInfo(header.first(static_cast<std::size_t>(kInfoLength)));
    const std::int32_t version = info.COMPATABLEVERSION;
    const std::int32_t length = info.PACKETLENGTH;
    if (version == kVersion && length >= kInfoLength && length <= kMaxPacket) return length;
    DLLLog(kLogError, kRead,
           "Error. Incompatable Quorrel DLL (NetAuto) Packet version received on Streamed "
           "connection from IP = " +
               oslayer::inet_ntoa(Transport().qAutoListeningSockets[index].FROMIP) +
               " received compatability = " + std::to_string(version) + " should be " +
               std::to_string(kVersion) + " PacketLength = " + std::to_string(length) +
               " Closing Socket. This is a packet sent to this machine from another "
               "version of Quorrel or another process talking on the same port");
    // The entry at `index` is gone after this; callers must not touch it, and CutPackets finds the
    // connection again by its message number.
    CloseNetAutoListeningSockets(index);
    return 0;
}

// Moves up to `want` bytes from the front of `bytes` to the connection's packet in progress.
void Hold(ListeningSocketEntry& entry, std::span<std::uint8_t>& bytes, std::int32_t want) {
    // Takes at most what is there. INCOMPLETESINCE is stamped when the first bytes of a packet are
    // held, marking the start of a packet in progress for the stall check; NextPacket clears it
    // when the packet completes.
    const std::size_t taken = std::min(bytes.size(), static_cast<std::size_t>(want));
    if (entry.INCOMPLETESINCE < 0) entry.INCOMPLETESINCE = runtime::CLOCK();
    entry.RAWDATA.insert(entry.RAWDATA.end(), bytes.begin(), bytes.begin() + taken);
    entry.SIZE += static_cast<std::int32_t>(taken);
    bytes = bytes.subspan(taken);
}

// Cuts the next complete packet out of the connection's packet in progress and `bytes`: the
// packet (in `bytes` or in `held`), or an empty span when it is not complete yet or the
// connection was closed.
std::span<std::uint8_t> NextPacket(std::size_t index, std::span<std::uint8_t>& bytes,
                                   std::vector<std::uint8_t>& held) {
    ListeningSocketEntry& entry = Transport().qAutoListeningSockets[index];
    // Fast path: with nothing held and a whole header in the bytes just read, a packet lying
    // entirely in them is answered as a view of them, copied nowhere.
    if (entry.SIZE == 0 && bytes.size() >= static_cast<std::size_t>(kInfoLength)) {
        const std::int32_t length = AnnouncedLength(bytes, index);
        if (length == 0) return {};
        if (bytes.size() >= static_cast<std::size_t>(length)) {
            const std::span<std::uint8_t> packet = bytes.first(static_cast<std::size_t>(length));
            bytes = bytes.subspan(packet.size());
            // TakeAccepted stamps INCOMPLETESINCE at accept, so a new connection counts as in the
            // middle of a packet until its first packet completes; clearing it here ends that as
            // well.
            entry.INCOMPLETESINCE = -1;
            return packet;
        }
    }
    // Otherwise the header is completed first, then the announced length read from the held header
    // and the rest held. Example: a 500-byte packet and 200 bytes read with nothing held: the fast
    // path fails, all 200 are held and nothing is answered; of the next 400, 300 complete the
    // packet and 100 stay in `bytes` for the next call.
    if (entry.SIZE < kInfoLength) Hold(entry, bytes, kInfoLength - entry.SIZE);
    if (entry.SIZE < kInfoLength) return {};
    const std::int32_t length = AnnouncedLength(entry.RAWDATA, index);
    if (length == 0) return {};
    entry.RAWDATA.reserve(static_cast<std::size_t>(length));
    Hold(entry, bytes, length - entry.SIZE);
    if (entry.SIZE < length) return {};
    // The packet moves to the caller's `held`, which outlives the answered span, and the entry
    // starts empty for the next packet.
    held.swap(entry.RAWDATA);
    entry.RAWDATA = {};
    entry.SIZE = 0;
    entry.INCOMPLETESINCE = -1;
    return held;
}

// Hands on every packet that `bytes` complete on the connection of `message`, keeping only the
// rest of the packet in progress; closes the connection on a stream no packet can come from, and
// on one whose packet was refused as not coming from its run's address or as one more run there
// that never answered. The handler may change the
// tables: the entry is found again after each packet.
void CutPackets(std::uint32_t message, std::span<std::uint8_t> bytes) {
    // `held` is made anew in each turn, and the span answered into it stays valid while the
    // handler runs. An incomplete packet uses up all of `bytes`, so after `continue` the next turn
    // returns; so does a connection that was closed.
    auto& table = Transport().qAutoListeningSockets;
    for (;;) {
        const std::ptrdiff_t index = IndexOfMessage(table, message);
        if (index < 0 || bytes.empty()) return;
        const std::uint32_t fromIP = table[static_cast<std::size_t>(index)].FROMIP;
        const oslayer::SOCKET s = table[static_cast<std::size_t>(index)].LOCALSOCKET;
        std::vector<std::uint8_t> held;
        const std::span<std::uint8_t> packet =
            NextPacket(static_cast<std::size_t>(index), bytes, held);
        if (packet.empty()) continue;
        const std::int32_t result = n_acceptNewMsg(packet, static_cast<std::int32_t>(packet.size()),
                                                   fromIP, std::to_string(s));
        // The handler may have closed connections and shifted the table, so the entry is found
        // again before it is touched.
        const std::ptrdiff_t at = IndexOfMessage(table, message);
        if (at < 0) return;
        ListeningSocketEntry& entry = table[static_cast<std::size_t>(at)];
        // lastRun follows the last packet that names a sender; OfAFoundPeer, RunsStreamOpen and
        // WatchRunsStreams go by it.
        if (const std::optional<NetId> sender = PacketSender(packet)) entry.lastRun = sender;
        // Only these two refusals close the connection; any other result leaves it open, and only
        // result 0 marks it as having taken a packet.
        if (result == kRefusedNotAtItsAddress || result == kRefusedUnansweredRun) {
            CloseNetAutoListeningSockets(static_cast<std::size_t>(at));
            return;
        }
        // tookPacket is what keeps a connection that ends from counting as wasted for lack of a
        // packet taken.
        if (result == 0) entry.tookPacket = true;
    }
}

// The accepted connection that was used least recently among those `from` the address (any
// address: 0), or -1.
std::ptrdiff_t LeastRecentlyUsed(std::uint32_t from, std::int32_t now) {
    const auto& table = Transport().qAutoListeningSockets;
    std::ptrdiff_t oldest = -1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // An address of 0 matches every connection. ClockElapsed copes with the clock wrapping at
        // midnight; on a tie the first entry stays, and -1 comes only when nothing matches.
        if (from != 0 && table[i].FROMIP != from) continue;
        if (oldest < 0 || ClockElapsed(table[i].LASTUSED, now) >
                              ClockElapsed(table[static_cast<std::size_t>(oldest)].LASTUSED, now)) {
            oldest = static_cast<std::ptrdiff_t>(i);
        }
    }
    return oldest;
}

// The lowest message number of an accepted connection that no entry holds; 0 when all are held.
// One pass over the table: it is asked at every accept, and the table holds up to a thousand.
std::uint32_t LowestFreeAcceptedMessage() {
    // One flag per number of the range; an entry holding a number outside the range is ignored.
    std::vector<bool> held(m::kPeerAcceptedLast - m::kPeerAcceptedFirst + 1);
    for (const ListeningSocketEntry& e : Transport().qAutoListeningSockets) {
        if (e.WINMESSAGE >= m::kPeerAcceptedFirst && e.WINMESSAGE <= m::kPeerAcceptedLast)
            held[e.WINMESSAGE - m::kPeerAcceptedFirst] = true;
    }
    const auto free = std::find(held.begin(), held.end(), false);
    return free == held.end()
               ? 0
               : m::kPeerAcceptedFirst + static_cast<std::uint32_t>(free - held.begin());
}

// Closes the accepted connection at `index` to make room for another: wasted.
void Evict(std::size_t index) {
    // The flag is set before closing, so the entry is marked evicted when it is closed;
    // WastedWhenItEnds counts an evicted connection as wasted.
    Transport().qAutoListeningSockets[index].evicted = true;
    CloseNetAutoListeningSockets(index);
}

// Makes room for a connection accepted from `from`: closes the stalled ones, the address's
// least recently used one when it holds its share, and the least recently used of all when
// every message number is taken. Answers the lowest free message number.
std::uint32_t MakeRoomFor(std::uint32_t from) {
    auto& table = Transport().qAutoListeningSockets;
    const std::int32_t now = runtime::CLOCK();
    // Stalled connections are closed first, since that may make room without evicting anyone; the
    // address's connections are counted after that. When the address holds its share, one least
    // recently used connection of it goes.
    CloseStalledNetAutoConnections();
    const auto held = static_cast<std::size_t>(
        std::count_if(table.begin(), table.end(),
                      [&](const ListeningSocketEntry& e) { return e.FROMIP == from; }));
    if (held >= kConnectionsPerAddress) {
        DLLLogAllDetail(kAccept, "Too many connections from IP = " + oslayer::inet_ntoa(from) +
                                     ". Closing its least recently used one.");
        Evict(static_cast<std::size_t>(LeastRecentlyUsed(from, now)));
    }
    std::uint32_t message = LowestFreeAcceptedMessage();
    if (message != 0) return message;
    DLLLogAllDetail(kAccept,
                    "ERROR: Run out of avaliable Messages. Closing the least recently used "
                    "connection.");
    // Reached only when every number is held, so the table is not empty and a least recently used
    // entry exists; its number is handed to the new connection.
    const std::ptrdiff_t oldest = LeastRecentlyUsed(0, now);
    message = table[static_cast<std::size_t>(oldest)].WINMESSAGE;
    Evict(static_cast<std::size_t>(oldest));
    return message;
}

// While an accepted connection is in the middle of a packet, or one we make is not yet accepted, a
// check every second closes the ones that take too long, also when no timer step comes.
void WatchForStalls() {
    TransportTables& t = Transport();
    // At most one check is armed at a time; the flag holds what RunLaterOnCallbackThread answered.
    // The callback takes the library lock, clears the flag and arms the next check only while
    // CloseStalledNetAutoConnections answers true.
    if (t.stallWatchArmed) return;
    t.stallWatchArmed = RunLaterOnCallbackThread(std::chrono::seconds(1), [] {
        NetLockGuard lock;
        Transport().stallWatchArmed = false;
        if (CloseStalledNetAutoConnections()) WatchForStalls();
    });
}

// Records an accepted connection and selects its notifications: 0 or the WinSock error.
std::int32_t TakeAccepted(oslayer::SOCKET s, const sockaddr_in& from) {
    // Room is made before the number is selected, so the number is free; if the selection fails,
    // the new socket is closed and not recorded, while whatever MakeRoomFor closed stays closed.
    const std::uint32_t message = MakeRoomFor(from.sin_addr.s_addr);
    DLLLog(kLogInfo, kAccept,
           "Accepted socket = " + std::to_string(s) +
               " from IP = " + oslayer::inet_ntoa(from.sin_addr.s_addr) +
               " (Remote Port = " + std::to_string(ntohs(from.sin_port)) +
               ") WinMsg (callback for this socket) = " + std::to_string(message));
    if (oslayer::WSAAsyncSelect(s, Core().ClientHandle, message,
                                oslayer::FD_READ | oslayer::FD_CLOSE) != 0) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kAccept,
               "Error calling WSAAsyncSelect(). Error = " + NetErrorLine(error));
        oslayer::winsock::closesocket(s);
        return error;
    }
    HostConnected(from.sin_addr.s_addr);
    ListeningSocketEntry entry;
    entry.LOCALSOCKET = s;
    entry.WINMESSAGE = message;
    entry.FROMIP = from.sin_addr.s_addr;
    // acceptedAt, on the steady clock, is what kShortestKeptConnection is measured from.
    // INCOMPLETESINCE starts at the accept, so a connection that never completes a packet is
    // closed by the stall check.
    entry.acceptedAt = std::chrono::steady_clock::now();
    entry.LASTUSED = runtime::CLOCK();
    entry.INCOMPLETESINCE = entry.LASTUSED;
    Transport().qAutoListeningSockets.push_back(std::move(entry));
    WatchForStalls();
    return 0;
}

// While accepting waits for the next window, the connections queued meanwhile are taken in the
// turns the pace allows: a found peer's is kept, any other reset unread.
void SortQueuedConnections() {
    const oslayer::SOCKET listening = Core().SSocket;
    for (;;) {
        // A zero-timeout poll tells whether a connection is queued without blocking. A sorting
        // turn is taken only when one is, and the sorting stops when none is left, the window's
        // turns are used up, or an accept fails.
        pollfd queued{static_cast<int>(listening), POLLIN, 0};
        if (::poll(&queued, 1, 0) != 1 || !TakeSortingTurn()) return;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const oslayer::SOCKET s =
            oslayer::winsock::accept(listening, reinterpret_cast<sockaddr*>(&from), &length);
        if (s == oslayer::INVALID_SOCKET) return;
        // A connection kept while accepting waits is recorded just as a normal accept would record
        // it.
        if (KeptWhileAcceptingWaits(from.sin_addr.s_addr)) {
            TakeAccepted(s, from);
            continue;
        }
        // SO_LINGER on with a zero timeout makes closesocket reset the connection and drop what it
        // holds, instead of closing it gracefully.
        const linger reset{1, 0};
        oslayer::winsock::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        oslayer::winsock::closesocket(s);
    }
}

// Whether packets of `peer` wait here: unsent, or written and not acknowledged.
bool Waiting(const NetId& peer) {
    // Written packets stay in the list until they are acknowledged or erased, so this covers both
    // unsent and unacknowledged ones.
    const auto& list = Transport().qAutoOutGoingPacketsList;
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& entry) { return entry.second.NETID == peer; });
}

// The keys of the acknowledgements queued for `peer` whose writing has not begun, oldest first.
std::vector<PacketKey> UnsentAckKeys(const NetId& peer) {
    TransportTables& t = Transport();
    std::vector<PacketKey> keys;
    // The loop stops at the first data key, so it relies on the unsent set yielding the
    // acknowledgements (first 0) before any data packet. An acknowledgement already begun is left
    // out.
    for (const PacketKey& key : t.unsent) {
        if (key.first != 0) break;
        if (t.qAutoOutGoingPacketsList.at(key).NETID == peer &&
            t.qAutoOutGoingPacketsData.at(key).BYTESSENT == 0) {
            keys.push_back(key);
        }
    }
    return keys;
}

// The packets written to `peer` and not acknowledged go again, from their first byte, on its
// next connection.
void SendAgainUnacknowledged(const NetId& peer) {
    TransportTables& t = Transport();
    const std::int32_t now = runtime::CLOCK();
    for (auto& [key, entry] : t.qAutoOutGoingPacketsList) {
        // Only fully written packets (ALLSENT set) are reset: BYTESSENT goes back to 0, SetAllSent
        // puts the key back in the unsent set and takes its size out of the bytes outstanding, and
        // LASTSENDTIME restarts.
        if (!(entry.NETID == peer) || entry.ALLSENT == 0) continue;
        if (const auto data = t.qAutoOutGoingPacketsData.find(key);
            data != t.qAutoOutGoingPacketsData.end()) {
            data->second.BYTESSENT = 0;
        }
        SetAllSent(key, entry, 0);
        entry.LASTSENDTIME = now;
    }
}

// The acknowledgements queued for `peer` and not begun name what came from the address it
// leaves, which may not have been the run: they are dropped (what the run sent and was not
// acknowledged comes again).
void DropUnsentAcknowledgements(const NetId& peer) {
    for (const PacketKey& key : UnsentAckKeys(peer)) EraseOutgoingPacket(key);
}

// The peer closed a sending connection: what it did not acknowledge goes again on the next one,
// which waits as after a failure while anything waits for the peer.
void ClosedByPeer(std::size_t connection) {
    // The NETID is copied first, since closing erases the entry. With nothing waiting for the peer
    // there is no backoff; otherwise the backoff is marked as a close by the peer, which PeerTalks
    // may shorten.
    const NetId peer = Transport().qAutoSendingSockets[connection].NETID;
    CloseNetAutoSendingSocket(connection);
    if (!Waiting(peer)) return;
    SendAgainUnacknowledged(peer);
    ConnectFailed(peer, ConnectEnd::kClosedByPeer);
}

// A connection is tried again when the wait after a failure is over and packets still wait.
void ArmRetry(const NetId& peer, ConnectBackoff& backoff) {
    // One timer per backoff at a time. The delay is rounded up to whole milliseconds and never
    // negative. The callback finds the backoff again, since PeerReads may have erased it
    // meanwhile, and checks for packets only while the peer is still in the directory.
    if (backoff.retryArmed) return;
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(
        backoff.notBefore - std::chrono::steady_clock::now());
    backoff.retryArmed =
        RunLaterOnCallbackThread(std::max(delay, std::chrono::milliseconds(0)), [peer] {
            NetLockGuard lock;
            const auto it = Transport().backoff.find(peer);
            if (it == Transport().backoff.end()) return;
            it->second.retryArmed = false;
            if (NetAuto().FindPeer(peer) != nullptr) CheckForOutGoingNetAutoPackets(peer);
        });
}

// A connection we made was accepted: it carries the run's packets once the run is heard at the
// connection's address after this (another machine may have taken the address since the run
// was last heard), and the run is asked to answer.
void Connected(SendingSocketEntry& connection) {
    // Both FD_WRITE and a successful FD_CONNECT call this; openedAt makes every call after the
    // first do nothing. `confirmed` stays false here: RunConfirmedAt sets it once the run is heard
    // at the address after openedAt.
    if (connection.openedAt) return;
    connection.CONNECTINGSINCE = -1;
    connection.openedAt = std::chrono::steady_clock::now();
    connection.askAt = *connection.openedAt + connection.askInterval;
    if (NetIdEntry* peer = NetAuto().FindPeer(connection.NETID);
        peer != nullptr && peer->IP == connection.ADDR.sin_addr.s_addr) {
        Probe(*peer);
    }
    WatchForStalls();
}

void CloseConnectionsOf(const NetId& peer, std::uint32_t keepIp) {
    auto& sockets = Transport().qAutoSendingSockets;
    // Goes from the back because closing erases an entry and shifts the later ones; connections to
    // `keepIp` are left open.
    for (std::size_t i = sockets.size(); i-- > 0;) {
        if (sockets[i].NETID == peer && sockets[i].ADDR.sin_addr.s_addr != keepIp)
            CloseNetAutoSendingSocket(i);
    }
}

}  // namespace

std::int32_t ClockElapsed(std::int32_t since, std::int32_t now) {
    // The clock counts hundredths and wraps once a day. Example: since = kHundredthsPerDay - 100
    // and now = 50 give 150 - kHundredthsPerDay, and adding a day gives 150.
    const std::int32_t elapsed = now - since;
    return elapsed < 0 ? elapsed + runtime::kHundredthsPerDay : elapsed;
}

SendingSocketEntry* ConnectionOf(const NetId& run) {
    const NetIdEntry* peer = NetAuto().FindPeer(run);
    if (peer == nullptr) return nullptr;
    // The run's directory address and stream port must both match. The pointer answered holds only
    // until the sending table changes.
    for (SendingSocketEntry& s : Transport().qAutoSendingSockets) {
        if (s.NETID == run && s.ADDR.sin_addr.s_addr == peer->IP &&
            s.ADDR.sin_port == htons(run.SPORT)) {
            return &s;
        }
    }
    return nullptr;
}

bool RunsStreamOpen(const NetId& run, std::uint32_t ip) {
    const auto& accepted = Transport().qAutoListeningSockets;
    // Any accepted connection from `ip` whose last packet named the run counts.
    return std::any_of(accepted.begin(), accepted.end(), [&](const ListeningSocketEntry& e) {
        return e.FROMIP == ip && e.lastRun == run;
    });
}

void WatchRunsStreams(const NetId& run, std::uint32_t ip) {
    // The first check after a second without traffic: a host that no longer holds the connection
    // answers it with a reset, one switched off or moved to another address leaves it unanswered
    // for a second. One unanswered check ends the connection, since a genuine move waits for it;
    // a stopped program's system still answers, and a check lost on the way costs only this
    // connection (the run keeps its place unless another claims it meanwhile).
    constexpr int kIdleSeconds = 1, kIntervalSeconds = 1, kUnansweredChecks = 1, kOn = 1;
    // Every connection from `ip` whose last packet named the run gets the checks; the timing
    // options are set before keepalive is switched on.
    for (ListeningSocketEntry& e : Transport().qAutoListeningSockets) {
        if (e.FROMIP != ip || e.lastRun != run) continue;
        // In use as the run's evidence: not closed as idle while the checks keep it.
        e.LASTUSED = runtime::CLOCK();
        namespace ws = oslayer::winsock;
        ws::setsockopt(e.LOCALSOCKET, IPPROTO_TCP, TCP_KEEPIDLE, &kIdleSeconds, sizeof(int));
        ws::setsockopt(e.LOCALSOCKET, IPPROTO_TCP, TCP_KEEPINTVL, &kIntervalSeconds, sizeof(int));
        ws::setsockopt(e.LOCALSOCKET, IPPROTO_TCP, TCP_KEEPCNT, &kUnansweredChecks, sizeof(int));
        ws::setsockopt(e.LOCALSOCKET, SOL_SOCKET, SO_KEEPALIVE, &kOn, sizeof(int));
    }
}

void RunConfirmedAt(const NetId& run, std::uint32_t ip) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::uint32_t> confirmed;
    for (SendingSocketEntry& s : Transport().qAutoSendingSockets) {
        // Only connections opened before this moment are confirmed: hearing the run at the address
        // must come after the connection was accepted.
        if (s.confirmed || !(s.NETID == run) || s.ADDR.sin_addr.s_addr != ip || !s.openedAt ||
            *s.openedAt >= now) {
            continue;
        }
        s.confirmed = true;
        // A confirmed connection waiting for FD_WRITE is not written now; its FD_WRITE writes.
        if (s.WAITINGFORFD_WRITE == 0) confirmed.push_back(s.WINMESSAGE);
    }
    // Writing is done in a second pass, each connection found again by its message number, so that
    // a change to the table made by one write leaves no later write with a stale entry.
    for (const std::uint32_t message : confirmed) {
        const std::ptrdiff_t at = IndexOfMessage(Transport().qAutoSendingSockets, message);
        if (at >= 0) SendNetAutoAsyncTCPMsgWrite(static_cast<std::size_t>(at));
    }
}

TransportTables& Transport() {
    // One set of tables for the library, made on first use and reached through this function only.
    static TransportTables tables;
    return tables;
}

void ClearTransportTables() {
    // Everything is replaced, the message number cursor, counters and armed-timer flags included.
    Transport() = TransportTables{};
}

std::int32_t SendNetAutoAsyncTCPMsg(const NetId& to, std::int32_t packetId,
                                    std::span<const std::uint8_t> packet,
                                    OutgoingPacketData extra) {
    const std::uint32_t ip = GetNetAutoNetIDIP(to);
    // The checks run in this order: unknown address (-20), empty packet (0, nothing queued),
    // packet over kMaxPacket (-30), then the peer's queue over kMaxQueuedBytesPerPeer, which drops
    // the whole queue of that peer and answers -30. A peer with nothing queued always passes the
    // last check.
    if (ip == 0) {
        DLLLog(kLogError, kQueue, "IP Address Not Found: Could not find IP Address in qNetID");
        return -20;
    }
    if (packet.empty()) return 0;
    if (packet.size() > static_cast<std::size_t>(kMaxPacket)) return -30;
    TransportTables& t = Transport();
    if (const auto held = t.queuedBytes.find(to);
        held != t.queuedBytes.end() && held->second + packet.size() > kMaxQueuedBytesPerPeer) {
        PeerNotReading(to);
        return -30;
    }
    SendingSocketEntry* open = ConnectionOf(to);
    // CreateNetAutoSendingSocket answers 0 also when the connection is deferred or the address
    // holds its share; the packet is then queued and waits for a later connection, just as with
    // every sending socket in use. Any other error answers at once, with nothing queued.
    if (open == nullptr) {
        const std::int32_t created = CreateNetAutoSendingSocket(to);
        // Every sending socket in use is no fault of this packet or its peer: it waits, as
        // behind a busy address, for a later attempt (idle connections close meanwhile).
        if (created == kEverySendingSocketInUse) {
            ConnectFailed(to, ConnectEnd::kNoSendingSocketFree);
        } else if (created != 0) {
            return created;
        }
    }
    // A data packet is keyed by its id, an acknowledgement by a running counter, so that many
    // acknowledgements can wait at once.
    const PacketKey key{packetId, packetId == 0 ? t.ackCounter++ : 0};
    const auto size = static_cast<std::int32_t>(packet.size());
    extra.RAWDATA.assign(packet.begin(), packet.end());
    extra.SIZE = size;
    extra.BYTESSENT = 0;
    t.qAutoOutGoingPacketsData[key] = std::move(extra);
    t.queuedBytes[to] += packet.size();
    const std::int32_t now = runtime::CLOCK();
    t.qAutoOutGoingPacketsList[key] = {to, 0, now, now};
    t.unsent.insert(key);
    // With a connection just being made, the packet waits: FD_WRITE after the connect, or
    // RunConfirmedAt, writes it.
    if (open == nullptr) return 0;
    if (open->WAITINGFORFD_WRITE != 0) {
        DLLLogAllDetail(kQueue,
                        "Found a socket that is already open. Already waiting for FD_WRITE. "
                        "Socket = " +
                            std::to_string(open->SOCKET));
        return 0;
    }
    DLLLogAllDetail(kQueue,
                    "Found a socket that is already open - will try send on it now. Socket = " +
                        std::to_string(open->SOCKET));
    // The writer itself returns while the connection is not yet confirmed.
    SendNetAutoAsyncTCPMsgWrite(static_cast<std::size_t>(open - t.qAutoSendingSockets.data()));
    return 0;
}

std::int32_t CreateNetAutoSendingSocket(const NetId& to) {
    Pellan(1, "Top of function");
    const std::uint32_t ip = GetNetAutoNetIDIP(to);
    if (ip == 0) {
        DLLLog(kLogError, kCreate, "IP Address Not Found: Could not find IP Address in qNetID");
        return -20;
    }
    const std::string where = oslayer::inet_ntoa(ip) + ":" + std::to_string(to.SPORT);
    // ConnectionDeferred also arms the retry, so the packets go once the wait is over.
    if (ConnectionDeferred(to)) {
        DLLLog(kLogInfo, kCreate,
               "The last connection to " + where + " failed. Waiting before connecting again.");
        return 0;
    }
    const auto& open = Transport().qAutoSendingSockets;
    // Every sending connection to the address counts, whatever run it is for.
    if (static_cast<std::size_t>(std::count_if(open.begin(), open.end(), [&](const auto& s) {
            return s.ADDR.sin_addr.s_addr == ip;
        })) >= kConnectionsPerAddress) {
        // Each run has a connection of its own, and runs named by anyone may share an address.
        ConnectFailed(to, ConnectEnd::kTooManyToTheAddress);
        return 0;
    }
    DLLLog(kLogInfo, kCreate, "Having to create a new Quorrel NetAuto connection to " + where);
    Pellan(2, "Looking for a free message number");
    const std::uint32_t message = FreeSendingMessage();
    // The caller treats kEverySendingSocketInUse as a wait rather than a fault of the packet.
    if (message == 0) {
        DLLLog(kLogError, kCreate, "ERROR: Exceeded Maximum Sending Sockets.");
        return kEverySendingSocketInUse;
    }
    Pellan(3, "Creating the socket");
    SendingSocketEntry entry;
    entry.SOCKET = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
    if (entry.SOCKET == oslayer::INVALID_SOCKET) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kCreate, "Error creating Socket. loc:ret = " + NetErrorLine(error));
        return error;
    }
    Pellan(4, "Filling the record");
    entry.NETID = to;
    entry.WINMESSAGE = message;
    entry.ADDR.sin_family = AF_INET;
    entry.ADDR.sin_port = htons(to.SPORT);
    entry.ADDR.sin_addr.s_addr = ip;
    Pellan(5, "Selecting FD_WRITE, FD_CONNECT and FD_CLOSE");
    // Notifications are selected before connecting, so that the connect's own FD_CONNECT and
    // FD_WRITE reach the callback window.
    if (oslayer::WSAAsyncSelect(entry.SOCKET, Core().ClientHandle, message,
                                oslayer::FD_WRITE | oslayer::FD_CONNECT | oslayer::FD_CLOSE) != 0) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kCreate,
               "Error calling WSAAsyncSelect(). Error = " + NetErrorLine(error) +
                   " Socket = " + std::to_string(entry.SOCKET));
        oslayer::winsock::closesocket(entry.SOCKET);
        return error;
    }
    Pellan(6, "Adding the record");
    entry.LASTUSED = runtime::CLOCK();
    auto& sockets = Transport().qAutoSendingSockets;
    // The record is added before connecting, so a failed connect can close it as the last entry of
    // the table.
    sockets.push_back(entry);
    DLLLog(kLogInfo, kCreate,
           "Created new socket = " + std::to_string(entry.SOCKET) +
               " the connection is being created asynchronously.");
    Pellan(7, "Connecting");
    if (oslayer::winsock::connect(entry.SOCKET, reinterpret_cast<const sockaddr*>(&entry.ADDR),
                                  sizeof entry.ADDR) != 0) {
        const int error = oslayer::WSAGetLastError();
        // For a non-blocking socket WSAEWOULDBLOCK is the normal answer: the connect goes on and
        // FD_CONNECT reports its end.
        if (error != oslayer::WSAEWOULDBLOCK) {
            Pellan(8, "Connect failed");
            DLLLog(kLogError, kCreate,
                   "Error connecting to machine with IP = " + oslayer::inet_ntoa(ip) + " SPort = " +
                       std::to_string(to.SPORT) + " Socket = " + std::to_string(entry.SOCKET) +
                       " Error = " + NetErrorLine(error));
            CloseNetAutoSendingSocket(sockets.size() - 1);
            ConnectFailed(to);
            return error;
        }
    }
    Pellan(9, "The connection is under way");
    // `entry` is a local copy; the stamp goes on the table's copy, which the stall check uses to
    // close a connect that takes too long.
    sockets.back().CONNECTINGSINCE = entry.LASTUSED;
    WatchForStalls();
    Pellan(10, "- End of function");
    return 0;
}

std::int32_t SendNetAutoAsyncTCPMsgWrite(std::size_t connection) {
    TransportTables& t = Transport();
    for (;;) {
        // Each turn takes the entry again, then checks in order: the run still at the address, the
        // connection confirmed, a packet to write, its data record, the send window; then it
        // writes the packet whole or until the socket refuses.
        SendingSocketEntry& socket = t.qAutoSendingSockets[connection];
        const NetIdEntry* peer = PeerOf(socket);
        if (peer == nullptr) {
            DLLLog(kLogError, kWrite, "Error. IP and Socket not found in qAutoNetID.");
            return 0;
        }
        if (!socket.confirmed) {
            DLLLogAllDetail(kWrite,
                            "Waiting until the NetID is heard at its IP on this connection.");
            return 0;
        }
        const auto entry = NextToWrite(peer->NETID);
        if (entry == t.qAutoOutGoingPacketsList.end()) {
            DLLLogAllDetail(kWrite, "(In loop) - No more packets to send on this socket.");
            // Packets may still be waiting here, written but not acknowledged; the backoff is
            // cleared only when nothing at all waits.
            if (!Waiting(peer->NETID)) PeerReads(peer->NETID);
            return 0;
        }
        if (entry->first.first == 0) {
            DLLLogAllDetail(kWrite, "Looked for Acknowledge packet. AckPacketID = " +
                                        std::to_string(entry->first.second));
        }
        const auto data = t.qAutoOutGoingPacketsData.find(entry->first);
        if (data == t.qAutoOutGoingPacketsData.end()) {
            DLLLog(kLogError, kWrite,
                   "Bad Error. Could not find record in qAutoOutGoingPacketsData. PacketID = " +
                       std::to_string(entry->first.first));
            return 0;
        }
        if (WindowFull(peer->NETID, entry->first, data->second)) {
            DLLLogAllDetail(kWrite, "Waiting for acknowledgements before writing more.");
            return 0;
        }
        std::int32_t sentNow = 0;
        if (const std::int32_t error =
                SendRest(socket, data->second, entry->first.first, sentNow)) {
            return error;
        }
        WholePacketSent(entry, data->second, sentNow);
    }
}

void ResumeWriting(const NetId& peer) {
    SendingSocketEntry* connection = ConnectionOf(peer);
    // Only a confirmed connection that is not waiting for FD_WRITE is written on; otherwise the
    // coming confirmation or FD_WRITE writes.
    if (connection == nullptr || !connection->confirmed || connection->WAITINGFORFD_WRITE != 0)
        return;
    SendNetAutoAsyncTCPMsgWrite(
        static_cast<std::size_t>(connection - Transport().qAutoSendingSockets.data()));
}

std::int32_t CheckForOutGoingNetAutoPackets(const NetId& to) {
    const std::uint32_t ip = GetNetAutoNetIDIP(to);
    if (ip == 0) {
        DLLLog(kLogError, "CheckForOutGoingNetAutoPackets",
               "IP Address Not Found: Could not find IP Address in qAutoNetID");
        return -20;
    }
    const TransportTables& t = Transport();
    // Written packets waiting for acknowledgement don't count; only unsent ones call for a new
    // connection.
    const bool unsent = std::any_of(t.unsent.begin(), t.unsent.end(), [&](const PacketKey& key) {
        return t.qAutoOutGoingPacketsList.at(key).NETID == to;
    });
    if (!unsent || ConnectionOf(to) != nullptr) return 0;
    DLLLog(kLogInfo, "CheckForOutGoingNetAutoPackets",
           "Need to create a socket to send unsent packet(s). IP = " + oslayer::inet_ntoa(ip) +
               " SPort = " + std::to_string(to.SPORT));
    return CreateNetAutoSendingSocket(to);
}

std::int32_t SSNetAuto_AsyncWrite(std::uint32_t message, oslayer::LPARAM lParam) {
    auto& sockets = Transport().qAutoSendingSockets;
    const std::ptrdiff_t index =
        EntryOfNotification(sockets, message, "qAutoSendingSockets", kAsyncWrite);
    if (index < 0) return -24;
    const auto at = static_cast<std::size_t>(index);
    // LASTUSED is refreshed on every notification, whatever its kind.
    sockets[at].LASTUSED = runtime::CLOCK();
    const int error = oslayer::WSAGETSELECTERROR(lParam);
    switch (oslayer::WSAGETSELECTEVENT(lParam)) {
        case oslayer::FD_WRITE:
            DLLLogAllDetail(kAsyncWrite, "FD_WRITE : Ready for Async write on socket (" +
                                             std::to_string(sockets[at].SOCKET) + ")");
            // The socket took more, so the wait is over; the first FD_WRITE after the connect also
            // marks the connection opened.
            sockets[at].WAITINGFORFD_WRITE = 0;
            Connected(sockets[at]);
            CheckNotificationError(sockets[at], message, lParam);
            return SendNetAutoAsyncTCPMsgWrite(at);
        case oslayer::FD_CLOSE:
            CheckNotificationError(sockets[at], message, lParam);
            DLLLog(kLogInfo, kAsyncWrite,
                   "NetAuto (Streamed) FD_CLOSE Socket = " + std::to_string(sockets[at].SOCKET) +
                       " Will call CloseNetAutoSendingSocket()");
            // The error check comes first, while the entry still exists; ClosedByPeer then closes
            // it.
            ClosedByPeer(at);
            return 0;
        case oslayer::FD_CONNECT:
            DLLLog(kLogInfo, kAsyncWrite,
                   "NetAuto (Streamed Data) FD_CONNECT. ErrCode = " + std::to_string(error));
            CheckNotificationError(sockets[at], message, lParam);
            if (error == 0) Connected(sockets[at]);
            // Cleared whether or not the connect succeeded; on failure the NETID is copied before
            // the entry is erased, and the peer backs off.
            sockets[at].CONNECTINGSINCE = -1;
            if (error != 0) {
                const NetId peer = sockets[at].NETID;
                CloseNetAutoSendingSocket(at);
                ConnectFailed(peer);
            }
            return 0;
        default:
            DLLLog(kLogError, kAsyncWrite,
                   "Unknown NetAuto (Streamed) Message = " + std::to_string(message));
            return 0;
    }
}

std::int32_t SSNetAuto_AsyncAccept(std::uint32_t, oslayer::LPARAM lParam) {
    if (const int error = oslayer::WSAGETSELECTERROR(lParam); error != 0) {
        DLLLog(kLogError, kAccept, "Received an error = " + NetErrorLine(error));
        return error;
    }
    // While accepting waits, only the sorting of queued connections runs, in the turns the pace
    // allows.
    if (AcceptDeferred()) {
        SortQueuedConnections();
        return 0;
    }
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const oslayer::SOCKET s =
        oslayer::winsock::accept(Core().SSocket, reinterpret_cast<sockaddr*>(&from), &length);
    if (s == oslayer::INVALID_SOCKET) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kAccept,
               "Accept Error - Invalid Socket " + std::to_string(error) + "|" +
                   std::string(Clip(NetErrorStr(error))));
        return error;
    }
    return TakeAccepted(s, from);
}

std::int32_t SSNetAuto_AsyncRead(std::uint32_t message, oslayer::LPARAM lParam) {
    auto& table = Transport().qAutoListeningSockets;
    const std::ptrdiff_t index =
        EntryOfNotification(table, message, "qAutoListeningSockets", kRead);
    if (index < 0) return -24;
    ListeningSocketEntry& entry = table[static_cast<std::size_t>(index)];
    entry.LASTUSED = runtime::CLOCK();
    switch (oslayer::WSAGETSELECTEVENT(lParam)) {
        case oslayer::FD_READ: {
            // One buffer serves every connection's receive; a connection keeps only the bytes
            // of the packet it is in the middle of.
            static std::array<std::uint8_t, kListeningBufferSize> received;
            const auto at = static_cast<std::size_t>(index);
            // Asked once, then passed to all three pacing calls, so they all judge the read alike.
            const bool ofAFoundPeer = OfAFoundPeer(at);
            const std::int32_t allowed = ReadAllowance(at, ofAFoundPeer);
            // With the share used up, nothing is received now. A connection holding too much
            // unread is closed and counted as a whole window of wasted accepts, which leaves its
            // address out of the door filter and of the found peers' reading.
            if (allowed == 0) {
                if (HoldsTooMuchWhileWaiting(at, ofAFoundPeer)) {
                    DLLLog(kLogError, kRead,
                           "Warning. A connection from IP = " + oslayer::inet_ntoa(entry.FROMIP) +
                               " holds more unread than any peer writes while it waits for its "
                               "turn. Closing it.");
                    CountWastedAccept(entry.FROMIP, kWastedAcceptsPerWindow);
                    CloseNetAutoListeningSockets(at);
                }
                return 0;
            }
            // recv is given at most `allowed` bytes into a buffer of kListeningBufferSize, so
            // ReadAllowance must never answer more than that.
            entry.RC = oslayer::winsock::recv(entry.LOCALSOCKET, received.data(), allowed, 0);
            // A closed or failing read counts nothing and cuts nothing.
            if (entry.RC <= 0) return 0;
            CountRead(ofAFoundPeer, entry.RC);
            Core().ALLBYTESRECEIVED += entry.RC;
            CutPackets(message, std::span(received).first(static_cast<std::size_t>(entry.RC)));
            // The connection may have been closed while its packets were handed on; only a
            // connection still open re-arms the stall check, since it may now be in the middle of
            // a packet.
            if (IndexOfMessage(table, message) >= 0) WatchForStalls();
            return 0;
        }
        case oslayer::FD_CLOSE: {
            const int error = oslayer::WSAGETSELECTERROR(lParam);
            if (error == oslayer::WSAECONNABORTED || error == oslayer::WSAECONNRESET) {
                DLLLog(
                    kLogError, kRead,
                    "Hard Abort on Connection from Remote Side. (" + std::to_string(error) + ")");
            } else if (error != 0) {
                DLLLog(kLogError, kRead, "Received an error = " + NetErrorLine(error));
            }
            // The connection is closed whatever the error was; the error only chooses the log
            // line.
            CloseNetAutoListeningSockets(static_cast<std::size_t>(index));
            return 0;
        }
        default:
            DLLLog(kLogError, kRead,
                   "NetAuto (Streamed) Unknown Message = " + std::to_string(message));
            return 0;
    }
}

void EraseOutgoingPacket(PacketKey key) {
    TransportTables& t = Transport();
    // SetAllSent with 0 first takes a written packet's bytes out of the bytes outstanding; it puts
    // the key in the unsent set, which the last erase removes again.
    if (const auto written = t.qAutoOutGoingPacketsList.find(key);
        written != t.qAutoOutGoingPacketsList.end()) {
        SetAllSent(key, written->second, 0);
    }
    const auto listed = t.qAutoOutGoingPacketsList.find(key);
    const auto data = t.qAutoOutGoingPacketsData.find(key);
    if (listed != t.qAutoOutGoingPacketsList.end() && data != t.qAutoOutGoingPacketsData.end()) {
        if (const auto held = t.queuedBytes.find(listed->second.NETID);
            held != t.queuedBytes.end()) {
            // The queued bytes are reduced before the data record is erased, clamped at zero, and
            // the peer's count is removed when it reaches zero. A key found in neither table
            // erases nothing.
            held->second -= std::min(held->second, data->second.RAWDATA.size());
            if (held->second == 0) t.queuedBytes.erase(held);
        }
    }
    t.qAutoOutGoingPacketsData.erase(key);
    t.qAutoOutGoingPacketsList.erase(key);
    t.unsent.erase(key);
}

void RetireAcknowledged(PacketKey key) {
    TransportTables& t = Transport();
    const auto listed = t.qAutoOutGoingPacketsList.find(key);
    const auto data = t.qAutoOutGoingPacketsData.find(key);
    // Only a run that a contest moved can be moved back (FollowMovedPeer).
    const NetIdEntry* run = listed == t.qAutoOutGoingPacketsList.end()
                                ? nullptr
                                : NetAuto().FindPeer(listed->second.NETID);
    // A copy is kept only for a run with a former address, and only when its data record exists.
    // Example: kept packets of 40 and 30 bytes plus a new one of 50 make 120; while that passes
    // kKeptAcknowledgedBytes the oldest goes first, the 40, leaving 80.
    if (run != nullptr && run->formerIP != 0 && data != t.qAutoOutGoingPacketsData.end()) {
        KeptPackets& kept = t.keptAcknowledged[listed->second.NETID];
        kept.packets.push_back({key.first, data->second});
        kept.bytes += data->second.RAWDATA.size();
        while (kept.bytes > kKeptAcknowledgedBytes) {
            kept.bytes -= kept.packets.front().data.RAWDATA.size();
            kept.packets.pop_front();
        }
    }
    EraseOutgoingPacket(key);
}

void SetAllSent(const PacketKey& key, OutgoingPacketEntry& entry, std::int32_t allSent) {
    TransportTables& t = Transport();
    // The bytes outstanding change only when ALLSENT goes from zero to nonzero or back. Example: a
    // 1000-byte packet with 3000 outstanding: setting it gives 4000, setting it again leaves 4000,
    // clearing it gives 3000. The count is clamped at zero and erased there.
    if ((entry.ALLSENT != 0) != (allSent != 0)) {
        const auto data = t.qAutoOutGoingPacketsData.find(key);
        const std::size_t size = data == t.qAutoOutGoingPacketsData.end()
                                     ? 0
                                     : static_cast<std::size_t>(data->second.SIZE);
        std::size_t& written = t.writtenBytes[entry.NETID];
        written = allSent != 0 ? written + size : written - std::min(written, size);
        if (written == 0) t.writtenBytes.erase(entry.NETID);
    }
    entry.ALLSENT = allSent;
    // The unsent set follows ALLSENT: a packet is in it exactly while ALLSENT is 0.
    if (allSent == 0) {
        t.unsent.insert(key);
    } else {
        t.unsent.erase(key);
    }
}

std::int32_t OutgoingPacketsNotSent() {
    // Begun packets are still in the unsent set, so they count here.
    return static_cast<std::int32_t>(Transport().unsent.size());
}

namespace {

std::string_view ConnectEndText(ConnectEnd why) {
    // The start of the log line of ConnectFailed; kFailed, and any value not listed, give the
    // plain failure text.
    switch (why) {
        case ConnectEnd::kClosedByPeer:
            return "The connection was closed by the other side, with packets waiting for it, at";
        case ConnectEnd::kTooManyToTheAddress:
            return "Not connecting: as many connections as allowed are open to";
        case ConnectEnd::kNoSendingSocketFree:
            return "Not connecting: every sending socket is in use. The packets wait for";
        case ConnectEnd::kFailed:
            break;
    }
    return "Connecting failed to";
}

}  // namespace

void ConnectFailed(const NetId& peer, ConnectEnd why) {
    ConnectBackoff& backoff = Transport().backoff[peer];
    // Doubling backoff: the first failure waits kFirstConnectBackoff, each following one twice the
    // last wait, up to kMaxConnectBackoff, until PeerReads erases the backoff. The entry is made
    // on first use.
    backoff.interval =
        backoff.interval.count() == 0
            ? std::chrono::milliseconds(kFirstConnectBackoff)
            : std::min(backoff.interval * 2, std::chrono::milliseconds(kMaxConnectBackoff));
    backoff.notBefore = std::chrono::steady_clock::now() + backoff.interval;
    // Remembered so that PeerTalks can shorten only waits that began with the peer closing a
    // connection.
    backoff.closedByPeer = why == ConnectEnd::kClosedByPeer;
    DLLLog(kLogError, kCreate,
           std::string(ConnectEndText(why)) +
               " IP = " + oslayer::inet_ntoa(GetNetAutoNetIDIP(peer)) +
               " SPort = " + std::to_string(peer.SPORT) + ". Next attempt in " +
               std::to_string(backoff.interval.count()) + " ms");
    ArmRetry(peer, backoff);
}

void PeerReads(const NetId& peer) {
    // With the backoff erased, the next failure starts again from the first interval, and nothing
    // defers a connection.
    Transport().backoff.erase(peer);
}

void PeerTalks(const NetId& peer) {
    const auto it = Transport().backoff.find(peer);
    if (it == Transport().backoff.end() || !it->second.closedByPeer) return;
    const auto soon = std::chrono::steady_clock::now() + kFirstConnectBackoff;
    // Only brings the retry earlier, to at most kFirstConnectBackoff from now; a retry already due
    // sooner is left as it is.
    if (it->second.notBefore <= soon) return;
    it->second.notBefore = soon;
    it->second.retryArmed = false;  // the timer armed for later finds nothing left to do
    ArmRetry(peer, it->second);
}

bool ConnectionDeferred(const NetId& peer) {
    const auto it = Transport().backoff.find(peer);
    // Deferred only before notBefore; a deferral arms the retry, so the packets go once the wait
    // is over.
    if (it == Transport().backoff.end() ||
        std::chrono::steady_clock::now() >= it->second.notBefore) {
        return false;
    }
    ArmRetry(peer, it->second);
    return true;
}

void FollowMovedPeer(const NetId& peer, Move move) {
    const std::uint32_t ip = GetNetAutoNetIDIP(peer);
    DLLLog(kLogInfo, "FollowMovedPeer",
           "NetID moved to IP = " + oslayer::inet_ntoa(ip) +
               ". Closing its old connections and sending what it did not acknowledge again.");
    // The order matters: connections to other addresses close first; acknowledgements not begun
    // are dropped; written packets go back to the unsent set; kept acknowledged packets go again
    // only when the run moved back to its place, and are discarded otherwise; the backoff is
    // cleared before a connection is asked for.
    CloseConnectionsOf(peer, ip);
    DropUnsentAcknowledgements(peer);
    SendAgainUnacknowledged(peer);
    TransportTables& t = Transport();
    if (const auto kept = t.keptAcknowledged.find(peer); kept != t.keptAcknowledged.end()) {
        std::vector<TakenPacket> again(std::make_move_iterator(kept->second.packets.begin()),
                                       std::make_move_iterator(kept->second.packets.end()));
        t.keptAcknowledged.erase(kept);
        if (move == Move::kBackToItsPlace) QueueTakenPackets(peer, std::move(again));
    }
    PeerReads(peer);
    CheckForOutGoingNetAutoPackets(peer);
}

void FollowOwnAddressChange() {
    TransportTables& t = Transport();
    // Every sending connection is closed, from the back, since closing erases the entry.
    while (!t.qAutoSendingSockets.empty())
        CloseNetAutoSendingSocket(t.qAutoSendingSockets.size() - 1);
    std::vector<NetId> peers;
    // Each peer with anything in the list is taken once, in the list's order.
    for (const auto& [key, entry] : t.qAutoOutGoingPacketsList)
        if (std::find(peers.begin(), peers.end(), entry.NETID) == peers.end())
            peers.push_back(entry.NETID);
    // All waits are dropped: a failure seen from the old address says nothing about the new one.
    t.backoff.clear();
    for (const NetId& peer : peers) {
        SendAgainUnacknowledged(peer);
        CheckForOutGoingNetAutoPackets(peer);
    }
}

void PeerNotReading(const NetId& peer) {
    TransportTables& t = Transport();
    // Called while the peer has queued bytes, so the count logged is the peer's own;
    // ClearTransportOfPeer closes its connections and drops its queue.
    DLLLog(kLogError, kQueue,
           "Warning. NetID at IP = " + oslayer::inet_ntoa(GetNetAutoNetIDIP(peer)) +
               " SPort = " + std::to_string(peer.SPORT) +
               " does not read: " + std::to_string(t.queuedBytes[peer]) +
               " bytes wait for it. Closing its connections and dropping its queue.");
    ClearTransportOfPeer(peer);
}

std::vector<OutgoingPacketData*> UnsentAcksFor(const NetId& peer) {
    // The pointers point into the data table and hold only while those packets stay queued and the
    // table is not changed.
    std::vector<OutgoingPacketData*> waiting;
    for (const PacketKey& key : UnsentAckKeys(peer))
        waiting.push_back(&Transport().qAutoOutGoingPacketsData.at(key));
    return waiting;
}

bool UnsentReloadFor(const NetId& peer, const std::string& reloadKey) {
    const TransportTables& t = Transport();
    return std::any_of(t.unsent.begin(), t.unsent.end(), [&](const PacketKey& key) {
        const OutgoingPacketData& data = t.qAutoOutGoingPacketsData.at(key);
        const OutgoingPacketEntry& entry = t.qAutoOutGoingPacketsList.at(key);
        // Only a data packet that was never written and not begun matches, for this peer and this
        // reload key.
        return key.first != 0 && !entry.written && data.BYTESSENT == 0 &&
               data.reloadKey == reloadKey && entry.NETID == peer;
    });
}

std::vector<TakenPacket> TakeUnsentReloads(const NetId& run) {
    TransportTables& t = Transport();
    std::vector<PacketKey> keys;
    // The keys are gathered first and erased afterwards, since erasing a key while the unsent set
    // is walked would break the walk. Each packet's data is copied out before its key is erased.
    for (const PacketKey& key : t.unsent) {
        const OutgoingPacketEntry& entry = t.qAutoOutGoingPacketsList.at(key);
        const OutgoingPacketData& data = t.qAutoOutGoingPacketsData.at(key);
        if (key.first != 0 && entry.NETID == run && !entry.written && data.BYTESSENT == 0 &&
            !data.reloadKey.empty()) {
            keys.push_back(key);
        }
    }
    std::vector<TakenPacket> taken;
    for (const PacketKey& key : keys) {
        taken.push_back({key.first, t.qAutoOutGoingPacketsData.at(key)});
        EraseOutgoingPacket(key);
    }
    return taken;
}

std::vector<TakenPacket> TakeDataPackets(const NetId& run) {
    TransportTables& t = Transport();
    std::vector<TakenPacket> taken;
    // The kept acknowledged packets go first, then every data packet queued for the run, whether
    // unsent, begun or written; all leave the tables. Sorting by id puts them back in order; equal
    // ids keep no set order.
    if (const auto kept = t.keptAcknowledged.find(run); kept != t.keptAcknowledged.end()) {
        taken.assign(std::make_move_iterator(kept->second.packets.begin()),
                     std::make_move_iterator(kept->second.packets.end()));
        t.keptAcknowledged.erase(kept);
    }
    std::vector<PacketKey> keys;
    for (const auto& [key, entry] : t.qAutoOutGoingPacketsList)
        if (key.first != 0 && entry.NETID == run) keys.push_back(key);
    for (const PacketKey& key : keys) {
        taken.push_back({key.first, t.qAutoOutGoingPacketsData.at(key)});
        EraseOutgoingPacket(key);
    }
    std::sort(taken.begin(), taken.end(),
              [](const TakenPacket& a, const TakenPacket& b) { return a.packetId < b.packetId; });
    return taken;
}

void QueueTakenPackets(const NetId& to, std::vector<TakenPacket> packets) {
    // Each packet goes through the normal queueing path with all its checks, and a packet that
    // path refuses is not queued; BYTESSENT starts again at 0 there.
    for (TakenPacket& packet : packets) {
        // The queue keeps its own copy of the bytes: they leave the record that goes with them.
        const std::vector<std::uint8_t> bytes = std::move(packet.data.RAWDATA);
        SendNetAutoAsyncTCPMsg(to, packet.packetId, bytes, std::move(packet.data));
    }
}

void RewriteUnsentPacket(const NetId& peer, OutgoingPacketData& data,
                         std::span<const std::uint8_t> packet) {
    // The peer's queued bytes change by the difference in size, clamped at zero. Example: 5000
    // queued, an old packet of 1200 and a new one of 1500 give 5300. BYTESSENT is left as it is,
    // so this suits only a packet whose writing has not begun.
    std::size_t& held = Transport().queuedBytes[peer];
    held = held - std::min(held, data.RAWDATA.size()) + packet.size();
    data.RAWDATA.assign(packet.begin(), packet.end());
    data.SIZE = static_cast<std::int32_t>(packet.size());
}

}  // namespace net
