// Connections reset by their peer, on the peer service's stream port and on a simple port: a reset
// that lands before the accepted socket is selected, or after, must reach the owner as a close and
// give the descriptor back.
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "net/netauto/discovery.h"
#include "net/netauto/netauto_join.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/transport.h"
#include "net/tests/netauto_fixture.h"
#include "net/tests/simple_sockets_fixture.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using testing::kPortId;
using testing::OpenSockets;

// The simple sockets' fixture with the peer service's stream port listening as well.
class ConnectionResetTest : private testing::LeasedServicePorts,
                            public testing::SimpleSocketsFixture {
  protected:
    ConnectionResetTest() {
        NetLockGuard lock;
        ClearNetAutoTables();
        ClearTransportTables();
        JoinNetAutoToTheCore();
        const std::uint16_t base = servicePorts.First();
        Core().OurNetID = NetId{1000, 2000, 7, base, static_cast<std::uint16_t>(base + 5)};
        Core().DatagramBasePort = base;
        EXPECT_EQ(StartNetAutoListeningPorts(), 0);
    }
    ~ConnectionResetTest() override {
        Close();
        NetPacketWriterSeams() = savedSeams_;
        NetLockGuard lock;
        ClearNetAutoTables();
        ClearTransportTables();
    }

    // Connects a plain socket to `port` on loopback.
    static oslayer::SOCKET ConnectTo(std::uint16_t port) {
        const oslayer::SOCKET s = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)oslayer::winsock::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return s;
    }
    // Closes `s` abortively: the peer gets a reset.
    static void Reset(oslayer::SOCKET s) {
        const linger reset{1, 0};
        oslayer::winsock::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        oslayer::winsock::closesocket(s);
    }

  private:
    PacketWriterSeams savedSeams_ = NetPacketWriterSeams();
};

TEST_F(ConnectionResetTest, ResetBeforeOrAfterSelectionIsToldAsCloseAndFreesTheSocket) {
    const SimpleOpenedPort simplePort = OpenPort();
    struct Target {
        const char* name;
        std::function<std::uint16_t()> port;
        std::function<bool()> accepted;  // under the lock
        std::function<bool()> closed;    // under the lock
    };
    const Target targets[] = {
        {"peer-service stream port", [] { return Core().OurNetID.SPORT; },
         [] { return Transport().qAutoListeningSockets.size() == 1; },
         [] { return Transport().qAutoListeningSockets.empty(); }},
        {"simple port", [&] { return simplePort.port; },
         [&] {
             TakeAll(kPortId);
             return Count(kPortId, SimplePacketNewConnection) == 1;
         },
         [&] {
             TakeAll(kPortId);
             return Count(kPortId, SimplePacketClosed) == 1;
         }},
    };
    for (const Target& target : targets) {
        for (const bool beforeSelection : {true, false}) {
            SCOPED_TRACE(std::string(target.name) +
                         (beforeSelection ? ", reset before selection" : ", after selection"));
            taken_.clear();
            // The last round's sockets may still be closing: what matters is that none opened
            // in this round stays open.
            const std::set<std::string> sockets = OpenSockets();
            if (beforeSelection) {
                // The callback thread cannot accept while the lock is held here.
                NetLockGuard lock;
                const oslayer::SOCKET peer = ConnectTo(target.port());
                std::this_thread::sleep_for(20ms);  // the handshake has completed
                Reset(peer);
                std::this_thread::sleep_for(20ms);  // the reset has arrived
            } else {
                const oslayer::SOCKET peer = ConnectTo(target.port());
                ASSERT_TRUE(Eventually(target.accepted));
                Reset(peer);
            }
            EXPECT_TRUE(Eventually(target.closed));
            EXPECT_TRUE(Eventually([&] {
                const std::set<std::string> now = OpenSockets();
                return std::includes(sockets.begin(), sockets.end(), now.begin(), now.end());
            })) << "the accepted socket is closed";
            if (const SimpleInData* closed = First(kPortId, SimplePacketClosed)) {
                EXPECT_EQ(closed->WINSOCKERROR, oslayer::WSAECONNRESET);
            }
        }
    }
}

}  // namespace
}  // namespace net
