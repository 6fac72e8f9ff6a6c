// NetClient: the servers list and sending to it.
#include "net/object/net_client.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "net/core/fixed_fields.h"
#include "net/netauto/peer_trust.h"
#include "net/netauto/service_interface.h"
#include "runtime/events.h"

namespace net {
namespace {

// GetServers stores these two codes in ERROR but does not trap on them, because an empty or
// unmatched list is not treated as a failure there.
constexpr std::int32_t kNoServers = -15;
constexpr std::int32_t kServerNotFound = -16;
// The core knows no server of that name (any more).
constexpr std::int32_t kReceiverNotFound = -12;

// count must be at least 1; both callers check that the list is not empty first. The generator is
// thread_local, so it is seeded once per thread and needs no lock.
std::size_t RandomIndex(std::size_t count) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace

void NetClient::Init(std::string_view serviceName, std::int32_t options) {
    if (LOGGINGON != 0)
        Log("NetClient.Init", "Called for ServiceName = " + std::string(runtime::Clip(serviceName)),
            0);
    {
        std::lock_guard guard(fieldsLock_);
        // The list is created empty before NetServer::Init, so GetServers below has somewhere to
        // write the result.
        MYSERVERS_.emplace();
    }
    NetServer::Init(serviceName, options);
    // Registers with the core using event number SERVICE.EVENT + 3, the number TakeEvent answers.
    // The copy is taken under the lock and Notify is called after the lock is released.
    NetServiceType notify = Locked(state_.SERVICE);
    notify.EVENT += 3;
    (void)Core().Notify(notify);
    // ERROR, ERRORSTRING and SUPPRESSERRORMSG are saved here. GetServers then runs with
    // SUPPRESSERRORMSG at 0, and afterwards all three are restored, so the server lookup cannot
    // replace the result NetServer::Init left.
    Errors saved;
    std::int32_t savedSuppress;
    {
        std::lock_guard guard(fieldsLock_);
        saved = errors_;
        savedSuppress = SUPPRESSERRORMSG;
        SUPPRESSERRORMSG = 0;
    }
    GetServers();
    bool anyServer;
    {
        std::lock_guard guard(fieldsLock_);
        errors_.ERROR = saved.ERROR;
        errors_.ERRORSTRING = saved.ERRORSTRING;
        SUPPRESSERRORMSG = savedSuppress;
        anyServer = MYSERVERS_ && !MYSERVERS_->empty();
    }
    // ServersChanged runs only when the first lookup found at least one server.
    if (anyServer) ServersChanged();
}

void NetClient::Kill(std::int32_t options) {
    if (ServiceState().INITALISED_ == 0) return;
    NetServer::Kill(options);
    std::lock_guard guard(fieldsLock_);
    // After Kill, ServersList returns nullopt and sending works from an empty list.
    MYSERVERS_.reset();
}

void NetClient::TakeEvent() {
    const State state = ServiceState();
    // For example, with SERVICE.EVENT 500, only event 503 triggers a refresh. An EVENT of 0 means
    // no event has been assigned yet. Every event, matched or not, is still passed on to
    // NetServer::TakeEvent.
    if (state.INITALISED_ != 0 && state.SERVICE.EVENT != 0 &&
        runtime::CurrentEvent().number == state.SERVICE.EVENT + 3) {
        if (LOGGINGON != 0)
            Log("NetClient.TakeEvent",
                "Got a request to execute GetServers again (Will call ServersChanged and "
                "GetServers). ServiceName = " +
                    FieldValue(state.SERVICE.SERVICENAME),
                0);
        GetServers();
        ServersChanged();
    }
    NetServer::TakeEvent();
}

void NetClient::GetServers() {
    NetServiceType service;
    Servers servers;
    {
        std::lock_guard guard(fieldsLock_);
        service = state_.SERVICE;
        if (MYSERVERS_) servers = *MYSERVERS_;
    }
    const std::int32_t error = Core().GetServer(service, &servers);
    {
        std::lock_guard guard(fieldsLock_);
        errors_.ERROR = error;
        if (MYSERVERS_) *MYSERVERS_ = servers;
    }
    const std::string name = FieldValue(service.SERVICENAME);
    if (error != 0 && error != kNoServers && error != kServerNotFound)
        ErrorTrap("An error occurred while attempting to Get Servers on service " + name,
                  "(parent)NetClient.GetServers");
    if (LOGGINGON != 0)
        Log("NetClient.GetServers",
            "ServiceName = " + name + " records (self.server) = " + std::to_string(servers.size()),
            0);
}

void NetClient::Send() {
    // An empty fill function sends PACKET exactly as it stands.
    SendFilled({});
}

void NetClient::SendFilled(const std::function<void(NetPacketType&)>& fill) {
    // The local name is fetched before fieldsLock_ is taken, because core calls must not run under
    // it.
    const std::string localNetName = Core().LocalNetName();
    std::vector<Addressed> packets;
    std::int32_t tooLong = 0;
    {
        std::lock_guard guard(fieldsLock_);
        // fill changes only this copy; PACKET itself is not changed by it.
        NetPacketType packet = PACKET;
        if (fill) fill(packet);
        // An oversized packet sets ERROR to -4 and sends nothing. ErrorTrap is called only after
        // the lock is released.
        if (packet.BINDATALEN > static_cast<std::int32_t>(kMaxBinData)) {
            errors_.ERROR = -4;
            tooLong = packet.BINDATALEN;
        } else {
            if (state_.SENDREPLY == 1) packet.OPTIONS |= kPacketReply;
            // SENDREPLY applies to one send only and is cleared even when the packet is already
            // marked as a reply.
            state_.SENDREPLY = 0;
            std::memcpy(packet.SERVICENAME, state_.SERVICE.SERVICENAME, sizeof packet.SERVICENAME);
            // Reply packets keep the sender fields they were given. Only new requests are stamped
            // with this node's name and service thread.
            if ((packet.OPTIONS & kPacketReply) == 0) {
                SetField(packet.FROMNETNAME, localNetName);
                packet.TOTHREAD = 0;
                packet.FROMTHREAD = state_.SERVICE.THREAD;
            }
            packets = PacketsToSend(packet);
            // When not broadcasting, PacketsToSend returns exactly one packet. Its destination is
            // copied back to PACKET, so a randomly chosen server is reused by the next Send.
            if (BROADCAST == 0)
                std::memcpy(PACKET.TONETNAME, packets.front().packet.TONETNAME,
                            sizeof PACKET.TONETNAME);
        }
    }
    if (tooLong != 0) {
        ErrorTrap("Size of self.packet.binDataLen (" + std::to_string(tooLong) +
                      ") is larger than allowed (" + std::to_string(kMaxBinData) + ").",
                  "NetClient.Send");
        return;
    }
    const std::string name = ServiceName();
    for (Addressed& addressed : packets) {
        NetPacketType& packet = addressed.packet;
        if ((packet.OPTIONS & kPacketReply) != 0 && LOGGINGON != 0)
            Log("NetClient.Send", "Sending this packet as a send reply packet (Net:Response)", 0);
        if (LOGGINGON != 0)
            Log("NetClient.Send",
                "ServiceName = " + name +
                    " Sending Packet ToNetName = " + FieldValue(packet.TONETNAME) +
                    " ToThread = " + std::to_string(packet.TOTHREAD) +
                    " FromNetName = " + FieldValue(packet.FROMNETNAME) +
                    " FromThread = " + std::to_string(packet.FROMTHREAD) +
                    " DataLength = " + std::to_string(packet.BINDATALEN) +
                    " Command = " + std::to_string(packet.COMMAND) +
                    " SetNumber = " + std::to_string(packet.SETNUMBER) +
                    " PacketNumber = " + std::to_string(packet.PACKETNUMBER) +
                    " Options = " + std::to_string(packet.OPTIONS),
                0);
        // Each packet overwrites ERROR, so after a broadcast ERROR holds the result of the last
        // send. Each failed packet gets its own ErrorTrap.
        std::int32_t error = SendThroughCore(packet);
        // Only packets addressed from the servers list are retried; a name that was not in the
        // list fails directly.
        if (error == kReceiverNotFound && addressed.listed)
            error = SendToServerListedAgain(addressed);
        SetLocked(errors_.ERROR, error);
        if (error != 0)
            ErrorTrap("An error occurred while attempting to send a packet from service " + name,
                      "(parent) NetClient.Send");
    }
}

// Runs under fieldsLock_ from SendFilled. The packet is a local copy, renamed and numbered once
// per destination. Broadcast to an empty list yields no packets, so nothing is sent and ERROR
// stays unchanged.
std::vector<NetClient::Addressed> NetClient::PacketsToSend(NetPacketType packet) {
    std::vector<Addressed> packets;
    const Servers servers = MYSERVERS_.value_or(Servers{});
    const auto address = [&](const NetPublicServicesQType* server) {
        if (server != nullptr)
            std::memcpy(packet.TONETNAME, server->NETNAME, sizeof packet.TONETNAME);
        NumberPacket(packet);
        packets.push_back(
            {packet, server != nullptr ? std::optional(server->NETID) : std::nullopt});
    };
    if (BROADCAST != 0) {
        for (const NetPublicServicesQType& server : servers) address(&server);
        return packets;
    }
    const std::string to = FieldValue(packet.TONETNAME);
    const auto named = std::find_if(servers.begin(), servers.end(), [&](const auto& server) {
        return FieldValue(server.NETNAME) == to;
    });
    // A name found in the list is used as given. An empty name picks a random listed server. Any
    // other case sends the packet unchanged with no listed entry, including an empty name when the
    // list is empty.
    if (named != servers.end()) {
        address(&*named);
    } else if (to.empty() && !servers.empty()) {
        address(&servers[RandomIndex(servers.size())]);
    } else {
        address(nullptr);
    }
    return packets;
}

// Asks the core for a fresh list without storing it, and looks for the same instance (by
// SameInstance) under a different name. The packet is resent there once. If no such entry exists,
// or the resend also gets -12, the server is logged as skipped and 0 is returned, so Send does not
// trap.
std::int32_t NetClient::SendToServerListedAgain(Addressed& addressed) {
    NetPacketType& packet = addressed.packet;
    const std::string left = FieldValue(packet.TONETNAME);
    Servers servers;
    (void)Core().GetServer(Locked(state_.SERVICE), &servers);
    const auto now = std::find_if(servers.begin(), servers.end(), [&](const auto& server) {
        return SameInstance(server.NETID, *addressed.listed) && FieldValue(server.NETNAME) != left;
    });
    if (now != servers.end()) {
        std::memcpy(packet.TONETNAME, now->NETNAME, sizeof packet.TONETNAME);
        const std::int32_t error = SendThroughCore(packet);
        if (error != kReceiverNotFound) return error;
    }
    Log("NetClient.Send",
        "ServiceName = " + ServiceName() + " Server " + left +
            " is no longer in the servers list. Skipped it.",
        1);
    return 0;
}

void NetClient::UseNextServer() {
    // GetServers runs first, but ERROR is then cleared, so a failed lookup surfaces here only as
    // an empty list (-15).
    GetServers();
    std::string last;
    Servers servers;
    std::string name;
    {
        std::lock_guard guard(fieldsLock_);
        last = FieldValue(PACKET.TONETNAME);
        errors_.ERROR = 0;
        servers = MYSERVERS_.value_or(Servers{});
        name = FieldValue(state_.SERVICE.SERVICENAME);
    }
    if (servers.empty()) {
        Log("NetClient.UseNextServers",
            "ServiceName = " + name +
                " There are no Servers in the self.Servers queue. You must call GetServers "
                "before calling UseNextServers. Don't call UseNextServers when GetServers fail.",
            1);
        std::lock_guard guard(fieldsLock_);
        errors_.ERROR = kNoServers;
        return;
    }
    std::string next = last;
    if (servers.size() == 1) {
        Log("NetClient.UseNextServers",
            "ServiceName = " + name +
                " Warning. There is only one record in the Servers Queue. Will have to use this "
                "one.",
            1);
        next = FieldValue(servers.front().NETNAME);
    } else {
        std::vector<std::string> others;
        for (const NetPublicServicesQType& server : servers)
            if (FieldValue(server.NETNAME) != last) others.push_back(FieldValue(server.NETNAME));
        if (others.empty())
            Log("NetClient.UseNextServers",
                "ServiceName = " + name +
                    " Warning. We tried to get a different server but could not. Will have to "
                    "use this one. ToNetname = " +
                    last,
                1);
        else
            next = others[RandomIndex(others.size())];
    }
    {
        std::lock_guard guard(fieldsLock_);
        // Only PACKET.TONETNAME is changed; the next Send then finds that server by name.
        SetField(PACKET.TONETNAME, next);
    }
    if (LOGGINGON != 0)
        Log("NetClient.UseNextServer",
            "ServiceName = " + name + " lastToNetName = " + last +
                " Using next self.Packet.ToNetName = " + next,
            0);
}

// Does nothing here. Init and TakeEvent call it after the list has been refreshed.
void NetClient::ServersChanged() {}

std::int32_t NetClient::Broadcast() const {
    return Locked(BROADCAST);
}

void NetClient::SetBroadcast(std::int32_t broadcast) {
    SetLocked(BROADCAST, broadcast);
}

// Returns nullopt before Init and after Kill.
std::optional<NetClient::Servers> NetClient::ServersList() const {
    return Locked(MYSERVERS_);
}

}  // namespace net
