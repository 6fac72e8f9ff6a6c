// The trust rules: contests about a peer's run and address, proposed service lists, the
// confirmation of sending connections and the detection of a copied identity.
#include "net/netauto/peer_trust.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

#include "net/core/core_state.h"
#include "net/core/ip_helper_loader.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/core/net_startup.h"
#include "net/netauto/acknowledgements.h"
#include "net/netauto/discovery.h"
#include "net/netauto/service_interface.h"
#include "net/netauto/stream_checks.h"
#include "net/netauto/stream_pacing.h"
#include "net/netauto/transport.h"

namespace net {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A list taken from a round is asked for again after 2, 4 ... 64 s.
constexpr auto kFirstListCheck = std::chrono::seconds(2);
constexpr auto kLastListCheck = std::chrono::seconds(64);

constexpr std::string_view kDirectory = "ProcessNetAutoqAutoNetID";
constexpr std::string_view kLists = "n_acceptNetAutoCanDoTypePacket";
constexpr std::string_view kIdentity = "OwnIdentityHeardFrom";

void ContestSupersededRuns(const NetIdEntry& found);
bool IsRestart(const ContendedPeer& c);
void OfferForItsSuccessor(const NetId& run);
void WithdrawWithoutSuccessor(const NetId& run);
void DropRunsHeardOnlyByDatagramOnPortsOf(const NetId& run, std::uint32_t ip);
void MarkFound(NetIdEntry& entry);

void TakeFreshIdentity(std::uint32_t ip);

// A contest goes in rounds: both addresses are probed, and kContestRound later the answers
// decide. Undecided (both answered at different addresses, or neither did), a new round starts a
// second after the last, until kContestGiveUp. A new contest for an entry starts at most once a
// kContestRepeat, and only so many stand at a time.
constexpr auto kContestRoundEvery = std::chrono::seconds(1);
constexpr auto kContestRepeat = std::chrono::seconds(1);
constexpr auto kContestGiveUp = std::chrono::seconds(30);
constexpr auto kSuccessorWait = std::chrono::seconds(3);
constexpr std::size_t kMaxContended = 64;
constexpr std::size_t kMaxContestsPerPeer = 4;

// Adds `service` to the table of services in its place, ordered by run and name.
void InsertInOrder(NetServiceEntry service) {
    auto& services = NetAuto().qAutoNetServices;
    const auto at = std::lower_bound(services.begin(), services.end(), service,
                                     [](const NetServiceEntry& a, const NetServiceEntry& b) {
                                         return std::tie(a.NETID, a.SERVICENAME) <
                                                std::tie(b.NETID, b.SERVICENAME);
                                     });
    services.insert(at, std::move(service));
}

// A new run of an instance offers what its old run offered until its own list comes (with its
// answer to the probe that follows): a restarted workstation is a server again at once.
void InheritServices(const NetId& from, const NetId& to) {
    auto& services = NetAuto().qAutoNetServices;
    std::vector<NetServiceEntry> inherited;
    for (const NetServiceEntry& service : services)
        if (service.NETID == from)
            inherited.push_back({to, service.DESCRIPTION, service.SERVICENAME, 1});
    // A run that quit said so before its successor came: the successor offers what it offered.
    if (const NetIdEntry* old = NetAuto().FindPeer(from); inherited.empty() && old != nullptr) {
        for (const auto& [name, description] : old->offeredBeforeGoodbye)
            inherited.push_back({to, description, name, 1});
    }
    for (NetServiceEntry& service : inherited) InsertInOrder(std::move(service));
}

// After a contest, the name and description the entry holds may be a claimant's: the run's next
// answer gives them, and so do its answers to the checks of its list that follow (a forger
// sending in its name from its address may win one answer, not all of them), unless its stream
// brings its name first.
void AskNameAgainLater(NetIdEntry& entry) {
    entry.nameFromNextAnswer = true;
    entry.listCheckInterval = kFirstListCheck;
    entry.listCheckAt = SteadyClock::now() + kFirstListCheck;
}

// The claim won: the known run moves to the claimed address, or gives way to the claimed run.
void TakeClaim(const ContendedPeer& claim) {
    NetIdEntry* known = NetAuto().FindPeer(claim.known);
    if (claim.claimed == claim.known) {
        // Back to where a contest moved it from: a host held the run's place meanwhile.
        const Move move = known->formerIP != 0 && known->formerIP == claim.ip
                              ? Move::kBackToItsPlace
                              : Move::kToNewAddress;
        known->formerIP = known->IP;
        known->IP = claim.ip;
        known->found = true;
        known->streamHeard = false;
        known->nameFromStream = false;
        AskNameAgainLater(*known);
        // What was received in the run's name from the address it leaves (a claimant that held
        // its place while it was away) says nothing of the run: that starts anew.
        ClearReceivedOfPeer(claim.known);
        DLLLog(
            kLogError, kDirectory,
            "Information: Updating qAutoNetID with a new IP. IP = " + oslayer::inet_ntoa(claim.ip));
        DLLLog(kLogInfo, kDirectory,
               "DGSendMsg - Sending DG Packet to the NetID that just changed it's IP. IP = " +
                   oslayer::inet_ntoa(claim.ip));
        Probe(*known);
        FollowMovedPeer(claim.known, move);
    } else if (NetAuto().FindPeer(claim.claimed) != nullptr) {
        // Another instance found at the known run's address and ports: only one process can hold
        // them, and the known run no longer answers there.
        DLLLog(kLogInfo, kDirectory,
               "Another NetID answers at IP = " + oslayer::inet_ntoa(claim.ip) +
                   " on the ports of RunID = " + std::to_string(claim.known.RUNID) +
                   ", which no longer answers there. Will clear it.");
        ClearNetAutoNetID(claim.known);
        if (NetIdEntry* taking = NetAuto().FindPeer(claim.claimed); taking && !taking->found)
            MarkFound(*taking);
    } else {
        const std::string name = known->UNIQUENETNAME;
        DLLLog(kLogInfo, kDirectory,
               "Found an old RUNID = " + std::to_string(claim.known.RUNID) + " will clear.");
        InheritServices(claim.known, claim.claimed);
        // Runs of a program only grow: an older run that takes its place back from a newer one
        // takes it from a host that held it while the run was away, and what was sent there is
        // the older run's. A newer run (a restart) gets only the reload requests never written.
        std::vector<TakenPacket> packets = claim.claimed.RUNID < claim.known.RUNID
                                               ? TakeDataPackets(claim.known)
                                               : TakeUnsentReloads(claim.known);
        ClearNetAutoNetID(claim.known);
        NetIdEntry entry{claim.claimed, claim.ip, name, 0};
        entry.found = true;
        AskNameAgainLater(entry);
        NetAuto().qAutoNetID.push_back(entry);
        LetInAtTheDoor(claim.ip);
        QueueTakenPackets(claim.claimed, std::move(packets));
        DLLLog(kLogInfo, kDirectory, "Adding NetID. IP = " + oslayer::inet_ntoa(claim.ip));
        // Its services come with the answer.
        Probe(NetAuto().qAutoNetID.back());
    }
    SendNetAutoNotify("", claim.claimed, true);
    if (const NetIdEntry* taken = NetAuto().FindPeer(claim.claimed)) ContestSupersededRuns(*taken);
}

bool SameClaim(const ContendedPeer& a, const ContendedPeer& b) {
    return a.known == b.known && a.claimed == b.claimed && a.ip == b.ip;
}

// Drops a decided claim from the table (looked up again: deciding it may have moved the table).
void ForgetClaim(const ContendedPeer& claim) {
    std::erase_if(NetAuto().contended, [&](const ContendedPeer& c) { return SameClaim(c, claim); });
    if (IsRestart(claim)) WithdrawWithoutSuccessor(claim.known);
}

// Probes both addresses of a claim (one probe when they are the same) and judges the answers
// kContestRound later.
void StartRound(ContendedPeer& claim) {
    claim.since = SteadyClock::now();
    claim.knownAnswered = claim.claimAnswered = false;
    NetIdEntry* known = NetAuto().FindPeer(claim.known);
    if (known == nullptr) return;
    claim.knownIP = known->IP;
    Probe(*known);
    if (claim.ip != known->IP) SendPacedICanDo(claim.ip, claim.claimed.DGPORT, kICanDo);
    RunLaterOnCallbackThread(kContestRound + std::chrono::milliseconds(10), [] {
        NetLockGuard lock;
        SettleContestedPeers();
    });
}

// A claim of a newer run of the known run's instance at its address (a restart).
bool IsRestart(const NetId& known, std::uint32_t knownIP, const NetId& claimed, std::uint32_t ip) {
    return SameInstance(known, claimed) && claimed.RUNID > known.RUNID && ip == knownIP;
}
bool IsRestart(const ContendedPeer& c) {
    return IsRestart(c.known, c.knownIP, c.claimed, c.ip);
}

bool RestartStands(const NetId& known) {
    const auto& contended = NetAuto().contended;
    return std::any_of(contended.begin(), contended.end(),
                       [&](const ContendedPeer& c) { return c.known == known && IsRestart(c); });
}

// A run heard over a stream from its address whose connection is still open lives there, silent
// or not (a stopped process, a machine asleep): answers in another run's name, or in its own from
// elsewhere, which can be sent blind, do not take its place. Its process ending, or another
// machine taking the address, closes the connection (WatchRunsStreams), and the claim is decided
// by the answers again.
bool HeldByItsStream(const NetIdEntry& known) {
    return known.streamHeard && RunsStreamOpen(known.NETID, known.IP);
}

// Answers whether the claim is decided (taken or dropped); starts its next round when due.
bool Settle(ContendedPeer& claim) {
    const NetIdEntry* known = NetAuto().FindPeer(claim.known);
    if (known == nullptr) return true;
    const auto now = SteadyClock::now();
    if (now - claim.since < kContestRound) return false;
    // The known run moved during the round (another contest decided): what it answered where it
    // was says nothing now, so the round starts again at its new address.
    if (known->IP != claim.knownIP) {
        StartRound(claim);
        return false;
    }
    // Only one process can hold an address's ports: a claim at the known address itself loses
    // as soon as the known run answers there.
    const bool sameAddress = claim.ip == known->IP;
    if (claim.knownAnswered && (sameAddress || !claim.claimAnswered)) {
        DLLLog(kLogError, kDirectory,
               "Warning. NetID still answers at IP = " + oslayer::inet_ntoa(known->IP) +
                   ". Ignored the claim of RunID = " + std::to_string(claim.claimed.RUNID) +
                   " from IP = " + oslayer::inet_ntoa(claim.ip));
        return true;
    }
    // While the known run's successor there claims its place, another program's claim waits: the
    // restart takes it when the old run is silent.
    if (!IsRestart(claim) && RestartStands(claim.known)) return false;
    // A stream from another address proves only that a host there writes in the run's name; one
    // from the known address, that the program holding its port now does.
    const bool heldByItsStream = (!claim.claimByStream || !sameAddress) && HeldByItsStream(*known);
    if (heldByItsStream) WatchRunsStreams(known->NETID, known->IP);
    if (claim.claimAnswered && !claim.knownAnswered && !heldByItsStream) {
        // A copy: taking the claim can start or decide other contests, which moves the table.
        TakeClaim(ContendedPeer(claim));
        return true;
    }
    if (now - claim.started > kContestGiveUp) {
        DLLLog(kLogError, kDirectory,
               "Warning. Gave up the claim from IP = " + oslayer::inet_ntoa(claim.ip) +
                   " for the NetID at IP = " + oslayer::inet_ntoa(known->IP));
        return true;
    }
    if (now - claim.since >= kContestRoundEvery) StartRound(claim);
    return false;
}

// Room for a new contest about `known`: a claim at its own address (a restart there) takes the
// place of the oldest other one when the entry's or the table's share is used up.
bool RoomForContest(const NetIdEntry& known, std::uint32_t ip) {
    auto& contended = NetAuto().contended;
    const auto ofPeer = [&](const ContendedPeer& c) { return c.known == known.NETID; };
    const bool peerFull = static_cast<std::size_t>(std::count_if(contended.begin(), contended.end(),
                                                                 ofPeer)) >= kMaxContestsPerPeer;
    if (!peerFull && contended.size() < kMaxContended) return true;
    if (ip != known.IP) return false;
    const auto oldest =
        peerFull ? std::find_if(contended.begin(), contended.end(), ofPeer) : contended.begin();
    contended.erase(oldest);
    return true;
}

// Rounds of a proposed list are timed on the callback thread, so that they end also when no
// timer step comes.
void SettleListsAfterTheRound() {
    RunLaterOnCallbackThread(kContestRound + std::chrono::milliseconds(10), [] {
        NetLockGuard lock;
        SettleServiceLists();
    });
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Whether the run's held services are exactly `names`.
bool HoldsList(const NetId& run, const std::vector<std::string>& names) {
    std::vector<std::string> held;
    for (const NetServiceEntry& service : NetAuto().qAutoNetServices)
        if (service.NETID == run) held.push_back(service.SERVICENAME);
    return Sorted(std::move(held)) == Sorted(names);
}

bool HoldsNone(const NetId& run) {
    const auto& services = NetAuto().qAutoNetServices;
    return std::none_of(services.begin(), services.end(),
                        [&](const NetServiceEntry& s) { return s.NETID == run; });
}

// Replaces the run's services when its list changed; answers whether it did.
bool RedoServices(const NetId& from, const std::vector<std::string>& names,
                  const std::string& description) {
    if (HoldsList(from, names)) return false;
    DLLLog(kLogInfo, kLists, "New Service Name for this NetID. Will redo qNetServices.");
    auto& services = NetAuto().qAutoNetServices;
    for (auto it = services.end(); it != services.begin();) {
        --it;
        if (!(it->NETID == from)) continue;
        SendNetAutoNotify(it->SERVICENAME, from, false);
        it = services.erase(it);
    }
    for (const std::string& name : names) {
        const auto at = std::lower_bound(
            services.begin(), services.end(), std::make_tuple(from, std::string_view(name)),
            [](const NetServiceEntry& e, const auto& key) {
                return std::make_tuple(e.NETID, std::string_view(e.SERVICENAME)) < key;
            });
        if (at != services.end() && at->NETID == from && at->SERVICENAME == name) continue;
        services.insert(at, NetServiceEntry{from, description, name, 1});
        SendNetAutoNotify(name, from, false);
    }
    return true;
}

// A run that said goodbye (its list taken empty) while, or just before, a newer run of its program
// claims its place at its address (a quit and a start) offers what it offered until the claim is
// decided: a save made meanwhile waits for its successor, which takes it with the place, instead
// of skipping the workstation.
void OfferForItsSuccessor(const NetId& run) {
    NetIdEntry* entry = NetAuto().FindPeer(run);
    if (entry == nullptr) return;
    auto& services = NetAuto().qAutoNetServices;
    // Marked inactive by a connection refused while the program restarted: active again, as its
    // successor's will be.
    for (NetServiceEntry& service : services) {
        if (service.NETID != run || service.ACTIVE == 1) continue;
        service.ACTIVE = 1;
        SendNetAutoNotify(service.SERVICENAME, run, false);
    }
    if (entry->offeredBeforeGoodbye.empty() || !HoldsNone(run)) return;
    for (const auto& [name, description] : entry->offeredBeforeGoodbye) {
        InsertInOrder({run, description, name, 1});
        SendNetAutoNotify(name, run, false);
    }
    entry->offeredForSuccessor = true;
}

// A goodbye keeps the run offered for kSuccessorWait, the time a program takes to start again
// and announce itself (a quit and a start), and after that while its successor claims its place:
// a save made meanwhile waits for the successor. Answers whether it is kept (the withdrawal can be
// timed only on the callback thread).
bool KeptForItsSuccessor(NetIdEntry& entry, const ProposedServices& list) {
    if (!list.names.empty() || entry.offeredBeforeGoodbye.empty()) return false;
    const NetId run = entry.NETID;
    if (!RunLaterOnCallbackThread(kSuccessorWait, [run] {
            NetLockGuard lock;
            WithdrawWithoutSuccessor(run);
        })) {
        return false;
    }
    entry.offeredForSuccessor = true;
    DLLLog(kLogInfo, kLists,
           "NetID at IP = " + oslayer::inet_ntoa(entry.IP) +
               " said goodbye. Its services stay offered for a run that takes its place.");
    return true;
}

// No successor took the place after all (its claim was dropped): the run's goodbye stands.
void WithdrawWithoutSuccessor(const NetId& run) {
    NetIdEntry* entry = NetAuto().FindPeer(run);
    if (entry == nullptr || !entry->offeredForSuccessor || RestartStands(run)) return;
    entry->offeredForSuccessor = false;
    RedoServices(run, {}, std::string());
}

// A run first heard from an acknowledgement, which carries no name, takes the first name that
// a packet of that run brings on evidence; one whose place a contest decided takes its name and
// description from its next answer to our probe (what it held may have been a claimant's). The
// local objects then read their servers again.
void TakeName(NetIdEntry& entry, std::string_view name, const std::string& description) {
    if (entry.UNIQUENETNAME.empty() && !Clip(name).empty())
        entry.UNIQUENETNAME = MakeUniqueNetName(name);
    if (!entry.nameFromNextAnswer) return;
    entry.nameFromNextAnswer = false;
    bool changed = false;
    if (!Clip(name).empty() && Clip(name) != entry.UNIQUENETNAME) {
        const std::string held = std::exchange(entry.UNIQUENETNAME, std::string());
        entry.UNIQUENETNAME = MakeUniqueNetName(name);
        changed = entry.UNIQUENETNAME != held;
    }
    for (NetServiceEntry& service : NetAuto().qAutoNetServices) {
        if (!(service.NETID == entry.NETID) || service.DESCRIPTION == description) continue;
        service.DESCRIPTION = description;
        changed = true;
    }
    if (!changed) return;
    DLLLog(kLogInfo, kLists,
           "NetID at IP = " + oslayer::inet_ntoa(entry.IP) +
               " answered with its own name. NetName = " + entry.UNIQUENETNAME);
    SendNetAutoNotify("", entry.NETID, true);
}

// A list taken from a round is asked for again later, at growing intervals: a forger that kept
// sending while the run's answers were lost may have won the round, and the run's next answer
// then opens a round of its own.
void TakeList(NetIdEntry& entry, const ProposedServices& list) {
    entry.offeredBeforeGoodbye.clear();
    entry.offeredForSuccessor = false;
    if (list.names.empty()) {
        for (const NetServiceEntry& service : NetAuto().qAutoNetServices)
            if (service.NETID == entry.NETID)
                entry.offeredBeforeGoodbye.emplace_back(service.SERVICENAME, service.DESCRIPTION);
    }
    if (!KeptForItsSuccessor(entry, list)) {
        RedoServices(entry.NETID, list.names, list.description);
        if (RestartStands(entry.NETID)) OfferForItsSuccessor(entry.NETID);
    }
    TakeName(entry, list.name, list.description);
    if (!list.names.empty()) CheckForOutGoingNetAutoPackets(entry.NETID);
    entry.listCheckInterval = kFirstListCheck;
    entry.listCheckAt = SteadyClock::now() + kFirstListCheck;
}

// Probes the run when its list is due to be asked again.
void CheckTakenList(NetIdEntry& entry, SteadyClock::time_point now) {
    if (!entry.listCheckAt || now < *entry.listCheckAt || entry.proposed) return;
    if (!entry.nameFromStream) entry.nameFromNextAnswer = true;
    Probe(entry);
    entry.listCheckInterval *= 2;
    if (entry.listCheckInterval > kLastListCheck) {
        entry.listCheckAt.reset();
    } else {
        entry.listCheckAt = now + entry.listCheckInterval;
    }
}

void ClearAsGone(const NetId& run, std::uint32_t ip) {
    DLLLog(kLogError, kLists,
           "NetID at IP = " + oslayer::inet_ntoa(ip) +
               " said its services changed and no longer answers. Clearing it with what waits "
               "for it.");
    ClearNetAutoNetID(run);
}

// A run that announced another list and then answered nothing is taken as gone, with what waits
// for it, once nothing accepts a connection at its stream port (its program quit): one still
// accepting there (its answers lost on the way, or a stopped one, the list forged) keeps its place
// and the list it had.
void ClearUnlessItsProgramAccepts(const NetId& run, std::uint32_t ip) {
    const bool asked = AskStreamAt(ip, run.SPORT, [run, ip](StreamCheckResult result) {
        const NetIdEntry* entry = NetAuto().FindPeer(run);
        if (entry == nullptr || entry->IP != ip) return;
        if (result != StreamCheckResult::kAccepted) {
            ClearAsGone(run, ip);
            return;
        }
        DLLLog(kLogError, kLists,
               "Warning. NetID at IP = " + oslayer::inet_ntoa(ip) +
                   " answered nothing to another list, but a program accepts connections at its "
                   "SPort. Kept the list it had.");
    });
    if (!asked) ClearAsGone(run, ip);
}

// Decides the entry's proposed list once its round is over (the entry may leave the directory).
void SettleProposal(NetIdEntry& entry, SteadyClock::time_point now) {
    ProposedServices& proposed = *entry.proposed;
    if (now - proposed.askedAt < kContestRound) return;
    const std::string ip = oslayer::inet_ntoa(entry.IP);
    if (proposed.heldAnswered || (proposed.alive && !proposed.answered)) {
        DLLLog(kLogError, kLists,
               "Warning. NetID at IP = " + ip +
                   " still answers with the services it offered. Ignored another list for it.");
        entry.proposed.reset();
        return;
    }
    // Copies sent from its address can fill what a flood's filter lets in after our probe before
    // the run's own answer comes: that it was not heard decides nothing then.
    if (AddressFloodFiltered(entry.IP)) {
        DLLLog(kLogError, kLists,
               "Warning. NetID at IP = " + ip +
                   " is flooded from its address. Ignored another list for it.");
        entry.proposed.reset();
        return;
    }
    // A run that still holds its stream lives there: an answer heard while it is silent (a
    // stopped process) does not change its list, nor does its silence clear it. Its connection
    // is not kept open for this: a list it changes itself is taken once it closes as idle.
    const bool held = HeldByItsStream(entry);
    if (proposed.answered && !held) {
        DLLLog(kLogInfo, kLists, "NetID at IP = " + ip + " answered with its new services.");
        const ProposedServices taken = std::move(proposed);
        entry.proposed.reset();
        TakeList(entry, taken);
        return;
    }
    if (held || proposed.round < kSilentRounds) {
        ++proposed.round;
        proposed.answered = false;
        proposed.askedAt = now;
        Probe(entry);
        SettleListsAfterTheRound();
        return;
    }
    entry.proposed.reset();
    ClearUnlessItsProgramAccepts(entry.NETID, entry.IP);
}

// A proven copy of this machine's identity elsewhere: this run takes a fresh one, as a first
// start would, and announces it.
void TakeFreshIdentity(std::uint32_t ip) {
    const NetId old = Core().OurNetID;
    TakeFreshMachineIdentity();
    NetAuto().identityChangedAt = SteadyClock::now();
    DLLLog(kLogError, kIdentity,
           "Warning. Another machine answers with this machine's identity at IP = " +
               oslayer::inet_ntoa(ip) +
               " (a copied machine). Took a fresh identity, stored it, and announce it now.");
    if (NetAuto().FindPeer(old) != nullptr) ClearNetAutoNetID(old);
    NetAutoSendBroadCast(kICanDo, 0);
    AnnounceRepeatedly();
}

// An answer with our identity came from `ip` after our probe: the copy is taken as proven only
// when a program also accepts a stream connection at our stream port there (a forger at an
// address where nothing listens, or at none, proves nothing).
void CheckCopyByStream(std::uint32_t ip) {
    NetAuto().cloneStreamAsked = AskStreamAt(ip, Core().OurNetID.SPORT, [ip](auto result) {
        NetAuto().cloneStreamAsked = false;
        if (result == StreamCheckResult::kAccepted) {
            TakeFreshIdentity(ip);
            return;
        }
        DLLLog(kLogError, kIdentity,
               "Warning. Packets with this machine's identity came from IP = " +
                   oslayer::inet_ntoa(ip) +
                   ", but no program accepts a connection there. Kept the identity.");
    });
}

void MarkFound(NetIdEntry& entry) {
    entry.found = true;
    DLLLog(kLogInfo, kDirectory, "Found NetID at its IP = " + oslayer::inet_ntoa(entry.IP));
    SendNetAutoNotify("", entry.NETID, true);
    ContestSupersededRuns(entry);
}

// The found run of another program at the entry's address with the entry's stream or datagram
// port: one program holds a port, so the two cannot both be there.
NetIdEntry* HolderOfItsPorts(const NetIdEntry& entry) {
    for (NetIdEntry& e : NetAuto().qAutoNetID) {
        if (e.found && e.IP == entry.IP && !SameInstance(e.NETID, entry.NETID) &&
            (e.NETID.SPORT == entry.NETID.SPORT || e.NETID.DGPORT == entry.NETID.DGPORT)) {
            return &e;
        }
    }
    return nullptr;
}

// A program accepted a connection at the entry's stream port. That proves the port, not the run:
// when a found run of another program holds one of its ports there (a forger names a live peer's
// address and stream port), the entry is found only by a contest, once that run no longer
// answers there; else it is found now.
void FoundUnlessAnotherHoldsItsPorts(NetIdEntry& entry) {
    NetIdEntry* holder = HolderOfItsPorts(entry);
    if (holder == nullptr) {
        MarkFound(entry);
        return;
    }
    DLLLog(kLogError, kDirectory,
           "Warning. NetID answered at IP = " + oslayer::inet_ntoa(entry.IP) +
               " on the ports of another found NetID. Found only if that one no longer answers.");
    Contest(*holder, NetId(entry.NETID), entry.IP, false);
}

// A run that answered our probe as a datagram is found once a program also accepts a stream
// connection at its stream port there: a forger's datagram that merely followed the probe finds
// nothing. The check tries a few connections (StreamCheckTriesNow): a lost handshake packet
// would leave the pair apart until the run's next repeated announcement. A check that finds
// nobody at the address drops every entry waiting there: their datagrams are dropped unread
// for a while during a flood (AddressAbsent).
void FindByStream(NetIdEntry& entry) {
    if (entry.streamAsked) return;
    if (entry.NETID == Core().OurNetID) {
        MarkFound(entry);  // our own announcement come back: nothing to prove
        return;
    }
    const NetId run = entry.NETID;
    const std::uint32_t ip = entry.IP;
    entry.streamAsked = AskStreamAt(
        ip, run.SPORT,
        [run, ip](auto result) {
            NetIdEntry* asked = NetAuto().FindPeer(run);
            if (asked != nullptr && asked->IP == ip) asked->streamAsked = false;
            if (result == StreamCheckResult::kNobodyThere) ForgetUnconfirmedAt(ip);
            asked = NetAuto().FindPeer(run);
            if (asked == nullptr || asked->IP != ip || asked->found) return;
            if (result == StreamCheckResult::kAccepted) {
                FoundUnlessAnotherHoldsItsPorts(*asked);
                return;
            }
            DLLLog(kLogError, kDirectory,
                   "Warning. NetID answered at IP = " + oslayer::inet_ntoa(ip) +
                       ", but no program accepts a connection at its SPort = " +
                       std::to_string(run.SPORT) + ". Not offered as a server.");
        },
        CheckOf::kAnsweredRun, StreamCheckTriesNow());
    // Packets reach the directory on the callback thread, where checks are timed; with no such
    // thread, as in a test of the directory alone, the answer finds the run.
    if (!entry.streamAsked && !CallbackThreadRuns()) FoundUnlessAnotherHoldsItsPorts(entry);
}

// The run reached us over a stream from `ip`: a run of another program on one of its ports there
// that was never heard over a stream is not there (a forger's made-up run, announced on the port
// before the program's listener came up or while its old run restarted), and goes with what waits
// for it, so that none of it is written on this run's connection.
void DropRunsHeardOnlyByDatagramOnPortsOf(const NetId& run, std::uint32_t ip) {
    std::vector<NetId> gone;
    for (const NetIdEntry& e : NetAuto().qAutoNetID) {
        if (e.IP == ip && !e.streamHeard && !SameInstance(e.NETID, run) &&
            (e.NETID.SPORT == run.SPORT || e.NETID.DGPORT == run.DGPORT)) {
            gone.push_back(e.NETID);
        }
    }
    for (const NetId& other : gone) {
        DLLLog(kLogError, kDirectory,
               "Warning. NetID RunID = " + std::to_string(other.RUNID) +
                   " at IP = " + oslayer::inet_ntoa(ip) +
                   " was heard only by datagram on the ports of a NetID that reached us over a "
                   "stream from there. Will clear it.");
        ClearNetAutoNetID(other);
    }
}

// A run newly found at its address: an entry of another instance at the same address and
// datagram or stream port can no longer be there (one process holds a port), so it is
// contested there.
void ContestSupersededRuns(const NetIdEntry& found) {
    // Copied: a contest decided here may take entries out of the directory.
    const NetId run = found.NETID;
    const std::uint32_t ip = found.IP;
    std::vector<NetId> others;
    for (const NetIdEntry& e : NetAuto().qAutoNetID) {
        if (e.found && e.IP == ip && !SameInstance(e.NETID, run) &&
            (e.NETID.DGPORT == run.DGPORT || e.NETID.SPORT == run.SPORT)) {
            others.push_back(e.NETID);
        }
    }
    for (const NetId& other : others)
        if (NetIdEntry* entry = NetAuto().FindPeer(other)) Contest(*entry, run, ip, true);
}

}  // namespace

bool SameInstance(const NetId& a, const NetId& b) {
    return a.GUID1 == b.GUID1 && a.GUID2 == b.GUID2 && a.SPORT == b.SPORT && a.DGPORT == b.DGPORT;
}

void Probe(NetIdEntry& entry) {
    entry.probedAt = SteadyClock::now();
    if (SendPacedICanDo(entry.IP, entry.NETID.DGPORT, kICanDo) != 0)
        DLLLog(kLogError, kDirectory, "Error. Could not send ICanDo");
}

bool AnswersOurProbe(const NetIdEntry& entry) {
    const auto now = SteadyClock::now();
    return entry.probedAt && now > *entry.probedAt && now - *entry.probedAt <= kContestRound;
}

void NoteHeard(NetIdEntry& entry, bool fromICanDo) {
    const auto now = SteadyClock::now();
    entry.lastHeard = now;
    const NetId run = entry.NETID;
    const std::uint32_t ip = entry.IP;
    if (!fromICanDo) entry.streamHeard = true;
    for (ContendedPeer& claim : NetAuto().contended) {
        if (now <= claim.since) continue;
        if (claim.known == entry.NETID) claim.knownAnswered = true;
        // A claim waiting in the directory, on the ports of a found run of another program.
        if (claim.claimed == entry.NETID && claim.ip == entry.IP) claim.claimAnswered = true;
    }
    if (entry.proposed && !fromICanDo) entry.proposed->alive = true;
    const bool answersAProbe = fromICanDo && entry.probedAt && now > *entry.probedAt;
    if (!entry.found && fromICanDo && !answersAProbe) return;
    if (answersAProbe) entry.answered = true;
    RunConfirmedAt(entry.NETID, entry.IP);
    if (!entry.found) {
        if (fromICanDo) {
            FindByStream(entry);
        } else {
            MarkFound(entry);
        }
    }
    if (!fromICanDo) DropRunsHeardOnlyByDatagramOnPortsOf(run, ip);
}

bool TakeAnnouncedServices(const NetId& from, const std::vector<std::string>& names,
                           const std::string& description, std::string_view name) {
    NetIdEntry* entry = NetAuto().FindPeer(from);
    if (entry == nullptr) return false;
    if (!entry->found || (HoldsNone(from) && AnswersOurProbe(*entry))) {
        const bool redone = RedoServices(from, names, description);
        if (!entry->found || AnswersOurProbe(*entry)) TakeName(*entry, name, description);
        if (redone && !names.empty()) CheckForOutGoingNetAutoPackets(from);
        return redone;
    }
    const auto now = SteadyClock::now();
    const bool held = HoldsList(from, names);
    if (entry->proposed) {
        ProposedServices& proposed = *entry->proposed;
        if (now <= proposed.askedAt) return false;
        if (held) {
            proposed.heldAnswered = true;
        } else {
            proposed.answered = true;
            proposed.names = names;
            proposed.description = description;
            proposed.name = std::string(name);
        }
        return false;
    }
    if (held) {
        if (AnswersOurProbe(*entry)) TakeName(*entry, name, description);
        return false;
    }
    DLLLog(kLogInfo, kLists,
           "NetID at IP = " + oslayer::inet_ntoa(entry->IP) +
               " announced other services. Asking it: its answer decides.");
    entry->proposed = ProposedServices{names, description, std::string(name), now};
    Probe(*entry);
    SettleListsAfterTheRound();
    return true;
}

void ContestSharedAddresses() {
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::vector<NetId>> found;
    for (const NetIdEntry& entry : NetAuto().qAutoNetID)
        if (entry.found) found[{entry.IP, entry.NETID.DGPORT}].push_back(entry.NETID);
    for (const auto& [address, runs] : found) {
        if (runs.size() < 2) continue;
        for (const NetId& run : runs)
            if (const NetIdEntry* entry = NetAuto().FindPeer(run)) ContestSupersededRuns(*entry);
    }
}

void SettleServiceLists() {
    const auto now = SteadyClock::now();
    std::vector<NetId> due;
    for (NetIdEntry& entry : NetAuto().qAutoNetID) {
        CheckTakenList(entry, now);
        if (entry.proposed) due.push_back(entry.NETID);
    }
    for (const NetId& run : due) {
        NetIdEntry* entry = NetAuto().FindPeer(run);
        if (entry != nullptr && entry->proposed) SettleProposal(*entry, now);
    }
}

bool IsOwnAddress(std::uint32_t ip) {
    if ((ip & 0xFF) == 127) return true;
    const auto& known = Core().LocalIPs;
    if (std::find(known.begin(), known.end(), ip) != known.end()) return true;
    if (RunTimeLoadProcedures_IPHelper() != 0) return false;
    const auto rows = ReadIpAddrTable(kIdentity);
    if (!rows) return false;
    return std::any_of(rows->begin(), rows->end(),
                       [&](const oslayer::IpAddrRow& row) { return row.address == ip; });
}

void OwnIdentityHeardFrom(std::uint32_t ip) {
    NetAutoTables& tables = NetAuto();
    const auto now = SteadyClock::now();
    ClonePeerProbe& probe = tables.cloneProbe;
    const bool probing = probe.ip != 0 && now - probe.askedAt <= kContestRound;
    if (probing && probe.ip == ip && now > probe.askedAt) {
        probe = {};
        if (!tables.cloneStreamAsked) CheckCopyByStream(ip);
        return;
    }
    if (probing || tables.cloneStreamAsked ||
        (tables.identityChangedAt && now - *tables.identityChangedAt < kIdentityKept)) {
        return;
    }
    probe = {ip, now};
    DLLLog(kLogError, kIdentity,
           "Warning. A packet with this machine's identity came from IP = " +
               oslayer::inet_ntoa(ip) + ", an address of another machine. Asking there.");
    SendPacedICanDo(ip, Core().OurNetID.DGPORT, kICanDo);
}

// A packet of a known instance (its run from another address, or another run) that the directory
// does not take: the claim is noted as answering when a contest about it stands, else (at most
// once a kContestRepeat for the entry) a contest starts. `confirmed`: it came over a stream.
void Contest(NetIdEntry& known, const NetId& claimed, std::uint32_t ip, bool confirmed) {
    auto& contended = NetAuto().contended;
    const auto now = SteadyClock::now();
    const auto pending = std::find_if(contended.begin(), contended.end(), [&](const auto& c) {
        return c.known == known.NETID && c.claimed == claimed && c.ip == ip;
    });
    if (pending != contended.end()) {
        if (confirmed || now > pending->since) pending->claimAnswered = true;
        pending->claimByStream = pending->claimByStream || confirmed;
        const ContendedPeer claim = *pending;
        if (Settle(*pending)) ForgetClaim(claim);
        return;
    }
    // A restart at the known address is contested at once, one at a time: another program's
    // claim on its ports may have started a contest just before.
    const bool restart = IsRestart(known.NETID, known.IP, claimed, ip);
    if ((!restart || RestartStands(known.NETID)) && known.contestedAt &&
        now - *known.contestedAt < kContestRepeat) {
        return;
    }
    if (!RoomForContest(known, ip)) return;
    known.contestedAt = now;
    if (ip != known.IP && SameInstance(claimed, known.NETID)) known.claimedFrom = ip;
    DLLLog(kLogError, kDirectory,
           "Warning. NetID known at IP = " + oslayer::inet_ntoa(known.IP) +
               " is claimed from IP = " + oslayer::inet_ntoa(ip) +
               " (RunID = " + std::to_string(claimed.RUNID) +
               "). Will take it only when found there and silent at its known IP.");
    ContendedPeer& claim = contended.emplace_back();
    claim.known = known.NETID;
    claim.claimed = claimed;
    claim.ip = ip;
    claim.started = now;
    StartRound(claim);
    claim.claimAnswered = claim.claimByStream = confirmed;
    // A connection that may hold the claim off is checked from now on: a host gone or replaced
    // is found so by the time the round ends, or soon after.
    if (HeldByItsStream(known)) WatchRunsStreams(known.NETID, known.IP);
    if (restart) OfferForItsSuccessor(known.NETID);
}

// A run that a contest moved, and whose new address fails: the address it left is contested
// again, so that a place taken while the peer was away goes back once the taker stops
// answering, even when the peer itself has nothing to send.
void ContestFormerAddress(NetIdEntry& entry) {
    const std::uint32_t claimed = entry.claimedFrom != 0 && entry.claimedFrom != entry.IP
                                      ? entry.claimedFrom
                                      : entry.formerIP;
    if (claimed == 0 || claimed == entry.IP) return;
    // Only a new contest: a standing one is decided by what its addresses answer.
    const auto& contended = NetAuto().contended;
    if (std::none_of(contended.begin(), contended.end(), [&](const ContendedPeer& c) {
            return c.known == entry.NETID && c.ip == claimed;
        })) {
        Contest(entry, entry.NETID, claimed, false);
    }
}

// Another run of a known instance. An older run at the known address is ignored; a newer one
// there replaces it at once when it reached us over a stream (only the restarted program can
// hold that address now), and is contested when it came as a datagram. Any other run from
// another address is contested. Answers whether an older run was removed.
bool CheckNetAutoRunID(const NetId& netId, std::uint32_t ip, bool fromICanDo, bool* ignore,
                       std::vector<TakenPacket>* reloads) {
    auto& directory = NetAuto().qAutoNetID;
    const auto same = std::find_if(directory.begin(), directory.end(), [&](const NetIdEntry& e) {
        return SameInstance(e.NETID, netId);
    });
    if (same == directory.end()) return false;
    DLLLog(kLogInfo, kDirectory,
           "Information: Found a different RunID in the NetID. Will loop through qAutoNetID and "
           "make corrections");
    if (same->IP != ip || (fromICanDo && netId.RUNID > same->NETID.RUNID)) {
        Contest(*same, netId, ip, !fromICanDo);
        // Taken only when this very answer decided the contest for it.
        *ignore = NetAuto().FindPeer(netId) == nullptr;
        return false;
    }
    const std::uint16_t dgPort = same->NETID.DGPORT;
    std::vector<NetId> older;
    for (const NetIdEntry& entry : directory) {
        if (!SameInstance(entry.NETID, netId)) continue;
        // A newer run heard there only by datagram may be made up (its answers can be sent
        // blind from the address); a run whose packets come over a stream from there is the
        // program that holds the port now, and takes the place.
        if (entry.NETID.RUNID > netId.RUNID && (fromICanDo || entry.streamHeard)) {
            DLLLog(kLogInfo, kDirectory,
                   "Found an newer RUNID = " + std::to_string(entry.NETID.RUNID) +
                       " already in qAutoNetID, will ignore current packet RunID = " +
                       std::to_string(netId.RUNID));
            *ignore = true;
            return false;
        }
        older.push_back(entry.NETID);
    }
    for (const NetId& run : older) {
        DLLLog(kLogInfo, kDirectory,
               run.RUNID > netId.RUNID
                   ? "RUNID = " + std::to_string(run.RUNID) +
                         " was heard only by datagram where RunID = " +
                         std::to_string(netId.RUNID) + " reached us over a stream. Will clear it."
                   : "Found an old RUNID = " + std::to_string(run.RUNID) + " will clear.");
        InheritServices(run, netId);
        std::vector<TakenPacket> taken = TakeUnsentReloads(run);
        std::move(taken.begin(), taken.end(), std::back_inserter(*reloads));
        ClearNetAutoNetID(run);
    }
    SendPacedICanDo(ip, dgPort, kICanDo);
    return !older.empty();
}

bool ContestAddress(const NetId& run, std::uint32_t ip) {
    NetIdEntry* known = NetAuto().FindPeer(run);
    if (known == nullptr) return false;
    Contest(*known, run, ip, true);
    known = NetAuto().FindPeer(run);
    return known != nullptr && known->IP == ip;
}

bool SuccessorExpected(const NetId& run) {
    const NetIdEntry* entry = NetAuto().FindPeer(run);
    return entry != nullptr && (entry->offeredForSuccessor || RestartStands(run));
}

void RunsStreamClosed(const NetId& run) {
    const auto& contended = NetAuto().contended;
    if (std::none_of(contended.begin(), contended.end(),
                     [&](const ContendedPeer& c) { return c.known == run; })) {
        return;
    }
    RunLaterOnCallbackThread(std::chrono::milliseconds(0), [] {
        NetLockGuard lock;
        SettleContestedPeers();
    });
}

void SettleContestedPeers() {
    // Settling one claim can start or decide others: each is looked up again before it is settled.
    const std::vector<ContendedPeer> claims = NetAuto().contended;
    for (const ContendedPeer& claim : claims) {
        auto& contended = NetAuto().contended;
        const auto standing =
            std::find_if(contended.begin(), contended.end(),
                         [&](const ContendedPeer& c) { return SameClaim(c, claim); });
        if (standing != contended.end() && Settle(*standing)) ForgetClaim(claim);
    }
}

}  // namespace net
