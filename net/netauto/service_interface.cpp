// The service interface's entry points over the peer service's tables.
#include "net/netauto/service_interface.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "net/core/callback_window.h"
#include "net/core/core_state.h"
#include "net/core/fixed_fields.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/transport.h"
#include "oslayer/winsock.h"
#include "runtime/command_line.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"

namespace net {
namespace {

// Copies at most N - 1 bytes and zero-fills the rest, so the field always ends in a zero. For
// example, with N = 8, "abcdefghij" keeps "abcdefg" followed by one zero, and "ab" is followed by
// six zeros.
template <std::size_t N>
void PutField(char (&field)[N], std::string_view text) {
    const std::size_t copied = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), copied);
    std::memset(field + copied, 0, N - copied);
}

std::string SizeLine(std::int32_t size, std::int32_t expected) {
    return "Invalid Structure size. Internal size = " + std::to_string(size) +
           " Sent size = " + std::to_string(expected);
}

// --- The event allocator

constexpr std::string_view kGetEvent = "NetGetUniqueEvent";

// Linear search by base. The pointer points into UniqueEventsQueue and is invalidated by any
// push_back or sort of that vector, so it must not be held across NextUniqueEvent.
UniqueEventEntry* FindBlock(std::int32_t base) {
    auto& blocks = NetAuto().UniqueEventsQueue;
    const auto it = std::find_if(blocks.begin(), blocks.end(),
                                 [base](const UniqueEventEntry& e) { return e.BASEEVENT == base; });
    return it == blocks.end() ? nullptr : &*it;
}

// The block freed longest ago, taken again; 0 when none is free.
std::int32_t SecondPass() {
    NetAutoTables& tables = NetAuto();
    tables.eventSecondPass = true;
    auto& blocks = tables.UniqueEventsQueue;
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const auto& a, const auto& b) { return a.FREECOUNTER < b.FREECOUNTER; });
    for (UniqueEventEntry& block : blocks) {
        if (block.FREECOUNTER <= 0) continue;
        block.FREECOUNTER = 0;
        DLLLog(kLogInfo, kGetEvent,
               "Unique event (on second parse) = " + std::to_string(block.BASEEVENT));
        return block.BASEEVENT;
    }
    DLLLog(kLogError, kGetEvent,
           "Warning. More events requested than we bargained for. Will give a unique event, but "
           "it's greater than " +
               std::to_string(kUniqueEventCeiling) + " and will get re-used more quickly.");
    return 0;
}

// Hands out the base of a block of kUniqueEventBlock numbers. nextEventBase holds the last base
// handed out. The first call gives 2053, the next finds 2053 taken and gives 2058, and so on up to
// 3073, which makes 205 fresh blocks. Once the base passes the ceiling, a freed block is reused.
// If none is free, the loop keeps appending blocks above the ceiling, and it always ends because
// the queue is finite.
std::int32_t NextUniqueEvent() {
    NetAutoTables& tables = NetAuto();
    // Zero means the allocator has never run, so it is set up lazily on the first call.
    if (tables.nextEventBase == 0) tables.nextEventBase = kFirstUniqueEvent;
    bool secondPassFailed = false;
    if (tables.nextEventBase > kUniqueEventCeiling || tables.eventSecondPass) {
        if (const std::int32_t reused = SecondPass()) return reused;
        secondPassFailed = true;
    }
    for (;;) {
        if (FindBlock(tables.nextEventBase) == nullptr) {
            tables.UniqueEventsQueue.push_back({tables.nextEventBase, 0});
            return tables.nextEventBase;
        }
        tables.nextEventBase += kUniqueEventBlock;
        // secondPassFailed keeps SecondPass to at most one run per call, because a second run in
        // the same call could not find a block the first missed.
        if (tables.nextEventBase > kUniqueEventCeiling && !secondPassFailed) {
            if (const std::int32_t reused = SecondPass()) return reused;
            secondPassFailed = true;
        }
    }
}

// --- Starting and stopping services

constexpr std::string_view kSetService = "NetAutoSetService";

// Splits a comma list and drops leading spaces, empty names and anything past kMaxNetAutoName. For
// example, "A, B,,C" gives A, B and C. The <= bound lets the text after the last comma be read,
// and an empty string yields one empty piece, which is dropped.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> split;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        std::string name(Clip(std::string_view(names).substr(start, comma - start)));
        // For a name of spaces only, find_first_not_of gives npos, so the whole name is erased
        // instead of erasing npos characters.
        name.erase(0, name.find_first_not_of(' ') == std::string::npos
                          ? name.size()
                          : name.find_first_not_of(' '));
        if (!name.empty()) split.push_back(name.substr(0, kMaxNetAutoName));
        start = comma + 1;
    }
    return split;
}

// Applies a start or stop of one name; answers whether it counts as a change.
bool ChangeService(const std::string& name, const NetServiceType& service, bool stop,
                   std::int32_t options) {
    auto& services = NetAuto().qAutoLocalServices;
    const std::string thread = std::to_string(service.THREAD);
    const auto found = std::find_if(services.begin(), services.end(), [&](const auto& e) {
        return e.SERVICENAME == name && e.THREAD == service.THREAD;
    });
    if (stop) {
        if (found == services.end()) {
            DLLLog(kLogInfo, kSetService,
                   "Trying to Deleting Service in the qlocalSerices Queue, but the service was not "
                   "there. ServiceName = " +
                       name + " Thread = " + thread);
            return false;
        }
        services.erase(found);
        DLLLog(kLogInfo, kSetService,
               "Deleting Service in the qlocalSerices Queue. ServiceName = " + name +
                   " Thread = " + thread);
        return true;
    }
    if (found == services.end()) {
        // upper_bound needs qAutoLocalServices kept in name order, and inserting here preserves
        // that order. A new entry goes after any entries of the same name.
        const auto at =
            std::upper_bound(services.begin(), services.end(), name,
                             [](const std::string& n, const auto& e) { return n < e.SERVICENAME; });
        services.insert(at, LocalServiceEntry{name, service.THREAD, service.EVENT, options, 0});
        DLLLog(kLogInfo, kSetService,
               "Added Service in the qAutoLocalServices Queue. ServiceName = " + name +
                   " Thread = " + thread + " Options = " + std::to_string(options) +
                   " records(qAutoLocalServices) = " + std::to_string(services.size()));
        return true;
    }
    // A repeated start overwrites the event and options, but counts as a change only when the
    // private or stored bit differs. For example, old options 0x201 and new 0x001 differ in
    // kServiceStoredFlag, so the call answers true.
    const std::int32_t compared = kServicePrivate | kServiceStoredFlag;
    const bool changed = (found->OPTIONS & compared) != (options & compared);
    DLLLog(kLogError, kSetService,
           "Warning!*!*!*! Service already exists in the qAutoLocalServices Queue. You can only "
           "have one service with the same name on the same thread. You are on your own from here "
           "on. ServiceName = " +
               name + " Thread = " + thread);
    found->THREAD = service.THREAD;
    found->EVENT = service.EVENT;
    found->OPTIONS = options;
    return changed;
}

// Loads the callback window and opens the ports at the first start; answers their failure.
std::int32_t StartTheCore() {
    // When the window fails to load, the ports are not tried, and that failure code is returned.
    const std::int32_t loaded = LoadCallBackWindow();
    if (loaded != 0) {
        DLLLog(kLogError, kSetService, "LoadCallBackWindow returned " + std::to_string(loaded));
        return loaded;
    }
    const std::int32_t ports = StartNetAutoListeningPorts();
    if (ports != 0) {
        DLLLog(kLogError, kSetService, "LoadNetAutoSockets returned " + std::to_string(ports));
    }
    return ports;
}

// --- Servers

void NewServer(NetPublicServicesQType& server, const NetServiceEntry& entry) {
    server = NetPublicServicesQType{};
    PutField(server.SERVICENAME, entry.SERVICENAME);
    server.NETID = entry.NETID;
    std::memset(server.RESERVED, ' ', sizeof server.RESERVED);
}

// What the directory says of the server now: a listed server follows its peer's moves.
void DescribeServer(NetPublicServicesQType& server, const NetServiceEntry& entry,
                    const NetIdEntry& peer) {
    // Rewritten on every refresh, so a peer's new name or address replaces the old one in an entry
    // the caller already holds.
    PutField(server.NETNAME, peer.UNIQUENETNAME);
    PutField(server.IPSTR, oslayer::inet_ntoa(peer.IP));
    PutField(server.DESCRIPTION, entry.DESCRIPTION);
}

}  // namespace

std::int32_t NetGetUniqueEvent() {
    NetLockGuard lock;
    // May return 0, or a base above kUniqueEventCeiling, once the range is used up.
    const std::int32_t event = NextUniqueEvent();
    DLLLog(kLogInfo, kGetEvent, "Unique event = " + std::to_string(event));
    return event;
}

// The block stays in the queue. It is only stamped with a counter that rises on every free, and
// that stamp sets the order of reuse. For example, freeing 2058 and then 2053 gives stamps 1 and
// 2, so 2058 is handed out first. Freeing a block twice restamps it later.
void NetFreeUniqueEvent(std::int32_t event) {
    NetLockGuard lock;
    UniqueEventEntry* block = FindBlock(event);
    if (block == nullptr) {
        DLLLog(kLogError, "NetFreeUniqueEvent",
               "Error event " + std::to_string(event) + " not found in UniqueEventsQueue");
        return;
    }
    block->FREECOUNTER = ++NetAuto().eventFreeCounter;
    DLLLog(kLogInfo, "NetFreeUniqueEvent", "Freeing Unique event = " + std::to_string(event));
}

std::int32_t NetAutoSetService(std::int32_t size, const NetServiceType& service) {
    // The name field is read only once the stated size matches; otherwise the list of names stays
    // blank.
    const std::string names = size == sizeof(NetServiceType) ? FieldValue(service.SERVICENAME) : "";
    if (DLLLogAllOn()) {
        DLLLog(kLogInfo, kSetService,
               "Called. ServiceName = " + names + " Thread = " + std::to_string(service.THREAD) +
                   " Options = " + std::to_string(service.OPTIONS));
    }
    NetLockGuard lock;
    if (Core().StartUpFailed != 0) {
        DLLLog(kLogError, kSetService, "Something went wrong and the DLL must not be loaded.");
        return -31;
    }
    if (size != static_cast<std::int32_t>(sizeof(NetServiceType))) {
        DLLLog(kLogError, kSetService, SizeLine(size, sizeof(NetServiceType)));
        return -4;
    }
    NetAutoTables& tables = NetAuto();
    // Zero means no packet id has been assigned yet, so sends start numbering at 1.
    if (tables.nextPacketId == 0) {
        tables.nextPacketId = 1;
        DLLLog(kLogInfo, kSetService, "Setting NetMem:StartingPacketID to 1");
    }
    // Stop wins only when the start bit is absent. For example, options 3 count as a start.
    const bool stop =
        (service.OPTIONS & kServiceStop) != 0 && (service.OPTIONS & kServiceStart) == 0;
    // The stop bit and the high bits are dropped before the options are stored: 0x10202 becomes
    // 0x0200.
    const std::int32_t options = service.OPTIONS & ~kServiceStop & 0xFFFF;
    // A named start reopens the library after a close-down. A stop, or a call with blank names,
    // then falls into the early return of 0 below.
    if (!stop && !names.empty()) Core().ClosedDown = 0;
    if (Core().ClosedDown != 0) {
        DLLLog(kLogInfo, kSetService,
               "DLL already shutdown. Ignoring StopService for ServiceName = " + names);
        return 0;
    }
    if (const std::int32_t failed = StartTheCore(); failed != 0) return failed;
    bool changed = false;
    // Blank names empty the whole local table, whether the call starts or stops.
    if (names.empty()) {
        DLLLog(kLogInfo, kSetService, "Freeing all entries in the qAutoLocalServices Queue");
        tables.qAutoLocalServices.clear();
        changed = true;
    }
    for (const std::string& name : SplitNames(names)) {
        // The call is written first so that the || never short-circuits it and every name is
        // applied, not just the names up to the first change.
        changed = ChangeService(name, service, stop, options) || changed;
    }
    // Broadcasts on a change, or on the very first call even without one, unless
    // kServiceNoBroadcast is set. It sends 2 for a stop and 1 otherwise.
    if ((changed || !tables.setServiceHasBroadcast) &&
        (service.OPTIONS & kServiceNoBroadcast) == 0) {
        tables.setServiceHasBroadcast = true;
        NetAutoSendBroadCast(stop ? 2 : 1, 0);
    }
    return 0;
}

std::int32_t NetAutoNotify(std::int32_t size, const NetServiceType& service) {
    constexpr std::string_view kProcedure = "NetAutoNotify";
    if (size != static_cast<std::int32_t>(sizeof(NetServiceType))) {
        DLLLog(kLogError, kProcedure, SizeLine(size, sizeof(NetServiceType)));
        return -4;
    }
    NetLockGuard lock;
    if (Core().CallBackWindowRunning == 0) return -56;
    const std::string name = FieldValue(service.SERVICENAME);
    // STATUS 1 marks a request for one service. STATUS 0 (a blank name) is a request for every
    // service and receives every notice in SendNetAutoNotify.
    const std::int32_t status = name.empty() ? 0 : 1;
    if ((service.OPTIONS & kServiceStart) != 0 && (service.OPTIONS & kServiceStop) != 0) {
        DLLLog(kLogError, kProcedure, "You can't start and stop a service in one go!");
        return -22;
    }
    auto& requests = NetAuto().qNotify;
    // Repeated starts add duplicate requests. A call with neither bit set changes nothing and
    // answers 0.
    if ((service.OPTIONS & kServiceStart) != 0) {
        requests.push_back({service.THREAD, service.EVENT, name, status});
        DLLLog(kLogInfo, kProcedure, "Added ServiceName = " + name + " to qNotify");
    }
    if ((service.OPTIONS & kServiceStop) != 0) {
        // Walks from the end and removes every request of this thread with the name, or all of the
        // thread's requests when the name is blank. erase returns the element after the one
        // removed, so the next --it reaches the one before it and none is skipped.
        for (auto it = requests.end(); it != requests.begin();) {
            --it;
            if (it->NOTIFYTHREAD != service.THREAD || (!name.empty() && it->SERVICENAME != name)) {
                continue;
            }
            it = requests.erase(it);
            DLLLog(kLogInfo, kProcedure, "Deleted ServiceName = " + name + " to qNotify");
        }
    }
    return 0;
}

namespace {

// A burst of changes (a flood of new peers above all) tells a service's thread once: the next
// notice waits until the thread has read its servers, or for kNoticeRepeat if it never does.
constexpr auto kNoticeRepeat = std::chrono::seconds(1);

// Stamps the time whenever it answers true. For example, after a notice at 0 s, a change at 0.3 s
// is held back, and one at 1.2 s is posted and restamped.
bool NoticeDue(NotifyEntry& request) {
    const auto now = std::chrono::steady_clock::now();
    if (request.unansweredNoticeSince && now - *request.unansweredNoticeSince < kNoticeRepeat)
        return false;
    request.unansweredNoticeSince = now;
    return true;
}

// The servers are being read for `serviceName` (every service when blank) on this thread.
void NoticesAnswered(std::string_view serviceName) {
    // Clears the stamp of a request that matches the name or belongs to the calling thread, so the
    // next change posts at once.
    const std::int32_t thread = runtime::CurrentThreadNumber();
    for (NotifyEntry& request : NetAuto().qNotify) {
        if (serviceName.empty() || request.SERVICENAME == serviceName ||
            request.NOTIFYTHREAD == thread)
            request.unansweredNoticeSince.reset();
    }
}

std::string PeerKey(const NetId& netId) {
    // Two ids make the same key only when all 16 bytes match.
    static_assert(sizeof(NetId) == 16, "the key takes the peer run's bytes whole");
    return std::string(reinterpret_cast<const char*>(&netId), sizeof netId);
}

std::string ServerKey(std::string_view serviceName, const NetId& netId) {
    // The zero byte separates the name from the id bytes inside the key.
    return std::string(serviceName) + '\0' + PeerKey(netId);
}

// The peer runs found at their addresses: only they are offered as servers, so that nothing is
// ever sent to a host and port that a datagram merely named.
std::unordered_map<std::string, const NetIdEntry*> FoundPeers() {
    // The pointers point into qAutoNetID and stay valid only while that table is unchanged, which
    // the caller's lock ensures. When two peers share an id, emplace keeps the first.
    std::unordered_map<std::string, const NetIdEntry*> found;
    for (const NetIdEntry& peer : NetAuto().qAutoNetID)
        if (peer.found) found.emplace(PeerKey(peer.NETID), &peer);
    return found;
}

}  // namespace

std::int32_t SendNetAutoNotify(std::string_view serviceName, const NetId&, bool byName) {
    auto& requests = NetAuto().qNotify;
    // Expects the library lock to be held by the caller.
    if (requests.empty()) return -1;
    for (NotifyEntry& request : requests) {
        // With byName, a blank serviceName wakes every request, and otherwise only requests for
        // that name. Without it, requests made with a blank name (STATUS bit clear) get every
        // change, and named requests only their own.
        const bool wanted = byName
                                ? serviceName.empty() || serviceName == request.SERVICENAME
                                : (request.STATUS & 1) == 0 || request.SERVICENAME == serviceName;
        if (!wanted) continue;
        if (DLLLogAllOn()) {
            DLLLog(kLogInfo, "SendNetAutoNotify",
                   "Posting Notification Event " + std::to_string(request.NOTIFYEVENT) +
                       " to the local NetAuto Object notifying it about ServiceName = " +
                       request.SERVICENAME +
                       " To Thread = " + std::to_string(request.NOTIFYTHREAD));
        }
        // Requests without a positive event or thread are logged but never posted, and NoticeDue
        // holds back repeats.
        if (request.NOTIFYEVENT > 0 && request.NOTIFYTHREAD > 0 && NoticeDue(request)) {
            runtime::PostEvent(request.NOTIFYEVENT, 0, request.NOTIFYTHREAD);
        }
    }
    return 0;
}

// Rebuilds the caller's list in place. Every entry is first marked stale with a space, then each
// active, found server is matched by name and peer, added if new, redescribed and marked 'A', and
// finally the stale ones are erased. For example, a list of X@p1 and Y@p2 against a directory of
// X@p1 and Z@p3 ends as X (refreshed) followed by Z.
std::int32_t NetAutoGetServer(std::int32_t size, const NetServiceType& service,
                              std::vector<NetPublicServicesQType>* servers) {
    constexpr std::string_view kProcedure = "NetAutoGetServer";
    // A record smaller than the service type would be read past its end.
    if (size != static_cast<std::int32_t>(sizeof(NetServiceType))) {
        DLLLog(kLogError, kProcedure, SizeLine(size, sizeof(NetServiceType)));
        return -4;
    }
    const std::string name = FieldValue(service.SERVICENAME);
    DLLLog(kLogInfo, kProcedure, "ServiceName = " + name);
    NetLockGuard lock;
    if (Core().CallBackWindowRunning == 0) {
        if (Core().ClosedDown != 0) {
            DLLLog(kLogInfo, kProcedure,
                   "Shutdown in process. Call to function ignored (this is quite acceptable "
                   "behaviour).");
            // During a shutdown the list is left as it was, and the call answers 0.
            return 0;
        }
        DLLLog(kLogError, kProcedure,
               "DLL not active. Use NetSetService first before calling this function");
        return -56;
    }
    if (servers == nullptr) {
        DLLLog(kLogError, kProcedure, "Warning. p_qExternalPublicServices &= NULL");
        return -22;
    }
    // Reading the servers answers the pending notices, so a later change notifies again without
    // waiting.
    NoticesAnswered(name);
    // Indexed once, so that the list is rebuilt in time linear in the directory's size.
    std::unordered_map<std::string, std::size_t> listed;
    for (std::size_t i = 0; i < servers->size(); ++i) {
        NetPublicServicesQType& server = (*servers)[i];
        server.RESERVED[0] = ' ';
        // If the caller's list holds the same server twice, only the first copy is indexed; the
        // second stays marked stale and is erased.
        listed.emplace(ServerKey(FieldValue(server.SERVICENAME), server.NETID), i);
    }
    const auto found = FoundPeers();
    for (const NetServiceEntry& entry : NetAuto().qAutoNetServices) {
        if (entry.ACTIVE != 1 || (!name.empty() && entry.SERVICENAME != name)) continue;
        const auto peer = found.find(PeerKey(entry.NETID));
        if (peer == found.end()) continue;
        const auto [at, added] =
            listed.emplace(ServerKey(entry.SERVICENAME, entry.NETID), servers->size());
        if (added) NewServer(servers->emplace_back(), entry);
        // Reached by index rather than a held reference, because emplace_back may reallocate the
        // vector.
        NetPublicServicesQType& server = (*servers)[at->second];
        DescribeServer(server, entry, *peer->second);
        server.RESERVED[0] = 'A';
    }
    std::erase_if(*servers, [](const auto& s) { return s.RESERVED[0] == ' '; });
    if (!servers->empty()) return 0;
    if (DLLLogAllOn()) {
        DLLLog(kLogError, kProcedure,
               "Records(p_qExternalPublicServices) = 0. Returning ServerNotFound");
    }
    // -16 means no server is left, even when the call succeeded.
    return -16;
}

namespace {

constexpr std::string_view kSendAsync = "NetAutoSendAsync";

// With "/pellan" (noted at the first call) and logging on, the send writes its steps.
void PellanTrace(std::string_view step) {
    // The command line is read once, at the first call; the logging switch is checked on every
    // call.
    static const bool pellan = !runtime::COMMAND("/pellan").empty();
    if (pellan && NetLogging().DLLLoggingOn != 0)
        DLLLog(kLogInfo, kSendAsync, "~~~(" + std::string(step));
}

std::string PacketLine(const NetPacketType& p) {
    return "Command = " + std::to_string(p.COMMAND) +
           " ServiceName = " + FieldValue(p.SERVICENAME) +
           " ToNetName = " + FieldValue(p.TONETNAME) +
           " FromNetName = " + FieldValue(p.FROMNETNAME) +
           " Options = " + std::to_string(p.OPTIONS) +
           " SetNumber = " + std::to_string(p.SETNUMBER) +
           " PacketNumber = " + std::to_string(p.PACKETNUMBER) +
           " ToThread = " + std::to_string(p.TOTHREAD) +
           " FromThread = " + std::to_string(p.FROMTHREAD) +
           " BinDataLen = " + std::to_string(p.BINDATALEN) +
           " Compress = " + std::to_string(p.COMPRESS) + " Encrypt = " + std::to_string(p.ENCRYPT);
}

// The peer a packet goes to by its TONETNAME, when it offers any service and was found at its
// address (never a host and port that only a datagram named).
const NetIdEntry* Receiver(const NetPacketType& packet) {
    // The first peer with that name is used. It must be found at its address and appear in at
    // least one service entry, active or not.
    const std::string to = FieldValue(packet.TONETNAME);
    const auto& directory = NetAuto().qAutoNetID;
    const auto peer = std::find_if(directory.begin(), directory.end(),
                                   [&](const NetIdEntry& e) { return e.UNIQUENETNAME == to; });
    if (peer == directory.end() || !peer->found) return nullptr;
    const auto& services = NetAuto().qAutoNetServices;
    const bool offers =
        std::any_of(services.begin(), services.end(),
                    [&](const NetServiceEntry& e) { return e.NETID == peer->NETID; });
    return offers ? &*peer : nullptr;
}

// What makes two packets of a reload service the same news: service, text and the numbers that
// go with them; empty for a packet of any other service, or one of a set.
std::string ReloadKey(const NetPacketType& packet) {
    const std::string service = FieldValue(packet.SERVICENAME);
    if (!NetAuto().reloadServices.contains(service) ||
        (packet.OPTIONS & (kPacketSetContinues | kPacketLastOfSet)) != 0) {
        return {};
    }
    // A BINDATALEN of -1 (the only negative value NetAutoSendAsync lets through) takes the text
    // from the whole field through Clip instead of by count.
    const std::string_view data(packet.BINDATA, sizeof packet.BINDATA);
    const std::string_view text = packet.BINDATALEN >= 0
                                      ? data.substr(0, static_cast<std::size_t>(packet.BINDATALEN))
                                      : Clip(data);
    return service + '\0' + std::string(text) + '\0' + std::to_string(packet.COMMAND) + ' ' +
           std::to_string(packet.OPTIONS) + ' ' + std::to_string(packet.TOTHREAD);
}

std::int32_t SendDataPacket(NetPacketType& packet, const NetId& to) {
    OutgoingPacketData extra;
    extra.reloadKey = ReloadKey(packet);
    // An identical reload still waiting, unsent, for this peer makes the send a silent success.
    if (!extra.reloadKey.empty() && UnsentReloadFor(to, extra.reloadKey)) {
        DLLLog(kLogInfo, kSendAsync,
               "The same refresh still waits for NetName = " + GetNetAutoNetIDName(to) +
                   ". Not queued again.");
        return 0;
    }
    std::array<std::uint8_t, packet_layout::kMaxDataPacketSize> buffer{};
    const std::int32_t length = MakeRawNetAutoDataPacket(buffer, packet, packet.ENCRYPT, to);
    // A negative length from the packet builder is returned as the error itself, and nothing is
    // sent.
    if (length < 0) return length;
    NetAutoTables& tables = NetAuto();
    const std::int32_t result = SendNetAutoAsyncTCPMsg(
        to, tables.nextPacketId, std::span<const std::uint8_t>(buffer.data(), length),
        std::move(extra));
    // A packet id is used up only by a successful send, so a failed send leaves the next id
    // unchanged.
    if (result == 0) {
        ++tables.nextPacketId;
    } else {
        HandleSendErr(result, to);
    }
    return result;
}

}  // namespace

std::int32_t NetAutoSendAsync(std::int32_t size, NetPacketType& packet) {
    PellanTrace("1) Called");
    if (size != static_cast<std::int32_t>(sizeof(NetPacketType))) {
        DLLLog(kLogError, kSendAsync,
               "Invalid Structure size. Size of packet passed to DLL = " + std::to_string(size) +
                   " Should be = " + std::to_string(sizeof(NetPacketType)));
        return -4;
    }
    // A data length the packet cannot hold is refused before anything is built.
    if (packet.BINDATALEN < -1 || packet.BINDATALEN > packet_layout::kMaxBinData) return -4;
    NetLockGuard lock;
    if (Core().CallBackWindowRunning == 0) {
        DLLLog(kLogError, kSendAsync,
               "DLL not active. Use NetSetService before calling this function.");
        return -56;
    }
    if ((packet.OPTIONS & kPacketReply) != 0) {
        DLLLog(kLogInfo, kSendAsync, "Using Net:Response in send");
        // A reply goes to the address recorded in the packet, not through a directory lookup by
        // name.
        const NetId to = packet.DIRECTRESPONSE;
        // -18 when the address's GUID1 or SPORT is zero.
        if (to.GUID1 == 0 || to.SPORT == 0) {
            DLLLog(kLogError, "NetSend",
                   "Bad response address: GUID = " + std::to_string(to.GUID1) +
                       " SPort = " + std::to_string(to.SPORT));
            return -18;
        }
        // Clears the reply bit in the caller's own packet, before the copy is taken, so the reply
        // does not carry the bit.
        packet.OPTIONS &= ~kPacketReply;
        auto reply = std::make_unique<NetPacketType>(packet);
        // Swapping the names and threads addresses the reply back to the sender's thread.
        std::swap(reply->TONETNAME, reply->FROMNETNAME);
        std::swap(reply->TOTHREAD, reply->FROMTHREAD);
        DLLLog(kLogInfo, kSendAsync,
               "About to Send Net:Response Packet of : " + PacketLine(*reply));
        PellanTrace("2) Sending the reply");
        return SendDataPacket(*reply, to);
    }
    const NetIdEntry* receiver = Receiver(packet);
    // -12 when no found peer carries the name or offers a service.
    if (receiver == nullptr) {
        DLLLog(kLogError, kSendAsync,
               "Error (-12). Receiver not found in qNetServices. " + PacketLine(packet));
        return -12;
    }
    DLLLog(kLogInfo, kSendAsync,
           "Sending Asynchronous Packet : ServiceName (qNetServices) = " + PacketLine(packet));
    PellanTrace("2) Sending");
    return SendDataPacket(packet, receiver->NETID);
}

void NetAutoSetReloadService(std::string_view serviceName) {
    NetLockGuard lock;
    // A set, so a name added twice is stored once.
    NetAuto().reloadServices.emplace(Clip(serviceName).substr(0, kMaxNetAutoName));
}

std::int32_t NetAutoSendSync(std::int32_t, const NetPacketType&) {
    // Always answers -38 and sends nothing.
    DLLLog(kLogError, "NetAutoSendSync", "This function is no longer supported");
    return -38;
}

std::string GetNetAutoNetIDName(const NetId& netId) {
    // An unknown peer gives an empty name and no log entry.
    const NetIdEntry* entry = NetAuto().FindPeer(netId);
    return entry ? entry->UNIQUENETNAME : std::string();
}

std::uint32_t GetNetAutoNetIDIP(const NetId& netId) {
    if (const NetIdEntry* entry = NetAuto().FindPeer(netId)) return entry->IP;
    // An unknown peer is logged and answers 0.
    DLLLog(kLogError, "GetNetAutoNetIDIP",
           "IP Address Not Found: Could not find IP Address in qAutoNetID. Error = 30 Entry not "
           "found GUID = " +
               std::to_string(netId.GUID1) + " " + std::to_string(netId.GUID2) +
               " RUNID = " + std::to_string(netId.RUNID));
    return 0;
}

}  // namespace net
