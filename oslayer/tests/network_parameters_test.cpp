// Network parameters from the system: the loopback row of the address table, the host name, and
// the load and look-up failures that tests inject.
#include "oslayer/network_parameters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "oslayer/system_facts.h"

namespace oslayer {
namespace {

// Looks a procedure up by name and casts it to the given function-pointer type, so an unknown name
// yields a null pointer of that type.
template <typename Proc>
Proc Bound(std::string_view name) {
    return reinterpret_cast<Proc>(GetIpHelperProcAddress(name));
}

TEST(NetworkParameters, AddressTableHoldsLoopbackWithItsSubnet) {
    // Procedures can only be looked up once the library is loaded.
    ASSERT_TRUE(LoadIpHelperLibrary("IPhlpApi.DLL"));
    const auto getTable = Bound<GetIpAddrTableProc>("GetIpAddrTable");
    ASSERT_NE(getTable, nullptr);
    std::vector<IpAddrRow> rows;
    ASSERT_EQ(getTable(&rows), 0);
    bool loopback = false;
    for (const IpAddrRow& row : rows) {
        if (row.address != htonl(INADDR_LOOPBACK)) continue;
        loopback = true;
        // The loopback row must carry a 0xFF000000 mask and a 0x7FFFFFFF broadcast, both compared
        // in network byte order.
        EXPECT_EQ(row.mask, htonl(0xFF000000));
        EXPECT_EQ(row.broadcast, htonl(0x7FFFFFFF));
        EXPECT_NE(row.interfaceIndex, 0u);
    }
    EXPECT_TRUE(loopback);

    std::vector<AdapterInfo> adapters;
    ASSERT_EQ(Bound<GetAdaptersInfoProc>("GetAdaptersInfo")(&adapters), 0);
    std::size_t addresses = 0;
    for (const AdapterInfo& adapter : adapters) addresses += adapter.addresses.size();
    // The addresses listed under all adapters together must number exactly the rows of the address
    // table.
    EXPECT_EQ(addresses, rows.size());

    NetworkParams params;
    ASSERT_EQ(Bound<GetNetworkParamsProc>("GetNetworkParams")(&params), 0);
    // Zeroed and one byte held back so the name stays terminated even if gethostname cuts it.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // The reported host name only has to be a prefix of the system's, so a shortened name still
    // passes.
    EXPECT_TRUE(std::string(host).starts_with(params.hostName));
    EXPECT_EQ(GetIpHelperProcAddress("NoSuchProcedure"), nullptr);
}

TEST(NetworkParameters, InjectedFaults) {
    {
        ScopedIpHelperFault fault(ScopedIpHelperFault::Fault::kLibraryMissing);
        EXPECT_FALSE(LoadIpHelperLibrary("IPhlpApi.DLL"));
        // A refused load leaves a nonzero error code behind.
        EXPECT_NE(LastIpHelperLoadError(), 0);
    }
    {
        ScopedIpHelperFault fault(ScopedIpHelperFault::Fault::kProceduresMissing);
        EXPECT_TRUE(LoadIpHelperLibrary("IPhlpApi.DLL"));
        // With procedures missing, the load still succeeds but every lookup fails.
        EXPECT_EQ(GetIpHelperProcAddress("GetIpAddrTable"), nullptr);
    }
    // Once the fault objects are destroyed, lookups work again.
    EXPECT_NE(GetIpHelperProcAddress("GetIpAddrTable"), nullptr);
}

TEST(SystemFacts, FromTheSystemAndReplacedForTests) {
    const SystemFacts facts = CurrentSystemFacts();
    EXPECT_FALSE(facts.productName.empty());
    EXPECT_EQ(facts.systemRoot, "/");
    // stoi reads only the leading number of the version text, so "6.1" gives 6, which must equal
    // the low byte of version32.
    EXPECT_EQ(facts.version32 & 0xFF, static_cast<std::uint32_t>(std::stoi(facts.version)));
    SystemFacts replaced;
    replaced.productName = "Test OS";
    {
        ScopedSystemFacts scoped(replaced);
        EXPECT_EQ(CurrentSystemFacts().productName, "Test OS");
    }
    // Destroying the scoped facts brings back the system's own.
    EXPECT_EQ(CurrentSystemFacts().productName, facts.productName);
}

}  // namespace
}  // namespace oslayer
