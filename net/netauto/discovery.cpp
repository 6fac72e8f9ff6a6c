// Listening ports, ICanDo broadcasts, the directory of peers and the probing of inactive services.
#include "net/netauto/discovery.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "net/core/callback_timer.h"
#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/host_lookup.h"
#include "net/core/ip_helper_loader.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/netauto/acknowledgements.h"
#include "net/netauto/datagram_resends.h"
#include "net/netauto/datagram_room.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/peer_trust.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"
#include "net/netauto/stream_checks.h"
#include "net/netauto/stream_pacing.h"
#include "net/netauto/transport.h"
#include "oslayer/network_parameters.h"
#include "oslayer/system_facts.h"
#include "runtime/clock.h"
#include "runtime/command_line.h"

namespace net {
namespace {

constexpr std::string_view kPorts = "StartNetAutoListeningPorts";
constexpr std::string_view kBroadcast = "NetAutoSendBroadCast";
constexpr std::string_view kDirectory = "ProcessNetAutoqAutoNetID";
constexpr std::string_view kInactive = "InactiveNetAutoServices";
constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network byte order

using ICanDoBuffer = std::array<std::uint8_t, packet_layout::kMaxICanDoDatagramSize>;

// The address the peer service's sockets bind to: ListeningIP, or any address.
sockaddr_in ListeningAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const std::uint32_t chosen = oslayer::inet_addr(Core().ListeningIP);
    address.sin_addr.s_addr = chosen == INADDR_NONE ? INADDR_ANY : chosen;
    return address;
}

int Bind(oslayer::SOCKET s, std::uint16_t port) {
    const sockaddr_in address = ListeningAddress(port);
    return oslayer::winsock::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Binds a socket of `type` to the first free port from `port` on; answers the socket, or
// INVALID_SOCKET with `*result` set. `limit`: the most instances allowed (0: no limit).
oslayer::SOCKET BindFirstFree(int type, std::uint16_t& port, std::int32_t& instance,
                              std::int32_t limit, std::int32_t* result) {
    const bool datagram = type == SOCK_DGRAM;
    for (;;) {
        const oslayer::SOCKET s = oslayer::winsock::socket(AF_INET, type, 0);
        if (s == oslayer::INVALID_SOCKET) {
            *result = oslayer::WSAGetLastError();
            DLLLog(kLogError, kPorts,
                   (datagram ? "The DG socket has not been created. Error "
                             : "Streamed Socket Not created. Error ") +
                       NetErrorLine(*result));
            return s;
        }
        if (limit > 0 && instance >= limit) {
            oslayer::winsock::closesocket(s);
            DLLLog(kLogError, kPorts,
                   "Error: Max Instances Reached! Up to " + std::to_string(limit) +
                       " instances are allowed");
            *result = -3;
            return oslayer::INVALID_SOCKET;
        }
        if (!datagram) {
            // A restarted program gets its port back while old connections are in TIME_WAIT.
            const int on = 1;
            oslayer::winsock::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (Bind(s, port) == 0) return s;
        const int error = oslayer::WSAGetLastError();
        oslayer::winsock::closesocket(s);
        const bool taken = error == oslayer::WSAEADDRINUSE;
        if (!taken && !(datagram && error == oslayer::WSAEINVAL)) {
            DLLLog(kLogError, kPorts,
                   (datagram ? "DG socket could not bind. Error "
                             : "Error could not bind streamed socket. Error ") +
                       NetErrorLine(error));
            *result = error;
            return oslayer::INVALID_SOCKET;
        }
        DLLLog(kLogInfo, kPorts,
               std::string("Could not Bind() to that port, so increment the port number...") +
                   (taken ? " The error returned was WSAEADDRINUSE, which means that there is "
                            "already a NetAuto instance using this port, increment the use "
                            "NetAuto instances."
                          : ""));
        ++port;
        ++instance;
    }
}

std::int32_t Listen(oslayer::SOCKET s) {
    const std::uint16_t version = Core().SockVersion;
    int backlog = 0;
    if (version == oslayer::MAKEWORD(1, 1)) {
        backlog = 5;
    } else if (version == oslayer::MAKEWORD(2, 0)) {
        backlog = SOMAXCONN;
    } else {
        DLLLog(kLogError, kPorts, "Error Unknown WinSock Version before calling Listen()");
        return -21;
    }
    if (oslayer::winsock::listen(s, backlog) != 0) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kPorts, "Error listen = " + NetErrorLine(error));
        return error;
    }
    return 0;
}

std::int32_t SelectOntoTheWindow(oslayer::SOCKET s, std::uint32_t message, long events,
                                 std::string_view failure) {
    if (oslayer::WSAAsyncSelect(s, Core().ClientHandle, message, events) == 0) return 0;
    const int error = oslayer::WSAGetLastError();
    DLLLog(kLogError, kPorts, std::string(failure) + NetErrorLine(error));
    return error;
}

std::int32_t ICanDoPacket(ICanDoBuffer& buffer, std::int32_t packetType) {
    return MakeRawNetAutoICanDoPacket(buffer, packetType, NetAuto().qAutoLocalServices);
}

std::span<const std::uint8_t> Filled(const ICanDoBuffer& buffer, std::int32_t length) {
    return std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length));
}

// An ICanDo-type packet to one peer's datagram port, at once; an answer (type 2) goes as
// SendBackNetAutoICanDo sends it.
std::int32_t SendICanDoNow(std::uint32_t ip, std::uint16_t dgPort, std::int32_t type) {
    if (type == kICanDoBack) {
        SendBackNetAutoICanDo(ip, 0, dgPort);
        return 0;
    }
    if (type == kICanDo) AnswerAwaitedFrom(ip);
    ICanDoBuffer buffer{};
    const std::int32_t length = ICanDoPacket(buffer, type);
    return SendNetAutoUDPMsg(Core().DGSocket, ip, dgPort, Filled(buffer, length));
}

// The default-interface broadcast: 255.255.255.255 on every instance port.
std::int32_t LimitedBroadcast(std::int32_t packetType) {
    const oslayer::SOCKET s = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == oslayer::INVALID_SOCKET) {
        DLLLog(kLogError, kBroadcast,
               "Error Creating DGSocket " + NetErrorLine(oslayer::WSAGetLastError()));
        return oslayer::WSAGetLastError();
    }
    if (Bind(s, 0) != 0) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kBroadcast, "Error Binding DGSocket " + NetErrorLine(error));
        oslayer::winsock::closesocket(s);
        return error;
    }
    const int on = 1;
    if (oslayer::winsock::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        DLLLog(kLogError, kBroadcast,
               "Error setting DG options " + NetErrorLine(oslayer::WSAGetLastError()));
    }
    ICanDoBuffer buffer{};
    const std::int32_t length = ICanDoPacket(buffer, packetType);
    const CoreState& core = Core();
    std::int32_t result = 0;
    std::int32_t sent = 0;
    for (std::int32_t i = 0; i < core.MaxInstances && result == 0; ++i) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(core.DatagramBasePort + i));
        to.sin_addr.s_addr = INADDR_BROADCAST;
        const int n = oslayer::winsock::sendto(s, buffer.data(), length, 0,
                                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n == oslayer::SOCKET_ERROR) {
            result = oslayer::WSAGetLastError();
            DLLLog(kLogError, kBroadcast,
                   "Error Sending BroadCast " + NetErrorLine(result) +
                       " loc:i = " + std::to_string(i));
            AfterDatagramSend(result, INADDR_BROADCAST, ntohs(to.sin_port), Filled(buffer, length));
            if (NoRoomToSend(result)) result = 0;
        } else if (n != length) {
            DLLLog(kLogError, kBroadcast,
                   "Error. Bytes to send " + std::to_string(length) + " Sent " + std::to_string(n) +
                       " loc:i = " + std::to_string(i));
            result = -10;
        } else {
            Core().ALLBYTESSENT += n;
            ++sent;
        }
    }
    DLLLog(kLogInfo, kBroadcast,
           "Sent " + std::to_string(sent) + " Broadcast Packets (size = " + std::to_string(length) +
               ") to each DGPort from " + std::to_string(core.DatagramBasePort) + " to " +
               std::to_string(core.DatagramBasePort + core.MaxInstances - 1));
    oslayer::winsock::closesocket(s);
    return result;
}

// Where an announcement to the subnet of `row` goes: its broadcast address, or the other end of a
// point-to-point link (a /31 subnet has no broadcast address, and its last address may be ours).
std::uint32_t SubnetAnnouncementAddress(const oslayer::IpAddrRow& row) {
    constexpr std::uint32_t kPointToPointMask = 0xFFFFFFFE;
    if (ntohl(row.mask) == kPointToPointMask) return row.address ^ htonl(1);
    return row.address | ~row.mask;
}

// Directed broadcasts to every local subnet; the default-interface broadcast when none.
std::int32_t SubnetBroadcast(std::int32_t packetType) {
    const std::optional<std::vector<oslayer::IpAddrRow>> rows = ReadIpAddrTable(kBroadcast);
    if (!rows) return LimitedBroadcast(packetType);
    bool subnetDone = false;
    for (const oslayer::IpAddrRow& row : *rows) {
        if (row.address == kLoopback || row.address == 0) continue;
        SendRemoteNetAuto(oslayer::inet_ntoa(SubnetAnnouncementAddress(row)), packetType);
        subnetDone = subnetDone || row.mask != 0;
    }
    return subnetDone ? 0 : LimitedBroadcast(packetType);
}

// The broadcast of the path this machine is set to: every local subnet's, or the limited one.
std::int32_t LanBroadcast(std::int32_t packetType) {
    return Core().BroadcastPath != 0 ? LimitedBroadcast(packetType) : SubnetBroadcast(packetType);
}

bool NothingInUse() {
    const NetAutoTables& tables = NetAuto();
    const CallbackWindowHandlers& h = NetCallbackWindowHandlers();
    return tables.qAutoNetID.empty() && tables.qNotify.empty() &&
           tables.qAutoLocalServices.empty() && tables.qAutoNetServices.empty() &&
           CallHandler(h.peerQueueRecords, PeerQueue::QAUTOLISTENINGSOCKETS) == 0 &&
           CallHandler(h.peerQueueRecords, PeerQueue::QAUTOSENDINGSOCKETS) == 0 &&
           CallHandler(h.peerQueueRecords, PeerQueue::QAUTOOUTGOINGPACKETSDATA) == 0;
}

// Marks the peer's active services inactive; answers how many.
int MarkNetIDServicesInactive(const NetId& netId) {
    int marked = 0;
    for (NetServiceEntry& service : NetAuto().qAutoNetServices) {
        if (!(service.NETID == netId) || service.ACTIVE != 1) continue;
        DLLLog(kLogInfo, kInactive,
               "Marking Inactive. NetName Description = " + service.DESCRIPTION +
                   " ServiceName = " + service.SERVICENAME);
        service.ACTIVE = 0;
        ++marked;
        ResetInactiveServicesTimer(true);
        SendNetAutoNotify(service.SERVICENAME, netId, false);
    }
    return marked;
}

using SteadyClock = std::chrono::steady_clock;

// Which new addresses share a subnet with us decides how much of the pool and of the stream
// checks they get, so the subnets are read before the first datagram is (an office started
// together announces at once) and again at each timer step. Answers the rows read.
std::optional<std::vector<oslayer::IpAddrRow>> LearnLocalSubnets() {
    if (RunTimeLoadProcedures_IPHelper() != 0) return std::nullopt;
    auto rows = ReadIpAddrTable(kBroadcast);
    if (!rows) return std::nullopt;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> subnets;
    for (const oslayer::IpAddrRow& row : *rows) subnets.emplace_back(row.address, row.mask);
    SetLocalSubnets(std::move(subnets));
    return rows;
}

}  // namespace

std::int32_t StartNetAutoListeningPorts() {
    NetAutoTables& tables = NetAuto();
    if (tables.portsStarted) return 0;
    CoreState& core = Core();
    std::int32_t result = 0;
    core.DatagramInstance = 0;
    const oslayer::SOCKET datagram = BindFirstFree(
        SOCK_DGRAM, core.OurNetID.DGPORT, core.DatagramInstance, core.MaxInstances, &result);
    if (datagram == oslayer::INVALID_SOCKET) return result;
    // Linux refuses a directed broadcast from a socket without it.
    const int on = 1;
    oslayer::winsock::setsockopt(datagram, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    core.StreamInstance = 0;
    const oslayer::SOCKET stream =
        BindFirstFree(SOCK_STREAM, core.OurNetID.SPORT, core.StreamInstance, 0, &result);
    // A failed start leaves no socket open: a later start binds afresh.
    const auto fail = [&](std::int32_t error) {
        if (stream != oslayer::INVALID_SOCKET) oslayer::winsock::closesocket(stream);
        oslayer::winsock::closesocket(datagram);
        core.DGSocket = core.SSocket = oslayer::INVALID_SOCKET;
        return error;
    };
    if (stream == oslayer::INVALID_SOCKET) return fail(result);
    if (const std::int32_t listened = Listen(stream); listened != 0) return fail(listened);
    core.DGSocket = datagram;
    core.SSocket = stream;
    if (const std::int32_t selected = SelectOntoTheWindow(datagram, callback_message::kPeerDatagram,
                                                          oslayer::FD_READ | oslayer::FD_CLOSE,
                                                          "Error WSAAsyncSelect [1] = ")) {
        return fail(selected);
    }
    if (const std::int32_t selected = SelectOntoTheWindow(stream, callback_message::kPeerListening,
                                                          oslayer::FD_ACCEPT | oslayer::FD_CLOSE,
                                                          "Error WSAAsyncSelect [2] = ")) {
        return fail(selected);
    }
    // The instance digit goes onto the name as it was before an earlier start added one.
    if (!tables.instanceNamed.empty() && core.NetName == tables.instanceNamed)
        core.NetName = tables.namedFrom;
    if (core.StreamInstance != 0) {
        tables.namedFrom = core.NetName;
        core.NetName += std::to_string(core.StreamInstance + 1);
        tables.instanceNamed = core.NetName;
    }
    tables.portsStarted = true;
    (void)LearnLocalSubnets();
    return 0;
}

std::int32_t NetAutoSendBroadCast(std::int32_t packetType, std::int32_t options) {
    if (!runtime::COMMAND("/noauto").empty()) return 0;
    NetLockGuard lock;
    NetAutoTables& tables = NetAuto();
    if (tables.NetAutoInUse == 0 && NothingInUse()) {
        DLLLog(kLogInfo, kBroadcast,
               "Will skip NetAutoSendBroadCast as there are no NetAuto Services.");
        return 0;
    }
    tables.NetAutoInUse = 1;
    if (!tables.earlyStartChecked) {
        tables.earlyStartChecked = true;
        const std::uint32_t upTime = oslayer::CurrentSystemFacts().tickCount;
        if (upTime > 0 && upTime < 300000) Core().Firewall.EarlyStart = 1;
    }
    SendRemoteNetAuto("127.0.0.1", packetType);
    const std::int32_t result = LanBroadcast(packetType);
    for (const std::string& remote : Core().RemoteIPs) {
        if (remote != "127.0.0.1") SendRemoteNetAuto(remote, packetType);
    }
    const std::int32_t now = runtime::CLOCK();
    for (std::size_t i = 0; i < tables.qAutoNetID.size(); ++i) {
        const NetIdEntry peer = tables.qAutoNetID[i];
        const std::string ip = oslayer::inet_ntoa(peer.IP);
        if (ip == "127.0.0.1") continue;
        std::int32_t type = packetType;
        if (options == 2) {
            type = kICanDo;
            MarkNetIDServicesInactive(peer.NETID);
        } else if (options == 1 &&
                   now > peer.LASTTIMEOFCANDORECEIVED + Core().Recovery.MARKINACTIVEAFTERTHISLONG) {
            DLLLog(kLogInfo, kBroadcast,
                   "We haven't heard from " + ip + " since " +
                       std::to_string(peer.LASTTIMEOFCANDORECEIVED));
            type = kICanDo;
            MarkNetIDServicesInactive(peer.NETID);
        }
        SendRemoteNetAuto(ip, type);
    }
    if (packetType == kICanDo && !tables.startAnnounced) {
        tables.startAnnounced = true;
        AnnounceRepeatedly();
    }
    DLLLog(kLogInfo, kBroadcast, "End");
    return result;
}

namespace {

// When the repeats of an announcement go, in steps after it: one a step while an office started
// together meets, then growing gaps for about a minute, so that a lost datagram delays a pair by
// seconds, in a few datagrams (on a lossy link a pair that lost a packet of its meeting and gave
// up meets at a later repeat: the first seconds' are the ones it waits for). Then one every
// kSlowRepeatSteps, kSlowRepeats times whatever was found (a room switch whose uplink came up
// late lets the room's workstations meet each other first, and the office only later), and
// after that while no other peer has been found: a start whose datagrams were lost for longer
// is met within half a minute of the loss ending.
constexpr std::array<int, 16> kRepeatAtSteps = {1,  2,  3,  4,  5,  6,  7,  8,
                                                10, 13, 17, 21, 27, 34, 44, 55};
constexpr int kSlowRepeatSteps = 30;
constexpr std::size_t kSlowRepeats = 20;

// A step is a second; TESSIK_ANNOUNCE_STEP_MS shortens it for tests.
std::chrono::milliseconds AnnouncementStep() {
    static const std::chrono::milliseconds step = [] {
        const char* set = std::getenv("TESSIK_ANNOUNCE_STEP_MS");
        const long ms = set != nullptr ? std::strtol(set, nullptr, 10) : 0;
        return std::chrono::milliseconds(ms > 0 ? ms : 1000);
    }();
    return step;
}

bool AnyOtherPeerFound() {
    const auto& directory = NetAuto().qAutoNetID;
    return std::any_of(directory.begin(), directory.end(), [](const NetIdEntry& e) {
        return e.found && !SameInstance(e.NETID, Core().OurNetID);
    });
}

// The next repeat of the series, unless a newer series replaced it. A repeat goes to this machine
// and the LAN as type 3: a peer that knows this run with its services does not answer, one that
// lost the first announcement finds it.
void ScheduleRepeat(std::uint32_t series, std::size_t next) {
    int steps = kSlowRepeatSteps;
    if (next < kRepeatAtSteps.size()) {
        steps = kRepeatAtSteps[next] - (next == 0 ? 0 : kRepeatAtSteps[next - 1]);
    } else if (next >= kRepeatAtSteps.size() + kSlowRepeats && AnyOtherPeerFound()) {
        return;
    }
    RunLaterOnCallbackThread(steps * AnnouncementStep(), [series, next] {
        NetLockGuard lock;
        const NetAutoTables& tables = NetAuto();
        if (tables.announcementSeries != series || !tables.portsStarted ||
            tables.qAutoLocalServices.empty()) {
            return;
        }
        DLLLog(kLogInfo, kBroadcast,
               next < kRepeatAtSteps.size()
                   ? "Announcing this instance again (" + std::to_string(next + 1) + " of " +
                         std::to_string(kRepeatAtSteps.size()) + ")"
                   : std::string("Announcing this instance again, slowly"));
        SendRemoteNetAuto("127.0.0.1", kICanDoNoReply);
        LanBroadcast(kICanDoNoReply);
        ScheduleRepeat(series, next + 1);
    });
}

}  // namespace

void AnnounceRepeatedly() {
    static std::uint32_t lastSeries = 0;
    NetAuto().announcementSeries = ++lastSeries;
    ScheduleRepeat(lastSeries, 0);
}

namespace {

// Asks again, at a timer step, an entry of the pool that did not answer our probe within a
// contest's round, when a host at its address connected to our stream port lately (a newcomer
// that heard us checks our port) and no run we found lives there: the probe or its answer may
// have been lost, and the pair would wait for the run's next repeated announcement. A datagram
// forged from an address whose host never connects to us (whatever it listens on), or in a
// made-up program's name from a found workstation's address, gets the one probe it caused.
void ProbeUnansweredAgain() {
    const auto now = SteadyClock::now();
    for (NetIdEntry& peer : NetAuto().qAutoNetID) {
        if (peer.found || peer.answered || peer.streamAsked || !peer.probedAt ||
            now - *peer.probedAt < kContestRound || peer.probedAgain >= kProbesAgain ||
            !HostReachedUsFrom(peer.IP) || NetAuto().FoundRunAt(peer.IP)) {
            continue;
        }
        ++peer.probedAgain;
        Probe(peer);
    }
}

// Drops the entries that were not found at their address within kUnconfirmedLifetime; one whose
// check runs (it answered our probe) waits for that check's verdict.
void ExpireUnconfirmedPeers() {
    const auto now = SteadyClock::now();
    std::vector<NetId> expired;
    for (const NetIdEntry& peer : NetAuto().qAutoNetID) {
        if (!peer.found && !peer.streamAsked && now - peer.added > kUnconfirmedLifetime)
            expired.push_back(peer.NETID);
    }
    for (const NetId& netId : expired) ClearNetAutoNetID(netId);
}

// Makes room in a full pool of unconfirmed entries: the oldest one that had its time to answer
// goes. False when every entry may still be answered.
bool GiveWayInThePool() {
    const auto now = SteadyClock::now();
    const NetIdEntry* oldest = nullptr;
    for (const NetIdEntry& e : NetAuto().qAutoNetID) {
        if (!e.found && now - e.added > kUnconfirmedAnswerTime &&
            (oldest == nullptr || e.added < oldest->added)) {
            oldest = &e;
        }
    }
    if (oldest == nullptr) return false;
    ClearNetAutoNetID(NetId(oldest->NETID));
    return true;
}

// Whether the directory may take one more peer run from `ip`, confirmed at once (it reached us
// over a stream) or into the pool of unconfirmed entries; logs when it may not.
bool RoomForPeerFrom(std::uint32_t ip, bool confirmed) {
    ExpireUnconfirmedPeers();
    if (!confirmed) {
        const auto& directory = NetAuto().qAutoNetID;
        const auto waiting = static_cast<std::size_t>(std::count_if(
            directory.begin(), directory.end(), [](const NetIdEntry& e) { return !e.found; }));
        if (waiting >= kMaxUnconfirmedPeers) GiveWayInThePool();
    }
    const auto& directory = NetAuto().qAutoNetID;
    const bool offLink = !OnLink(ip);
    std::size_t fromIp = 0, found = 0, waitingFromIp = 0, waitingOffLink = 0;
    for (const NetIdEntry& e : directory) {
        fromIp += e.IP == ip ? 1 : 0;
        found += e.found ? 1 : 0;
        waitingFromIp += e.IP == ip && !e.found ? 1 : 0;
        waitingOffLink += offLink && !e.found && !OnLink(e.IP) ? 1 : 0;
    }
    const std::size_t waiting = directory.size() - found;
    if (fromIp < kMaxPeersPerAddress &&
        (confirmed
             ? found < kMaxPeers
             : waiting < kMaxUnconfirmedPeers && waitingFromIp < kMaxUnconfirmedPeersPerAddress &&
                   waitingOffLink < kMaxUnconfirmedPeersOffLink)) {
        return true;
    }
    DLLLog(kLogError, kDirectory,
           "Warning. The directory is full (" + std::to_string(found) + " peers, " +
               std::to_string(waiting) + " not yet found, " + std::to_string(fromIp) +
               " from IP = " + oslayer::inet_ntoa(ip) + "). Ignoring the new NetID.");
    return false;
}

}  // namespace

bool RoomForRunOverStream(const NetId& run, std::uint32_t ip) {
    std::size_t unanswered = 0;
    for (const NetIdEntry& e : NetAuto().qAutoNetID) {
        // The run itself, or a new run of a program that answered our probe (a restart, a move).
        if (e.NETID == run || (SameInstance(e.NETID, run) && e.answered)) return true;
        if (e.IP == ip && e.found && !e.answered) ++unanswered;
    }
    auto& letIn = NetAuto().newStreamRuns;
    const auto now = SteadyClock::now();
    if (letIn.size() >= kMaxNewStreamRunAddresses) {
        std::erase_if(letIn, [&](const auto& at) {
            return at.second.empty() || now - at.second.back() >= kNewStreamRunsSpan;
        });
    }
    auto& lately = letIn[ip];
    while (!lately.empty() && now - lately.front() >= kNewStreamRunsSpan) lately.pop_front();
    if (std::max(unanswered, lately.size()) < kMaxUnansweredRunsPerAddress) {
        lately.push_back(now);
        return true;
    }
    DLLLog(kLogError, kDirectory,
           "Warning. " + std::to_string(std::max(unanswered, lately.size())) +
               " NetIDs at IP = " + oslayer::inet_ntoa(ip) +
               " came over streams lately and never answered. Refusing the packets of another "
               "one.");
    return false;
}

namespace {

// A new run announced from an address not asked about lately: a stream check there, at the
// stream port it names, tells at once whether anybody is there, so that a flood from addresses
// where nobody is stops costing anything within a check's time, whatever the pool holds: during
// a flood the entries waiting there go. Outside one they wait for their answer in the pool (a
// lost handshake packet would otherwise drop a newcomer until its next repeated announcement),
// and the check of a run that answered tries again.
void AskWhetherAnybodyIsAt(std::uint32_t ip, std::uint16_t port) {
    if ((ip & 0xFF) == 127 || AddressAskedLately(ip)) return;
    (void)AskStreamAt(
        ip, port,
        [ip](StreamCheckResult result) {
            if (result == StreamCheckResult::kNobodyThere && NewcomersLeftUnread())
                ForgetUnconfirmedAt(ip);
        },
        CheckOf::kNewAddress);
}

// Drops the peer runs not heard for kForgetAfterLongTimers long-timer periods.
void ForgetSilentPeers() {
    const auto longTimer = std::chrono::milliseconds(
        std::int64_t{Core().Recovery.LONGTIMERINTERVAL} * 10 * kForgetAfterLongTimers);
    const auto now = std::chrono::steady_clock::now();
    std::vector<NetId> silent;
    for (const NetIdEntry& peer : NetAuto().qAutoNetID) {
        if (now - peer.lastHeard > longTimer) silent.push_back(peer.NETID);
    }
    for (const NetId& netId : silent) {
        DLLLog(kLogInfo, "ReSendCanDoPackets",
               "Forgetting NetID not heard from for " + std::to_string(kForgetAfterLongTimers) +
                   " long timer periods. IP = " + oslayer::inet_ntoa(GetNetAutoNetIDIP(netId)));
        ClearNetAutoNetID(netId);
    }
}

}  // namespace

std::string MakeUniqueNetName(std::string_view name) {
    const std::string base(Clip(name).substr(0, kMaxNetAutoName));
    const auto taken = [](const std::string& candidate) {
        const auto& directory = NetAuto().qAutoNetID;
        return std::any_of(directory.begin(), directory.end(),
                           [&](const NetIdEntry& e) { return e.UNIQUENETNAME == candidate; });
    };
    // The letters tried go A, Z, Y ... B, then BA, BZ ...: they live in a suffix that replaces
    // the end of a long name, so that the result never grows past the field.
    std::string suffix;
    std::string candidate = base;
    for (std::int32_t n = 0; taken(candidate); --n) {
        const std::int32_t r = ((n % 26) + 26) % 26;
        const char letter = static_cast<char>('A' + r);
        if (r == 0) {
            suffix += letter;
        } else {
            suffix.back() = letter;
        }
        candidate = base.substr(0, kMaxNetAutoName - suffix.size()) + suffix;
    }
    return candidate;
}

std::int32_t ProcessNetAutoqAutoNetID(const NetId& netId, std::uint32_t ip, std::string_view name,
                                      bool* ignore, bool fromICanDo, bool sendICanDo) {
    // A host without an address (sending from 0.0.0.0), or a source that names every host or
    // none, can be neither probed nor answered.
    *ignore = !NamesAHost(ip);
    if (*ignore) return 0;
    // A stream packet: a host is at that address.
    if (!fromICanDo) NoteHostAt(ip);
    if (NetIdEntry* known = NetAuto().FindPeer(netId)) {
        if (known->IP != ip && known->IP != kLoopback) {
            Contest(*known, netId, ip, !fromICanDo);
            known = NetAuto().FindPeer(netId);
            *ignore = known == nullptr || known->IP != ip;
            return 0;
        }
        if (known->IP == ip) {
            NoteHeard(*known, fromICanDo);
            // Contests that this decided may have taken entries out of the directory.
            known = NetAuto().FindPeer(netId);
            if (known == nullptr) return 0;
        } else {
            known->lastHeard = SteadyClock::now();
            DLLLog(kLogInfo, kDirectory,
                   "Ignoring change to IP as this IP is on the local machine IP = " +
                       oslayer::inet_ntoa(ip));
        }
        // A data packet over the run's own stream says its name, and nobody else can send one
        // from its address: an entry without a name (first heard from an acknowledgement), or
        // named otherwise (a claimant's name, or a forger's datagram won the answer after a
        // contest), takes it. A name made unique from it stays.
        const std::string_view said = Clip(name);
        if (!fromICanDo && !said.empty()) {
            known->nameFromStream = true;
            known->nameFromNextAnswer = false;
        }
        if (!fromICanDo && !said.empty() && !known->UNIQUENETNAME.starts_with(said)) {
            known->UNIQUENETNAME.clear();
            known->UNIQUENETNAME = MakeUniqueNetName(said);
            SendNetAutoNotify("", netId, true);
        }
        return 0;
    }
    std::vector<TakenPacket> reloads;
    const bool replacedOlderRun = CheckNetAutoRunID(netId, ip, fromICanDo, ignore, &reloads);
    if (*ignore || NetAuto().FindPeer(netId) != nullptr) return 0;
    if (fromICanDo) AskWhetherAnybodyIsAt(ip, netId.SPORT);
    if (!RoomForPeerFrom(ip, !fromICanDo)) {
        *ignore = true;
        return 0;
    }
    const std::string unique = name.empty() ? std::string() : MakeUniqueNetName(name);
    if (unique != Clip(name)) {
        DLLLog(kLogInfo, kDirectory,
               "Warning. Had to make a unique NetName = " + unique +
                   " from old (non-unique) NetName = " + std::string(Clip(name)) +
                   " Either there are two machines with the same name, or the remote machine is "
                   "unable to store it's GUID in the registry entry "
                   "(HKEY_CURRENT_USER\\Software\\Ferrowin\\Quorrel)");
    }
    NetAuto().qAutoNetID.push_back({netId, ip, unique, 0});
    LetInAtTheDoor(ip);
    NetIdEntry& added = NetAuto().qAutoNetID.back();
    DLLLog(kLogInfo, kDirectory, "Adding NetID. IP = " + oslayer::inet_ntoa(ip));
    if (replacedOlderRun) SendNetAutoNotify("", netId, true);
    QueueTakenPackets(netId, std::move(reloads));
    if (fromICanDo) {
        // A datagram names its sender's address and ports; the run is offered as a server only
        // once it answered there.
        DLLLog(kLogInfo, kDirectory,
               "This is a new NetID, but we received it in a ICanDo packet, so a response will be "
               "sent via n_acceptICanDo");
        DLLLog(kLogInfo, kDirectory,
               "Sending ICanDo to find the new NetID at IP = " + oslayer::inet_ntoa(ip));
        const bool absentBefore = AddressAbsent(ip);
        Probe(added);
        // No route to where it says it is (the probe could not be sent): it leaves the pool at
        // once.
        if (!absentBefore && AddressAbsent(ip)) {
            ClearNetAutoNetID(netId);
            *ignore = true;
        }
        return 0;
    }
    NoteHeard(added, false);
    NetIdEntry* heard = NetAuto().FindPeer(netId);
    if (!sendICanDo || heard == nullptr) return 0;
    DLLLog(kLogInfo, kDirectory, "This is a new NetID, sending ICanDo!");
    // Its services come with the answer.
    Probe(*heard);
    return 0;
}

namespace {

// A handshake from our new address shows a host there to the peers we found, as no forged
// datagram can: one whose flood filter leaves our announcements unread asks us there at once
// (HostConnected), not when the flood ends. It is made once, so it tries as many connections as
// a check may: a lost packet of it would keep us apart for the rest of the flood.
void ShowNewAddressToFoundPeers() {
    for (const NetIdEntry& e : NetAuto().qAutoNetID) {
        if (e.found && e.IP != kLoopback && !OwnAddress(e.IP))
            AskStreamAt(
                e.IP, e.NETID.SPORT, [](StreamCheckResult) {}, CheckOf::kAnsweredRun,
                StreamCheckTriesNow());
    }
}

// A machine whose address changed (a renewed lease, a laptop moved) announces itself at once, so
// that the others find it at the new address, and makes its connections anew from there.
void AnnounceChangedAddresses() {
    CoreState& core = Core();
    if (!NetAuto().portsStarted) return;
    const auto rows = LearnLocalSubnets();
    if (!rows) return;
    std::vector<std::uint32_t> addresses = OwnAddresses(*rows);
    if (addresses == core.LocalIPs) return;
    DLLLog(kLogInfo, kBroadcast, "This machine's IP addresses changed. Announcing them.");
    core.LocalIPs = std::move(addresses);
    NetAutoSendBroadCast(kICanDo, 0);
    AnnounceRepeatedly();
    FollowOwnAddressChange();
    ShowNewAddressToFoundPeers();
}

// While a flood leaves newcomers' datagrams unread, a newcomer meets us through our
// announcement, which it answers by checking our stream port (stream_checks.h).
void AnnounceDuringAFlood() {
    if (!NewcomersLeftUnread() || !NetAuto().portsStarted) return;
    DLLLog(kLogInfo, kBroadcast, "Announcing this instance during a flood of unknown senders");
    for (int i = 0; i < kFloodAnnouncementCopies; ++i) LanBroadcast(kICanDoNoReply);
}

}  // namespace

void DirectoryTimerStep() {
    SettleContestedPeers();
    SettleServiceLists();
    ContestSharedAddresses();
    ExpireUnconfirmedPeers();
    ProbeUnansweredAgain();
    AnnounceChangedAddresses();
    AnnounceDuringAFlood();
}

std::int32_t SendPacedICanDo(std::uint32_t ip, std::uint16_t dgPort, std::int32_t type) {
    auto& slots = NetAuto().pacedDatagrams;
    const auto key = std::make_tuple(ip, dgPort, type);
    const auto now = SteadyClock::now();
    const auto [slot, added] = slots.try_emplace(key);
    if (!added && now - slot->second.last < kDatagramSpacing) {
        if (slot->second.deferred) return 0;
        slot->second.deferred = RunLaterOnCallbackThread(
            std::chrono::ceil<std::chrono::milliseconds>(kDatagramSpacing -
                                                         (now - slot->second.last)),
            [key] {
                NetLockGuard lock;
                const auto due = NetAuto().pacedDatagrams.find(key);
                if (due == NetAuto().pacedDatagrams.end() || !due->second.deferred) return;
                due->second.deferred = false;
                due->second.last = SteadyClock::now();
                SendICanDoNow(std::get<0>(key), std::get<1>(key), std::get<2>(key));
            });
        return 0;
    }
    slot->second.last = now;
    if (slots.size() > kMaxPacedAddresses) {
        std::erase_if(slots, [&](const auto& s) {
            return !s.second.deferred && now - s.second.last >= kDatagramSpacing;
        });
    }
    // More addresses than that within one spacing is a flood of forged sources: no answer.
    if (added && slots.size() > kMaxPacedAddresses) {
        slots.erase(key);
        return 0;
    }
    const std::int32_t sent = SendICanDoNow(ip, dgPort, type);
    // No route there: whoever named that address is not there to hear us.
    if (sent == oslayer::WSAENETUNREACH || sent == oslayer::WSAEHOSTUNREACH) NoteAbsentAt(ip);
    return sent;
}

std::int32_t StoreLastNetAutoCanDoReceived(const NetId& netId) {
    if (NetIdEntry* peer = NetAuto().FindPeer(netId))
        peer->LASTTIMEOFCANDORECEIVED = runtime::CLOCK();
    return 0;
}

void ReSendCanDoPackets() {
    ForgetSilentPeers();
    const std::int32_t now = runtime::CLOCK();
    bool adjusted = false;
    for (NetIdEntry& peer : NetAuto().qAutoNetID) {
        if (peer.LASTTIMEOFCANDORECEIVED <= now) continue;
        peer.LASTTIMEOFCANDORECEIVED -= runtime::kHundredthsPerDay;
        if (!adjusted)
            DLLLog(kLogInfo, "ReSendCanDoPackets",
                   "Attention. Adjusted qNetID times over midnight");
        adjusted = true;
    }
    NetAutoSendBroadCast(kICanDoNoReply, 1);
}

void SendICanDoToInactiveNetAutoServices() {
    std::vector<NetId> inactive;
    for (const NetServiceEntry& service : NetAuto().qAutoNetServices) {
        if (service.ACTIVE == 0 &&
            std::find(inactive.begin(), inactive.end(), service.NETID) == inactive.end()) {
            inactive.push_back(service.NETID);
        }
    }
    if (inactive.empty()) return;
    for (const NetId& netId : inactive) {
        NetIdEntry* peer = NetAuto().FindPeer(netId);
        if (peer == nullptr) {
            DLLLog(kLogError, kInactive, "Error. Can not find IP in qNetID");
            continue;
        }
        DLLLog(kLogInfo, kInactive,
               "Sending ICanDo to Inactive Service:  IP = " + oslayer::inet_ntoa(peer->IP) +
                   " DGPort = " + std::to_string(netId.DGPORT));
        Probe(*peer);
        ContestFormerAddress(*peer);
    }
    const RecoveryOptions& options = Core().Recovery;
    std::int32_t& current = Core().Ticks.InactiveServicesTimerCurr;
    current = std::min(current * (100 + options.INACTIVESERVICESTIMERINC) / 100,
                       options.INACTIVESERVICESTIMERMAX);
    DLLLog(kLogInfo, kInactive,
           "Inc Timer NetMem:InactiveServicesTimerCurr = " + std::to_string(current));
    ResetInactiveServicesTimer(false);
}

void HandleSendErr(std::int32_t error, const NetId& netId) {
    const bool aborted = error == oslayer::WSAECONNABORTED || error == oslayer::WSAECONNRESET;
    DLLLog(kLogError, "HandleSendErr",
           aborted
               ? "Err Handling: Err = " + std::to_string(error) + " (Remote side did a hard abort)"
               : "Error Handling: Error = " + std::to_string(error));
    if (SuccessorExpected(netId)) {
        DLLLog(kLogInfo, "HandleSendErr",
               "A newer run is expected to take its place. Kept active.");
        return;
    }
    auto& services = NetAuto().qAutoNetServices;
    bool changed = false;
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
        if (!(it->NETID == netId) || it->ACTIVE != 1) continue;
        SendNetAutoNotify(it->SERVICENAME, netId, false);
        it->ACTIVE = 0;
        changed = true;
    }
    if (!changed) {
        DLLLog(kLogInfo, "HandleSendErr", "Nothing to do.");
        return;
    }
    ResetInactiveServicesTimer(true);
    const std::uint32_t ip = GetNetAutoNetIDIP(netId);
    DLLLog(kLogInfo, "HandleSendErr",
           " Marking services from IP = " + oslayer::inet_ntoa(ip) + " and SPort = " +
               std::to_string(netId.SPORT) + " as inactive. Will send ICanDo to it now.");
    if (NetIdEntry* peer = NetAuto().FindPeer(netId)) {
        Probe(*peer);  // its answer brings its services back
        ContestFormerAddress(*peer);
    }
}

std::int32_t CheckIfNetAutoServiceIsInActive(const NetId& netId) {
    const auto& services = NetAuto().qAutoNetServices;
    const bool inactive = std::any_of(services.begin(), services.end(), [&](const auto& s) {
        return s.NETID == netId && s.ACTIVE == 0;
    });
    if (!inactive) return 0;
    DLLLog(kLogInfo, kInactive,
           "Received a packet for an Inactive Service (Will try and activate again). NetName = " +
               GetNetAutoNetIDName(netId));
    // The peer is back: probe at every tick (an interval of 0 does not grow) until one of its
    // services is marked inactive again, which starts the interval from the minimum.
    Core().Ticks.InactiveServicesTimerCurr = 0;
    ResetInactiveServicesTimer(false);
    return 0;
}

std::int32_t TryRestoreInactiveNetAutoSevices(const NetId& netId) {
    if (NetAuto().InactiveServicesCount() == 0) return 0;
    bool restored = false;
    for (NetServiceEntry& service : NetAuto().qAutoNetServices) {
        if (!(service.NETID == netId) || service.ACTIVE != 0) continue;
        SendNetAutoNotify(service.SERVICENAME, netId, false);
        service.ACTIVE = 1;
        restored = true;
    }
    if (!restored) {
        DLLLog(kLogInfo, kInactive, "Nothing to do.");
        return 0;
    }
    const std::uint32_t ip = GetNetAutoNetIDIP(netId);
    DLLLog(kLogInfo, kInactive,
           "We received packets from IP = " + oslayer::inet_ntoa(ip) +
               " and SPort = " + std::to_string(netId.SPORT) +
               " Marking their Services as Active again. Will send ICanDo to it now.");
    return SendPacedICanDo(ip, netId.DGPORT, kICanDo);
}

void ClearNetAutoNetID(const NetId& netId) {
    DLLLog(kLogInfo, "ClearNetAutoNetID",
           "Deleting records for NetID Runid = " + std::to_string(netId.RUNID));
    NetAutoTables& tables = NetAuto();
    // The local objects drop the run's services from their servers lists.
    for (const NetServiceEntry& service : tables.qAutoNetServices)
        if (service.NETID == netId) SendNetAutoNotify(service.SERVICENAME, netId, false);
    std::erase_if(tables.qAutoNetServices, [&](const auto& e) { return e.NETID == netId; });
    std::erase_if(tables.qAutoOrderInfo, [&](const auto& e) { return e.FROMNETID == netId; });
    std::erase_if(tables.qAutoInMsg, [&](const auto& e) { return e.FROMNETID == netId; });
    ClearTransportOfPeer(netId);
    ClearReceivedOfPeer(netId);
    std::erase_if(tables.qAutoNetID, [&](const auto& e) { return e.NETID == netId; });
}

void HostConnected(std::uint32_t ip) {
    NoteHostAt(ip);
    if (!NewcomersLeftUnread() || (ip & 0xFF) == 127 || NetAuto().AnyRunAt(ip)) return;
    // Asked once the filter lets it in, so that its answer is read.
    RefilterLater(kRefilterDelay);
    RunLaterOnCallbackThread(kRefilterDelay + std::chrono::milliseconds(50), [ip] {
        NetLockGuard lock;
        const CoreState& core = Core();
        for (std::int32_t i = 0; i < core.MaxInstances; ++i)
            SendPacedICanDo(ip, static_cast<std::uint16_t>(core.DatagramBasePort + i), kICanDo);
    });
}

void ForgetUnconfirmedAt(std::uint32_t ip) {
    std::vector<NetId> waiting;
    for (const NetIdEntry& e : NetAuto().qAutoNetID)
        if (!e.found && !e.streamAsked && e.IP == ip) waiting.push_back(e.NETID);
    for (const NetId& run : waiting) ClearNetAutoNetID(run);
}

std::string GetLocalNetName() {
    NetLockGuard lock;
    return std::string(Clip(Core().NetName));
}

void SendRemoteNetAuto(std::string_view ipText, std::int32_t packetType) {
    const std::uint32_t ip = oslayer::inet_addr(ipText);
    if (ip == INADDR_NONE) {
        DLLLog(kLogError, "SendRemoteNetAuto",
               "Remote send error. Could not process IP Address. IPcstr = " + std::string(ipText));
        return;
    }
    ICanDoBuffer buffer{};
    const std::int32_t length = ICanDoPacket(buffer, packetType);
    const CoreState& core = Core();
    for (std::int32_t i = 0; i < core.MaxInstances; ++i) {
        SendNetAutoUDPMsg(core.DGSocket, ip, static_cast<std::uint16_t>(core.DatagramBasePort + i),
                          Filled(buffer, length));
    }
}

std::int32_t SendNetAutoUDPMsg(std::int64_t socket, std::uint32_t toIP, std::uint16_t port,
                               std::span<const std::uint8_t> packet) {
    constexpr std::string_view kProcedure = "SendNetAutoUDPMsg";
    if (socket > 0 && !RoomForDatagramTo(static_cast<oslayer::SOCKET>(socket), toIP)) return 0;
    const int length = static_cast<int>(packet.size());
    if (DLLLogAllOn()) {
        DLLLog(kLogInfo, kProcedure,
               "Sending a NetAuto UDP (datagram) packet of size " + std::to_string(length) +
                   " to IP = " + oslayer::inet_ntoa(toIP) + " to DG Port = " +
                   std::to_string(port) + " using Socket = " + std::to_string(socket));
    }
    if (length > 512) {
        DLLLog(kLogError, kProcedure,
               "Warning. DataGram Packet size = " + std::to_string(length) +
                   ". This is larger than recommended size of 512. Fragmentation may occur.");
    }
    const bool temporary = socket <= 0;
    const oslayer::SOCKET s = temporary ? oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0)
                                        : static_cast<oslayer::SOCKET>(socket);
    if (s == oslayer::INVALID_SOCKET) {
        const int error = oslayer::WSAGetLastError();
        DLLLog(kLogError, kProcedure, "Error Creating UDP Socket " + NetErrorLine(error));
        return error;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = toIP;
    const int sent = oslayer::winsock::sendto(s, packet.data(), length, 0,
                                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
    Core().ALLBYTESSENT += length;
    std::int32_t result = 0;
    if (sent == oslayer::SOCKET_ERROR) {
        result = oslayer::WSAGetLastError();
        DLLLog(kLogError, kProcedure,
               "Error Sending UDP Packet Error = " + std::to_string(result) + " Error Str = " +
                   std::string(Clip(NetErrorStr(result))) + " Port = " + std::to_string(port));
    } else if (sent != length) {
        DLLLog(kLogError, kProcedure,
               "Error in size sent. Wanted to send bytes = " + std::to_string(length) +
                   " Actually sent = " + std::to_string(sent));
        result = -10;
    }
    AfterDatagramSend(result, toIP, port, packet);
    if (temporary && oslayer::winsock::closesocket(s) != 0) {
        result = oslayer::WSAGetLastError();
        DLLLog(kLogError, kProcedure, "Error Closing Temp UDP Socket " + NetErrorLine(result));
    }
    return result;
}

}  // namespace net
