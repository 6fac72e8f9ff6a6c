// Stream checks, bounded, and the addresses where nobody answered.
#include "net/netauto/stream_checks.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/socket_filter.h"

namespace net {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Check {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    StreamCheckDone done;
    int socket = -1;  // the latest try's connection
    // The earlier tries' connections, open until the check ends: the answer to a connection
    // request whose first answer was lost comes a second after it, from the other's kernel.
    std::vector<int> earlier;
    SteadyClock::time_point until{};  // when the latest try runs out
    CheckOf what = CheckOf::kAnsweredRun;
    bool offLink = false;
    int triesLeft = 1;
};

// The waiting checks, in the order they go, and how many of each may wait.
enum Queue { kAnsweredQueue, kOnLinkQueue, kOffLinkQueue, kQueues };
constexpr std::size_t kQueueBound[kQueues] = {64, kMaxWaitingStreamChecks, 64};

// Datagrams counted second by second.
struct PerSecond {
    SteadyClock::time_point second{};
    std::uint32_t heard = 0;

    void Restart(SteadyClock::time_point now) {
        second = now;
        heard = 0;
    }
    // Counts one more, anew once its second is over; answers the count.
    std::uint32_t Count(SteadyClock::time_point now) {
        if (now - second >= std::chrono::seconds(1)) Restart(now);
        return ++heard;
    }
};

struct Absence {
    SteadyClock::time_point until;
    std::chrono::seconds interval{0};
    // Datagrams from the address while it is absent: one that keeps sending more than
    // kDatagramsOfAFloodSource a second is a flood's source.
    PerSecond datagrams;
    bool flooding = false;
};

// A host that answered at an address lately: until when it is not asked again, and whether a
// program answered (a stream from it, or a check it accepted), not only the host (a check it
// refused: nothing listens on that port).
struct Presence {
    SteadyClock::time_point until;
    bool program = false;
    // Until when it counts as having connected to our stream port: a handshake the host began
    // (a check of ours proves only that something listens on a port a forger may have named).
    SteadyClock::time_point reachedUsUntil{};
};

// Strangers' datagrams, and whether their flood lasts (counted then by its watch, not by
// the second), with the filter keeping one of theirs in `sample` meanwhile.
struct StrangerCount {
    PerSecond datagrams;
    bool flood = false;
    std::uint32_t sample = kStrangerSample;
};

// A flooded address we await an answer from: until when, and how many more of its runs'
// datagrams may still be read for the probes sent.
struct AwaitedAnswer {
    SteadyClock::time_point until;
    std::uint32_t copiesLeft = 0;
};

// One address's datagrams, and until when its flood is filtered.
struct AddressCount {
    PerSecond datagrams;
    std::optional<SteadyClock::time_point> floodUntil;
};

struct StreamCheckTables {
    std::vector<Check> running;
    std::deque<Check> waiting[kQueues];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> subnets;
    std::map<std::uint32_t, Absence> absent;
    std::map<std::uint32_t, Presence> present;
    std::map<std::pair<std::uint32_t, std::uint16_t>, SteadyClock::time_point> refused;  // until
    bool doorClosed = false;      // so many addresses are absent that their datagrams are dropped
    bool sourcesDropped = false;  // some absent ones are a flood's sources, dropped unread
    bool offLinkDoorClosed = false;  // so many beyond our subnets are: all beyond are dropped
    StrangerCount strangers;
    std::map<std::uint32_t, AddressCount> addresses;  // those that are no strangers
    PerSecond sampled;  // what their floods' samples let us read this second
    std::map<std::uint32_t, AwaitedAnswer> awaited;
    bool pollArmed = false;
    bool startArmed = false;
    // The refilter, when one is armed; an earlier one replaces it (and arms the next itself).
    DueTimer refilter;
};

StreamCheckTables& Checks() {
    static StreamCheckTables tables;
    return tables;
}

// Reset, not closed in order: neither side keeps the connection, or its port, waiting.
void Abandon(int socket) {
    const linger reset{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(socket);
}

void AbandonAll(Check& check) {
    Abandon(check.socket);
    for (const int socket : check.earlier) Abandon(socket);
    check.earlier.clear();
}

int SocketError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    return error;
}

// A port that refused a check: no program listens there, so it is not asked again for
// kRefusedHeld (a host without the program, answering a forger's copies, costs no check each).
void NoteRefused(std::uint32_t ip, std::uint16_t port) {
    auto& refused = Checks().refused;
    const auto now = SteadyClock::now();
    if (refused.size() >= kMaxAbsentAddresses)
        std::erase_if(refused, [&](const auto& r) { return r.second <= now; });
    if (refused.size() < kMaxAbsentAddresses) refused[{ip, port}] = now + kRefusedHeld;
}

bool RefusedLately(std::uint32_t ip, std::uint16_t port) {
    const auto& refused = Checks().refused;
    const auto at = refused.find({ip, port});
    return at != refused.end() && SteadyClock::now() < at->second;
}

void NotePresence(std::uint32_t ip, bool program, bool reachedUs = false);

void Finish(Check& check, StreamCheckResult result) {
    if (result == StreamCheckResult::kNobodyThere) {
        NoteAbsentAt(check.ip);
    } else {
        NotePresence(check.ip, result == StreamCheckResult::kAccepted);
    }
    if (result == StreamCheckResult::kRefused) NoteRefused(check.ip, check.port);
    const StreamCheckDone done = std::move(check.done);
    done(result);
}

StreamCheckResult ResultOfConnect(int error) {
    if (error == 0) return StreamCheckResult::kAccepted;
    return error == ECONNREFUSED ? StreamCheckResult::kRefused : StreamCheckResult::kNobodyThere;
}

void PollChecks();

void ArmPoll() {
    StreamCheckTables& t = Checks();
    if (t.pollArmed || t.running.empty()) return;
    t.pollArmed = RunLaterOnCallbackThread(kStreamCheckStep, [] {
        NetLockGuard lock;
        Checks().pollArmed = false;
        PollChecks();
    });
}

// Connects `check`'s socket; false when the connect failed at once (`*error` says how).
bool Connect(Check& check, int* error) {
    check.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (check.socket < 0) {
        *error = -1;
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(check.port);
    to.sin_addr.s_addr = check.ip;
    if (::connect(check.socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ||
        errno == EINPROGRESS) {
        check.until = SteadyClock::now() + kStreamCheckTime;
        return true;
    }
    *error = errno;
    ::close(check.socket);
    return false;
}

// Whether the next check of `queue` may start now.
bool RoomToRun(Queue queue) {
    const StreamCheckTables& t = Checks();
    if (t.running.size() >= kMaxStreamChecks) return false;
    if (queue == kAnsweredQueue) return true;
    const auto count = [&](auto which) {
        return static_cast<std::size_t>(std::count_if(t.running.begin(), t.running.end(), which));
    };
    if (count([](const Check& c) { return c.what == CheckOf::kNewAddress; }) >=
        kMaxNewAddressChecks) {
        return false;
    }
    return queue == kOnLinkQueue || count([](const Check& c) {
                                        return c.what == CheckOf::kNewAddress && c.offLink;
                                    }) < kMaxOffLinkChecks;
}

// The first check of `queue` whose address has none running; null when none may start.
std::deque<Check>::iterator NextToStart(Queue queue) {
    StreamCheckTables& t = Checks();
    auto& waiting = t.waiting[queue];
    if (!RoomToRun(queue)) return waiting.end();
    return std::find_if(waiting.begin(), waiting.end(), [&](const Check& w) {
        return std::none_of(t.running.begin(), t.running.end(),
                            [&](const Check& c) { return c.ip == w.ip; });
    });
}

void Start(Check check) {
    // During a flood, a check whose address was found absent meanwhile ends at once.
    if (Checks().doorClosed && AddressAbsent(check.ip)) {
        check.done(StreamCheckResult::kNobodyThere);
        return;
    }
    int error = 0;
    if (Connect(check, &error)) {
        Checks().running.push_back(std::move(check));
    } else {
        Finish(check, error < 0 ? StreamCheckResult::kNobodyThere : ResultOfConnect(error));
    }
}

// Starts waiting checks while there is room, one per address, queue by queue.
void StartWaiting() {
    StreamCheckTables& t = Checks();
    for (int queue = 0; queue < kQueues; ++queue) {
        for (auto next = NextToStart(Queue(queue)); next != t.waiting[queue].end();
             next = NextToStart(Queue(queue))) {
            Check check = std::move(*next);
            t.waiting[queue].erase(next);
            Start(std::move(check));
        }
    }
    ArmPoll();
}

// Whether a check waits for a free place (not only for the one running at its address).
bool AnyWaitingForAPlace() {
    const StreamCheckTables& t = Checks();
    return std::any_of(std::begin(t.waiting), std::end(t.waiting), [&](const auto& queue) {
        return std::any_of(queue.begin(), queue.end(), [&](const Check& w) {
            return std::none_of(t.running.begin(), t.running.end(),
                                [&](const Check& c) { return c.ip == w.ip; });
        });
    });
}

// A further try of a check whose latest try ran out: a new connection request at once, the
// earlier ones kept open. Only while no other check waits for a place: a forger's checks must
// not take the places longer than one try each, so that a newcomer's check still finds room at
// once. False when no try is made.
bool TryAgain(Check& check) {
    if (check.triesLeft <= 1 || AnyWaitingForAPlace()) return false;
    const int previous = check.socket;
    int error = 0;
    if (!Connect(check, &error)) {
        check.socket = previous;
        return false;
    }
    check.earlier.push_back(previous);
    --check.triesLeft;
    return true;
}

// What the check found, polled (its latest try first, then the earlier ones): accepted once any
// try connects, refused once one is refused, what its latest try's failure says; nobody there
// once its last try ran out; nothing yet while a try may still be answered.
std::optional<StreamCheckResult> Outcome(Check& check, std::span<const pollfd> polled,
                                         SteadyClock::time_point now) {
    constexpr short kDone = POLLOUT | POLLERR | POLLHUP;
    for (std::size_t k = 1; k < polled.size(); ++k) {
        if ((polled[k].revents & kDone) == 0) continue;
        const int error = SocketError(polled[k].fd);
        if (error == 0 || error == ECONNREFUSED) return ResultOfConnect(error);
    }
    if ((polled[0].revents & kDone) != 0) return ResultOfConnect(SocketError(check.socket));
    if (now < check.until || TryAgain(check)) return std::nullopt;
    return StreamCheckResult::kNobodyThere;
}

// One poll over every running check: those whose connect completed, failed or ran out of time
// end, or try again; then waiting ones start.
void PollChecks() {
    StreamCheckTables& t = Checks();
    std::vector<pollfd> ready;
    for (const Check& check : t.running) {
        ready.push_back({check.socket, POLLOUT, 0});
        for (const int socket : check.earlier) ready.push_back({socket, POLLOUT, 0});
    }
    ::poll(ready.data(), ready.size(), 0);
    const auto now = SteadyClock::now();
    std::vector<std::pair<Check, StreamCheckResult>> ended;
    std::size_t polled = ready.size();
    for (std::size_t i = t.running.size(); i-- > 0;) {
        Check& check = t.running[i];
        const std::size_t sockets = 1 + check.earlier.size();
        polled -= sockets;
        const std::optional<StreamCheckResult> result =
            Outcome(check, std::span<const pollfd>(ready).subspan(polled, sockets), now);
        if (!result) continue;
        AbandonAll(check);
        ended.emplace_back(std::move(check), *result);
        t.running.erase(t.running.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto& [check, result] : ended) Finish(check, result);
    StartWaiting();
}

}  // namespace

bool HostReachedUsFrom(std::uint32_t ip) {
    const auto& present = Checks().present;
    const auto shown = present.find(ip);
    return shown != present.end() && SteadyClock::now() < shown->second.reachedUsUntil;
}

bool ProgramShownAt(std::uint32_t ip) {
    const auto& present = Checks().present;
    const auto shown = present.find(ip);
    return shown != present.end() && shown->second.program &&
           SteadyClock::now() < shown->second.until;
}

bool OwnAddress(std::uint32_t ip) {
    const auto& own = Core().LocalIPs;
    return ip == htonl(INADDR_LOOPBACK) || std::find(own.begin(), own.end(), ip) != own.end();
}

namespace {

bool Stranger(std::uint32_t ip) {
    return !OwnAddress(ip) && !ProgramShownAt(ip) && !NetAuto().AnyRunAt(ip);
}

// What a flood of strangers lets in (host order): this machine's addresses, the known runs',
// then the programs shown lately, latest first, kMaxLetInByTheFilter in all.
std::set<std::uint32_t> LetInDuringAFlood() {
    std::set<std::uint32_t> letIn{INADDR_LOOPBACK};
    for (const std::uint32_t own : Core().LocalIPs) letIn.insert(ntohl(own));
    for (const NetIdEntry& e : NetAuto().qAutoNetID) letIn.insert(ntohl(e.IP));
    std::vector<std::pair<SteadyClock::time_point, std::uint32_t>> shown;
    const auto now = SteadyClock::now();
    for (const auto& [ip, presence] : Checks().present)
        if (presence.program && now < presence.until) shown.emplace_back(presence.until, ntohl(ip));
    std::sort(shown.rbegin(), shown.rend());
    for (const auto& [until, ip] : shown) {
        if (letIn.size() >= kMaxLetInByTheFilter) break;
        letIn.insert(ip);
    }
    return letIn;
}

void FilterAbsentAddresses();

// The filter's sample of a flood of strangers that brings `perSecond` datagrams: about
// kStrangersSampledASecond of them reach us, whatever the flood's rate, so that a newcomer's
// announcement is read as likely in a slow flood as its share of the flood allows.
std::uint32_t SampleOfAFlood(std::uint64_t perSecond) {
    const std::uint64_t sample = std::bit_ceil(perSecond / kStrangersSampledASecond + 1);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(sample, 2, kMostStrangerSample));
}

// Once a second while the flood lasts: the sample of the second past tells whether it goes on,
// and how much of it the filter keeps next.
void WatchStrangerFlood() {
    RunLaterOnCallbackThread(std::chrono::seconds(1), [] {
        NetLockGuard lock;
        StrangerCount& count = Checks().strangers;
        const std::uint64_t rate = std::uint64_t{count.datagrams.heard} * count.sample;
        count.datagrams.Restart(SteadyClock::now());
        if (rate >= kStrangerDatagramsOfAFlood) {
            WatchStrangerFlood();
            const std::uint32_t sample = SampleOfAFlood(rate);
            if (sample == count.sample) return;
            count.sample = sample;
            FilterAbsentAddresses();
            return;
        }
        count.flood = false;
        FilterAbsentAddresses();
    });
}

// Runs of consecutive addresses (host order, inclusive), sorted.
using AddressRuns = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

AddressRuns RunsOf(std::vector<std::uint32_t> addresses) {
    std::sort(addresses.begin(), addresses.end());
    AddressRuns runs;
    for (const std::uint32_t address : addresses) {
        if (!runs.empty() && runs.back().second + 1 == address) {
            runs.back().second = address;
        } else {
            runs.emplace_back(address, address);
        }
    }
    return runs;
}

// The datagram socket's filter: a binary search over runs of absent addresses that drops a
// datagram from any of them in the kernel, before it costs a wake-up. Each node: above the run
// jumps to the right half; within it drops; below it the left half follows.
// With `leaves`, a datagram from none of the runs jumps (from the places it lists) to what the
// caller puts after the search, instead of being kept.
void EmitSearch(const AddressRuns& runs, std::size_t lo, std::size_t hi, FilterProgram& code,
                std::vector<std::size_t>* leaves = nullptr) {
    if (lo == hi) {
        if (leaves != nullptr) leaves->push_back(code.size());
        const sock_filter leaf = leaves != nullptr
                                     ? sock_filter BPF_STMT(BPF_JMP | BPF_JA, 0)
                                     : sock_filter BPF_STMT(BPF_RET | BPF_K, kFilterKeeps);
        code.push_back(leaf);
        return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, runs[mid].second, 0, 1));
    const std::size_t toRight = code.size();
    code.push_back(BPF_STMT(BPF_JMP | BPF_JA, 0));
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, runs[mid].first, 0, 1));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, kFilterDrops));
    EmitSearch(runs, lo, mid, code, leaves);
    JumpTo(code, toRight, code.size());
    EmitSearch(runs, mid + 1, hi, code, leaves);
}

// Beyond our subnets, only the addresses of known runs are let in: a packet from one of our
// subnets jumps to the part that follows (whose start the caller fills into the returned jumps).
std::vector<std::size_t> EmitOffLinkDoor(FilterProgram& code) {
    std::vector<std::size_t> onLink;
    for (const auto& [address, mask] : Checks().subnets) {
        if (mask == 0) continue;
        LoadSourceAddress(code);
        code.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ntohl(mask)));
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(address & mask), 0, 1));
        onLink.push_back(code.size());
        code.push_back(BPF_STMT(BPF_JMP | BPF_JA, 0));
    }
    LoadSourceAddress(code);
    std::set<std::uint32_t> known{INADDR_LOOPBACK};
    for (const NetIdEntry& e : NetAuto().qAutoNetID) known.insert(ntohl(e.IP));
    KeepOnlyFrom(known, code);
    return onLink;
}

// Where a run's GUIDs, run number and ports lie in a datagram as the filter sees it (after the
// UDP header), and the words it reads there (big-endian loads of little-endian fields).
constexpr std::array<std::uint32_t, 4> kInstanceWordsAt = {8 + 24, 8 + 28, 8 + 32, 8 + 36};
// What the flooded addresses may take of the filter's 4,096 instructions.
constexpr std::size_t kMaxFloodInstructions = 1024;

std::array<std::uint32_t, 4> InstanceWords(const NetId& id) {
    return {__builtin_bswap32(static_cast<std::uint32_t>(id.GUID1)),
            __builtin_bswap32(static_cast<std::uint32_t>(id.GUID2)),
            __builtin_bswap32(static_cast<std::uint32_t>(id.RUNID)),
            __builtin_bswap32(static_cast<std::uint32_t>(id.SPORT) |
                              static_cast<std::uint32_t>(id.DGPORT) << 16)};
}

// Whether the entry's run lives at `ip`, or a contest about its place named `ip`: its answers
// from there must still be heard.
bool LivesOrLivedAt(const NetIdEntry& e, std::uint32_t ip) {
    return e.IP == ip || e.formerIP == ip || e.claimedFrom == ip;
}

// The runs whose datagrams a flooded `ip` still brings in: those that live there while we await
// their answer.
std::vector<NetId> KeptAt(std::uint32_t ip) {
    std::vector<NetId> kept;
    const auto& awaited = Checks().awaited;
    const auto due = awaited.find(ip);
    if (due == awaited.end() || SteadyClock::now() >= due->second.until) return kept;
    for (const NetIdEntry& e : NetAuto().qAutoNetID)
        if (LivesOrLivedAt(e, ip) && kept.size() < kMaxPeersPerAddress) kept.push_back(e.NETID);
    return kept;
}

// From `ip`: the datagrams of one of the runs `kept` are kept, one of the others in
// kStrangerSample; any other address goes on to what follows.
void EmitKeptFrom(std::uint32_t ip, const std::vector<NetId>& kept, FilterProgram& code) {
    LoadSourceAddress(code);
    const std::size_t check = code.size();
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(ip), 0, 0));
    for (const NetId& id : kept) {
        const std::array<std::uint32_t, 4> words = InstanceWords(id);
        for (std::size_t i = 0; i < words.size(); ++i) {
            code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kInstanceWordsAt[i]));
            const auto skip = static_cast<std::uint8_t>(2 * (words.size() - i) - 1);
            code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, words[i], 0, skip));
        }
        code.push_back(BPF_STMT(BPF_RET | BPF_K, kFilterKeeps));
    }
    KeepOneIn(kStrangerSample, code);
    code[check].jf = static_cast<std::uint8_t>(code.size() - check - 1);
}

// From any of `addresses` (host order), one datagram in kStrangerSample; any other address goes
// on to what follows. In chunks whose jumps to their sample stay short.
void EmitSampledFrom(const std::vector<std::uint32_t>& addresses, FilterProgram& code) {
    constexpr std::size_t kChunk = 200;
    for (std::size_t first = 0; first < addresses.size(); first += kChunk) {
        const std::size_t n = std::min(kChunk, addresses.size() - first);
        LoadSourceAddress(code);
        for (std::size_t k = 0; k < n; ++k) {
            code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, addresses[first + k],
                                    static_cast<std::uint8_t>(n - k), 0));
        }
        code.push_back(BPF_STMT(BPF_JMP | BPF_JA, 4));
        KeepOneIn(kStrangerSample, code);
    }
}

// For each address whose flood is filtered: from it, the datagrams of a run that lives or lived
// there are kept, one of the others in kStrangerSample (addresses where none
// does in one list); any other address goes on to what follows. At most kMaxFloodInstructions,
// so that the rest of the filter still fits.
void EmitAddressFloods(FilterProgram& code) {
    const auto now = SteadyClock::now();
    std::vector<std::uint32_t> bare;
    std::optional<SteadyClock::time_point> firstEnd;
    for (const auto& [ip, count] : Checks().addresses) {
        if (!count.floodUntil || now >= *count.floodUntil) continue;
        firstEnd = std::min(*count.floodUntil, firstEnd.value_or(*count.floodUntil));
        const std::vector<NetId> kept = KeptAt(ip);
        if (kept.empty()) {
            bare.push_back(ntohl(ip));
        } else if (code.size() < kMaxFloodInstructions) {
            EmitKeptFrom(ip, kept, code);
        }
    }
    const std::size_t room = kMaxFloodInstructions - std::min(code.size(), kMaxFloodInstructions);
    if (bare.size() > room) bare.resize(room);
    EmitSampledFrom(bare, code);
    // Once a flood's hold is over the filter must let its address in again, whether or not more
    // datagrams come from there (a workstation started at a forged address sends a few).
    if (firstEnd) {
        RefilterLater(std::chrono::ceil<std::chrono::milliseconds>(*firstEnd - now) +
                      std::chrono::milliseconds(1));
    }
}

// Drops a datagram from any of the absent `addresses` (host order, at most kMaxFilteredRuns runs
// of them), and keeps one of the others in `sample`.
void EmitAbsentDroppedThenSample(std::vector<std::uint32_t> addresses, std::uint32_t sample,
                                 FilterProgram& code) {
    AddressRuns runs = RunsOf(std::move(addresses));
    if (runs.size() > kMaxFilteredRuns) runs.resize(kMaxFilteredRuns);
    LoadSourceAddress(code);
    std::vector<std::size_t> leaves;
    EmitSearch(runs, 0, runs.size(), code, &leaves);
    for (const std::size_t leaf : leaves) JumpTo(code, leaf, code.size());
    KeepOneIn(sample, code);
}

void AttachOrSay(int socket, const FilterProgram& code) {
    if (AttachFilter(socket, code)) return;
    DLLLog(kLogError, "FilterAbsentAddresses",
           "Error. The datagram socket refused its filter of " + std::to_string(code.size()) +
               " instructions.");
}

// Counts the absent addresses that no known run lives at: as many as a flood's close the door
// to them, and as many beyond our subnets the door to every address beyond them. The datagram
// socket's filter then drops their datagrams (the absent ones in at most kMaxFilteredRuns runs of
// consecutive addresses) until the first absence ends, when this runs again.
void FilterAbsentAddresses() {
    StreamCheckTables& t = Checks();
    const auto now = SteadyClock::now();
    std::vector<std::uint32_t> addresses, flooding;
    std::size_t offLink = 0;
    std::optional<SteadyClock::time_point> firstEnd;
    for (const auto& [ip, absence] : t.absent) {
        if (absence.until <= now || NetAuto().AnyRunAt(ip)) continue;
        addresses.push_back(ntohl(ip));
        if (absence.flooding) flooding.push_back(ntohl(ip));
        offLink += OnLink(ip) ? 0 : 1;
        firstEnd = std::min(absence.until, firstEnd.value_or(absence.until));
    }
    t.doorClosed = addresses.size() >= kAbsentAddressesOfAFlood;
    t.sourcesDropped = !flooding.empty();
    t.offLinkDoorClosed = offLink >= kAbsentOffLinkAddressesOfAFlood;
    // A flood of strangers samples only addresses no check found empty: those it found are its
    // own, and the sample then finds the newcomers among the rest.
    std::vector<std::uint32_t> absentAll = addresses;
    if (!t.doorClosed) addresses = std::move(flooding);
    // The filter lets the known runs' addresses in one by one: past so many it leaves the door
    // beyond our subnets to the reading.
    const bool filterOffLink =
        t.offLinkDoorClosed && NetAuto().qAutoNetID.size() <= kMaxLetInByTheFilter;
    const bool filtered =
        !addresses.empty() || t.offLinkDoorClosed || (t.strangers.flood && !absentAll.empty());
    // At the first absence's end, and at least every kFirstAbsence: a timer armed for a later
    // refilter stays until its time even when an earlier one replaced it.
    if (filtered) {
        RefilterLater(std::min(std::chrono::ceil<std::chrono::milliseconds>(*firstEnd - now),
                               std::chrono::milliseconds(kFirstAbsence)));
    }
    const int socket = static_cast<int>(Core().DGSocket);
    if (socket < 0) return;
    FilterProgram code;
    EmitAddressFloods(code);
    if (t.strangers.flood) {
        LoadSourceAddress(code);
        KeepFrom(LetInDuringAFlood(), code);
        EmitAbsentDroppedThenSample(std::move(absentAll), t.strangers.sample, code);
        AttachOrSay(socket, code);
        return;
    }
    if (!filtered) {
        if (code.empty()) {
            DetachFilter(socket);
        } else {
            code.push_back(BPF_STMT(BPF_RET | BPF_K, kFilterKeeps));
            AttachOrSay(socket, code);
        }
        return;
    }
    const std::vector<std::size_t> toOnLink =
        filterOffLink ? EmitOffLinkDoor(code) : std::vector<std::size_t>{};
    for (const std::size_t jump : toOnLink) JumpTo(code, jump, code.size());
    LoadSourceAddress(code);
    if (!addresses.empty()) {
        AddressRuns runs = RunsOf(std::move(addresses));
        if (runs.size() > kMaxFilteredRuns) runs.resize(kMaxFilteredRuns);
        EmitSearch(runs, 0, runs.size(), code);
    } else {
        code.push_back(BPF_STMT(BPF_RET | BPF_K, kFilterKeeps));
    }
    AttachOrSay(socket, code);
}

}  // namespace

void RefilterLater(std::chrono::milliseconds delay) {
    const auto wait = std::max(delay, std::chrono::milliseconds(kRefilterDelay));
    Checks().refilter.ArmFor(SteadyClock::now() + wait, [] { FilterAbsentAddresses(); });
}

bool AskStreamAt(std::uint32_t ip, std::uint16_t port, StreamCheckDone done, CheckOf what,
                 int tries) {
    StreamCheckTables& t = Checks();
    const bool offLink = !OnLink(ip);
    const Queue queue = what == CheckOf::kAnsweredRun ? kAnsweredQueue
                        : offLink                     ? kOffLinkQueue
                                                      : kOnLinkQueue;
    if (t.waiting[queue].size() >= kQueueBound[queue] || RefusedLately(ip, port)) return false;
    // Started on the callback thread, so that `done` never runs inside the caller; without such
    // a thread (a test of the directory alone) no check runs.
    if (!t.startArmed) {
        t.startArmed = RunLaterOnCallbackThread(std::chrono::milliseconds(0), [] {
            NetLockGuard lock;
            Checks().startArmed = false;
            StartWaiting();
        });
        if (!t.startArmed) return false;
    }
    t.waiting[queue].push_back({ip, port, std::move(done), -1, {}, {}, what, offLink, tries});
    return true;
}

void SetLocalSubnets(std::vector<std::pair<std::uint32_t, std::uint32_t>> subnets) {
    Checks().subnets = std::move(subnets);
}

bool OnLink(std::uint32_t ip) {
    if ((ip & 0xFF) == 127) return true;
    const auto& subnets = Checks().subnets;
    return std::any_of(subnets.begin(), subnets.end(), [&](const auto& subnet) {
        return subnet.second != 0 && (ip & subnet.second) == (subnet.first & subnet.second);
    });
}

bool BroadcastAddress(std::uint32_t ip) {
    // A point-to-point subnet (/31) and a single address (/32) have no broadcast address: the
    // other end of a /31 is a host.
    constexpr std::uint32_t kLongestMaskWithBroadcast = 0xFFFFFFFC;
    const auto& subnets = Checks().subnets;
    return ip == INADDR_BROADCAST ||
           std::any_of(subnets.begin(), subnets.end(), [&](const auto& s) {
               return s.second != 0 && ntohl(s.second) <= kLongestMaskWithBroadcast &&
                      ip == (s.first | ~s.second);
           });
}

bool NamesAHost(std::uint32_t ip) {
    constexpr std::uint32_t kMulticastAndBeyond = 0xE0000000;  // 224.0.0.0 and up
    return ip != 0 && ntohl(ip) < kMulticastAndBeyond && !BroadcastAddress(ip);
}

bool AddressAbsent(std::uint32_t ip) {
    auto& absent = Checks().absent;
    const auto it = absent.find(ip);
    return it != absent.end() && SteadyClock::now() < it->second.until;
}

bool AddressAskedLately(std::uint32_t ip) {
    const StreamCheckTables& t = Checks();
    const auto there = [&](const Check& c) { return c.ip == ip; };
    const auto present = t.present.find(ip);
    return AddressAbsent(ip) ||
           (present != t.present.end() && SteadyClock::now() < present->second.until) ||
           std::any_of(t.running.begin(), t.running.end(), there) ||
           std::any_of(std::begin(t.waiting), std::end(t.waiting), [&](const auto& waiting) {
               return std::any_of(waiting.begin(), waiting.end(), there);
           });
}

namespace {

std::uint32_t LittleEndianAt(std::span<const std::uint8_t> d, std::size_t at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = value << 8 | d[at + i];
    return value;
}

// Whether the datagram is one of a run whose datagrams its address's flood lets in.
bool OfAKeptRun(std::uint32_t ip, std::span<const std::uint8_t> datagram) {
    if (datagram.size() < 40) return false;
    const NetId named{static_cast<std::int32_t>(LittleEndianAt(datagram, 24, 4)),
                      static_cast<std::int32_t>(LittleEndianAt(datagram, 28, 4)),
                      static_cast<std::int32_t>(LittleEndianAt(datagram, 32, 4)),
                      static_cast<std::uint16_t>(LittleEndianAt(datagram, 36, 2)),
                      static_cast<std::uint16_t>(LittleEndianAt(datagram, 38, 2))};
    const std::vector<NetId> kept = KeptAt(ip);
    return std::find(kept.begin(), kept.end(), named) != kept.end();
}

// One datagram of a run kept at `ip` is read for a probe: once as many as the probes asked for
// came, the filter drops that address's runs again. The answers needed are a few datagrams; a
// forger who copies a run must not have its copies read for as long as a probe waits.
void TakeAwaitedCopy(std::uint32_t ip) {
    auto& awaited = Checks().awaited;
    const auto due = awaited.find(ip);
    if (due == awaited.end() || --due->second.copiesLeft > 0) return;
    awaited.erase(due);
    FilterAbsentAddresses();
}

// Whether a sampled datagram of an address's flood may still be read this second.
bool SampleReadable() {
    return Checks().sampled.Count(SteadyClock::now()) <= kAddressFloodsReadASecond;
}

// A datagram from an address that is no stranger: past a flood's number in a second, the
// address's flood is filtered for kAddressFloodHold. Meanwhile the datagrams of the runs that
// live there are read (they must be heard answering), and of the rest (what reached us before
// the filter, and its sample) at most kAddressFloodsReadASecond a second, of all such addresses.
bool AddressFloodDropped(std::uint32_t ip, std::span<const std::uint8_t> datagram) {
    auto& addresses = Checks().addresses;
    const auto now = SteadyClock::now();
    if (addresses.size() >= kMaxAbsentAddresses && !addresses.contains(ip)) {
        std::erase_if(addresses, [&](const auto& a) {
            return now - a.second.datagrams.second >= std::chrono::seconds(1) &&
                   (!a.second.floodUntil || now >= *a.second.floodUntil);
        });
        if (addresses.size() >= kMaxAbsentAddresses) return false;
    }
    AddressCount& count = addresses[ip];
    if (!count.floodUntil || now >= *count.floodUntil) {
        if (count.datagrams.Count(now) <= kAddressDatagramsOfAFlood) return false;
        count.datagrams.Restart(now);
        count.floodUntil = now + kAddressFloodHold;
        RefilterLater(kRefilterDelay);
        RefilterLater(std::chrono::ceil<std::chrono::milliseconds>(kAddressFloodHold));
    }
    if (!OfAKeptRun(ip, datagram)) return !SampleReadable();
    TakeAwaitedCopy(ip);
    return false;
}

}  // namespace

bool FloodDatagramDropped(std::uint32_t ip, std::span<const std::uint8_t> datagram) {
    if (OwnAddress(ip)) return false;
    if (!Stranger(ip)) return AddressFloodDropped(ip, datagram);
    StrangerCount& count = Checks().strangers;
    const auto now = SteadyClock::now();
    if (count.flood) {
        // What reached us before the filter dropped an address found empty counts for nothing.
        if (AddressAbsent(ip)) return true;
        return ++count.datagrams.heard > kStrangersReadInAFlood;
    }
    if (count.datagrams.Count(now) <= kStrangerDatagramsOfAFlood) return false;
    count.flood = true;
    count.sample = SampleOfAFlood(
        std::uint64_t{count.datagrams.heard} * 1000 /
        std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(now - count.datagrams.second)
                   .count()));
    count.datagrams.Restart(now);
    FilterAbsentAddresses();
    WatchStrangerFlood();
    return true;
}

void AnswerAwaitedFrom(std::uint32_t ip) {
    StreamCheckTables& t = Checks();
    const auto now = SteadyClock::now();
    std::erase_if(t.awaited, [&](const auto& a) { return now >= a.second.until; });
    const auto flooded = t.addresses.find(ip);
    if (flooded == t.addresses.end() || !flooded->second.floodUntil ||
        now >= *flooded->second.floodUntil) {
        return;
    }
    AwaitedAnswer& awaited = t.awaited[ip];
    awaited.until = now + kAnswerAwaited;
    awaited.copiesLeft = std::min(awaited.copiesLeft + kCopiesReadPerProbe, kMostCopiesAwaited);
    FilterAbsentAddresses();
    RefilterLater(std::chrono::ceil<std::chrono::milliseconds>(kAnswerAwaited));
}

bool AddressFloodFiltered(std::uint32_t ip) {
    const auto& addresses = Checks().addresses;
    const auto flooded = addresses.find(ip);
    return flooded != addresses.end() && flooded->second.floodUntil &&
           SteadyClock::now() < *flooded->second.floodUntil;
}

int StreamCheckTriesNow() {
    return NewcomersLeftUnread() ? 1 : kStreamCheckTries;
}

bool NewcomersLeftUnread() {
    const StreamCheckTables& t = Checks();
    return t.strangers.flood || t.doorClosed || t.sourcesDropped;
}

bool DatagramDroppedUnread(std::uint32_t ip) {
    StreamCheckTables& t = Checks();
    if (t.offLinkDoorClosed && !OnLink(ip) && !NetAuto().AnyRunAt(ip)) return true;
    const auto absent = t.absent.find(ip);
    const auto now = SteadyClock::now();
    if (absent == t.absent.end() || now >= absent->second.until || NetAuto().AnyRunAt(ip))
        return false;
    Absence& absence = absent->second;
    if (t.doorClosed || absence.flooding) return true;
    if (absence.datagrams.Count(now) <= kDatagramsOfAFloodSource) return false;
    absence.flooding = true;
    RefilterLater(kRefilterDelay);
    return true;
}

void NoteAbsentAt(std::uint32_t ip) {
    auto& absent = Checks().absent;
    const auto now = SteadyClock::now();
    if (absent.size() >= kMaxAbsentAddresses && !absent.contains(ip)) {
        std::erase_if(absent, [&](const auto& a) { return a.second.until <= now; });
        if (absent.size() >= kMaxAbsentAddresses) {
            absent.erase(std::min_element(
                absent.begin(), absent.end(),
                [](const auto& a, const auto& b) { return a.second.until < b.second.until; }));
        }
    }
    Absence& absence = absent[ip];
    absence.interval = absence.interval.count() == 0
                           ? std::chrono::seconds(kFirstAbsence)
                           : std::min(absence.interval * 2, std::chrono::seconds(kLongestAbsence));
    if (Checks().strangers.flood) {
        absence.interval = std::max(absence.interval, kAbsenceInAFlood);
        absence.flooding = true;  // dropped by the filter also once the flood is over
    }
    absence.until = now + absence.interval;
    RefilterLater(kRefilterDelay);
}

namespace {

// A host answered at `ip`; a program too when `program`, else one that answered before stays
// shown.
void NotePresence(std::uint32_t ip, bool program, bool reachedUs) {
    StreamCheckTables& t = Checks();
    const auto now = SteadyClock::now();
    if (t.present.size() >= kMaxAbsentAddresses)
        std::erase_if(t.present, [&](const auto& p) { return p.second.until <= now; });
    if (t.present.size() < kMaxAbsentAddresses) {
        Presence& presence = t.present[ip];
        presence.program = program || (presence.program && now < presence.until);
        presence.until = now + kPresentTime;
        if (reachedUs) presence.reachedUsUntil = presence.until;
    }
    if (t.absent.erase(ip) != 0) RefilterLater(kRefilterDelay);
}

}  // namespace

void NoteHostAt(std::uint32_t ip) {
    NotePresence(ip, true, true);
}

void ClearStreamChecks() {
    StreamCheckTables& t = Checks();
    for (Check& check : t.running) AbandonAll(check);
    t = StreamCheckTables{};
    FilterAbsentAddresses();
}

}  // namespace net
