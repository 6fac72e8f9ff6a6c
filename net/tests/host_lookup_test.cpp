// Host name and addresses at start-up, and the blocking name/address look-up, on a fake host.
#include "net/core/host_lookup.h"

#include <gtest/gtest.h>

#include "net/tests/core_fixture.h"

namespace net {
namespace {

class HostLookupTest : public testing::CoreFixture {};

TEST_F(HostLookupTest, KeepsAtMost25Addresses) {
    host_->addresses.clear();
    for (int i = 1; i <= 30; ++i) {
        host_->addresses.push_back(oslayer::inet_addr("127.0.0." + std::to_string(i)));
    }
    EXPECT_NE(GetOurHostNameAndIP(0), 0);
    ASSERT_EQ(Core().LocalIPs.size(), kMaxLocalIPs);
    EXPECT_EQ(Core().LocalIPs.front(), oslayer::inet_addr("127.0.0.1"));
    EXPECT_EQ(Core().LocalIPs.back(), oslayer::inet_addr("127.0.0.25"));
}

TEST_F(HostLookupTest, ComputerNameReplacesADifferentHostName) {
    struct Case {
        std::string hostName, computerName, hostNameAfter;
        bool warning;
    } cases[] = {
        {"CrewHost", "CREWHOST", "CrewHost", false},  // letter case only: no change
        {"crewhost.example", "CREWHOST", "crewhost", true},
        {"crewhost", "", "crewhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostName + "/" + c.computerName);
        ClearCoreState();
        ClearLines();
        NetLogging().DLLLoggingOn = 1;
        host_->hostName = c.hostName;
        host_->computerName = c.computerName;
        GetOurHostNameAndIP(0);
        EXPECT_EQ(Core().HostName, c.hostNameAfter);
        EXPECT_EQ(Core().NetName, c.hostName) << "NetName keeps the host name";
        EXPECT_EQ(Logged("Will use the Computer Name."), c.warning);
        EXPECT_TRUE(Logged("Running on Host Name = " + c.hostNameAfter + " with Host IP List ="));
    }
}

TEST_F(HostLookupTest, QuietDropsTheSummaryAndANetNameStays) {
    NetLogging().DLLLoggingOn = 1;
    Core().NetName = "Bridge";
    host_->computerName = "OTHER";
    GetOurHostNameAndIP(1);
    EXPECT_EQ(Core().NetName, "Bridge");
    EXPECT_EQ(Core().HostName, "other");
    EXPECT_FALSE(Logged("Running on Host Name"));
    EXPECT_FALSE(Logged("Warning. The Host Name"));
}

TEST_F(HostLookupTest, DnsBlockingAsksByNameOrByAddress) {
    host_->addresses = {oslayer::inet_addr("127.0.0.9")};
    struct Case {
        const char* host;
        const char* result;
    } cases[] = {
        {"harbour   ", "127.0.0.9"},
        {"127.0.0.1", "localhost"},
        {"127.0.0.2", ""},  // a dotted address with no name
    };
    NetLogging().DLLLoggingOn = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(DNSblocking(c.host), c.result);
        const std::string line =
            "DNSblocking() : Trying a DNS lookup of Host = " + std::string(Clip(c.host)) +
            " Result = " + c.result;
        EXPECT_TRUE(Logged(Clip(line)));
    }
    host_->resolves = false;
    EXPECT_EQ(DNSblocking("unknown"), "");
}

}  // namespace
}  // namespace net
