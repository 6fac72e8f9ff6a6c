// The peer service's entries in the callback window's table.
#include "net/netauto/netauto_join.h"

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/netauto/acknowledgements.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"
#include "net/netauto/stream_checks.h"
#include "net/netauto/transport.h"

namespace net {
namespace {

// Narrows a table size to the 32-bit count the core's table expects.
std::int32_t Count(std::size_t size) {
    return static_cast<std::int32_t>(size);
}

// Counts the records in one named peer queue for the core; a queue not listed here counts 0. The
// received-packets list is counted by ReceivedPacketsCount rather than by a container size.
std::int32_t PeerQueueRecords(PeerQueue queue) {
    const NetAutoTables& tables = NetAuto();
    const TransportTables& transport = Transport();
    switch (queue) {
        case PeerQueue::QAUTONETID:
            return Count(tables.qAutoNetID.size());
        case PeerQueue::QAUTONOTIFY:
            return Count(tables.qNotify.size());
        case PeerQueue::QAUTOLOCALSERVICES:
            return Count(tables.qAutoLocalServices.size());
        case PeerQueue::QAUTONETSERVICES:
            return Count(tables.qAutoNetServices.size());
        case PeerQueue::QAUTOINMSG:
            return Count(tables.qAutoInMsg.size());
        case PeerQueue::QAUTOORDERINFO:
            return Count(tables.qAutoOrderInfo.size());
        case PeerQueue::QAUTOLISTENINGSOCKETS:
            return Count(transport.qAutoListeningSockets.size());
        case PeerQueue::QAUTOSENDINGSOCKETS:
            return Count(transport.qAutoSendingSockets.size());
        case PeerQueue::QAUTOOUTGOINGPACKETSLIST:
            return Count(transport.qAutoOutGoingPacketsList.size());
        case PeerQueue::QAUTOOUTGOINGPACKETSDATA:
            return Count(transport.qAutoOutGoingPacketsData.size());
        case PeerQueue::QAUTORECEIVEDPACKETSLIST:
            return ReceivedPacketsCount();
        case PeerQueue::QAUTORECEIVEDPACKETSBASE:
            return Count(Received().qAutoReceivedPacketsBase.size());
        default:
            return 0;
    }
}

// CloseAll step 3: every server is gone for the local objects.
void DropNetServices() {
    // Removes servers one at a time from the front, so that each notification is sent after its
    // own entry has left the table.
    auto& services = NetAuto().qAutoNetServices;
    while (!services.empty()) {
        // Copied by value because erasing the front invalidates the reference that front()
        // returns.
        const NetServiceEntry first = services.front();
        services.erase(services.begin());
        SendNetAutoNotify(first.SERVICENAME, first.NETID, false);
    }
}

// CloseAll step 8 for these tables. The ports' sockets were closed before, so a later service
// start opens them again.
void EmptyQueues() {
    NetAutoTables& tables = NetAuto();
    tables.qAutoNetID.clear();
    tables.qNotify.clear();
    tables.qAutoLocalServices.clear();
    tables.qAutoNetServices.clear();
    tables.qAutoInMsg.clear();
    tables.qAutoOrderInfo.clear();
    tables.portsStarted = false;
    ClearTransportTables();
    ClearReceivedTables();
}

}  // namespace

void JoinNetAutoToTheCore() {
    CallbackWindowHandlers& h = NetCallbackWindowHandlers();
    // `length` is the number of bytes read into `buffer`, so the view passed to the flood check
    // covers only the received bytes.
    h.acceptDatagram = [](std::span<std::uint8_t> buffer, std::int32_t length,
                          const sockaddr_in& from) {
        // Before anything is made of it: a flood from forged sources costs little more than
        // its reading.
        const std::uint32_t ip = from.sin_addr.s_addr;
        const std::span<const std::uint8_t> datagram(buffer.data(),
                                                     static_cast<std::size_t>(length));
        // Both checks look at the source address and bytes before any parsing; if either one drops
        // the datagram, it is never decoded.
        if (FloodDatagramDropped(ip, datagram) || DatagramDroppedUnread(ip)) return;
        // The label tells the receive path that the bytes arrived by datagram and not over a
        // stream.
        n_acceptNewMsg(buffer, length, from.sin_addr.s_addr, "DataGram");
    };
    h.sendICanDoToInactiveServices = SendICanDoToInactiveNetAutoServices;
    h.directoryStep = DirectoryTimerStep;
    h.resendCanDoPackets = ReSendCanDoPackets;
    h.sendBroadCast = NetAutoSendBroadCast;
    // Clears only the local services, unlike EmptyQueues, which empties every table and the
    // transport and receive tables.
    h.emptyLocalServices = [] { NetAuto().qAutoLocalServices.clear(); };
    h.emptyNotifyQueue = [] { NetAuto().qNotify.clear(); };
    h.dropNetServices = DropNetServices;
    h.emptyQueues = EmptyQueues;
    h.peerQueueRecords = PeerQueueRecords;
    // Forwards the window's asynchronous socket notifications for accept, read and write to the
    // peer stream handlers unchanged.
    h.peerAccept = [](std::uint32_t message, oslayer::LPARAM lParam) {
        SSNetAuto_AsyncAccept(message, lParam);
    };
    h.peerStreamRead = [](std::uint32_t message, oslayer::LPARAM lParam) {
        SSNetAuto_AsyncRead(message, lParam);
    };
    h.peerStreamWrite = [](std::uint32_t message, oslayer::LPARAM lParam) {
        SSNetAuto_AsyncWrite(message, lParam);
    };
    // One periodic call closes idle connections first and then expires partly received packets.
    h.closeInactiveConnections = [] {
        CloseInActiveNetAutoConnections();
        ExpireIncompletePackets();
    };
    h.sendAcknowledges = [] { SendNetAutoAcknowledges(); };
    h.checkForResends = CheckForNetAutoResends;
    h.closePeerStreamSockets = CloseAllPeerStreams;
    h.outgoingPacketsNotSent = OutgoingPacketsNotSent;
    // Lets the packet writer read the lowest unacknowledged packet id and the next packet id from
    // these tables, so that the core's writer numbers packets the way the peer service does.
    NetPacketWriterSeams().lowestUnackPacketId = GetLowestUnAckNetAutoPacketID;
    NetPacketWriterSeams().nextPacketId = [] { return NetAuto().nextPacketId; };
}

}  // namespace net
