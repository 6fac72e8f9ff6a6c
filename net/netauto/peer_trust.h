// The trust rules of the peer service: what a received packet may change, and on which evidence.
// Any host on the LAN can send any datagram with any source address, replay what it heard and
// answer probes in any name; a stream connection proves only the address it comes from. So:
// evidence is an answer to our probe at the address in question, or a packet over a stream from
// that address; a datagram alone can at most cause a probe.
//
// Every field of every packet type: what it may change <- on which evidence.
// ICanDo (types 1, 2, 3), a datagram:
// - FROMNETID (GUIDs, ports): a new entry in the pool of unconfirmed ones, never offered as a
//   server <- none (it only causes a probe); the entry found at its address <- an answer to our
//   probe there, and a program accepting a stream connection at its stream port there (a
//   datagram that merely follows the probe can be sent blind; a handshake cannot). From an
//   address where such a check found nobody lately, or from a stranger during a flood of them:
//   nothing, the datagram is dropped unread (stream_checks.h). A run found so holds its place
//   only until a run of another program reaches us over a stream from that address on one of its
//   ports: only a program on that host can send that, a datagram's answer can be sent blind.
// - RUNID, or the source address, of a known instance: a new run, or a new address <- a contest:
//   the claim answers our probe and the known run no longer answers at its address. A newer run
//   at the known address is contested at once, and while its claim stands the claim of another
//   program on the known run's ports waits (a restart is not beaten by a forger on its ports).
//   While a connection that the known run's host opened from the known address and wrote the
//   run's packets on is open, a claim heard only by datagram (at that address or another), or
//   written over a stream from another address, does not win however silent the run is (a stopped
//   process still holds it; its end closes it), and that connection is kept and checked every
//   second meanwhile, so that a host gone or replaced ends it within seconds. Such a connection
//   also holds open a round about a changed service list (below) while the run is silent, until it
//   closes as idle. A run that said goodbye (its list taken empty) stays offered for a few
//   seconds, and a run whose newer run claims its place at its address is offered (active)
//   until the claim is decided, whatever connections to it are refused: the successor takes what
//   was queued meanwhile with the place.
// - FROMNETID of our own instance (any run), from another machine's address: a fresh identity of
//   our own <- an answer with it to our probe at that address, and a program accepting a stream
//   connection at our stream port there (a copied machine; a datagram after the probe alone
//   could be sent blind, from an address where nobody is).
// - service list, DESCRIPTION, NETNAME (the name only while the entry has none, or on the
//   first answer to our probe after a contest decided the entry's run or address and on the
//   answers to the list checks that follow, until the run's stream brings its name): an
//   unconfirmed entry's list <- none, it is not offered until found; a found run's first list <- an
//   answer to our probe; a found run's held list <- a round in which another list answered our
//   probe and the held one did not, its address not flooded meanwhile (the filter may have
//   dropped the run's answer behind a forger's copies); the run cleared with what waits for it (a
//   goodbye) <- no answer to kSilentRounds rounds of probes, no stream packet meanwhile, and
//   nothing accepting a connection at its stream port (a program there may have lost its
//   answers). A list taken from a round is asked for again after 2, 4 ... 64 s, so that one won
//   by a forger while the run's answers were lost goes back at the run's next answer.
// - any field, after a probe: inactive services active again <- an answer to our probe.
// - type: whether we answer <- none; answers are paced per address, port and type.
// - any field, from the run's own address: when the run was last heard (which only delays its
//   forgetting) <- none.
// Data (10) and acknowledgement (20) packets as datagrams: nothing; refused.
// Data (10), on a stream:
// - FROMNETID: the entry found, a new entry (within its address's share of runs that never
//   answered, RoomForRunOverStream), or a contest of its address <- the stream; runs of other
//   programs on its stream or datagram port at that address that never reached us over a stream
//   are cleared, with what waits for them, and so are runs of its own program there heard only
//   by datagram, newer or not (their unsent reload requests go to it, as a restart's) <- the
//   stream.
// - FROMNETNAME: the entry's name (unless the name held was made unique from it) <- the
//   stream.
// - PACKETID, LOWESTUNACKPACKETID: what we hold as received from that run only <- the stream.
// - SERVICENAME, TOTHREAD, numbers, options, data: one packet for a local service, within that
//   run's share <- the stream.
// Acknowledgement (20), on a stream:
// - FROMNETID, LOWESTUNACKPACKETID: as a data packet's <- the stream.
// - ranges: that run's own written packets only <- the stream (the last of them are kept: a
//   contest that moves the run away from that address sends them again, since a host there may
//   have held its place). Ranges naming packets written at that address and the sender's stream
//   port for a run of another program: that run does not live there and is cleared, with what
//   waits for it, and the sender is taken even when no run of its program was known <- the
//   stream (what was written on that port was read by the sender).
// Any field of a packet from an address other than its run's: nothing but a contest (above).
// What a run's packets from an address wrote (received ids, the reported lowest unacknowledged
// id, acknowledgements owed, the acknowledged packets above, the connect back-off) lasts only
// while the run lives there: a contest that moves it starts these anew.
//
// Peer state, and who changes it:
// - qAutoNetID (NetIdEntry): entries added, expired and forgotten by the directory
//   (discovery.cpp); found, answered, address, run, name and the proposed service list change
//   here.
// - qAutoNetServices: the lists change here (TakeAnnouncedServices and its settling, a run's
//   list inherited by its successor); ACTIVE is cleared by failed sends and the long timer
//   (discovery.cpp) and set again on an answer or a stream packet.
// - contended (claims of another run or address): here.
// - the sending connections' `confirmed` (transport.h): cleared when a connection opens, set here
//   (NoteHeard) when the run is heard at its address after that.
// - connect back-off, queues, accepted connections: transport.cpp and acknowledgements.cpp; the
//   pace of accepting and reading them: stream_pacing.cpp.
// - pacedDatagrams: SendPacedICanDo (discovery.cpp), the one path of every ICanDo sent to one
//   address.
// - our own identity (Core().OurNetID's GUIDs): here, when a copy of it is proven elsewhere.
//
// Threads: everything expects the library lock held (the callback thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/netauto/netauto_tables.h"
#include "net/netauto/transport.h"

namespace net {

// A contest's round, and the time an answer to any probe may take: probes go through the pacing
// (up to kDatagramSpacing late), and an answer may come up to 300 ms late (a random wait of up to
// 50 ms and the pacing of answers), so a live peer always answers within a round.
inline constexpr auto kContestRound = std::chrono::milliseconds(750);
// Rounds of probes without any answer after which a run whose list changed is taken as gone.
inline constexpr int kSilentRounds = 3;

// A run takes a fresh identity at most once in this time.
inline constexpr auto kIdentityKept = std::chrono::minutes(1);

// Whether two NETIDs name the same program instance (GUIDs and ports), whatever the run.
[[nodiscard]] bool SameInstance(const NetId& a, const NetId& b);
// An ICanDo that asks the entry's run to answer at its address (paced).
void Probe(NetIdEntry& entry);
// Whether a packet taken now from the entry's run at its address answers a probe of ours.
[[nodiscard]] bool AnswersOurProbe(const NetIdEntry& entry);

// A packet of the run came from its address: over a stream (`fromICanDo` false), or as an ICanDo
// after it was probed, which finds it there. It answers for the run in every contest and list
// round about it, and confirms the sending connections to it opened before.
void NoteHeard(NetIdEntry& entry, bool fromICanDo);

// A packet of a known instance (its run from another address, or another run) that the directory
// does not take: noted as answering when a contest about it stands, else (at most once a second
// for the entry) a contest starts. `confirmed`: it came over a stream.
void Contest(NetIdEntry& known, const NetId& claimed, std::uint32_t ip, bool confirmed);
// A run whose address fails: the last address that claimed it (or, else, the one a contest moved
// it from) is contested again, so that a place an impostor got first, or took while the peer was
// away, goes back once the impostor stops answering, without waiting for the peer to send.
void ContestFormerAddress(NetIdEntry& entry);
// Another run of a known instance; answers whether an older run was removed (see peer_trust.cpp),
// whose unsent reload requests then go to `reloads`, for the new run.
bool CheckNetAutoRunID(const NetId& netId, std::uint32_t ip, bool fromICanDo, bool* ignore,
                       std::vector<TakenPacket>* reloads);
// A packet of the known run `run` reached us over a stream from `ip`, another address than its
// entry's: a contest about the address starts (at most once a second for the entry), or the
// standing one notes that the claim answered. Answers whether that decided it: the run now
// lives at `ip`.
bool ContestAddress(const NetId& run, std::uint32_t ip);
// Decides the contests whose round is over: a claim is taken when it answered and the known run
// did not; it is dropped when the known run answered and the claim did not (or the claim is at
// the known address itself), or after half a minute of rounds.
void SettleContestedPeers();
// Whether a newer run of `run`'s program is expected to take its place (it said goodbye a moment
// ago, or such a run claims the place): a connection to it refused meanwhile does not make its
// services inactive, so that saves keep waiting for the successor.
[[nodiscard]] bool SuccessorExpected(const NetId& run);
// A connection that carried `run`'s packets closed: claims on its place that it held off are
// decided at once when their round is over.
void RunsStreamClosed(const NetId& run);

// Timer step: found runs of different instances at one address and datagram port (only one
// process can hold them) are contested there, each as a claim against the others, so that the
// one that no longer answers leaves (a machine that took a gone peer's address, an identity
// given up).
void ContestSharedAddresses();

// What an ICanDo-type packet of a run, taken at its address, says of its services, description
// and name. Taken at once for an entry not yet found, and for a found run's first list when the
// packet answers our probe; a found run's change becomes a proposal decided by the next round
// (SettleServiceLists). Answers whether the list changed or a round began: the sender's view of
// us may be stale, so a type 3 packet is answered then.
bool TakeAnnouncedServices(const NetId& from, const std::vector<std::string>& names,
                           const std::string& description, std::string_view name);
// Decides the proposed lists whose round is over.
void SettleServiceLists();

// Our own identity (our GUIDs and ports, with any run) came in a packet from `ip`, an address of
// another machine: a probe asks there, and an answer with our identity to it, with a program
// accepting a stream connection at our stream port there, proves a copied machine, which then
// takes a fresh identity, says so and announces itself. At most one identity change a minute.
void OwnIdentityHeardFrom(std::uint32_t ip);
// Whether `ip` is an address of this machine (loopback included).
[[nodiscard]] bool IsOwnAddress(std::uint32_t ip);

}  // namespace net
