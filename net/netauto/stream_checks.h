// Stream checks: whether a program accepts a stream connection at an address and port. A run
// heard only by datagram is found there, and a copy of our identity is proven there, only on such
// a check: a datagram costs nothing to forge from any address, a handshake cannot be sent blind.
//
// A flood of forged sources must not cost a connection, a descriptor or a timer per datagram: at
// most kMaxStreamChecks run at once, one per address, all looked at by one poll every
// kStreamCheckStep; further ones wait in a bounded queue. An address where a check found nobody
// (no answer within kStreamCheckTime, or no route) is absent for a while (5 s, doubling to a
// minute while it stays so), until a stream from it, or a check there that a host answers, shows
// somebody there (a refused connection shows a host at the address). While
// kAbsentAddressesOfAFlood or more are absent at once, their datagrams are dropped unread
// (DatagramDroppedUnread), also by the datagram socket's filter in the kernel. Fewer are no
// flood: they are what a workstation whose own link was down finds of its office, and their
// datagrams are read, so that it meets the others as soon as the link is back; unless one of
// them sends more than kDatagramsOfAFloodSource a second.
//
// Threads: everything expects the library lock held; results come on the callback thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace net {

inline constexpr std::size_t kMaxStreamChecks = 32;
inline constexpr std::size_t kMaxWaitingStreamChecks = 256;
inline constexpr auto kStreamCheckTime = std::chrono::milliseconds(500);
// The check of a run that answered our probe tries so many connections, a kStreamCheckTime
// apart, before nobody counts as there, each kept open until the check ends: a lost packet of a
// handshake is sent again by the kernel only after a second. Outside floods only
// (StreamCheckTriesNow), and only while no other check waits for a free place.
inline constexpr int kStreamCheckTries = 3;
inline constexpr auto kStreamCheckStep = std::chrono::milliseconds(20);
inline constexpr auto kFirstAbsence = std::chrono::seconds(5);
inline constexpr auto kLongestAbsence = std::chrono::seconds(60);
// An address found empty during a flood of strangers is most likely one of the flood's: it stays
// absent longer, and is a flood's source (dropped by the filter, also once the flood is over), so
// that the checks run out of the flood's addresses, not the other way round (a newcomer there
// still meets us by checking our stream port, which shows its host).
inline constexpr auto kAbsenceInAFlood = std::chrono::seconds(30);
inline constexpr std::size_t kMaxAbsentAddresses = 4096;
inline constexpr auto kPresentTime = std::chrono::seconds(30);
inline constexpr std::size_t kAbsentAddressesOfAFlood = 128;
// An absent address that sends more datagrams a second than this is a flood's source too, and
// is dropped whatever the number of absent ones (a workstation sends a few a minute).
inline constexpr std::uint32_t kDatagramsOfAFloodSource = 10;
// As many absent addresses beyond our subnets close the door to every address beyond them that
// no known run lives at: an office's peers share its subnets.
inline constexpr std::size_t kAbsentOffLinkAddressesOfAFlood = 16;
// During a flood the datagram socket's own filter drops the absent addresses' datagrams in the
// kernel, so that they do not even wake the callback thread: at most so many runs of consecutive
// addresses (a classic filter holds 4,096 instructions, five a run, two a known run beyond our
// subnets, at most kMaxLetInByTheFilter of these), refiltered at most every
// kRefilterDelay and when the first of them expires.
inline constexpr std::size_t kMaxFilteredRuns = 400;
inline constexpr std::size_t kMaxLetInByTheFilter = 256;
inline constexpr auto kRefilterDelay = std::chrono::milliseconds(100);

// Strangers: addresses where no run the directory knows lives and no program showed within
// kPresentTime (a host that only refused a check may hold a forger's many addresses). A flood of
// forged strangers on our own subnets is not bounded by the absent addresses (a large subnet holds
// tens of thousands, and answering or probing each costs a neighbour lookup that never ends): past
// kStrangerDatagramsOfAFlood of their datagrams in a second, the datagram socket's filter lets in
// only the known runs' and shown programs' addresses, drops the addresses a check found nobody at,
// and keeps of the rest one datagram in a sample set from the flood's rate when it starts and each
// second after (about kStrangersSampledASecond a second: each one read costs a probe and a check,
// each a neighbour lookup), of which at most kStrangersReadInAFlood a second are read; the first
// second whose sample shows fewer than a flood ends it. Each address read is checked once
// (AddressAskedLately), so the flood's own addresses leave the sample as they are found empty,
// and a newcomer's share of it grows. While either flood leaves newcomers unread, this machine
// announces itself kFloodAnnouncementCopies times a timer step, so that a newcomer's sample holds
// it: a newcomer that hears it checks our stream port, and that handshake shows a host at its
// address, whose datagrams are then let in.
inline constexpr std::uint32_t kStrangerDatagramsOfAFlood = 400;
inline constexpr std::uint32_t kStrangerSample = 256;
inline constexpr std::uint32_t kStrangersSampledASecond = 32;
inline constexpr std::uint32_t kMostStrangerSample = 1U << 16;
inline constexpr std::uint32_t kStrangersReadInAFlood = 16;
inline constexpr int kFloodAnnouncementCopies = 4;
// An address that is no stranger (a known run's, or a shown program's) may be forged too, in the
// names of made-up instances: past kAddressDatagramsOfAFlood of its datagrams in a second (a
// machine runs a few instances, each sends a few a second), for kAddressFloodHold the filter
// keeps from it only the datagrams of a run the directory knows there, or knew there before a
// contest moved it (its GUIDs, run and ports), while we await its answer to a probe
// (kAnswerAwaited), and one of the others in kStrangerSample, of which all such addresses together
// bring kAddressFloodsReadASecond a second (a run restarted meanwhile is taken when its stream
// reaches us).
inline constexpr std::uint32_t kAddressDatagramsOfAFlood = 50;
inline constexpr auto kAddressFloodHold = std::chrono::seconds(5);
inline constexpr std::uint32_t kAddressFloodsReadASecond = 16;
// How long after a probe to a flooded address its runs' datagrams are let in: their answer
// comes within a contest's round. Unasked, a copy of a run's announcement tells nothing new, so
// a flood of such copies is sampled like any other.
inline constexpr auto kAnswerAwaited = std::chrono::seconds(1);
// Of the runs' datagrams, each probe lets in so many (an answer, and a few copies a forger may
// have sent before it), at most kMostCopiesAwaited at once: a flood of copies mixed with what
// makes us probe (newer runs that start a contest) is read a few datagrams per probe, not for
// the whole kAnswerAwaited.
inline constexpr std::uint32_t kCopiesReadPerProbe = 4;
inline constexpr std::uint32_t kMostCopiesAwaited = 64;

// Counts a datagram from `ip` before it is read; true when a flood (of strangers, or from that
// address) leaves it unread.
[[nodiscard]] bool FloodDatagramDropped(std::uint32_t ip, std::span<const std::uint8_t> datagram);
// A probe that asks for an answer went to `ip`: while a flood from there is filtered, the runs
// that live there are let in for kAnswerAwaited, or until kCopiesReadPerProbe more of their
// datagrams were read, so that their answer is heard.
void AnswerAwaitedFrom(std::uint32_t ip);
// Whether a flood from `ip` is filtered now: its runs' answers to a probe may be among what the
// filter drops, so that their silence in a round proves nothing.
[[nodiscard]] bool AddressFloodFiltered(std::uint32_t ip);
// Whether a flood leaves a newcomer's datagrams unread: one of strangers, or one that made
// addresses absent whose datagrams are dropped (so many of them, or a flood's sources among
// them): a newcomer may start at one of them, also after the flood.
[[nodiscard]] bool NewcomersLeftUnread();

// What a check found: a program accepted the connection; a host refused it (nothing listens on
// that port); or nobody answered at all.
enum class StreamCheckResult { kAccepted, kRefused, kNobodyThere };
using StreamCheckDone = std::function<void(StreamCheckResult)>;

// Which checks go first: those of a run that answered our probe (at most the pool's 64 wait),
// then those of a new address on one of our subnets, then those of one beyond them (genuine
// peers hear our broadcasts, so they share a subnet with us; a forger's addresses need not).
// Checks of new addresses take at most kMaxNewAddressChecks of the running ones, those beyond
// our subnets kMaxOffLinkChecks, so that a flood never keeps an answered run's check waiting.
enum class CheckOf { kAnsweredRun, kNewAddress };
inline constexpr std::size_t kMaxNewAddressChecks = 24;
inline constexpr std::size_t kMaxOffLinkChecks = 4;

// A port that refused a check is not checked again for so long.
inline constexpr auto kRefusedHeld = std::chrono::seconds(2);

// Asks whether a program accepts a connection at `ip` and `port`; `done` learns it on the
// callback thread with the library lock held, after this returns (within `tries` kStreamCheckTime
// of the check's start). False, and `done` is never called, when no check can be made (no callback
// thread to time it, its queue full, or the port refused a check within kRefusedHeld): the
// caller may ask again on a later packet.
// `tries`: connections made one after the other while none is answered (kStreamCheckTries).
bool AskStreamAt(std::uint32_t ip, std::uint16_t port, StreamCheckDone done,
                 CheckOf what = CheckOf::kAnsweredRun, int tries = 1);
// The tries the check of a run that answered makes now: kStreamCheckTries, or one while a flood
// leaves newcomers unread (its checks then run out of the flood's addresses at their pace).
[[nodiscard]] int StreamCheckTriesNow();

// This machine's subnets (address and mask, network byte order), read at each timer step.
void SetLocalSubnets(std::vector<std::pair<std::uint32_t, std::uint32_t>> subnets);
// Whether `ip` is on one of this machine's subnets (or loopback).
[[nodiscard]] bool OnLink(std::uint32_t ip);

// Whether `ip` is the limited broadcast address or the broadcast address of one of this machine's
// subnets.
[[nodiscard]] bool BroadcastAddress(std::uint32_t ip);
// Whether `ip` can be one host's own address: not 0.0.0.0, a broadcast address (BroadcastAddress)
// or a multicast address. A packet from any other names nobody that could be probed or answered.
[[nodiscard]] bool NamesAHost(std::uint32_t ip);
// Whether `ip` is this machine's (or loopback).
[[nodiscard]] bool OwnAddress(std::uint32_t ip);
// Whether a program showed at `ip` within kPresentTime: a host that only refused a check may hold
// many addresses that a forger's made-up programs name, and its datagrams are a stranger's.
[[nodiscard]] bool ProgramShownAt(std::uint32_t ip);

// Whether a check found nobody at `ip` lately.
[[nodiscard]] bool AddressAbsent(std::uint32_t ip);
// Whether `ip` needs no check now: one waits or runs there, or one lately found nobody there, or
// a host showed there within kPresentTime.
[[nodiscard]] bool AddressAskedLately(std::uint32_t ip);
// Whether a datagram from `ip` is dropped unread: a flood made many addresses absent, this is one
// of them, and no run the directory knows lives there.
[[nodiscard]] bool DatagramDroppedUnread(std::uint32_t ip);
// Nobody answered at `ip` (a check, or a datagram the network could not deliver).
void NoteAbsentAt(std::uint32_t ip);
// Whether a host at `ip` connected to our stream port within kPresentTime (NoteHostAt): a
// handshake it began, which no forger can make a host without our program send.
[[nodiscard]] bool HostReachedUsFrom(std::uint32_t ip);
// A program answered at `ip` (over a stream, or by a check it accepted). A check refused there
// shows a host without the program: not asked again for kPresentTime, and still a stranger.
void NoteHostAt(std::uint32_t ip);
// Sets the datagram socket's filter to the absent addresses again after `delay` (at least
// kRefilterDelay; one refilter waits at a time): the directory changed who lives where.
void RefilterLater(std::chrono::milliseconds delay);

// Ends every check without telling its caller and forgets the absent addresses.
void ClearStreamChecks();

}  // namespace net
