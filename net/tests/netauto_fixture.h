// Test fixture for the peer service in one process: the callback-window fixture with the peer
// service joined, ports of the test's own (so that suites run side by side), and verbs that
// make the packets another peer would send and feed them to the receiving path.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "net/netauto/acknowledgements.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_join.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/peer_trust.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"
#include "net/netauto/transport.h"
#include "net/tests/callback_fixture.h"
#include "testsupport/port_lease.h"

namespace net::testing {

// The test's ports: a base before the callback window's fixture, so that they stay leased until
// the window has closed the sockets bound to them. The stream ports of five instances from the
// first, their datagram ports from the sixth.
struct LeasedServicePorts {
    testsupport::PortLease servicePorts{10};
};

class NetAutoFixture : private LeasedServicePorts, public CallbackFixture {
  protected:
    NetAutoFixture() {
        ClearTables();
        JoinNetAutoToTheCore();
        const std::uint16_t base = servicePorts.First();
        CoreState& core = Core();
        core.OurNetID = NetId{1000, 2000, 7, base, static_cast<std::uint16_t>(base + 5)};
        core.DatagramBasePort = core.OurNetID.DGPORT;
        core.NetName = "HOME";
        core.MachineDescription = "Crew office";
    }
    ~NetAutoFixture() override {
        {
            // Under the lock: a running callback window may be writing a packet with them.
            NetLockGuard lock;
            NetPacketWriterSeams() = savedSeams_;
        }
        ClearTables();
    }

    // Under the lock: a running callback window may be handling a socket of these tables.
    static void ClearTables() {
        NetLockGuard lock;
        ClearNetAutoTables();
        ClearTransportTables();
        ClearReceivedTables();
    }

    // The packet a peer with `id`, `name` and `description` would send.
    std::vector<std::uint8_t> ICanDoFrom(const NetId& id, const std::string& name,
                                         std::int32_t type,
                                         const std::vector<std::string>& services,
                                         const std::string& description = "Bridge") {
        std::vector<LocalServiceEntry> offered;
        for (const std::string& service : services) offered.push_back({service, 1, 2100, 0, 0});
        std::array<std::uint8_t, packet_layout::kMaxICanDoDatagramSize> buffer{};
        std::int32_t length = 0;
        AsPeer(id, name, description,
               [&] { length = MakeRawNetAutoICanDoPacket(buffer, type, offered); });
        return {buffer.begin(), buffer.begin() + length};
    }
    std::vector<std::uint8_t> DataFrom(const NetId& id, const std::string& name,
                                       NetPacketType& packet, std::int32_t packetId) {
        std::vector<std::uint8_t> buffer(packet_layout::kMaxDataPacketSize);
        std::int32_t length = 0;
        NetLockGuard lock;  // the seams are the callback window's too
        const PacketWriterSeams saved = NetPacketWriterSeams();
        NetPacketWriterSeams().nextPacketId = [packetId] { return packetId; };
        AsPeer(id, name, "Bridge", [&] {
            length =
                MakeRawNetAutoDataPacket(std::span<std::uint8_t, packet_layout::kMaxDataPacketSize>(
                                             buffer.data(), buffer.size()),
                                         packet, 0, Core().OurNetID);
        });
        NetPacketWriterSeams() = saved;
        buffer.resize(static_cast<std::size_t>(length));
        return buffer;
    }
    // Hands a received packet to the receiving path as the datagram handler would.
    std::int32_t Receive(std::vector<std::uint8_t> packet, const char* fromIP = "127.0.0.1",
                         const char* localSocket = "DataGram") {
        NetLockGuard lock;
        const auto length = static_cast<std::int32_t>(packet.size());
        packet.resize(packet_layout::kMaxDataPacketSize + 1);
        return n_acceptNewMsg(packet, length, oslayer::inet_addr(fromIP), localSocket);
    }
    // The same as the reader of an accepted stream connection would.
    std::int32_t ReceiveOnStream(std::vector<std::uint8_t> packet,
                                 const char* fromIP = "127.0.0.1") {
        return Receive(std::move(packet), fromIP, "7");
    }

  private:
    template <typename Write>
    void AsPeer(const NetId& id, const std::string& name, const std::string& description,
                Write write) {
        NetLockGuard lock;
        CoreState& core = Core();
        const NetId ownId = core.OurNetID;
        const std::string ownDescription = core.MachineDescription;
        const PacketWriterSeams saved = NetPacketWriterSeams();
        core.OurNetID = id;
        core.MachineDescription = description;
        NetPacketWriterSeams().netName = [name] { return name; };
        write();
        NetPacketWriterSeams().netName = saved.netName;
        core.OurNetID = ownId;
        core.MachineDescription = ownDescription;
    }

    PacketWriterSeams savedSeams_ = NetPacketWriterSeams();
};

}  // namespace net::testing
