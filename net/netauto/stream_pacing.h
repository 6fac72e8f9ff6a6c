// The pace at which the peer service's stream port takes connections and reads them: accepted
// connections that were wasted and the accepting that waits for them, the filter that lets only
// found peers connect while that goes on, the turns in which the connections queued meanwhile are
// sorted, and the turns in which accepted connections read. No host, with any number of addresses
// and connections, keeps us busy past a few per cent of a core, and a genuine peer's connection is
// still taken and read. Not the connections themselves, nor their tables (transport.h).
//
// Threads: everything expects the library lock held (the callback-window thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "net/netauto/transport.h"

namespace net {

// Accepted connections that were wasted (they ended without a packet taken, by themselves or
// closed by us, or were closed to make room for another) are at most so many a window; past that,
// accepting waits for the next window. A host that opens connections and closes them, sends
// garbage, or reopens what we close, from any number of addresses, keeps us accepting at most
// about five hundred times a second.
inline constexpr auto kWastedAcceptWindow = std::chrono::milliseconds(50);
inline constexpr int kWastedAcceptsPerWindow = 25;
// A connection that ends sooner than this after it was accepted is wasted too, whatever packets it
// carried: a peer keeps its connection for what it sends next, and a host opening one for each
// packet it makes up is flooding us.
inline constexpr auto kShortestKeptConnection = std::chrono::seconds(1);
// A peer meeting us checks that a program accepts at our stream port: a connection that ends
// without a packet. An office started together checks us all within a few milliseconds, so such a
// check, from the address of a run in the directory (found, or waiting in the pool to be), is no
// waste: at most so many an address within kDoorFilterHold (a peer checks a new address and a run
// that answered its probe; a copied machine's check comes too).
inline constexpr int kChecksPerAddress = 4;
// While accepting waits, the connections queued meanwhile are taken at most so many a window (all
// at once behind the door filter): one from the address of a found peer is kept
// (KeptWhileAcceptingWaits), any other is reset unread.
inline constexpr int kSortedAcceptsPerWindow = 100;
// A found peer's address keeps its connections while accepting waits only while fewer than so many
// from there were wasted in the window (a peer's check that a program accepts at our stream port
// is a connection closed at once, and its real one may follow).
inline constexpr int kWastedKeptPerAddress = 4;
// While accepting waits, a filter on the listening socket lets the kernel drop, before any accept,
// the connections from addresses other than this machine's and those of the directory's runs
// (found, or waiting in the pool: their check of our port finds them), for this long at a
// time, and again while it dropped connections meanwhile (its list of addresses renewed). Past
// kMaxFilteredAddresses found addresses no filter is set, and the sorting alone holds.
inline constexpr auto kDoorFilterHold = std::chrono::seconds(5);
// An address, found peer's or not, that wastes kWastedAcceptsPerWindow connections while the door
// filter is on is left out of it until the filter comes off; so many addresses are remembered.
inline constexpr std::size_t kMaxWastingAddresses = 4096;
inline constexpr std::size_t kMaxFilteredAddresses = 250;
// Accepted connections are read in windows, in two shares. Found peers' connections (from the
// address of a run that answered our probe, carrying that program's packets) are read first, all
// together at most kBytesPerFoundPeersWindow a window; every other connection shares
// kBytesPerOthersWindow. A connection reads up to kBytesPerFoundPeerRead (found peers) or
// kBytesPerRead at a time while its share lasts; past that the connections of the share wait
// their turns address by address (an address's many connections take one address's turn),
// kBytesPerRead a turn, and their senders are held back by the stream meanwhile. A workstation's
// saves, acknowledgements and large packets go at the stream's pace; hosts streaming packets
// without end, over one connection or many, from any number of addresses, answering our probes
// or not, cost a few per cent of a core, and a found peer waits at most a round of turns.
inline constexpr auto kReadWindow = std::chrono::milliseconds(50);
inline constexpr std::int32_t kBytesPerFoundPeersWindow = 128 * 1024;
inline constexpr std::int32_t kBytesPerOthersWindow = 32 * 1024;
inline constexpr std::int32_t kBytesPerFoundPeerRead = 64 * 1024;
inline constexpr std::int32_t kBytesPerRead = 4 * 1024;
// A connection waiting for its turn that holds more than this unread is closed rather than
// drained (it counts as wasted): a host streaming without end leaves nothing behind to read for
// minutes, and a genuine sender writes again what was not acknowledged. A found peer's may hold
// what the peer may write unacknowledged (kSendWindow) besides.
inline constexpr int kMostUnreadWhileWaiting = 64 * 1024;

// An accepted connection from `from` was wasted: counted in the current window (`count` times:
// a connection closed for flooding counts as a window's worth, so that its address is left out
// of the door filter and of the found peers' reading, and accepting waits).
void CountWastedAccept(std::uint32_t from, int count = 1);
// Whether an accepted connection that ends now was wasted: it was evicted, ended without a packet
// taken, or sooner than kShortestKeptConnection after it was accepted; unless it is a peer's check
// of our port (kChecksPerAddress), which is counted as one.
[[nodiscard]] bool WastedWhenItEnds(const ListeningSocketEntry& connection);
// Whether the next accept is to wait for the next window (its wasted accepts are used up). The
// accept is then made when the window ends (the listening socket reports no new connection until
// one is accepted), and the door filter goes on.
[[nodiscard]] bool AcceptDeferred();
// A run at `ip` joined the directory: while the door filter is on, it is set again at once with
// `ip` let in (unless the address wastes connections), so that the run's check of our port, which
// follows its answer to our probe within milliseconds, finds the door open.
void LetInAtTheDoor(std::uint32_t ip);
// Whether one more connection queued while accepting waits may be taken in this window (counted;
// without a limit while the door filter is on).
[[nodiscard]] bool TakeSortingTurn();
// Whether a connection from `from` is kept while accepting waits: it comes from the address of a
// found peer, which wasted fewer than kWastedKeptPerAddress in this window.
[[nodiscard]] bool KeptWhileAcceptingWaits(std::uint32_t from);
// Whether the accepted connection at `index` is a found peer's: its address is that of a run
// that answered our probe, the packets it carried (the last one's sender) are that program's,
// and no newer connection from there carries the same run.
[[nodiscard]] bool OfAFoundPeer(std::size_t index);
// The next three take `ofAFoundPeer` = OfAFoundPeer(index), asked once per read.
// How many bytes the accepted connection at `index` may read now: 0 when its share of the window
// is read, and it then waits for its turn (its reading is made again then).
[[nodiscard]] std::int32_t ReadAllowance(std::size_t index, bool ofAFoundPeer);
// Whether the accepted connection at `index`, waiting for its turn, is to be closed: it holds
// more than kMostUnreadWhileWaiting unread (besides kSendWindow, a found peer's).
[[nodiscard]] bool HoldsTooMuchWhileWaiting(std::size_t index, bool ofAFoundPeer);
// An accepted connection, a found peer's or not, read `bytes`: counted in the current window.
void CountRead(bool ofAFoundPeer, std::int32_t bytes);

}  // namespace net
