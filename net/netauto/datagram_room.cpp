// Datagrams skipped while the datagram socket's send buffer is held, by who is at their address.
#include "net/netauto/datagram_room.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/stream_checks.h"

namespace net {
namespace {

constexpr std::string_view kProcedure = "SendNetAutoUDPMsg";
constexpr auto kToldEvery = std::chrono::seconds(1);

struct SkippedDatagrams {
    std::uint64_t total = 0;
    std::uint64_t sinceTold = 0;
    bool telling = false;  // a line is due at the end of the second
};

SkippedDatagrams& Skipped() {
    static SkippedDatagrams skipped;
    return skipped;
}

constexpr int kWholeBuffer = 100;

// How much of the buffer may be held when a datagram to `ip` goes: this machine, the broadcast
// addresses and the configured remote machines are ours to reach; a found run answered our probe
// there (or reached us over a stream); a program shown there made a handshake from there.
int ShareOfSendBufferFor(std::uint32_t ip) {
    const auto& remotes = Core().RemoteIPs;
    if (OwnAddress(ip) || BroadcastAddress(ip) ||
        std::any_of(remotes.begin(), remotes.end(),
                    [&](const std::string& remote) { return oslayer::inet_addr(remote) == ip; })) {
        return kWholeBuffer;
    }
    if (NetAuto().FoundRunAt(ip)) return kFoundRunsShareOfSendBuffer;
    return ProgramShownAt(ip) ? kShownProgramsShareOfSendBuffer : kStrangersShareOfSendBuffer;
}

void TellSkippedLater() {
    Skipped().telling = RunLaterOnCallbackThread(kToldEvery, [] {
        NetLockGuard lock;
        SkippedDatagrams& skipped = Skipped();
        skipped.telling = false;
        if (skipped.sinceTold == 0) return;
        DLLLog(kLogError, kProcedure,
               "Skipped " + std::to_string(skipped.sinceTold) +
                   " datagrams in the last second: the datagram socket's buffer is held by "
                   "datagrams waiting for their next hop.");
        skipped.sinceTold = 0;
        TellSkippedLater();
    });
}

void NoteSkipped(std::uint32_t ip, const oslayer::SendBufferUse& use) {
    SkippedDatagrams& skipped = Skipped();
    ++skipped.total;
    if (skipped.telling) {
        ++skipped.sinceTold;
        return;
    }
    DLLLog(kLogError, kProcedure,
           "Warning. The datagram socket holds " + std::to_string(use.held) + " of its " +
               std::to_string(use.size) + " bytes. Skipping datagrams to addresses other than " +
               "this machine's, the broadcast addresses and the remote machines', as the one to " +
               "IP = " + oslayer::inet_ntoa(ip) + ", while it holds their share.");
    TellSkippedLater();
}

}  // namespace

bool RoomForDatagramTo(oslayer::SOCKET socket, std::uint32_t ip) {
    const int share = ShareOfSendBufferFor(ip);
    if (share >= kWholeBuffer) return true;
    const std::optional<oslayer::SendBufferUse> use = oslayer::SendBufferOf(socket);
    if (!use || std::int64_t{use->held} * kWholeBuffer <= std::int64_t{use->size} * share)
        return true;
    NoteSkipped(ip, *use);
    return false;
}

std::uint64_t DatagramsSkippedForRoom() {
    return Skipped().total;
}

void ClearDatagramRoom() {
    Skipped() = SkippedDatagrams{};
}

}  // namespace net
