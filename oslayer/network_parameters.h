// Network parameters and address tables, in the shape of the IP helper library that the
// networking core binds at run time: GetNetworkParams, GetIpAddrTable, GetAdaptersInfo.
//
// Answered from getifaddrs and the host name; IPv4 only, as the library uses it. The "library"
// is loaded and its procedures found by name, so that the core's load-failure path stays real;
// ScopedIpHelperFault makes the load or the procedure look-up fail for tests.
// Reads only: nothing here changes the system's network settings.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oslayer {

// One IPv4 address of an interface; addresses in network byte order.
struct IpAddrRow {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    std::uint32_t broadcast = 0;  // directed broadcast address of the subnet
    std::uint32_t interfaceIndex = 0;
};

struct NetworkParams {
    std::string hostName;
    std::string domainName;
    std::vector<std::string> dnsServers;  // dotted addresses, in the resolver's order
};

struct AdapterInfo {
    std::string name;
    std::uint32_t index = 0;
    std::vector<IpAddrRow> addresses;
};

// Procedures: 0 on success, an errno-style code otherwise.
using GetNetworkParamsProc = int (*)(NetworkParams* out);
using GetIpAddrTableProc = int (*)(std::vector<IpAddrRow>* out);
using GetAdaptersInfoProc = int (*)(std::vector<AdapterInfo>* out);

// Loads the IP helper library; false (LastIpHelperLoadError then says why) when it cannot be.
[[nodiscard]] bool LoadIpHelperLibrary(std::string_view libraryName);
[[nodiscard]] int LastIpHelperLoadError();
// The procedure's address, or nullptr when the library has no procedure of that name.
[[nodiscard]] void* GetIpHelperProcAddress(std::string_view procedureName);

// Test seam: while it lives the library fails to load, or loads without its procedures.
class ScopedIpHelperFault {
  public:
    enum class Fault { kLibraryMissing, kProceduresMissing };
    explicit ScopedIpHelperFault(Fault fault);
    ~ScopedIpHelperFault();
    ScopedIpHelperFault(const ScopedIpHelperFault&) = delete;
    ScopedIpHelperFault& operator=(const ScopedIpHelperFault&) = delete;
};

}  // namespace oslayer
