// The peer service's entries in the callback window's table.
#include "net/netauto/netauto_join.h"

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"

namespace net {
namespace {

std::int32_t PeerQueueRecords(PeerQueue queue) {
    const NetAutoTables& tables = NetAuto();
    switch (queue) {
        case PeerQueue::QAUTONETID:
            return static_cast<std::int32_t>(tables.qAutoNetID.size());
        case PeerQueue::QAUTONOTIFY:
            return static_cast<std::int32_t>(tables.qNotify.size());
        case PeerQueue::QAUTOLOCALSERVICES:
            return static_cast<std::int32_t>(tables.qAutoLocalServices.size());
        case PeerQueue::QAUTONETSERVICES:
            return static_cast<std::int32_t>(tables.qAutoNetServices.size());
        case PeerQueue::QAUTOINMSG:
            return static_cast<std::int32_t>(tables.qAutoInMsg.size());
        case PeerQueue::QAUTOORDERINFO:
            return static_cast<std::int32_t>(tables.qAutoOrderInfo.size());
        default:
            return 0;  // the transport's queues
    }
}

// CloseAll step 3: every server is gone for the local objects.
void DropNetServices() {
    auto& services = NetAuto().qAutoNetServices;
    while (!services.empty()) {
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
}

}  // namespace

void JoinNetAutoToTheCore() {
    CallbackWindowHandlers& h = NetCallbackWindowHandlers();
    h.acceptDatagram = [](std::span<std::uint8_t> buffer, std::int32_t length,
                          const sockaddr_in& from) {
        n_acceptNewMsg(buffer, length, from.sin_addr.s_addr, "DataGram");
    };
    h.sendICanDoToInactiveServices = SendICanDoToInactiveNetAutoServices;
    h.resendCanDoPackets = ReSendCanDoPackets;
    h.sendBroadCast = NetAutoSendBroadCast;
    h.emptyLocalServices = [] { NetAuto().qAutoLocalServices.clear(); };
    h.emptyNotifyQueue = [] { NetAuto().qNotify.clear(); };
    h.dropNetServices = DropNetServices;
    h.emptyQueues = EmptyQueues;
    h.peerQueueRecords = PeerQueueRecords;
    NetPacketWriterSeams().nextPacketId = [] { return NetAuto().nextPacketId; };
}

}  // namespace net
