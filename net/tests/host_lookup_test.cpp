// Host name and addresses at start-up, and the blocking name/address look-up, on a fake host.
#include "net/core/host_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/tests/core_fixture.h"

namespace net {
namespace {

// No setup beyond the fixture; tests drive the fake through host_.
class HostLookupTest : public testing::CoreFixture {};

// The machine's addresses come from its interfaces: a name server that is down or slow never
// holds start-up up, and a name that does not resolve still leaves the addresses known.
TEST_F(HostLookupTest, OwnAddressesComeFromTheInterfacesNotTheResolver) {
    // Each pass runs with the resolver working and with it down.
    for (const bool resolves : {true, false}) {
        SCOPED_TRACE(resolves ? "name resolves" : "resolver down");
        // Cleared on each pass so that LocalIPs starts empty.
        ClearCoreState();
        host_->resolves = resolves;
        host_->namesAsked = 0;
        host_->addresses = {oslayer::inet_addr("127.0.0.9")};
        EXPECT_NE(GetOurHostNameAndIP(0), 0);
        // ByName is never called while the machine's own addresses are gathered.
        EXPECT_EQ(host_->namesAsked, 0);
        const std::vector<std::uint32_t>& found = Core().LocalIPs;
        EXPECT_NE(std::find(found.begin(), found.end(), oslayer::inet_addr("127.0.0.1")),
                  found.end())
            << "loopback is up in the test's network";
        EXPECT_EQ(std::find(found.begin(), found.end(), oslayer::inet_addr("127.0.0.9")),
                  found.end())
            << "an address only the resolver names is not ours";
    }
}

TEST_F(HostLookupTest, OwnAddressesPutLoopbackLastAndKeepAtMost25) {
    const auto row = [](const std::string& dotted) {
        // Only the address is set in each row.
        return oslayer::IpAddrRow{oslayer::inet_addr(dotted), 0, 0, 0};
    };
    std::vector<oslayer::IpAddrRow> many;
    for (int i = 1; i <= 30; ++i) many.push_back(row("10.0.0." + std::to_string(i)));
    struct Case {
        const char* name;
        std::vector<oslayer::IpAddrRow> rows;
        std::vector<std::string> addresses;
    } cases[] = {
        {"loopback after the others",
         {row("127.0.0.1"), row("192.168.1.5"), row("0.0.0.0"), row("10.1.2.3")},
         {"192.168.1.5", "10.1.2.3", "127.0.0.1"}},
        {"loopback only", {row("127.0.0.1")}, {"127.0.0.1"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> dotted;
        for (const std::uint32_t address : OwnAddresses(c.rows))
            dotted.push_back(oslayer::inet_ntoa(address));
        EXPECT_EQ(dotted, c.addresses);
    }
    many.insert(many.begin(), row("127.0.0.1"));
    const std::vector<std::uint32_t> capped = OwnAddresses(many);
    ASSERT_EQ(capped.size(), kMaxLocalIPs);
    EXPECT_EQ(capped.front(), oslayer::inet_addr("10.0.0.1"));
    EXPECT_EQ(capped.back(), oslayer::inet_addr("10.0.0.25"));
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
        // Logging is switched on again on each pass so that the warning and summary lines can be
        // checked.
        NetLogging().DLLLoggingOn = 1;
        host_->hostName = c.hostName;
        host_->computerName = c.computerName;
        GetOurHostNameAndIP(0);
        EXPECT_EQ(Core().HostName, c.hostNameAfter);
        EXPECT_EQ(Core().NetName, c.hostName) << "NetName keeps the host name";
        EXPECT_EQ(Logged("Will use the Computer Name."), c.warning);
        // The summary names the host name finally in use.
        EXPECT_TRUE(Logged("Running on Host Name = " + c.hostNameAfter + " with Host IP List ="));
    }
}

TEST_F(HostLookupTest, QuietDropsTheSummaryAndANetNameStays) {
    NetLogging().DLLLoggingOn = 1;
    Core().NetName = "Bridge";
    host_->computerName = "OTHER";
    // Quiet mode 1 suppresses the summary and the warning, keeps a NetName already set, and still
    // takes the lower-cased computer name.
    GetOurHostNameAndIP(1);
    EXPECT_EQ(Core().NetName, "Bridge");
    EXPECT_EQ(Core().HostName, "other");
    EXPECT_FALSE(Logged("Running on Host Name"));
    EXPECT_FALSE(Logged("Warning. The Host Name"));
}

TEST_F(HostLookupTest, DnsBlockingAsksByNameOrByAddress) {
    // Every name that resolves gets this list.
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
        // The expected line is built from the clipped host and the result, then clipped as a
        // whole, as the logged line is.
        const std::string line =
            "DNSblocking() : Trying a DNS lookup of Host = " + std::string(Clip(c.host)) +
            " Result = " + c.result;
        EXPECT_TRUE(Logged(Clip(line)));
    }
    // With the resolver down, ByName fails and the result is empty.
    host_->resolves = false;
    EXPECT_EQ(DNSblocking("unknown"), "");
}

}  // namespace
}  // namespace net
