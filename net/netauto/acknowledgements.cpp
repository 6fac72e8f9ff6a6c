// Received ids, acknowledgements both ways, and the resend check.
#include "net/netauto/acknowledgements.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "net/core/core_state.h"
#include "net/core/net_log.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/peer_trust.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"
#include "net/netauto/transport.h"
#include "runtime/clock.h"

namespace net {
namespace {

// Procedure names that tag this file's log lines, one for each step whose lines they mark.
constexpr std::string_view kAdd = "addToNetAutoReceivePacketsList";
constexpr std::string_view kAcks = "SendNetAutoAcknowledges";
constexpr std::string_view kAccept = "n_acceptNetAutoAckPacket";
constexpr std::string_view kTruncate = "TruncateNetAutoReceivedQueues";
constexpr std::string_view kResend = "CheckForNetAutoResends";

// Acknowledgements that may wait, unsent, for one peer: a later one merges into the newest.
constexpr std::size_t kMaxWaitingAcks = 2;

// The ranges of two acknowledgements as one, in order, overlapping and adjacent ranges joined.
std::vector<AckEntry> MergedRanges(const std::vector<AckEntry>& older,
                                   const std::vector<AckEntry>& newer) {
    // Older ranges come first, but the sort reorders everything by start, so which list a range
    // came from no longer matters.
    std::vector<AckEntry> all(older);
    all.insert(all.end(), newer.begin(), newer.end());
    // The sort is not stable, so two ranges with the same start may come in either order. The
    // merge below gives the same result either way, because it keeps the larger end.
    std::sort(all.begin(), all.end(), [](const AckEntry& a, const AckEntry& b) {
        return a.STARTPACKETID < b.STARTPACKETID;
    });
    std::vector<AckEntry> merged;
    for (const AckEntry& range : all) {
        // The end is widened to 64 bits so that adding 1 cannot overflow at INT32_MAX. Example:
        // after {5,9}, the range {10,12} joins as {5,12}, but {12,15} after {5,9} opens a new
        // range because 12 > 10.
        if (!merged.empty() && static_cast<std::int64_t>(range.STARTPACKETID) <=
                                   static_cast<std::int64_t>(merged.back().ENDPACKETID) + 1) {
            // Takes the larger end, so a range inside the last one (say {6,7} within {5,12})
            // cannot shrink it. A joined run keeps the type of its first range.
            merged.back().ENDPACKETID = std::max(merged.back().ENDPACKETID, range.ENDPACKETID);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// The waiting acknowledgement that `entries` go into, with `entries` made its merged ranges; null
// when they fit none and another one may wait. Merged beyond one packet, only the newest ranges
// are kept: an id left out is acknowledged again when its packet comes again.
OutgoingPacketData* MergeIntoWaiting(const NetId& peer, std::vector<AckEntry>& entries) {
    // The last unsent acknowledgement in this list is the one merged into. With none waiting, the
    // caller sends a new packet.
    const std::vector<OutgoingPacketData*> waiting = UnsentAcksFor(peer);
    if (waiting.empty()) return nullptr;
    std::vector<AckEntry> merged = MergedRanges(waiting.back()->ranges, entries);
    const auto fits = static_cast<std::size_t>(packet_layout::kMaxAcksInPacket);
    // The merge would overflow one packet and a second acknowledgement may still wait. `entries`
    // is left as it was, and the caller queues it on its own.
    if (merged.size() > fits && waiting.size() < kMaxWaitingAcks) return nullptr;
    // The list is sorted by start, so this drops the lowest ranges. With N ranges fitting a
    // packet, the N highest-starting ranges stay.
    if (merged.size() > fits) merged.erase(merged.begin(), merged.end() - fits);
    // The caller then encodes the combined ranges, which replace the waiting packet's contents.
    entries = std::move(merged);
    return waiting.back();
}

// The acknowledgement being built for one sender.
class AckBuilder {
  public:
    // One builder serves one sender for one pass of SendNetAutoAcknowledges, which feeds it ids in
    // ascending order.
    explicit AckBuilder(const NetId& sender) : sender_(sender) {}

    // Adds id to the open range or opens a new one; 0 or -20 from a packet sent on the way.
    std::int32_t Add(std::int32_t id) {
        // Compared in 64 bits so end_ + 1 cannot overflow. Ids 4, 5, 6 extend one open range to
        // {4,6}, and then 9 closes it and opens {9,9}.
        if (open_ && static_cast<std::int64_t>(id) == static_cast<std::int64_t>(end_) + 1) {
            end_ = id;
            return 0;
        }
        // Closing the previous range can fill a packet and send it before the new range opens.
        const std::int32_t result = CloseRange();
        open_ = true;
        start_ = end_ = id;
        return result;
    }
    // Closes the open range and sends what is built; 0 or -20.
    std::int32_t Finish() {
        // If CloseRange already sent a full packet, entries_ is empty and Send returns 0 without
        // sending again.
        if (const std::int32_t result = CloseRange()) return result;
        return Send();
    }
    // Counts packets this builder either queued new or rewrote while they waited unsent.
    [[nodiscard]] std::int32_t Sent() const { return sent_; }

  private:
    std::int32_t CloseRange() {
        // Nothing open means there is nothing to record.
        if (!open_) return 0;
        open_ = false;
        entries_.push_back({kAckReceivedRange, start_, end_});
        DLLLogAllDetail(kAcks,
                        "Added to Ack RawData  for NetName = " + GetNetAutoNetIDName(sender_) +
                            " StartPacketID = " + std::to_string(start_) +
                            " EndPacketID = " + std::to_string(end_));
        // A packet never carries more than kMaxAcksInPacket ranges. Reaching that count sends at
        // once and starts an empty list.
        if (entries_.size() < static_cast<std::size_t>(packet_layout::kMaxAcksInPacket)) return 0;
        DLLLogAllDetail(kAcks, "Max ACKs in Packet - Calling SendAck");
        return Send();
    }
    std::int32_t Send() {
        // Nothing to send is not counted in sent_.
        if (entries_.empty()) return 0;
        // With no known IP the ranges stay in entries_ and -20 goes back up to the caller.
        if (GetNetAutoNetIDIP(sender_) == 0) {
            DLLLog(kLogError, kAcks, "IP Address Not Found: Could not find IP Address in qNetID");
            return -20;
        }
        std::array<std::uint8_t, packet_layout::kMaxAckPacketSize> buffer{};
        // Our own lowest queued outgoing id for this peer, or -1 when none; it travels in every
        // acknowledgement.
        const std::int32_t lowest = GetLowestUnAckNetAutoPacketID(sender_);
        // Must run before the packet is encoded, because it may replace entries_ with the merged
        // ranges.
        OutgoingPacketData* waiting = MergeIntoWaiting(sender_, entries_);
        const std::int32_t size = MakeRawNetAutoAckPacket(buffer, entries_, lowest);
        const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(size));
        DLLLog(kLogInfo, kAcks,
               "Sending Ack Packet to NetName = " + GetNetAutoNetIDName(sender_) +
                   " loc:AckCount = " + std::to_string(entries_.size()) + " Packet Size = " +
                   std::to_string(size) + " LowestUnAckPacketID = " + std::to_string(lowest));
        // The waiting packet is rewritten in place, and it keeps its ranges so a later merge can
        // build on them.
        if (waiting != nullptr) {
            RewriteUnsentPacket(sender_, *waiting, bytes);
            waiting->ranges = entries_;
        } else {
            // The ranges ride with the queued packet, so UnsentAcksFor can offer them for merging
            // while it waits.
            OutgoingPacketData extra;
            extra.ranges = entries_;
            const std::int32_t result = SendNetAutoAsyncTCPMsg(sender_, 0, bytes, std::move(extra));
            // A send failure goes to HandleSendErr. The packet still counts as sent, and the
            // result stays 0.
            if (result != 0) HandleSendErr(result, sender_);
        }
        // Cleared so ranges built after this point go into the next packet.
        entries_.clear();
        ++sent_;
        return 0;
    }

    // The peer whose ids are acknowledged and to whom the packets go.
    NetId sender_;
    // Closed ranges not yet sent; never more than kMaxAcksInPacket.
    std::vector<AckEntry> entries_;
    // Whether start_..end_ holds a range still open to extension.
    bool open_ = false;
    std::int32_t start_ = 0, end_ = 0;
    // Packets sent or rewritten, summed by SendNetAutoAcknowledges to decide whether to log
    // statistics.
    std::int32_t sent_ = 0;
};

void LogStatistics() {
    const PacketCounters& c = Core().Counters;
    DLLLogAllDetail(kAcks,
                    "Statistics: DataPacketsSent = " + std::to_string(c.AUTODATAPACKETSSENT) +
                        " DataPacketsReceived = " + std::to_string(c.AUTODATAPACKETSRECEIVED) +
                        " DataPacketsDuplicatesReceived = " +
                        std::to_string(c.AUTODATAPACKETSDUPLICATESRECEIVED) +
                        " ResentOutGoingPackets = " + std::to_string(c.AUTORESENTOUTGOINGPACKETS) +
                        " DataPacketsAcked = " + std::to_string(c.AUTODATAPACKETSACKED) +
                        " AckPacketsSent = " + std::to_string(c.AUTOACKPACKETSSENT) +
                        " AckPacketsReceived = " + std::to_string(c.AUTOACKPACKETSRECEIVED));
}

// Logs each id of start..end that is not among the peer's queued data packets, within the span
// of those packets: an acknowledgement can name ids sent long ago, and no more lines than
// packets were sent are written.
void LogIdsNotFound(const NetId& peer, const AckEntry& range) {
    // With detail logging off, the set of queued ids is never built.
    if (!DLLLogAllOn()) return;
    std::set<std::int32_t> queued;
    // Collects the ids of this peer's queued packets, skipping id 0.
    for (const auto& [key, entry] : Transport().qAutoOutGoingPacketsList)
        if (key.first != 0 && entry.NETID == peer) queued.insert(key.first);
    if (queued.empty()) return;
    // Clamps the range to the span of queued ids. Example: queued {10,12,15} and range 1..100
    // check only 10..15, logging 11, 13 and 14.
    const std::int32_t first = std::max(range.STARTPACKETID, *queued.begin());
    const std::int32_t last = std::min(range.ENDPACKETID, *queued.rbegin());
    // A 64-bit counter, so the increment past a last of INT32_MAX ends the loop instead of
    // overflowing.
    for (std::int64_t id = first; id <= last; ++id) {
        if (queued.count(static_cast<std::int32_t>(id)) != 0) continue;
        DLLLog(kLogError, kAccept,
               "Error. Could not locate record in qOutGoingPacketsList. Error = 30 Looking up "
               "PacketID = " +
                   std::to_string(id));
    }
}

// Deletes the peer's queued data packets inside start..end in one pass and counts the range.
// Only a packet written whole at least once can have been received; one being written again is
// deleted when its last byte is out, so that the stream never stops inside a packet.
// The runs of other programs at `ip` and at `reader`'s stream port for which packets that
// `reader`'s acknowledgement names were written there (on a connection to that port).
std::vector<NetId> RunsReadByAnother(const NetId& reader, std::uint32_t ip,
                                     const std::vector<AckEntry>& entries) {
    // Each run appears at most once, in the order first found.
    std::vector<NetId> runs;
    const auto& list = Transport().qAutoOutGoingPacketsList;
    for (const AckEntry& range : entries) {
        // Only received ranges name packets that were read; other acknowledgement types are passed
        // over.
        if (range.ACKTYPE != kAckReceivedRange) continue;
        // The list is ordered by id first, so the walk starts at the range's first id and stops
        // past its last.
        for (auto it = list.lower_bound({range.STARTPACKETID, 0});
             it != list.end() && it->first.first <= range.ENDPACKETID; ++it) {
            const NetId& run = it->second.NETID;
            const NetIdEntry* entry = NetAuto().FindPeer(run);
            // A run counts only when all of these hold: the packet is not id 0, it was written
            // whole, it belongs to a different instance than the reader, it is on the reader's
            // stream port, and it is known at the address the acknowledgement came from.
            if (it->first.first != 0 && it->second.written && !SameInstance(run, reader) &&
                run.SPORT == reader.SPORT && entry != nullptr && entry->IP == ip &&
                std::find(runs.begin(), runs.end(), run) == runs.end()) {
                runs.push_back(run);
            }
        }
    }
    return runs;
}

void AcknowledgeRange(const NetId& peer, const AckEntry& range) {
    PacketCounters& counters = Core().Counters;
    // A reversed range acknowledges nothing and is not counted.
    if (range.ENDPACKETID < range.STARTPACKETID) return;
    // Counted in 64 bits: 1..INT32_MAX gives INT32_MAX without overflow. Ids not queued here still
    // count.
    const std::int64_t count =
        static_cast<std::int64_t>(range.ENDPACKETID) - range.STARTPACKETID + 1;
    counters.AUTODATAPACKETSACKED =
        static_cast<std::int32_t>(counters.AUTODATAPACKETSACKED + count);
    LogIdsNotFound(peer, range);
    TransportTables& t = Transport();
    auto& list = t.qAutoOutGoingPacketsList;
    // The list is ordered by id first, so this starts at the first queued id at or above the
    // range's start.
    auto it = list.lower_bound({range.STARTPACKETID, 0});
    while (it != list.end() && it->first.first <= range.ENDPACKETID) {
        OutgoingPacketEntry& entry = it->second;
        // Passes over other peers' packets, id 0, and packets not yet written whole, since those
        // cannot have been received.
        if (!(entry.NETID == peer) || it->first.first == 0 || !entry.written) {
            ++it;
            continue;
        }
        const auto data = t.qAutoOutGoingPacketsData.find(it->first);
        // Missing data is only logged; the packet still falls through to be retired below.
        if (data == t.qAutoOutGoingPacketsData.end()) {
            DLLLog(kLogError, kAccept,
                   "Error. Could not locate record in qOutgoingPacketsData. Error = 30");
        } else if (data->second.BYTESSENT > 0 && data->second.BYTESSENT < data->second.SIZE) {
            DLLLog(kLogInfo, kAccept,
                   "Acknowledged while being written again: deleting it once written. PacketID = " +
                       std::to_string(it->first.first));
            entry.acknowledged = true;
            ++it;
            continue;
        }
        // The iterator moves on before retiring, so it stays valid if retiring erases this entry.
        const PacketKey key = (it++)->first;
        RetireAcknowledged(key);
    }
}

void DeleteBelow(const NetId& from, std::int32_t lowest) {
    // A sender with no ids on record has nothing to delete.
    auto found = Received().qAutoReceivedPacketsList.find(from);
    if (found == Received().qAutoReceivedPacketsList.end()) return;
    auto& ids = found->second;
    // The first id at or above lowest. Example: ids {3,5,8} with lowest 6 erase 3 and 5, a count
    // of 2.
    const auto end = ids.lower_bound(lowest);
    // The per-id lines are written only when detail logging is on.
    if (DLLLogAllOn()) {
        for (auto it = ids.begin(); it != end; ++it)
            DLLLogAllDetail(kTruncate, "Deleting packetID = " + std::to_string(it->first));
    }
    const auto count = std::distance(ids.begin(), end);
    ids.erase(ids.begin(), end);
    DLLLogAllDetail(kTruncate,
                    "Deleted " + std::to_string(count) + " entries from qReceivedPacketsList");
}

// Forgets the sender's oldest ids, once acknowledged, while it has more than it may keep: a
// sender that never reports a higher lowest unacknowledged id cannot grow the table without end.
// An unacknowledged id stays until the next acknowledgement step has listed it.
void KeepReceivedIdsBounded(std::map<std::int32_t, std::int32_t>& ids) {
    // Erases from the smallest id up. It stops at the first unacknowledged id (value 0) even if
    // more ids remain beyond the limit.
    while (ids.size() > kMaxReceivedIdsPerSender && ids.begin()->second != 0)
        ids.erase(ids.begin());
}

// The highest id a new base may take: the sender's base or highest id received (the arriving
// one included) plus a window; nothing known of the sender gives no base at all (-1).
std::int64_t BaseCeiling(const NetId& from, std::int32_t arrivingId) {
    // A non-positive arriving id adds nothing to the reference.
    std::int64_t reference = arrivingId > 0 ? arrivingId : -1;
    const ReceivedTables& received = Received();
    if (const auto base = received.qAutoReceivedPacketsBase.find(from);
        base != received.qAutoReceivedPacketsBase.end()) {
        reference = std::max<std::int64_t>(reference, base->second);
    }
    if (const auto ids = received.qAutoReceivedPacketsList.find(from);
        ids != received.qAutoReceivedPacketsList.end() && !ids->second.empty()) {
        // The map is ordered, so rbegin is the highest id received from this sender.
        reference = std::max<std::int64_t>(reference, ids->second.rbegin()->first);
    }
    // Example: base 100, highest received 140, no arriving id gives a ceiling of 140 +
    // kBaseWindow.
    return reference < 0 ? -1 : reference + kBaseWindow;
}

// kGo resends now, kWait leaves the packet for a later check, and kRemoved means the peer and its
// entries were cleared.
enum class ResendVerdict { kGo, kWait, kRemoved };

// Whether a due packet's peer is resent to, with RESEND_ONLYSENDIFHOSTACTIVE.
ResendVerdict PeerVerdict(const NetId& peer, std::int32_t now) {
    const RecoveryOptions& options = Core().Recovery;
    // With the option off, every due packet is resent.
    if (options.RESEND_ONLYSENDIFHOSTACTIVE == 0) return ResendVerdict::kGo;
    const NetIdEntry* entry = NetAuto().FindPeer(peer);
    // A peer missing from the directory is still resent to.
    if (entry == nullptr) {
        DLLLog(kLogError, kResend, "Error. NetID not found in qAutoNetID.. Error = 35");
        return ResendVerdict::kGo;
    }
    std::int32_t heard = entry->LASTTIMEOFCANDORECEIVED;
    // A time heard in the future is taken as 0, so the silence then equals now.
    if (heard > now) {
        DLLLog(kLogError, kResend,
               "Attention - correcting midnight clock() thing. This is fine around the first few "
               "hours of the morning");
        heard = 0;
    }
    // The subtraction is done in 64 bits so it cannot overflow.
    const std::int64_t silent = static_cast<std::int64_t>(now) - heard;
    // Heard from recently: resend unless any service of this peer is marked inactive.
    if (silent <= options.MARKINACTIVEAFTERTHISLONG) {
        const auto& services = NetAuto().qAutoNetServices;
        const bool inactive = std::any_of(services.begin(), services.end(), [&](const auto& s) {
            return s.NETID == peer && s.ACTIVE == 0;
        });
        if (!inactive) return ResendVerdict::kGo;
        DLLLogAllDetail(kResend, "This packet has an InActive Service. Won't resend just yet.");
        return ResendVerdict::kWait;
    }
    // Quiet for longer than the mark-inactive limit but not past the delete limit: wait for a
    // newer ICanDo.
    if (silent <= options.DELETEPACKETAFTERTHISLONG) {
        DLLLogAllDetail(kResend,
                        "This packet's qAutoNetID.LastTimeOfCanDoReceived is old enough now that "
                        "we will wait for newer ICanDo packet before sending.");
        return ResendVerdict::kWait;
    }
    DLLLog(kLogError, kResend,
           "Warning. This packet's qAutoNetID.LastTimeOfCanDoReceived is too old. Will delete the "
           "NetID, and all it packets and connections.");
    // Silent past the delete limit: each service of the peer is notified as gone before the peer
    // is cleared.
    for (const NetServiceEntry& service : NetAuto().qAutoNetServices)
        if (service.NETID == peer) SendNetAutoNotify(service.SERVICENAME, peer, false);
    ClearNetAutoNetID(peer);
    return ResendVerdict::kRemoved;
}

// Renews the peer's connection once per check; false when the whole check is to end.
bool RenewConnection(const NetId& peer) {
    const std::uint32_t ip = GetNetAutoNetIDIP(peer);
    auto& sockets = Transport().qAutoSendingSockets;
    SendingSocketEntry* const it = ConnectionOf(peer);
    // Without an IP or an existing connection, a new sending socket is created and the check goes
    // on.
    if (ip == 0 || it == nullptr) {
        if (ip == 0) DLLLog(kLogError, kResend, "Error. Can not find IP in qAutoNetID");
        DLLLog(kLogInfo, kResend,
               "Need to create a socket to send the packet again. IP = " + oslayer::inet_ntoa(ip));
        CreateNetAutoSendingSocket(peer);
        return true;
    }
    // The entry's index in qAutoSendingSockets, which the close calls take.
    const auto index = static_cast<std::size_t>(it - sockets.data());
    // A connection already waiting for a write is left as it is.
    if (it->WAITINGFORFD_WRITE != 0) {
        DLLLogAllDetail(kResend, "Relax mode. The Socket is being setup or used. Socket = " +
                                     std::to_string(it->SOCKET));
        return true;
    }
    // This option replaces the connection outright instead of re-arming it.
    if (Core().Recovery.RESEND_CLOSECONNETIONBEFORERESEND != 0) {
        DLLLog(kLogInfo, kResend,
               "There are packets to resend. We are first going to close the existing connection "
               "and open it again.  Socket = " +
                   std::to_string(it->SOCKET));
        CloseNetAutoSendingSocket(index);
        DLLLog(kLogInfo, kResend, "Now create a new connection");
        CreateNetAutoSendingSocket(peer);
        return true;
    }
    DLLLog(kLogInfo, kResend,
           "Need to refresh messaging for socket. Socket = " + std::to_string(it->SOCKET));
    // Re-registers FD_WRITE and FD_CLOSE, so a write event can start sending the marked packets.
    if (oslayer::WSAAsyncSelect(it->SOCKET, Core().ClientHandle, it->WINMESSAGE,
                                oslayer::FD_WRITE | oslayer::FD_CLOSE) == 0) {
        return true;
    }
    DLLLog(kLogError, kResend,
           "Error calling WSAAsyncSelect() again on socket. Closing Socket. Error = " +
               std::to_string(oslayer::WSAGetLastError()));
    // If re-registering fails, the socket is closed and false ends the whole check.
    CloseNetAutoSendingSocket(index);
    return false;
}

// Marks a written packet for writing again.
void MarkForResend(const PacketKey& key, OutgoingPacketEntry& entry, std::int32_t now) {
    TransportTables& t = Transport();
    // A packet whose first send has not finished needs no reset. The caller still treats it as
    // resent.
    if (entry.ALLSENT == 0) {
        DLLLogAllDetail(kResend,
                        "This packet is still waiting to be sent (ie not sent yet) "
                        "PacketID = " +
                            std::to_string(key.first));
        return;
    }
    DLLLog(kLogInfo, kResend, "Okay need to resend PacketID = " + std::to_string(key.first));
    const auto data = t.qAutoOutGoingPacketsData.find(key);
    if (data == t.qAutoOutGoingPacketsData.end()) {
        DLLLog(kLogError, kResend,
               "Error. Could not locate qAutoOutGoingPacketsList from qSentPacketList. Error = 35");
        return;
    }
    // Writing starts again from the packet's first byte.
    data->second.BYTESSENT = 0;
    SetAllSent(key, entry, 0);
    // Stamped now, so the packet is not due again until another RESENDAFTERINTERVAL passes.
    entry.LASTSENDTIME = now;
    ++Core().Counters.AUTORESENTOUTGOINGPACKETS;
}

}  // namespace

ReceivedTables& Received() {
    // A function-local static, built on first use and shared by every function here.
    static ReceivedTables tables;
    return tables;
}

void ClearReceivedTables() {
    // Replaces everything, including the ids, the bases and previousCheckResent.
    Received() = ReceivedTables{};
}

std::int32_t ReceivedPacketsCount() {
    // Counts only ids still listed; ids folded into a base are not counted.
    std::size_t count = 0;
    for (const auto& [sender, ids] : Received().qAutoReceivedPacketsList) count += ids.size();
    return static_cast<std::int32_t>(count);
}

std::int32_t InNetAutoReceivedPacketsBase(const NetId& from, std::int32_t packetId) {
    const auto& base = Received().qAutoReceivedPacketsBase;
    const auto found = base.find(from);
    if (found == base.end()) {
        DLLLogAllDetail(kAdd, "NetID not found in BASE list. This is completely fine.");
        return 0;
    }
    // Returns 1 only for ids below the sender's base. Example: with base 50, id 49 gives 1 and id
    // 50 gives 0.
    if (packetId >= found->second) return 0;
    DLLLog(kLogInfo, kAdd,
           "Data Packet already received and found in qReceivedPacketsBase. PacketID = " +
               std::to_string(packetId) + " BasePacketID = " + std::to_string(found->second));
    return 1;
}

std::int32_t addToNetAutoReceivePacketsList(const NetId& from, std::int32_t packetId) {
    std::int32_t result = 0;
    // An id below the base is still listed, so the sender gets an acknowledgement and stops
    // resending it.
    if (InNetAutoReceivedPacketsBase(from, packetId) == 1) {
        DLLLog(kLogInfo, kAdd,
               "$$$ Already in the BaseList, but we will this packet to the normal list so it "
               "gets acknowledged");
        result = 900;
    }
    auto& ids = Received().qAutoReceivedPacketsList[from];
    // A new id starts unacknowledged (0), ready for the next acknowledgement step.
    const auto [entry, added] = ids.try_emplace(packetId, 0);
    if (added) {
        DLLLogAllDetail(
            kAdd, "Added to qReceivedPacketsList. From NetName = " + GetNetAutoNetIDName(from));
        // Bounded only after a new id is added, since a repeat does not grow the table.
        KeepReceivedIdsBounded(ids);
    } else {
        // A repeated id is flagged unacknowledged again, so it is acknowledged anew.
        entry->second = 0;
        result = 900;
    }
    // Returns 900 for a repeat and 0 for a new id. A repeat asks for acknowledgements at the next
    // tick.
    if (result == 900) AcknowledgeAtNextTick();
    return result;
}

std::int32_t SendNetAutoAcknowledges() {
    std::int32_t sent = 0;
    // Senders and ids come from ordered maps, so each builder sees its ids in ascending order.
    for (auto& [sender, ids] : Received().qAutoReceivedPacketsList) {
        AckBuilder builder(sender);
        for (auto& [id, acknowledged] : ids) {
            if (acknowledged != 0) continue;
            // On -20 the whole pass ends at once. This id stays unflagged, and later senders wait
            // for the next call.
            if (const std::int32_t result = builder.Add(id)) return result;
            acknowledged = 1;
        }
        if (const std::int32_t result = builder.Finish()) return result;
        // Summed only after Finish has sent the sender's last ranges.
        sent += builder.Sent();
    }
    // Statistics are logged only when at least one acknowledgement went out.
    if (sent > 0) LogStatistics();
    return 0;
}

bool FromPeersAddress(const NetId& from, std::uint32_t fromIP, std::string_view procedure) {
    const NetIdEntry* peer = NetAuto().FindPeer(from);
    // A sender not in the directory, or one at its known IP, is taken as is.
    if (peer == nullptr || peer->IP == fromIP) return true;
    const std::string known = oslayer::inet_ntoa(peer->IP);
    const std::string name = peer->UNIQUENETNAME;
    // ContestAddress may still accept the new address. When it does not, the packet is refused.
    if (ContestAddress(from, fromIP)) return true;
    DLLLog(kLogError, procedure,
           "[warning invalid] Packet of NetName = " + name + " known at IP = " + known +
               " came from IP = " + oslayer::inet_ntoa(fromIP) +
               ". Ignoring it; both addresses are asked who answers");
    return false;
}

std::int32_t n_acceptNetAutoAckPacket(std::span<std::uint8_t> packet, std::uint32_t fromIP) {
    AckPacketView view;
    // A packet the parser refuses returns the parser's nonzero code.
    if (const std::int32_t refused = ReadNetAutoAckPacket(packet, &view)) return refused;
    if (!FromPeersAddress(view.FROMNETID, fromIP, kAccept)) return kRefusedNotAtItsAddress;
    // What we wrote at that address for a run of another program was read by this one: that run
    // does not live there, and the reader does.
    const std::vector<NetId> notThere = RunsReadByAnother(view.FROMNETID, fromIP, view.entries);
    for (const NetId& run : notThere) {
        DLLLog(kLogError, kAccept,
               "Warning. Packets written for RunID = " + std::to_string(run.RUNID) +
                   " at IP = " + oslayer::inet_ntoa(fromIP) +
                   " were acknowledged by another NetID: it does not live there. Will clear it.");
        ClearNetAutoNetID(run);
    }
    // Nothing was ever sent to a program we do not know: its acknowledgement acknowledges nothing,
    // and taking it would make a directory entry (and a useful connection) of any made-up run.
    // (Another run of a known program still goes on to the directory, which judges runs.)
    const auto& directory = NetAuto().qAutoNetID;
    // Applies only when no run was cleared above and no known instance matches the sender.
    if (notThere.empty() &&
        std::none_of(directory.begin(), directory.end(),
                     [&](const NetIdEntry& e) { return SameInstance(e.NETID, view.FROMNETID); })) {
        DLLLog(kLogError, kAccept,
               "[warning invalid] Acknowledgement from a NetID we never sent to. Ignoring it");
        return -20;
    }
    // Counted only after the address and directory checks have passed.
    ++Core().Counters.AUTOACKPACKETSRECEIVED;
    bool ignore = false;
    // Adds or updates the sender's directory entry. It sets ignore when the sender is an older
    // NetID.
    if (ProcessNetAutoqAutoNetID(view.FROMNETID, fromIP, "", &ignore, false, true) != 0)
        DLLLog(kLogError, kAccept, "Error. Could not create qNetID entry.");
    if (ignore) {
        DLLLog(kLogInfo, kAccept, "Received a packet for an older NetID. Ignoring it");
        return 0;
    }
    // Only a packet taken brings the sender's services back; it reads what we send.
    if (NetAuto().InactiveServicesCount() > 0) TryRestoreInactiveNetAutoSevices(view.FROMNETID);
    PeerReads(view.FROMNETID);
    CheckIfNetAutoServiceIsInActive(view.FROMNETID);
    // The sender's lowest unacknowledged id lets us drop the ids we received from it below that
    // id.
    TruncateNetAutoReceivedQueues(view.FROMNETID, view.LOWESTUNACKPACKETID);
    for (const AckEntry& entry : view.entries) {
        // Only received ranges retire our packets; the other types are logged.
        if (entry.ACKTYPE == kAckReceivedRange) {
            AcknowledgeRange(view.FROMNETID, entry);
        } else {
            DLLLogAllDetail(
                kAccept,
                std::string(entry.ACKTYPE == kAckReceivedBase ? " ACKType = ReceivedBase "
                                                              : " ACKType = RequestRange ") +
                    std::to_string(entry.STARTPACKETID) + " " + std::to_string(entry.ENDPACKETID));
        }
    }
    // Runs after retiring, so writing resumes with the acknowledged packets gone.
    ResumeWriting(view.FROMNETID);
    return 0;
}

void TruncateNetAutoReceivedQueues(const NetId& from, std::int32_t lowest,
                                   std::int32_t arrivingId) {
    // -1 means the sender holds nothing unacknowledged, so no base changes.
    if (lowest == -1) return;
    // A sender cannot have a packet for us unacknowledged beyond what it sent: a base far past
    // the ids seen would drop every later packet of that sender as a repeat.
    const std::int64_t ceiling = BaseCeiling(from, arrivingId);
    // With nothing known of the sender, no base is set.
    if (ceiling < 0) return;
    // The arriving id caps the base, so the arriving packet is not taken as a repeat. Example:
    // lowest 200 with id 150 arriving gives 150.
    if (arrivingId > 0) lowest = std::min(lowest, arrivingId);
    // Example: with a ceiling of 140 + kBaseWindow, a larger lowest is cut down to that ceiling.
    if (lowest > ceiling) {
        DLLLog(kLogError, kTruncate,
               "[warning invalid] LowestUnAckPacketID = " + std::to_string(lowest) +
                   " lies beyond the ids received. Taking " + std::to_string(ceiling));
        lowest = static_cast<std::int32_t>(ceiling);
    }
    auto& base = Received().qAutoReceivedPacketsBase;
    // A first base is set as given. After that the base only rises: a lower or equal lowest
    // changes nothing.
    const auto [entry, added] = base.try_emplace(from, lowest);
    if (added) {
        DLLLogAllDetail(kTruncate, "NetID not found in BASE list. Adding it to the list.");
    } else if (entry->second < lowest) {
        DLLLogAllDetail(
            kTruncate,
            "Need to do some work New LowestUnAckPacketID (received) = " + std::to_string(lowest) +
                " Current p_LowestUnAckPacketID = " + std::to_string(entry->second));
        entry->second = lowest;
    } else {
        DLLLogAllDetail(kTruncate, "Nothings changed");
        return;
    }
    // Reached only when the base was set or raised.
    DeleteBelow(from, lowest);
}

std::int32_t GetLowestUnAckNetAutoPacketID(const NetId& peer) {
    // The list is ordered by id, so the first entry for this peer has its lowest id (0 if an id-0
    // entry is queued).
    for (const auto& [key, entry] : Transport().qAutoOutGoingPacketsList)
        if (entry.NETID == peer) return key.first;
    return -1;
}

void CheckForNetAutoResends() {
    const std::int32_t now = runtime::CLOCK();
    const RecoveryOptions& options = Core().Recovery;
    auto& list = Transport().qAutoOutGoingPacketsList;
    std::vector<NetId> renewed;
    bool resent = false;
    auto it = list.begin();
    while (it != list.end()) {
        const std::int32_t last = it->second.LASTSENDTIME;
        // Compared in 64 bits. Due when older than the interval, or when it lies in the future.
        // Example: interval 30 and now 100 make 60 due, 80 not due, and 120 due.
        const bool due = static_cast<std::int64_t>(last) <
                             static_cast<std::int64_t>(now) - options.RESENDAFTERINTERVAL ||
                         last > now;
        if (!due) {
            ++it;
            continue;
        }
        const PacketKey key = it->first;
        const NetId peer = it->second.NETID;
        const ResendVerdict verdict = PeerVerdict(peer, now);
        if (verdict == ResendVerdict::kRemoved) {
            // The peer's entries may have been cleared, this one included, so the walk goes on
            // from the next key.
            it = list.upper_bound(key);
            continue;
        }
        if (verdict == ResendVerdict::kWait) {
            DLLLogAllDetail(kResend,
                            "Okay need to resend, but the host is not contactable via the ICANDO "
                            "process. Will wait for now.  PacketID = " +
                                std::to_string(key.first));
            ++it;
            continue;
        }
        MarkForResend(key, it->second, now);
        resent = true;
        // Each peer's connection is renewed at most once per check.
        if (std::find(renewed.begin(), renewed.end(), peer) != renewed.end()) {
            DLLLogAllDetail(kResend, "We have already processed this socket.");
        } else {
            renewed.push_back(peer);
            // A connection that cannot be re-armed ends the check; resent still records that
            // packets were marked.
            if (!RenewConnection(peer)) break;
        }
        // Goes on from the key after this one instead of reusing the iterator.
        it = list.upper_bound(key);
    }
    ReceivedTables& received = Received();
    // Logged only when a run of checks that resent ends. previousCheckResent carries over between
    // calls.
    if (received.previousCheckResent && !resent)
        DLLLog(kLogError, kResend, "No more packets to resend");
    if (resent) DLLLog(kLogError, kResend, "Some packets need to be resent.");
    received.previousCheckResent = resent;
}

void AcknowledgeAtNextTick() {
    // Zeroes the housekeeping tick counter, so the acknowledgement step is due at the next tick.
    Core().Ticks.housekeeping = 0;
}

void ClearReceivedOfPeer(const NetId& netId) {
    // Drops both the ids and the base, so later packets from this NetId are judged with no base.
    Received().qAutoReceivedPacketsList.erase(netId);
    Received().qAutoReceivedPacketsBase.erase(netId);
}

}  // namespace net
