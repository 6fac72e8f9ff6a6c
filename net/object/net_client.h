// NetClient: a service object that also keeps the list of machines offering the same service
// (the servers list, refilled when the core posts E+3) and sends to them.
//
// Threads: Send may be called from any thread: it builds its own copies of PACKET, with their
// numbers reserved, and of the servers list under the field mutex, then sends them without it;
// of PACKET itself it changes only TONETNAME (the server a single send went to).
// Init, Kill, TakeEvent and GetServers run on the service's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/object/net_server.h"

namespace net {

class NetClient : public NetServer {
  public:
    using Servers = std::vector<NetPublicServicesQType>;

    using NetServer::NetServer;

    // Creates the servers list, starts the service, asks the core to post E+3 when the servers
    // change and reads the list.
    void Init(std::string_view serviceName, std::int32_t options) override;
    // Stops the service and disposes of the servers list.
    void Kill(std::int32_t options) override;
    // On E+3 re-reads the servers list first; then as NetServer.
    void TakeEvent() override;
    // Refills the servers list; "No servers" and "Server not found" are no errors here.
    virtual void GetServers();
    // Sends PACKET: to every server when BROADCAST is non-zero, else to its TONETNAME or to one
    // server at random. More than kMaxBinData bytes send nothing and give ERROR -4. A server of
    // the list that the core no longer knows under its listed name (it quit, restarted or was
    // renamed since the list was read) gets the packet under the name it is listed with now,
    // or is skipped with a log line: the others still get theirs, and no box holds the sender.
    virtual void Send();
    // Points PACKET.TONETNAME at a server other than the last one, drawn uniformly among them.
    virtual void UseNextServer();
    // The hook called after the servers list has changed; empty here.
    virtual void ServersChanged();

    [[nodiscard]] std::int32_t Broadcast() const;
    void SetBroadcast(std::int32_t broadcast);
    // The servers list; nothing before Init and after Kill.
    [[nodiscard]] std::optional<Servers> ServersList() const;

  protected:
    std::int32_t BROADCAST = 0;         // guarded by fieldsLock_
    std::optional<Servers> MYSERVERS_;  // guarded by fieldsLock_; the list SERVERS stands for

    // Send on a copy of PACKET that `fill` (when given) completes first, under the field mutex,
    // so that a packet the service's thread takes meanwhile is neither sent nor overwritten.
    void SendFilled(const std::function<void(NetPacketType&)>& fill);

  private:
    // One copy of PACKET that one Send sends, and the server of the list it is addressed to
    // (none for a name that the list did not hold).
    struct Addressed {
        NetPacketType packet;
        std::optional<NetId> listed;
    };
    // Addresses and numbers the copies of `packet` that one Send sends; under fieldsLock_.
    [[nodiscard]] std::vector<Addressed> PacketsToSend(NetPacketType packet);
    // The core no longer knows the listed server `addressed` went to under its name: sends it to
    // the same program under the name the core lists now, if any; else 0 and a log line.
    std::int32_t SendToServerListedAgain(Addressed& addressed);
};

}  // namespace net
