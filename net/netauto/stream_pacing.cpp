// The pace of the stream port: wasted accepts, the door filter, sorting the queue, read turns.
#include "net/netauto/stream_pacing.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/peer_trust.h"
#include "net/netauto/socket_filter.h"
#include "net/netauto/transport.h"
#include "runtime/clock.h"

namespace net {
namespace {

constexpr std::string_view kAccept = "SSNetAuto_AsyncAccept";

// The transport's tables, with the window of wasted accepts begun anew when it is over.
TransportTables& CurrentWasteWindow() {
    TransportTables& t = Transport();
    const auto now = std::chrono::steady_clock::now();
    if (now - t.wasteWindowStart >= kWastedAcceptWindow) {
        t.wasteWindowStart = now;
        t.wastedInWindow = 0;
        t.wastedFrom.clear();
        t.sortedInWindow = 0;
        // Without the door filter, only this window's waste marks an address as flooding.
        if (!t.doorFiltered) t.wastedSinceFiltered.clear();
    }
    return t;
}

// Whether `from` wasted a flood's worth of connections since the door filter last went on (or
// off): it is no longer let in, found peer or not.
bool Wasting(std::uint32_t from) {
    const auto& wasted = Transport().wastedSinceFiltered;
    const auto it = wasted.find(from);
    return it != wasted.end() && it->second >= kWastedAcceptsPerWindow;
}

}  // namespace

bool KeptWhileAcceptingWaits(std::uint32_t from) {
    const TransportTables& t = Transport();
    if (const auto wasted = t.wastedFrom.find(from);
        (wasted != t.wastedFrom.end() && wasted->second >= kWastedKeptPerAddress) ||
        Wasting(from)) {
        return false;
    }
    const auto& directory = NetAuto().qAutoNetID;
    return std::any_of(directory.begin(), directory.end(),
                       [&](const NetIdEntry& e) { return e.found && e.IP == from; });
}

namespace {

// The addresses let in while the door is filtered: this machine's and those of the directory's
// runs, found or waiting to be, in host order, or none when there are too many for one filter.
std::set<std::uint32_t> AddressesLetIn() {
    std::set<std::uint32_t> let{INADDR_LOOPBACK};  // host order already
    for (const std::uint32_t own : Core().LocalIPs) let.insert(ntohl(own));
    for (const NetIdEntry& entry : NetAuto().qAutoNetID)
        if (!Wasting(entry.IP)) let.insert(ntohl(entry.IP));
    if (let.size() > kMaxFilteredAddresses) return {};
    return let;
}

// The packets the listening socket dropped so far (its filter's among them).
std::uint32_t DroppedAtTheDoor(int listening) {
    std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
    socklen_t length = sizeof memory;
    if (::getsockopt(listening, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) != 0) return 0;
    return memory[SK_MEMINFO_DROPS];
}

// Sets the door filter on the listening socket (a classic socket filter: the packet's source
// address against each address let in, as they are now); false when there is none to set.
bool AttachDoorFilter(int listening) {
    const std::set<std::uint32_t> let = AddressesLetIn();
    if (let.empty()) return false;
    FilterProgram code;
    LoadSourceAddress(code);
    KeepOnlyFrom(let, code);
    return AttachFilter(listening, code);
}

// Sets the door filter for kDoorFilterHold, and when the hold ends sets it again while it still
// dropped connections meanwhile, or takes it off.
void FilterTheDoor() {
    TransportTables& t = Transport();
    const int listening = static_cast<int>(Core().SSocket);
    if (t.doorFiltered || !AttachDoorFilter(listening)) return;
    DLLLog(kLogError, kAccept,
           "Warning. Too many connections end without a packet. For a while only found peers "
           "may connect.");
    const std::uint32_t dropped = DroppedAtTheDoor(listening);
    t.doorFiltered = RunLaterOnCallbackThread(kDoorFilterHold, [listening, dropped] {
        NetLockGuard lock;
        TransportTables& tables = Transport();
        tables.doorFiltered = false;
        if (listening != static_cast<int>(Core().SSocket)) return;
        const bool stillKnocking = DroppedAtTheDoor(listening) - dropped >
                                   static_cast<std::uint32_t>(kWastedAcceptsPerWindow);
        if (stillKnocking) FilterTheDoor();
        if (tables.doorFiltered) return;
        DetachFilter(listening);
        tables.wastedSinceFiltered.clear();
    });
    if (!t.doorFiltered) DetachFilter(listening);
}

using WaitingConnection = std::pair<std::uint32_t, oslayer::SOCKET>;

void StartReadWindow(TransportTables& t, std::chrono::steady_clock::time_point now) {
    t.readWindowStart = now;
    t.foundPeersRead.bytesInWindow = 0;
    t.othersRead.bytesInWindow = 0;
}

bool AnyWaitsToRead(const TransportTables& t) {
    return !t.foundPeersRead.turns.empty() || !t.othersRead.turns.empty();
}

// The waiting connection reads now, in its turn (unless it was closed meanwhile).
void ReadInTurn(const WaitingConnection& waiting) {
    auto& table = Transport().qAutoListeningSockets;
    const auto at = std::find_if(table.begin(), table.end(), [&](const auto& e) {
        return e.WINMESSAGE == waiting.first && e.LOCALSOCKET == waiting.second;
    });
    if (at == table.end()) return;
    at->readWaits = false;
    at->readTurn = true;
    // The time it waited for this turn was ours: a packet in progress counts from now.
    if (at->INCOMPLETESINCE >= 0) at->INCOMPLETESINCE = runtime::CLOCK();
    SSNetAuto_AsyncRead(waiting.first, oslayer::WSAMAKESELECTREPLY(oslayer::FD_READ, 0));
}

// The next connection of the share to read: the first waiting one of the address whose turn it
// is; that address's turn comes again after every other waiting address's.
WaitingConnection NextTurn(ReadShare& share) {
    const std::uint32_t address = share.turns.front();
    share.turns.pop_front();
    const auto queue = share.waiting.find(address);
    const WaitingConnection next = queue->second.front();
    queue->second.pop_front();
    if (queue->second.empty()) {
        share.waiting.erase(queue);
    } else {
        share.turns.push_back(address);
    }
    return next;
}

// The connections of the share read in their turns while the window's share lasts.
void GiveTurns(ReadShare& share, std::int32_t budget) {
    while (!share.turns.empty() && share.bytesInWindow < budget) ReadInTurn(NextTurn(share));
}

void GiveReadTurns();

void ArmReadTurns(std::chrono::steady_clock::time_point now) {
    TransportTables& t = Transport();
    if (t.readTurnsArmed) return;
    t.readTurnsArmed = RunLaterOnCallbackThread(
        std::chrono::ceil<std::chrono::milliseconds>(
            std::max(kReadWindow - (now - t.readWindowStart), std::chrono::nanoseconds(0))),
        [] {
            NetLockGuard lock;
            GiveReadTurns();
        });
}

// At the end of a read window, the connections waiting for their turn read: found peers' first,
// then the others, each share as far as the new window allows; the rest wait for the next one.
void GiveReadTurns() {
    TransportTables& t = Transport();
    t.readTurnsArmed = false;
    const auto now = std::chrono::steady_clock::now();
    StartReadWindow(t, now);
    GiveTurns(t.foundPeersRead, kBytesPerFoundPeersWindow);
    GiveTurns(t.othersRead, kBytesPerOthersWindow);
    if (AnyWaitsToRead(t)) ArmReadTurns(now);
}

}  // namespace

// Whether the next accept is to wait: wasted accepts come at most kWastedAcceptsPerWindow a
// kWastedAcceptWindow, so that a host whose connections end without a packet, or that reopens
// what we close, from any number of addresses, keeps us busy only that much. The accept is then
// made when the window ends (the listening socket reports no new connection until one is
// accepted).
bool AcceptDeferred() {
    TransportTables& t = CurrentWasteWindow();
    if (t.acceptDeferred) return true;
    const auto since = std::chrono::steady_clock::now() - t.wasteWindowStart;
    if (t.wastedInWindow < kWastedAcceptsPerWindow) return false;
    FilterTheDoor();
    t.acceptDeferred = RunLaterOnCallbackThread(
        std::chrono::ceil<std::chrono::milliseconds>(kWastedAcceptWindow - since), [] {
            NetLockGuard lock;
            Transport().acceptDeferred = false;
            SSNetAuto_AsyncAccept(callback_message::kPeerListening, 0);
        });
    return t.acceptDeferred;
}

void LetInAtTheDoor(std::uint32_t ip) {
    if (Transport().doorFiltered && !Wasting(ip))
        AttachDoorFilter(static_cast<int>(Core().SSocket));
}

bool TakeSortingTurn() {
    TransportTables& t = CurrentWasteWindow();
    // Behind the door filter no stranger's connection comes any more: what the queue holds goes
    // at once.
    if (t.doorFiltered) return true;
    if (t.sortedInWindow >= kSortedAcceptsPerWindow) return false;
    ++t.sortedInWindow;
    return true;
}

void CountWastedAccept(std::uint32_t from, int count) {
    TransportTables& t = CurrentWasteWindow();
    t.wastedInWindow += count;
    t.wastedFrom[from] += count;
    if (t.wastedSinceFiltered.size() >= kMaxWastingAddresses) t.wastedSinceFiltered.clear();
    int& since = t.wastedSinceFiltered[from];
    const bool crossed =
        since < kWastedAcceptsPerWindow && since + count >= kWastedAcceptsPerWindow;
    since += count;
    // A found peer's address that floods us is left out of the door filter at once.
    if (crossed && t.doorFiltered) AttachDoorFilter(static_cast<int>(Core().SSocket));
}

namespace {

// Whether the connection is a check of our port by a run the directory holds at its address, one
// of the kChecksPerAddress its address is allowed within kDoorFilterHold (counted).
bool PeersCheck(const ListeningSocketEntry& connection) {
    if (connection.tookPacket || !NetAuto().AnyRunAt(connection.FROMIP)) return false;
    auto& checks = Transport().checksFrom;
    const auto now = std::chrono::steady_clock::now();
    if (checks.size() >= kMaxWastingAddresses) checks.clear();
    auto& [count, since] = checks[connection.FROMIP];
    if (count == 0 || now - since >= kDoorFilterHold) {
        count = 0;
        since = now;
    }
    return ++count <= kChecksPerAddress;
}

}  // namespace

bool WastedWhenItEnds(const ListeningSocketEntry& connection) {
    if (connection.evicted) return true;
    const bool wasted =
        !connection.tookPacket ||
        std::chrono::steady_clock::now() - connection.acceptedAt < kShortestKeptConnection;
    return wasted && !PeersCheck(connection);
}

bool OfAFoundPeer(std::size_t index) {
    const auto& table = Transport().qAutoListeningSockets;
    const ListeningSocketEntry& connection = table[index];
    if (Wasting(connection.FROMIP)) return false;
    const auto& directory = NetAuto().qAutoNetID;
    if (std::none_of(directory.begin(), directory.end(), [&](const NetIdEntry& e) {
            return e.found && e.answered && e.IP == connection.FROMIP &&
                   (!connection.lastRun || SameInstance(e.NETID, *connection.lastRun));
        })) {
        return false;
    }
    // A run writes to us on one connection at a time (it closes the old one before it opens
    // another): an older connection that carries the run's packets too is not the peer's.
    return !connection.lastRun ||
           std::none_of(table.begin(), table.end(), [&](const ListeningSocketEntry& e) {
               return e.FROMIP == connection.FROMIP && e.lastRun == connection.lastRun &&
                      e.acceptedAt > connection.acceptedAt;
           });
}

void CountRead(bool ofAFoundPeer, std::int32_t bytes) {
    TransportTables& t = Transport();
    (ofAFoundPeer ? t.foundPeersRead : t.othersRead).bytesInWindow += bytes;
}

std::int32_t ReadAllowance(std::size_t index, bool ofAFoundPeer) {
    TransportTables& t = Transport();
    ListeningSocketEntry& entry = t.qAutoListeningSockets[index];
    if (entry.readWaits) return 0;
    const bool turn = std::exchange(entry.readTurn, false);
    const auto now = std::chrono::steady_clock::now();
    if (!AnyWaitsToRead(t) && now - t.readWindowStart >= kReadWindow) StartReadWindow(t, now);
    ReadShare& share = ofAFoundPeer ? t.foundPeersRead : t.othersRead;
    const std::int32_t budget = ofAFoundPeer ? kBytesPerFoundPeersWindow : kBytesPerOthersWindow;
    if (turn) return kBytesPerRead;
    if (share.turns.empty() && share.bytesInWindow < budget)
        return std::min(ofAFoundPeer ? kBytesPerFoundPeerRead : kBytesPerRead,
                        budget - share.bytesInWindow);
    entry.readWaits = true;
    auto& waiting = share.waiting[entry.FROMIP];
    if (waiting.empty()) share.turns.push_back(entry.FROMIP);
    waiting.emplace_back(entry.WINMESSAGE, entry.LOCALSOCKET);
    ArmReadTurns(now);
    return 0;
}

bool HoldsTooMuchWhileWaiting(std::size_t index, bool ofAFoundPeer) {
    const ListeningSocketEntry& entry = Transport().qAutoListeningSockets[index];
    const std::size_t most = kMostUnreadWhileWaiting + (ofAFoundPeer ? kSendWindow : 0);
    int unread = 0;
    return entry.readWaits &&
           ::ioctl(static_cast<int>(entry.LOCALSOCKET), FIONREAD, &unread) == 0 &&
           static_cast<std::size_t>(unread) > most;
}

}  // namespace net
