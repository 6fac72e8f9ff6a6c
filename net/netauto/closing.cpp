// Closing stream connections: one at a time, every idle one at each short timer step, and all
// of them at close-down or when their peer goes.
#include <netinet/in.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "net/core/core_state.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/netauto/discovery.h"
#include "net/netauto/peer_trust.h"
#include "net/netauto/stream_pacing.h"
#include "net/netauto/transport.h"
#include "runtime/clock.h"

namespace net {
namespace {

constexpr std::int32_t kLingerSeconds = 3;

// Shuts down receiving, asks for a 3-second linger and closes; answers the last error, or 0.
// The WinSock face lingers in the background, so this never blocks the callback thread.
std::int32_t CloseStream(oslayer::SOCKET s, std::string_view procedure) {
    std::int32_t last = 0;
    if (oslayer::winsock::shutdown(s, SHUT_RD) != 0) {
        last = oslayer::WSAGetLastError();
        DLLLog(kLogError, procedure,
               "Error call to shutdown failed. Error = " + NetErrorLine(last));
    } else {
        DLLLogAllDetail(procedure,
                        "Calling SetSockOpt. Linger = 1 " + std::to_string(kLingerSeconds));
        const linger value{1, kLingerSeconds};
        if (oslayer::winsock::setsockopt(s, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
            last = oslayer::WSAGetLastError();
            DLLLog(kLogError, procedure, "Error setting socket options " + NetErrorLine(last));
        }
    }
    if (oslayer::winsock::closesocket(s) != 0) {
        last = oslayer::WSAGetLastError();
        DLLLog(kLogError, procedure,
               "Error call to shutdown failed. Error = " + NetErrorLine(last));
    }
    return last;
}

// A packet begun on a closed connection starts again from its first byte on the next one: the
// receiver reads a new connection from a packet's start.
void RestartPartlyWritten(const NetId& peer) {
    TransportTables& t = Transport();
    for (const PacketKey& key : t.unsent) {
        if (!(t.qAutoOutGoingPacketsList.at(key).NETID == peer)) continue;
        if (const auto data = t.qAutoOutGoingPacketsData.find(key);
            data != t.qAutoOutGoingPacketsData.end()) {
            data->second.BYTESSENT = 0;
        }
    }
}

std::string TableLine(std::string_view when, std::string_view table, std::size_t count) {
    return std::string(when) + " delete (" + std::string(table) + "): records (" +
           std::string(table) + ") = " + std::to_string(count);
}

bool Idle(std::int32_t lastUsed, std::int32_t now) {
    return std::abs(static_cast<std::int64_t>(lastUsed) - now) >
           Core().Recovery.INACTIVECONNECTIONTIMEOUT;
}

oslayer::SOCKET SocketOf(const SendingSocketEntry& entry) {
    return entry.SOCKET;
}
oslayer::SOCKET SocketOf(const ListeningSocketEntry& entry) {
    return entry.LOCALSOCKET;
}

// Closes the table's idle connections, from the last to the first.
template <typename Entry, typename Close>
void CloseIdle(std::vector<Entry>& table, std::string_view kind, std::int32_t now, Close close) {
    for (std::size_t i = table.size(); i-- > 0;) {
        const Entry& entry = table[i];
        if (!Idle(entry.LASTUSED, now)) continue;
        DLLLog(kLogInfo, "CloseInActiveNetAutoConnections",
               "Found a NetAuto " + std::string(kind) + " = " + std::to_string(SocketOf(entry)) +
                   " (WinMsg = " + std::to_string(entry.WINMESSAGE) +
                   ") that hasn't been used since " + std::to_string(entry.LASTUSED) +
                   ". Will close it now");
        close(i);
    }
}

}  // namespace

std::int32_t CloseNetAutoSendingSocket(std::size_t connection) {
    constexpr std::string_view kProcedure = "CloseNetAutoSendingSocket";
    auto& sockets = Transport().qAutoSendingSockets;
    const SendingSocketEntry entry = sockets[connection];
    const std::int32_t last = CloseStream(entry.SOCKET, kProcedure);
    DLLLogAllDetail(kProcedure, TableLine("Before", "qSendingSockets", sockets.size()) +
                                    " Socket = " + std::to_string(entry.SOCKET) +
                                    " WinMsg = " + std::to_string(entry.WINMESSAGE));
    sockets.erase(sockets.begin() + static_cast<std::ptrdiff_t>(connection));
    DLLLogAllDetail(kProcedure, TableLine("After", "qSendingSockets", sockets.size()));
    RestartPartlyWritten(entry.NETID);
    return last;
}

std::int32_t CloseNetAutoListeningSockets(std::size_t connection) {
    constexpr std::string_view kProcedure = "CloseNetAutoListeningSockets";
    auto& sockets = Transport().qAutoListeningSockets;
    const oslayer::SOCKET s = sockets[connection].LOCALSOCKET;
    if (WastedWhenItEnds(sockets[connection])) CountWastedAccept(sockets[connection].FROMIP);
    DLLLogAllDetail(kProcedure, "Called. Before queue access");
    DLLLogAllDetail(kProcedure, "Called. Before WS_Shutdown. TempSocket = " + std::to_string(s));
    const std::int32_t last = CloseStream(s, kProcedure);
    DLLLogAllDetail(kProcedure, "After WS_Shutdown");
    DLLLogAllDetail(kProcedure, TableLine("Before", "qListeningSockets", sockets.size()) +
                                    " Socket = " + std::to_string(s) +
                                    " WinMsg = " + std::to_string(sockets[connection].WINMESSAGE));
    const std::optional<NetId> run = sockets[connection].lastRun;
    sockets.erase(sockets.begin() + static_cast<std::ptrdiff_t>(connection));
    DLLLogAllDetail(kProcedure, TableLine("After", "qListeningSockets", sockets.size()));
    if (run) RunsStreamClosed(*run);
    return last;
}

namespace {

// Closes the connections we make that were not accepted within kConnectTime, and fails them as
// a refused connect fails; answers whether another one is still connecting.
bool CloseUnansweredConnects(std::int32_t now) {
    auto& sockets = Transport().qAutoSendingSockets;
    bool pending = false;
    std::vector<NetId> failed;
    for (std::size_t i = sockets.size(); i-- > 0;) {
        const std::int32_t since = sockets[i].CONNECTINGSINCE;
        if (since < 0) continue;
        if (ClockElapsed(since, now) <= kConnectTime) {
            pending = true;
            continue;
        }
        DLLLog(kLogError, "CloseInActiveNetAutoConnections",
               "Connecting to IP = " + oslayer::inet_ntoa(sockets[i].ADDR.sin_addr.s_addr) +
                   " SPort = " + std::to_string(sockets[i].NETID.SPORT) +
                   " was not answered in time. Will close it now");
        failed.push_back(sockets[i].NETID);
        CloseNetAutoSendingSocket(i);
    }
    for (const NetId& peer : failed) {
        HandleSendErr(oslayer::WSAETIMEDOUT, peer);
        ConnectFailed(peer);
    }
    return pending;
}

// Asks again, at growing intervals, the runs of accepted connections that were not heard at
// their address since: a run that was stopped for a while answers once it runs again, and one
// gone from the address leaves the directory when another program is found there. Answers
// whether any connection still waits for its run.
bool AskUnconfirmedRuns() {
    const auto now = std::chrono::steady_clock::now();
    bool pending = false;
    for (SendingSocketEntry& connection : Transport().qAutoSendingSockets) {
        if (connection.confirmed || !connection.openedAt) continue;
        pending = true;
        if (now < connection.askAt) continue;
        connection.askInterval = std::min(connection.askInterval * 2, kLongestAskInterval);
        connection.askAt = now + connection.askInterval;
        if (NetIdEntry* peer = NetAuto().FindPeer(connection.NETID)) Probe(*peer);
    }
    return pending;
}

}  // namespace

bool CloseStalledNetAutoConnections() {
    const std::int32_t now = runtime::CLOCK();
    auto& table = Transport().qAutoListeningSockets;
    bool pending = CloseUnansweredConnects(now);
    pending = AskUnconfirmedRuns() || pending;
    for (std::size_t i = table.size(); i-- > 0;) {
        const std::int32_t since = table[i].INCOMPLETESINCE;
        if (since < 0) continue;
        // Waiting for its turn to read is our wait, not the sender's stall.
        if (table[i].readWaits || ClockElapsed(since, now) <= kPacketCompletionTime) {
            pending = true;
            continue;
        }
        DLLLog(kLogError, "CloseInActiveNetAutoConnections",
               "Found a NetAuto listening connection socket = " +
                   std::to_string(table[i].LOCALSOCKET) +
                   " from IP = " + oslayer::inet_ntoa(table[i].FROMIP) +
                   " that has not completed a packet in time. Will close it now");
        CloseNetAutoListeningSockets(i);
    }
    return pending;
}

void CloseInActiveNetAutoConnections() {
    CloseStalledNetAutoConnections();
    const std::int32_t now = runtime::CLOCK();
    if (now < Core().Recovery.INACTIVECONNECTIONTIMEOUT) return;
    TransportTables& t = Transport();
    CloseIdle(t.qAutoSendingSockets, "sending socket", now, CloseNetAutoSendingSocket);
    CloseIdle(t.qAutoListeningSockets, "listening connection socket", now,
              CloseNetAutoListeningSockets);
}

void CloseAllPeerStreams() {
    TransportTables& t = Transport();
    while (!t.qAutoListeningSockets.empty())
        CloseNetAutoListeningSockets(t.qAutoListeningSockets.size() - 1);
    while (!t.qAutoSendingSockets.empty())
        CloseNetAutoSendingSocket(t.qAutoSendingSockets.size() - 1);
}

void ClearTransportOfPeer(const NetId& netId) {
    TransportTables& t = Transport();
    for (std::size_t i = t.qAutoSendingSockets.size(); i-- > 0;)
        if (t.qAutoSendingSockets[i].NETID == netId) CloseNetAutoSendingSocket(i);
    std::vector<PacketKey> keys;
    for (const auto& [key, entry] : t.qAutoOutGoingPacketsList)
        if (entry.NETID == netId) keys.push_back(key);
    for (const PacketKey& key : keys) EraseOutgoingPacket(key);
    t.backoff.erase(netId);
    t.queuedBytes.erase(netId);
    t.keptAcknowledged.erase(netId);
    t.writtenBytes.erase(netId);
}

}  // namespace net
