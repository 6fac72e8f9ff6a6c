// Datagrams to strangers skipped while the datagram socket's send buffer is held.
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

// Whoever lives at `ip` was shown to us, or is ours to reach: its datagrams keep their room.
bool SomebodyKnownAt(std::uint32_t ip) {
    if (OwnAddress(ip) || BroadcastAddress(ip) || NetAuto().FoundRunAt(ip) || ProgramShownAt(ip))
        return true;
    const auto& remotes = Core().RemoteIPs;
    return std::any_of(remotes.begin(), remotes.end(),
                       [&](const std::string& remote) { return oslayer::inet_addr(remote) == ip; });
}

void TellSkippedLater() {
    Skipped().telling = RunLaterOnCallbackThread(kToldEvery, [] {
        NetLockGuard lock;
        SkippedDatagrams& skipped = Skipped();
        skipped.telling = false;
        if (skipped.sinceTold == 0) return;
        DLLLog(kLogError, kProcedure,
               "Skipped " + std::to_string(skipped.sinceTold) +
                   " datagrams to addresses where nobody was found in the last second: the "
                   "datagram socket's buffer is held by datagrams waiting for their next hop.");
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
               std::to_string(use.size) + " bytes. Skipping datagrams to addresses where nobody " +
               "was found, as the one to IP = " + oslayer::inet_ntoa(ip) + ", while it does.");
    TellSkippedLater();
}

}  // namespace

bool RoomForDatagramTo(oslayer::SOCKET socket, std::uint32_t ip) {
    if (SomebodyKnownAt(ip)) return true;
    const std::optional<oslayer::SendBufferUse> use = oslayer::SendBufferOf(socket);
    if (!use ||
        std::int64_t{use->held} * 100 <= std::int64_t{use->size} * kStrangersShareOfSendBuffer)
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
