// The receiving path: dispatch by packet type, ICanDo-type packets, data packets and their hand
// over to the services.
#include "net/netauto/receive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <tuple>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/fixed_fields.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/netauto/acknowledgements.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/peer_trust.h"
#include "net/netauto/service_interface.h"
#include "net/netauto/stream_checks.h"
#include "net/netauto/transport.h"
#include "runtime/clock.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"

namespace net {
namespace {

// Each of these names the receiving function in its log lines, so every line a function writes can
// be traced back to it.
constexpr std::string_view kNewMsg = "n_acceptNewMsg";
constexpr std::string_view kCanDo = "n_acceptNetAutoCanDoTypePacket";
constexpr std::string_view kData = "n_acceptNetAutoDataPacket";
constexpr std::string_view kReceive = "NetAutoReceive";

// --- ICanDo-type packets

std::vector<std::string> ServiceNames(std::string_view list, bool fromOurselves) {
    // Only a name that ends in a comma is taken, and text after the last comma is dropped: "a,b,c"
    // yields a and b, and "a,b," yields a and b. Each name is cut to kMaxNetAutoName characters,
    // empty names between two commas are skipped, and the list stops at kMaxServicesPerPeer names.
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t comma = list.find(','); comma != std::string_view::npos;
         comma = list.find(',', start)) {
        std::string name(list.substr(start, std::min(comma - start, kMaxNetAutoName)));
        start = comma + 1;
        if (name.empty()) continue;
        // A name that is not one of our local services is kept even when the packet is our own.
        if (fromOurselves) {
            // Our own packet came back: of our services only those flagged 0x200 count.
            const auto& local = NetAuto().qAutoLocalServices;
            const auto own =
                std::find_if(local.begin(), local.end(),
                             [&](const LocalServiceEntry& e) { return e.SERVICENAME == name; });
            if (own != local.end() && (own->OPTIONS & kServiceStoredFlag) == 0) continue;
        }
        names.push_back(name);
        if (names.size() == kMaxServicesPerPeer) break;
    }
    return names;
}

void LogServiceTable() {
    // The whole table is formatted only when full logging is on, so a normal run does no string
    // work per entry.
    if (!DLLLogAllOn()) return;
    const auto& services = NetAuto().qAutoNetServices;
    DLLLog(
        kLogInfo, kCanDo,
        "-- Start of List of Public NetAuto Services on other NetAuto instances (qNetServices):");
    // Entries are shown numbered from 1, as "[i] of n", in table order.
    for (std::size_t i = 0; i < services.size(); ++i) {
        const NetServiceEntry& e = services[i];
        DLLLog(kLogInfo, kCanDo,
               "-- [" + std::to_string(i + 1) + "] of " + std::to_string(services.size()) +
                   ". ServiceName = " + e.SERVICENAME + " Active = " + std::to_string(e.ACTIVE) +
                   " NetName = " + GetNetAutoNetIDName(e.NETID) + " Description = " +
                   e.DESCRIPTION + " IP = " + oslayer::inet_ntoa(GetNetAutoNetIDIP(e.NETID)));
    }
    DLLLog(kLogInfo, kCanDo,
           "-- End of List of Public NetAuto Services on other NetAuto instances (qNetServices):");
}

// Answers an ICanDo after a random 0 to n milliseconds, n the remote services held between 2
// and 50, on a one-shot timer of the callback thread: the lock is not held while it waits.
// Answers to one address are paced (SendPacedICanDo).
void AnswerLater(std::uint32_t ip, const NetId& from) {
    // The generator is seeded once and then shared by every call; all calls run on the callback
    // thread.
    static std::mt19937 random{std::random_device{}()};
    // The upper bound follows the size of the remote service table, kept between 2 and 50, and the
    // distribution includes both ends. For example, 10 remote services give a delay of 0 to 10 ms,
    // and a single service still gives 0 to 2 ms.
    const auto held =
        static_cast<int>(std::clamp<std::size_t>(NetAuto().qAutoNetServices.size(), 2, 50));
    const int delay = std::uniform_int_distribution<int>(0, held)(random);
    DLLLog(kLogInfo, kCanDo,
           "Sleeping " + std::to_string(delay) + " milliseconds before sending ICanDoBack");
    const std::uint16_t dgPort = from.DGPORT;
    // One answer waiting for that address and port is enough: a flood of announcements costs
    // a timer per address, not per datagram.
    auto& scheduled = NetAuto().answersScheduled;
    const auto key = std::make_pair(ip, dgPort);
    // Once kMaxPacedAddresses keys are waiting, an announcement from any further address gets no
    // answer until one of the timers has fired.
    if (scheduled.contains(key) || scheduled.size() >= kMaxPacedAddresses) return;
    // The callback runs later on the callback thread, so it takes the lock itself. It removes its
    // key before sending, so the next ICanDo from that address and port can schedule a new answer.
    const bool later = RunLaterOnCallbackThread(std::chrono::milliseconds(delay), [key] {
        NetLockGuard lock;
        NetAuto().answersScheduled.erase(key);
        DLLLog(kLogInfo, kCanDo, "End Sleep");
        SendPacedICanDo(key.first, key.second, kICanDoBack);
    });
    // If no timer could be started, the answer goes out at once and no key is recorded, so nothing
    // is left blocking that address.
    if (later) {
        scheduled.insert(key);
    } else {
        SendPacedICanDo(ip, dgPort, kICanDoBack);
    }
}

// ICanDo-type packets travel only as datagrams, data and acknowledgement packets only on a
// stream connection: one of them arriving the other way was forged or misdirected.
bool ArrivedWhereSent(std::int32_t packetType, bool asDatagram) {
    // Every type that is not data or acknowledgement counts as datagram-only here, including
    // unknown types; those are later refused by the default case of n_acceptNewMsg.
    const bool streamed =
        packetType == packet_layout::kTypeData || packetType == packet_layout::kTypeAck;
    // Data sent over a stream gives true != false, and an ICanDo sent as a datagram gives false !=
    // true; both are accepted. Either type arriving the other way gives equal values and is
    // refused.
    return streamed != asDatagram;
}

std::string TypeText(std::int32_t type) {
    // kICanDoNoReply and any other value fall to the default text.
    switch (type) {
        case kICanDo:
            return "Packet = ICanDo.";
        case kICanDoBack:
            return "Packet = ICanDoBack.";
        default:
            return "Packet = ICanDoNRN (No reply needed).";
    }
}

// --- Data packets

const LocalServiceEntry* LocalServiceFor(const std::string& name, std::int32_t toThread) {
    // The pointer returned points into qAutoLocalServices and stays valid only while that table is
    // not changed.
    const auto& local = NetAuto().qAutoLocalServices;
    const auto it = std::find_if(local.begin(), local.end(), [&](const LocalServiceEntry& e) {
        if (e.SERVICENAME != name) return false;
        // A thread number of 0 means any thread, and only a non-private service of that name
        // matches. A non-zero number picks the service of that name on exactly that thread,
        // whether private or not.
        return toThread == 0 ? (e.OPTIONS & kServicePrivate) == 0 : e.THREAD == toThread;
    });
    return it == local.end() ? nullptr : &*it;
}

std::string NameOrBlank(std::string_view text, std::string_view complaint) {
    // The text is cut to kMaxNetAutoName characters; an empty text is logged and replaced by a
    // single space, so the stored field is never empty.
    if (!text.empty()) return std::string(text.substr(0, kMaxNetAutoName));
    DLLLog(kLogError, kData, complaint);
    return " ";
}

OrderInfoEntry* FindSet(const InMsgEntry& packet) {
    auto& sets = NetAuto().qAutoOrderInfo;
    // A set is identified by all four of service name, sender NetID, sender thread and set number.
    // The pointer returned points into qAutoOrderInfo.
    const auto it = std::find_if(sets.begin(), sets.end(), [&](const OrderInfoEntry& e) {
        return e.SERVICENAME == packet.SERVICENAME && e.FROMNETID == packet.FROMNETID &&
               e.FROMTHREAD == packet.FROMTHREAD && e.SETNUMBER == packet.SETNUMBER;
    });
    return it == sets.end() ? nullptr : &*it;
}

// Whether the service may take a newly filed packet now (the next of its set, or no set).
bool MayTakeNow(const InMsgEntry& packet) {
    // A packet that does not carry the set-continues flag belongs to no set and is always ready.
    if ((packet.OPTIONS & kPacketSetContinues) == 0) return true;
    // A packet number of 0 or less opens a new set that expects packet 1 next. It is inserted
    // after any sets with the same service name, which keeps qAutoOrderInfo sorted by name.
    if (packet.PACKETNUMBER <= 0) {
        auto& sets = NetAuto().qAutoOrderInfo;
        const auto at =
            std::upper_bound(sets.begin(), sets.end(), packet.SERVICENAME,
                             [](const std::string& n, const auto& e) { return n < e.SERVICENAME; });
        const auto added =
            sets.insert(at, OrderInfoEntry{packet.FROMNETID, packet.FROMTHREAD, packet.SERVICENAME,
                                           packet.SETNUMBER, 1, runtime::CLOCK()});
        DLLLog(kLogInfo, kData,
               "Added to qOrderInfo[" + std::to_string(added - sets.begin() + 1) +
                   "]: ServiceName = " + packet.SERVICENAME + " ExpectedPacketNumber = 1");
        return true;
    }
    OrderInfoEntry* set = FindSet(packet);
    // A packet whose set is unknown is filed as not ready; ExpireIncompletePackets drops it if
    // nothing makes it ready in time.
    if (set == nullptr) {
        DLLLog(kLogInfo, kData, "Not found (errorcode = 30)");
        return false;
    }
    set->LASTACTIVITY = runtime::CLOCK();
    // An out-of-order packet is held back. For example, if the set expects 3 and packet 5 arrives,
    // 5 waits; when 3 arrives, 3 becomes ready and the expected number moves to 4.
    if (set->EXPECTEDPACKETNUMBER != packet.PACKETNUMBER) return false;
    ++set->EXPECTEDPACKETNUMBER;
    return true;
}

void File(InMsgEntry entry, const LocalServiceEntry& service) {
    auto& queue = NetAuto().qAutoInMsg;
    // The queue is sorted by sender, sender thread, service, set and packet number, so a set's
    // packets lie next to each other in order. AdvanceSet depends on this when it scans forward
    // from the packet just taken.
    const auto order = [](const InMsgEntry& e) {
        return std::make_tuple(e.FROMNETID, e.FROMTHREAD, std::string_view(e.SERVICENAME),
                               e.SETNUMBER, e.PACKETNUMBER);
    };
    // LOCALTHREAD is what NetAutoReceive matches against the calling thread.
    entry.LOCALTHREAD = service.THREAD;
    entry.RECEIVEDTIME = runtime::CLOCK();
    const bool ready = MayTakeNow(entry);
    entry.READYFORCOLLECT = ready ? 1 : 0;
    // upper_bound places the new entry after any entry with an equal key, so such entries keep
    // their order of arrival.
    const auto at = std::upper_bound(
        queue.begin(), queue.end(), entry,
        [&](const InMsgEntry& a, const InMsgEntry& b) { return order(a) < order(b); });
    const auto position = queue.insert(at, std::move(entry));
    DLLLog(kLogInfo, kData,
           "Received Packet added as qAutoInMsg[" + std::to_string(position - queue.begin() + 1) +
               "] ServiceName = " + position->SERVICENAME +
               " PacketID = " + std::to_string(position->PACKETID));
    // The service is woken only for a packet it may take now, and only when it has registered a
    // thread and an event. Otherwise the packet waits to be polled.
    if (ready && service.THREAD > 0 && service.EVENT > 0)
        runtime::PostEvent(service.EVENT, 0, service.THREAD);
}

// The set's next packet, now that this one is taken, is made ready and announced.
void AdvanceSet(std::deque<InMsgEntry>::iterator taken) {
    // This must run before the taken packet is erased, because both FindSet and the forward scan
    // start from it.
    OrderInfoEntry* set = FindSet(*taken);
    if (set == nullptr) {
        DLLLog(kLogError, kReceive, "Problem here loc:found2 = false!!");
        return;
    }
    if ((taken->OPTIONS & kPacketLastOfSet) != 0) {
        DLLLog(kLogInfo, kReceive, "This is a LastOfSet: deleting it from the qOrderInfo Queue");
        // After the last packet of a set is taken, the set's entry is removed by its address. A
        // later packet of that set would find no set and be held until it expires.
        std::erase_if(NetAuto().qAutoOrderInfo, [&](const OrderInfoEntry& e) { return &e == set; });
        return;
    }
    set->LASTACTIVITY = runtime::CLOCK();
    // MayTakeNow already advances the expected number for a packet that was ready on arrival; this
    // line covers a packet that the loop below made ready. For example, with the set expecting 4,
    // taking packet 3 changes nothing, and then packet 4 is made ready; taking 4 moves the
    // expected number to 5.
    if (taken->PACKETNUMBER == set->EXPECTEDPACKETNUMBER)
        set->EXPECTEDPACKETNUMBER = taken->PACKETNUMBER + 1;
    auto& queue = NetAuto().qAutoInMsg;
    // The scan starts at the taken packet itself, which is skipped because it is already ready. It
    // ends at the first entry of another sender, service or set. At most one packet is made ready
    // and one event posted per call.
    for (auto it = taken; it != queue.end(); ++it) {
        if (!(it->FROMNETID == taken->FROMNETID) || it->SERVICENAME != taken->SERVICENAME ||
            it->SETNUMBER != taken->SETNUMBER) {
            break;
        }
        if (it->PACKETNUMBER != set->EXPECTEDPACKETNUMBER || it->READYFORCOLLECT != 0) continue;
        it->READYFORCOLLECT = 1;
        const LocalServiceEntry* service = LocalServiceFor(it->SERVICENAME, it->TOTHREAD);
        // The packet stays marked ready even though no event can be posted for it.
        if (service == nullptr) {
            DLLLog(kLogError, kReceive,
                   "There's a packet in qAutoInMsg that no longer has a local service. Local "
                   "ServiceName = " +
                       it->SERVICENAME);
            return;
        }
        DLLLog(
            kLogInfo, kReceive,
            "Posting a Message to Local ServiceName = " + it->SERVICENAME + " ReadyForCollect = 1");
        runtime::PostEvent(service->EVENT, 0, service->THREAD);
        return;
    }
}

// Whether a new data packet of `view`'s sender may be held: every sender gets a share of the
// queue and of the open sets, so that packets nobody collects (sets never completed) cannot
// grow the memory without end, and senders whose run never answered our probe (`unanswered`)
// share a small part of it. A refused packet is not acknowledged: its sender sends it again.
bool RoomFor(const DataPacketView& view, bool unanswered) {
    const auto& queue = NetAuto().qAutoInMsg;
    // Each call counts by scanning the whole queue and the whole set table.
    const auto fromSender = std::count_if(queue.begin(), queue.end(), [&](const InMsgEntry& e) {
        return e.FROMNETID == view.FROMNETID;
    });
    const auto fromUnanswered = std::count_if(queue.begin(), queue.end(),
                                              [](const InMsgEntry& e) { return e.fromUnanswered; });
    // Only a packet that would open a new set is held to the per-sender limit on open sets. Later
    // packets of an already open set are not counted against it.
    const bool opensSet = (view.OPTIONS & kPacketSetContinues) != 0 && view.PACKETNUMBER <= 0;
    const auto& sets = NetAuto().qAutoOrderInfo;
    const auto setsOfSender = std::count_if(sets.begin(), sets.end(), [&](const OrderInfoEntry& e) {
        return e.FROMNETID == view.FROMNETID;
    });
    // All four limits must hold. For example, a sender that already has kMaxHeldPacketsPerSender
    // packets held is refused even while the queue as a whole has room.
    if (queue.size() < kMaxHeldPackets &&
        static_cast<std::size_t>(fromSender) < kMaxHeldPacketsPerSender &&
        (!unanswered ||
         static_cast<std::size_t>(fromUnanswered) < kMaxHeldPacketsOfUnansweredRuns) &&
        (!opensSet || static_cast<std::size_t>(setsOfSender) < kMaxOpenSetsPerSender)) {
        return true;
    }
    DLLLog(kLogError, kData,
           "Too many packets held for NetName = " + std::string(Clip(view.fromNetName)) + " (" +
               std::to_string(fromSender) + " packets, " + std::to_string(setsOfSender) +
               " open sets, " + std::to_string(queue.size()) +
               " in all). Refusing PacketID = " + std::to_string(view.PACKETID));
    return false;
}

void CopyOut(const InMsgEntry& in, NetPacketType& out) {
    SetField(out.SERVICENAME, in.SERVICENAME);
    SetField(out.BINDATA, in.BINDATA);
    // The length is that of the held data, which may have been deciphered on arrival.
    out.BINDATALEN = static_cast<std::int32_t>(in.BINDATA.size());
    SetField(out.FROMNETNAME, in.FROMNETNAME);
    SetField(out.TONETNAME, in.TONETNAME);
    CopyPacketNumbers(in, out);
    // DIRECTRESPONSE carries the sender's NetID, so the receiving service can address its reply to
    // that run.
    out.DIRECTRESPONSE = in.FROMNETID;
    const NetIdEntry* peer = NetAuto().FindPeer(in.FROMNETID);
    // When the peer is no longer known, the packet is still handed over, with an empty FROMIP.
    if (peer == nullptr) {
        DLLLog(kLogError, kReceive, "Error accessing qNetID Error = 30 Entry not found");
        SetField(out.FROMIP, "");
    } else {
        SetField(out.FROMIP, oslayer::inet_ntoa(peer->IP));
    }
}

}  // namespace

std::int32_t n_acceptNewMsg(std::span<std::uint8_t> buffer, std::int32_t length,
                            std::uint32_t fromIP, std::string_view localSocket) {
    // A length of zero or less, or one longer than the buffer, is refused with -7 before anything
    // is read.
    if (length <= 0 || static_cast<std::size_t>(length) > buffer.size()) return -7;
    const std::span<std::uint8_t> packet = buffer.first(static_cast<std::size_t>(length));
    PacketSource source{oslayer::inet_ntoa(fromIP), 0};
    // Any socket other than the datagram socket is named by its number; text that is not a number
    // gives 0.
    if (localSocket != "DataGram") source.socket = std::atoll(std::string(localSocket).c_str());
    PacketInfo info;
    // A non-zero result from ReadPacketInfo is passed back to the caller unchanged.
    if (const std::int32_t refused = ReadPacketInfo(packet, source, &info); refused != 0)
        return refused;
    const std::string where = " Packet Size = " + std::to_string(length) +
                              " From IP = " + source.ip +
                              " on local socket = " + std::string(localSocket);
    // The direction check comes before the dispatch, so no handler ever sees a packet that arrived
    // on the wrong kind of socket.
    if (!ArrivedWhereSent(info.PACKETTYPE, localSocket == "DataGram")) {
        DLLLog(kLogError, kNewMsg,
               "Refused a packet of type " + std::to_string(info.PACKETTYPE) +
                   " that never travels this way." + where);
        return -9;
    }
    switch (info.PACKETTYPE) {
        case packet_layout::kTypeAck:
            DLLLog(kLogInfo, kNewMsg, "PacketType = Acknowledge." + where);
            return n_acceptNetAutoAckPacket(packet, fromIP);
        case kICanDo:
        case kICanDoBack:
        case kICanDoNoReply:
            // ICanDo-type packets are logged by their own handler, which knows the type's text.
            return n_acceptNetAutoCanDoTypePacket(packet, info.PACKETTYPE, fromIP);
        case packet_layout::kTypeData:
            DLLLog(kLogInfo, kNewMsg, "PacketType = DataPacket." + where);
            return n_acceptNetAutoDataPacket(packet, fromIP);
        default:
            return -9;
    }
}

std::int32_t n_acceptNetAutoCanDoTypePacket(std::span<std::uint8_t> packet, std::int32_t packetType,
                                            std::uint32_t fromIP) {
    // A stream check found nobody at the sender's address: a forged source, dropped unread (no
    // entry, probe or answer) until somebody shows there. No host sends from a broadcast or
    // multicast address: a probe or an answer there would reach every host, or none.
    if (DatagramDroppedUnread(fromIP) || !NamesAHost(fromIP)) return 0;
    ICanDoPacketView view;
    if (const std::int32_t refused = ReadNetAutoICanDoPacket(packet, &view); refused != 0)
        return refused;
    // The name and description are cut to kMaxNetAutoName characters; an empty value only causes a
    // warning.
    const std::string name(view.netName.substr(0, kMaxNetAutoName));
    const std::string description(view.description.substr(0, kMaxNetAutoName));
    if (name.empty())
        DLLLog(kLogInfo, kCanDo,
               "Warning. Received a packet with no FromNetName. This may cause problems");
    if (description.empty()) {
        DLLLog(kLogInfo, kCanDo,
               "Warning received a packet with no description. Setting description = ''");
    }
    const bool fromOurselves = view.FROMNETID == Core().OurNetID;
    if (fromOurselves)
        DLLLog(kLogInfo, kCanDo,
               "Okay this packet was sent from ourselves. Will process it carefully.");
    DLLLog(kLogInfo, kCanDo,
           TypeText(packetType) + " Public services on (non-unique) NetName = " + name +
               " Description = " + description + " are = " +
               (view.serviceList.empty() ? std::string("[none]") : std::string(view.serviceList)) +
               " Packet Size = " + std::to_string(packet.size()) +
               " From IP = " + oslayer::inet_ntoa(fromIP) + " From S/DGPort = " +
               std::to_string(view.FROMNETID.SPORT) + "/" + std::to_string(view.FROMNETID.DGPORT));
    if (name.size() < 2)
        DLLLog(kLogError, kCanDo, "Warning. NetName less than 1 character long! NetName = " + name);
    // The check for a second machine with our identity comes before the table is updated, so that
    // machine never enters the peer table or the service table. It is answered only when it sent
    // an ICanDo.
    if (SameInstance(view.FROMNETID, Core().OurNetID) && !IsOwnAddress(fromIP)) {
        // Another machine with this machine's identity (any run of it): it is asked, and it gets
        // its answer.
        OwnIdentityHeardFrom(fromIP);
        if (packetType == kICanDo) AnswerLater(fromIP, view.FROMNETID);
        return 0;
    }
    bool ignore = false;
    // Unlike on the data path, a failure to create the peer entry ends the handling here with -30.
    if (ProcessNetAutoqAutoNetID(view.FROMNETID, fromIP, name, &ignore, true, false) != 0) {
        DLLLog(kLogError, kCanDo, "Error. Could not create qNetID entry.");
        return -30;
    }
    if (ignore) {
        DLLLog(kLogInfo, kCanDo, "Received a packet for an older NetID. Ignoring it");
        return 0;
    }
    StoreLastNetAutoCanDoReceived(view.FROMNETID);
    const NetIdEntry* sender = NetAuto().FindPeer(view.FROMNETID);
    // Inactive services are restored from an ICanDo only when the sender is a known peer that
    // answers our probe.
    if (NetAuto().InactiveServicesCount() > 0 && sender != nullptr && AnswersOurProbe(*sender))
        TryRestoreInactiveNetAutoSevices(view.FROMNETID);
    const std::vector<std::string> names = ServiceNames(view.serviceList, fromOurselves);
    const bool changed = TakeAnnouncedServices(view.FROMNETID, names, description, name);
    LogServiceTable();
    // An ICanDo is always answered, and an ICanDoNoReply only when it changed the service table.
    // An ICanDoBack is never answered, so two peers do not keep answering each other's answers.
    if (packetType == kICanDo || (packetType == kICanDoNoReply && changed)) {
        AnswerLater(fromIP, view.FROMNETID);
    } else {
        DLLLog(kLogInfo, kCanDo, "No need to send I Can Do Back packet.");
    }
    // Packets waiting to go out are checked only when the sender announced at least one service.
    if (!names.empty()) CheckForOutGoingNetAutoPackets(view.FROMNETID);
    return 0;
}

std::int32_t n_acceptNetAutoDataPacket(std::span<std::uint8_t> packet, std::uint32_t fromIP) {
    DataPacketView view;
    if (const std::int32_t refused = ReadNetAutoDataPacket(packet, &view); refused != 0)
        return refused;
    CoreState& core = Core();
    // The counter goes up before any check, so refused and duplicate packets also count toward the
    // acknowledgement step at the end.
    ++core.Counters.AUTODATAPACKETSRECEIVED;
    if (view.fromNetName.empty())
        DLLLog(kLogError, kData, "Error. Received a packet with a blank FromNetName.");
    // The address and run checks come before the peer table is touched, so a packet from the wrong
    // address changes no entry.
    if (!FromPeersAddress(view.FROMNETID, fromIP, kData)) return kRefusedNotAtItsAddress;
    if (!RoomForRunOverStream(view.FROMNETID, fromIP)) return kRefusedUnansweredRun;
    bool ignore = false;
    // A failure here is only logged; the packet is still handled, depending only on the ignore
    // flag.
    if (ProcessNetAutoqAutoNetID(view.FROMNETID, fromIP, view.fromNetName, &ignore, false, true) !=
        0) {
        DLLLog(kLogError, kData, "Error. Could not create qNetID entry.");
    }
    if (ignore) {
        DLLLog(kLogError, kData, "Received a packet for an older NetID. Ignoring it");
        return 0;
    }
    // Only a packet taken brings the sender's services back.
    if (NetAuto().InactiveServicesCount() > 0) TryRestoreInactiveNetAutoSevices(view.FROMNETID);
    CheckIfNetAutoServiceIsInActive(view.FROMNETID);
    PeerTalks(view.FROMNETID);
    DLLLog(kLogInfo, kData,
           "Received packetID = " + std::to_string(view.PACKETID) +
               " Sender LowestUnAckPacketID = " + std::to_string(view.LOWESTUNACKPACKETID));
    // -1: every earlier packet to us was acknowledged when this one was built.
    const std::int32_t lowest =
        view.LOWESTUNACKPACKETID == -1 ? view.PACKETID : view.LOWESTUNACKPACKETID;
    TruncateNetAutoReceivedQueues(view.FROMNETID, lowest, view.PACKETID);
    const NetIdEntry* sender = NetAuto().FindPeer(view.FROMNETID);
    const bool unanswered = sender == nullptr || !sender->answered;
    // The room check comes before the packet ID is recorded as received. A refused packet
    // therefore is not seen as a duplicate when its sender sends it again.
    if (!RoomFor(view, unanswered)) return -30;
    const std::int32_t seen = addToNetAutoReceivePacketsList(view.FROMNETID, view.PACKETID);
    const std::string serviceName(view.serviceName.substr(0, kMaxNetAutoName));
    // A return of 900 marks a packet ID already recorded for this sender. It is counted as a
    // duplicate and then discarded, and 0 is returned.
    if (seen == 900) {
        DLLLog(kLogInfo, kData,
               "Packet has already been received. IP = " + oslayer::inet_ntoa(fromIP) +
                   " SPort = " + std::to_string(view.FROMNETID.SPORT) + " PacketID = " +
                   std::to_string(view.PACKETID) + " ServiceName = " + serviceName);
        ++core.Counters.AUTODATAPACKETSDUPLICATESRECEIVED;
        return 0;
    }
    if (seen != 0) {
        DLLLog(kLogError, kData, "Error. AddToReceivePackets - failed");
        return seen;
    }
    const LocalServiceEntry* service = LocalServiceFor(serviceName, view.TOTHREAD);
    // By this point the packet ID is already recorded, so sending it again to the missing service
    // counts as a duplicate.
    if (service == nullptr) {
        if (DLLLogAllOn()) {
            const auto shown = [](std::string_view name) {
                return name.empty() ? std::string("[warning invalid]")
                                    : std::string(name.substr(0, kMaxNetAutoName));
            };
            DLLLog(
                kLogError, kData,
                "Received a packet for a local service that does not exist. Local ServiceName = " +
                    serviceName + " FromNetName = " + shown(view.fromNetName) +
                    " ToNetName = " + shown(view.toNetName));
        }
        return -17;
    }
    if ((view.info.PACKETOPTIONS & packet_layout::kOptionDataEnciphered) != 0) {
        // Data shorter than 8 bytes is not deciphered and is filed as it arrived.
        if (view.binData.size() >= 8) {
            DLLLog(kLogInfo, kData, "About to DES Decode (Data)");
            DecipherDataText(packet, view);
            DLLLog(kLogInfo, kData, "DES Decrypted");
        } else {
            DLLLog(kLogError, kData,
                   "Attention. Data was too small to decrypt (it should not have been decrypted).");
        }
    }
    InMsgEntry entry;
    // The copy of the data is taken after the decipher step, so the service receives what that
    // step left in the view.
    entry.BINDATA = std::string(view.binData);
    if (entry.BINDATA.empty()) DLLLog(kLogInfo, kData, "BinDataLen = 0 - Ignoring BinData");
    entry.FROMNETNAME = NameOrBlank(view.fromNetName, "Error. FromNetName is blank.");
    entry.TONETNAME = NameOrBlank(view.toNetName, "Error. ToNetName is blank.");
    entry.SERVICENAME = NameOrBlank(view.serviceName, "Error. ServiceName is blank.");
    CopyPacketNumbers(view, entry);
    entry.PACKETID = view.PACKETID;
    entry.FROMNETID = view.FROMNETID;
    // The flag is stored with the entry so that RoomFor can count the held packets of unanswered
    // runs.
    entry.fromUnanswered = unanswered;
    File(std::move(entry), *service);
    // For example, with ACKNOWLEDGEAFTERXMSGS at 5, the send-acknowledges handler is called after
    // the 5th, 10th and 15th counted packet.
    if (core.Counters.AUTODATAPACKETSRECEIVED % core.Recovery.ACKNOWLEDGEAFTERXMSGS == 0) {
        CallHandler(NetCallbackWindowHandlers().sendAcknowledges);
    }
    return 0;
}

std::int32_t NetAutoReceive(std::int32_t size, NetPacketType& packet) {
    // The caller's structure size is checked before the lock is taken, so a caller built with a
    // different layout is refused at once with -4.
    if (size != static_cast<std::int32_t>(sizeof(NetPacketType))) {
        DLLLog(kLogError, kReceive,
               "Invalid Structure size. Internal size = " + std::to_string(size) +
                   " Sent size: " + std::to_string(sizeof(NetPacketType)));
        return -4;
    }
    NetLockGuard lock;
    if (Core().CallBackWindowRunning == 0) {
        DLLLog(kLogError, kReceive, "DLL not active. Use NetSetService before calling function");
        return -56;
    }
    auto& queue = NetAuto().qAutoInMsg;
    // -13 means the queue holds no packets at all; -14 below means packets are queued but none is
    // ready for this caller.
    if (queue.empty()) return -13;
    const std::string service = FieldValue(packet.SERVICENAME);
    const std::string from = FieldValue(packet.FROMNETNAME);
    const int self = runtime::CurrentThreadNumber();
    // Only packets filed for a service of the calling thread: another thread's service of the
    // same name would break its set order.
    const auto found = std::find_if(queue.begin(), queue.end(), [&](const InMsgEntry& e) {
        // An empty service name or sender name in the caller's structure matches any. Because the
        // queue is sorted, the first match is the lowest packet of its sender and set.
        return e.READYFORCOLLECT != 0 && e.LOCALTHREAD == self &&
               (service.empty() || e.SERVICENAME == service) &&
               (from.empty() || e.FROMNETNAME == from);
    });
    if (found == queue.end()) {
        DLLLog(kLogError, kReceive, "Could not find a packet in qAutoInMsg to deliver");
        return -14;
    }
    // The set is advanced before the packet is copied out and erased. AdvanceSet changes only
    // qAutoOrderInfo and the ready flags, so `found` stays valid for both steps.
    if ((found->OPTIONS & kPacketSetContinues) != 0) AdvanceSet(found);
    CopyOut(*found, packet);
    DLLLog(kLogInfo, kReceive, "DLL giving object a packet.  ServiceName = " + found->SERVICENAME);
    queue.erase(found);
    DLLLog(kLogInfo, kReceive,
           "There are now " + std::to_string(queue.size()) + " record(s) in qAutoInMsg");
    return 0;
}

// The stream port is not used; the answer goes as a datagram to the datagram port.
void SendBackNetAutoICanDo(std::uint32_t toIP, std::uint16_t, std::uint16_t dgPort) {
    // With a non-zero BackProtocol, no datagram is built or sent here.
    if (Core().BackProtocol != 0) {
        SendNetAutoSyncTCPMsg();
        return;
    }
    std::array<std::uint8_t, packet_layout::kMaxICanDoDatagramSize> buffer{};
    // The packet lists all of our local services; its length decides how much of the zeroed buffer
    // is sent.
    const std::int32_t length =
        MakeRawNetAutoICanDoPacket(buffer, kICanDoBack, NetAuto().qAutoLocalServices);
    DLLLog(kLogInfo, "SendBackNetAutoICanDo", "Calling SendNetAutoUDPMsg");
    SendNetAutoUDPMsg(
        Core().DGSocket, toIP, dgPort,
        std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
}

void ExpireIncompletePackets() {
    // All ages are measured against one reading of the clock, taken once per call.
    const std::int32_t now = runtime::CLOCK();
    const auto stale = [now](std::int32_t since) {
        return ClockElapsed(since, now) > kIncompletePacketLifetime;
    };
    auto& queue = NetAuto().qAutoInMsg;
    // Only packets not yet ready expire. A packet that is ready but never collected stays in the
    // queue and keeps counting against RoomFor.
    const std::size_t packets = std::erase_if(queue, [&](const InMsgEntry& e) {
        return e.READYFORCOLLECT == 0 && stale(e.RECEIVEDTIME);
    });
    const std::size_t sets = std::erase_if(
        NetAuto().qAutoOrderInfo, [&](const OrderInfoEntry& e) { return stale(e.LASTACTIVITY); });
    // Nothing is logged when nothing was dropped.
    if (packets + sets == 0) return;
    DLLLog(kLogError, kReceive,
           "Dropped " + std::to_string(packets) + " packet(s) and " + std::to_string(sets) +
               " set(s) that waited too long for a missing packet");
}

std::int32_t SendNetAutoSyncTCPMsg() {
    DLLLog(kLogError, "SendNetAutoSyncTCPMsg", "This function is no longer supported");
    return -38;
}

}  // namespace net
