// Datagrams sent again when they found no room to leave this machine.
#include "net/netauto/datagram_resends.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "net/core/core_state.h"
#include "net/core/net_log.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_tables.h"
#include "oslayer/winsock.h"

namespace net {
namespace {

constexpr std::string_view kProcedure = "SendNetAutoUDPMsg";

using SteadyClock = std::chrono::steady_clock;
using Destination = std::tuple<std::uint32_t, std::uint16_t, std::vector<std::uint8_t>>;

struct Waiting {
    // Resends already made; the first send is not counted.
    int tries = 0;
    SteadyClock::time_point due;
};

struct ResendTables {
    std::map<Destination, Waiting> waiting;
    DueTimer timer;
};

ResendTables& Resends() {
    static ResendTables tables;
    return tables;
}

// Doubles kFirstResendWait once per try and caps it at kLongestResendWait, e.g. tries 1 gives 200
// ms, 3 gives 800 ms, and 5 would be 3200 ms but gives 2000 ms; the loop stops at the cap, so a
// large count cannot overflow.
std::chrono::milliseconds WaitAfter(int tries) {
    auto wait = kFirstResendWait;
    for (int i = 0; i < tries && wait < kLongestResendWait; ++i) wait *= 2;
    return std::min<std::chrono::milliseconds>(wait, kLongestResendWait);
}

std::string Where(const Destination& to) {
    return "IP = " + oslayer::inet_ntoa(std::get<0>(to)) +
           " DG Port = " + std::to_string(std::get<1>(to));
}

void SendDue();

// The timer runs when the earliest waiting datagram is due.
void ArmTimer() {
    const auto& waiting = Resends().waiting;
    // With nothing waiting the timer is not armed again.
    if (waiting.empty()) return;
    const auto next = std::min_element(waiting.begin(), waiting.end(), [](auto& a, auto& b) {
        return a.second.due < b.second.due;
    });
    Resends().timer.ArmFor(next->second.due, SendDue);
}

// Sends the datagrams that are due once more; those that still find no room wait longer, until
// their tries are used up.
void SendDue() {
    ResendTables& t = Resends();
    const auto now = SteadyClock::now();
    // Keys are gathered first because the send may change the map; the lookup after the send copes
    // with an entry that went meanwhile.
    std::vector<Destination> due;
    for (const auto& [to, waiting] : t.waiting)
        if (waiting.due <= now) due.push_back(to);
    for (const Destination& to : due) {
        // Without a datagram socket nothing can go, so the wait is dropped rather than kept.
        if (Core().DGSocket == oslayer::INVALID_SOCKET) {
            t.waiting.erase(to);
            continue;
        }
        SendNetAutoUDPMsg(Core().DGSocket, std::get<0>(to), std::get<1>(to), std::get<2>(to));
        const auto entry = t.waiting.find(to);
        if (entry == t.waiting.end()) continue;  // it went, or failed otherwise
        // With kResends 8 the eighth resend that still waits drops it; the log counts nine sends,
        // the first included.
        if (++entry->second.tries >= kResends) {
            DLLLog(kLogError, kProcedure,
                   "Warning. A datagram to " + Where(to) + " found no room to leave this machine " +
                       std::to_string(kResends + 1) + " times. Dropping it.");
            t.waiting.erase(entry);
        } else {
            // The next wait counts from this pass's `now`, not from the moment the send finished.
            entry->second.due = now + WaitAfter(entry->second.tries);
        }
    }
    ArmTimer();
}

}  // namespace

bool NoRoomToSend(std::int32_t error) {
    return error == oslayer::WSAENOBUFS || error == oslayer::WSAEWOULDBLOCK;
}

void AfterDatagramSend(std::int32_t result, std::uint32_t ip, std::uint16_t port,
                       std::span<const std::uint8_t> packet) {
    ResendTables& t = Resends();
    // A send that left, with nothing waiting, needs no key copy.
    if (!NoRoomToSend(result) && t.waiting.empty()) return;
    Destination to{ip, port, std::vector<std::uint8_t>(packet.begin(), packet.end())};
    // Success or any other error ends the wait for this exact datagram.
    if (!NoRoomToSend(result)) {
        t.waiting.erase(to);
        return;
    }
    // A datagram already waiting keeps its tries and due time; past kMaxWaitingResends new ones
    // are dropped without a log line.
    if (t.waiting.contains(to) || t.waiting.size() >= kMaxWaitingResends) return;
    DLLLog(kLogError, kProcedure,
           "Warning. A datagram to " + Where(to) +
               " found no room to leave this machine. Sending it again in " +
               std::to_string(kFirstResendWait.count()) + " ms.");
    t.waiting.emplace(std::move(to), Waiting{0, SteadyClock::now() + kFirstResendWait});
    ArmTimer();
}

std::size_t WaitingResends() {
    return Resends().waiting.size();
}

void ClearResends() {
    Resends() = ResendTables{};
}

}  // namespace net
