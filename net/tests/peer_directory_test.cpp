// The directory of peers against packets from anybody on the network: what a flood of made-up
// peers and services may make it hold, and how peers that went silent leave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "net/tests/netauto_fixture.h"

namespace net {
namespace {

class PeerDirectoryTest : public testing::NetAutoFixture {
  protected:
    static std::size_t PeersAt(const std::string& dotted) {
        const std::uint32_t ip = oslayer::inet_addr(dotted);
        const auto& directory = NetAuto().qAutoNetID;
        return static_cast<std::size_t>(std::count_if(
            directory.begin(), directory.end(), [&](const NetIdEntry& e) { return e.IP == ip; }));
    }
    // An answer to an ICanDo: it asks for nothing back, so the flood sends nothing.
    std::int32_t Announce(const NetId& id, const std::string& from,
                          const std::vector<std::string>& services = {"Crew"}) {
        return Receive(ICanDoFrom(id, "P" + std::to_string(id.GUID1), kICanDoBack, services),
                       from.c_str());
    }
};

TEST_F(PeerDirectoryTest, AFloodOfMadeUpPeersIsBoundedInAllAndPerAddress) {
    for (std::int32_t i = 0; i < 200; ++i) Announce(NetId{i, 1, 1, 3000, 3001}, "127.0.9.9");
    EXPECT_EQ(PeersAt("127.0.9.9"), kMaxPeersPerAddress);
    const NetId genuine{424242, 1, 1, 3000, 3001};
    ASSERT_EQ(Announce(genuine, "127.0.0.2"), 0);
    EXPECT_NE(NetAuto().FindPeer(genuine), nullptr) << "another address still gets in";

    for (std::int32_t i = 0; i < 3000; ++i) {
        const std::string from =
            "127.1." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200);
        Announce(NetId{1000 + i, 2, 1, 3000, 3001}, from);
    }
    EXPECT_EQ(NetAuto().qAutoNetID.size(), kMaxPeers);
    EXPECT_NE(NetAuto().FindPeer(genuine), nullptr) << "a full directory keeps whom it knows";
}

TEST_F(PeerDirectoryTest, OneAnnouncementAddsAtMostAFewServices) {
    std::vector<std::string> many;
    for (char a = 'a'; a <= 'k'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) many.push_back(std::string{a, b});
    many.resize(281);
    const NetId peer{7, 7, 1, 3000, 3001};
    ASSERT_EQ(Announce(peer, "127.0.0.2", many), 0);
    EXPECT_EQ(NetAuto().qAutoNetServices.size(), kMaxServicesPerPeer);
}

TEST_F(PeerDirectoryTest, PeersNotHeardForThreeLongTimersAreForgotten) {
    NetAuto().NetAutoInUse = 1;
    const NetId silent{1, 1, 1, 3000, 3001};
    const NetId heard{2, 2, 1, 3000, 3001};
    ASSERT_EQ(Announce(silent, "127.0.0.2"), 0);
    ASSERT_EQ(Announce(heard, "127.0.0.3"), 0);
    const auto period = std::chrono::milliseconds(Core().Recovery.LONGTIMERINTERVAL * 10);
    NetAuto().FindPeer(silent)->lastHeard -=
        period * kForgetAfterLongTimers + std::chrono::seconds(1);
    NetAuto().FindPeer(heard)->lastHeard -= period * (kForgetAfterLongTimers - 1);
    {
        NetLockGuard lock;
        ReSendCanDoPackets();
    }
    EXPECT_EQ(NetAuto().FindPeer(silent), nullptr);
    EXPECT_NE(NetAuto().FindPeer(heard), nullptr);
    const auto& services = NetAuto().qAutoNetServices;
    EXPECT_TRUE(std::none_of(services.begin(), services.end(),
                             [&](const NetServiceEntry& e) { return e.NETID == silent; }));
    ASSERT_EQ(Announce(heard, "127.0.0.3"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - NetAuto().FindPeer(heard)->lastHeard,
              std::chrono::seconds(5))
        << "every packet of a known run counts as hearing it";
}

}  // namespace
}  // namespace net
