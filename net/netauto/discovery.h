// Peer discovery and the directory of peers: the two listening sockets, the ICanDo broadcasts,
// the directory qAutoNetID (new peers, restarted runs, changed addresses, unique names) and the
// active state of the services of other peers with the probing of inactive ones.
//
// Threads: NetAutoSendBroadCast and GetLocalNetName are core entry points and take the library
// lock; everything else expects it held (the callback thread's procedure and timer, or another
// entry point).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/netauto/net_types.h"

namespace net {

// ICanDo-type packets.
inline constexpr std::int32_t kICanDo = 1;
inline constexpr std::int32_t kICanDoBack = 2;
inline constexpr std::int32_t kICanDoNoReply = 3;

// What an outsider can make the directory hold: peer runs found at their addresses, entries
// still waiting for their answer (a datagram's source address costs nothing to forge, so they
// live in a small pool of their own and leave it within seconds), entries per source address (a
// machine runs at most a few instances), and services per peer run.
inline constexpr std::size_t kMaxPeers = 1024;
inline constexpr std::size_t kMaxUnconfirmedPeers = 64;
inline constexpr auto kUnconfirmedLifetime = std::chrono::seconds(3);
// A full pool refuses new entries while all of its entries may still be answered; one older than
// this gives its place to a new one.
inline constexpr auto kUnconfirmedAnswerTime = std::chrono::milliseconds(500);
// An entry of the pool that did not answer our probe is asked so many times more, one timer
// step apart, when a host at its address connected to our stream port lately and no found run
// lives there (its probe or answer may have been lost).
inline constexpr int kProbesAgain = 2;
inline constexpr std::size_t kMaxPeersPerAddress = 16;
// Entries of the pool from one address: as many as one machine runs instances (a forger's
// address with many made-up peers takes no more of the pool).
inline constexpr std::size_t kMaxUnconfirmedPeersPerAddress = 5;
// Entries of the pool from beyond this machine's subnets, where an office's peers are not.
inline constexpr std::size_t kMaxUnconfirmedPeersOffLink = 16;
inline constexpr std::size_t kMaxServicesPerPeer = 32;
// Runs at one address found by their streams alone (they never answered our probe there): as
// many as one machine runs instances, present at once or let in within kNewStreamRunsSpan (a
// made-up run that takes the ports of the one before replaces it). Each costs an entry, a probe,
// acknowledgements and connections back with their timers, so a host making up a run per
// connection gets no more.
inline constexpr std::size_t kMaxUnansweredRunsPerAddress = 5;
inline constexpr auto kNewStreamRunsSpan = std::chrono::minutes(1);
inline constexpr std::size_t kMaxNewStreamRunAddresses = 4096;
// A peer run not heard for this many long-timer periods (every peer announces itself at each
// of its own) is dropped with everything queued for it.
inline constexpr std::int32_t kForgetAfterLongTimers = 3;

// Opens and binds the datagram and stream listening sockets once: 0, a WinSock error, -3 (too
// many instances) or -21 (an unknown WinSock version).
std::int32_t StartNetAutoListeningPorts();

// ICanDo packets of `packetType` to this machine, the LAN, the remote machines and the known
// peers; `options` 1 or 2 mark silent peers' services inactive first. 0 or the LAN's error.
std::int32_t NetAutoSendBroadCast(std::int32_t packetType, std::int32_t options);

// Announces this instance again at growing intervals for about a minute (a start, an address
// change, a fresh identity), then every half minute for ten minutes, and after that while no
// other instance is found: a lost datagram then costs seconds, not a long-timer period.
void AnnounceRepeatedly();

// Adds or updates the directory entry of a packet's sender; sets `ignore` when the packet comes
// from an older run of a known instance. 0 or -30.
std::int32_t ProcessNetAutoqAutoNetID(const NetId& netId, std::uint32_t ip, std::string_view name,
                                      bool* ignore, bool fromICanDo, bool sendICanDo);
// The name under which a new peer enters the directory: unique there, at most 79 characters.
[[nodiscard]] std::string MakeUniqueNetName(std::string_view name);
std::int32_t StoreLastNetAutoCanDoReceived(const NetId& netId);
// Long-timer step: forgets peer runs not heard for kForgetAfterLongTimers periods, corrects
// the ICanDo times over midnight and sends ICanDo type 3 to everybody.
void ReSendCanDoPackets();
// Timer step: decides the claims of another address for known peers (SettleContestedPeers),
// asks again the newcomers whose probe went unanswered whose host connected to us (kProbesAgain),
// and announces this machine when its own addresses changed.
void DirectoryTimerStep();
// ICanDo-type packets of one type to one address and port go at most once a kDatagramSpacing;
// one asked for within it goes (once) when it ends. 0 when deferred, else the send's result.
inline constexpr auto kDatagramSpacing = std::chrono::milliseconds(250);
inline constexpr std::size_t kMaxPacedAddresses = 4096;
std::int32_t SendPacedICanDo(std::uint32_t ip, std::uint16_t dgPort, std::int32_t type);
void SendICanDoToInactiveNetAutoServices();
void HandleSendErr(std::int32_t error, const NetId& netId);
std::int32_t CheckIfNetAutoServiceIsInActive(const NetId& netId);
std::int32_t TryRestoreInactiveNetAutoSevices(const NetId& netId);
// Whether a stream packet of `run` from `ip` may reach the directory: a run known already, or a
// new run of a program whose run answered our probe (a restart, a move), always may; any other
// new run (a new program, or a new run of one that never answered) only while `ip` holds, and
// let in within kNewStreamRunsSpan, fewer than kMaxUnansweredRunsPerAddress runs that never
// answered our probe (logged when not).
[[nodiscard]] bool RoomForRunOverStream(const NetId& run, std::uint32_t ip);
// Deletes the peer run and everything queued for or from it.
void ClearNetAutoNetID(const NetId& netId);
// A host at `ip` opened a connection to our stream port: a host is there. While a flood leaves
// newcomers' datagrams unread, a host no run is known at (a newcomer that heard our
// announcement and checks us) is asked at once, so that its answer, let in now, finds it.
void HostConnected(std::uint32_t ip);
// Deletes the entries not yet found at `ip`: a stream check found nobody there. An entry whose
// own check runs or waits (it answered our probe) is left to that check's verdict.
void ForgetUnconfirmedAt(std::uint32_t ip);
[[nodiscard]] std::string GetLocalNetName();

// Sends one ICanDo-type packet to every instance port of the machine at `ipText`.
void SendRemoteNetAuto(std::string_view ipText, std::int32_t packetType);
// Sends one datagram from `socket` (0: a temporary socket); 0, a WinSock error or -10. 0 also
// when a datagram to a stranger is skipped for want of room in the socket (datagram_room.h).
std::int32_t SendNetAutoUDPMsg(std::int64_t socket, std::uint32_t toIP, std::uint16_t port,
                               std::span<const std::uint8_t> packet);

}  // namespace net
