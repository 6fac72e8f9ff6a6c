// Network parameters from getifaddrs and the host name.
#include "oslayer/network_parameters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace oslayer {
namespace {

// A fault is set only by ScopedIpHelperFault, and kNone means the library behaves normally.
enum FaultState { kNone = 0, kLibraryMissing = 1, kProceduresMissing = 2 };
std::atomic<int> fault{kNone};
std::atomic<int> lastLoadError{0};

// The output is cleared first, so a getifaddrs failure returns errno with an empty table.
// Otherwise there is one row per IPv4 address, in the order the list gives them.
int GetIpAddrTableFromSystem(std::vector<IpAddrRow>* out) {
    out->clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return errno;
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        // Entries with no address, or with a family other than IPv4, are skipped.
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
        IpAddrRow row;
        row.address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
        // Without a netmask the mask stays 0, so the broadcast address becomes all ones.
        if (item->ifa_netmask) {
            row.mask = reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr;
        }
        row.broadcast = row.address | ~row.mask;
        // If the name cannot be resolved, if_nametoindex gives 0, and the row is still kept with
        // index 0.
        row.interfaceIndex = ::if_nametoindex(item->ifa_name);
        out->push_back(row);
    }
    ::freeifaddrs(list);
    return 0;
}

// The IPv4 name servers of the resolver's configuration.
std::vector<std::string> DnsServers() {
    std::vector<std::string> servers;
    // If the file is missing, the first getline fails and the list stays empty.
    std::ifstream configuration("/etc/resolv.conf");
    std::string line;
    while (std::getline(configuration, line)) {
        std::istringstream words(line);
        std::string keyword, address;
        in_addr parsed{};
        // A line counts only when its first word is "nameserver" and its second word parses as
        // IPv4. Short lines, IPv6 servers and other keywords are skipped.
        if (words >> keyword >> address && keyword == "nameserver" &&
            ::inet_pton(AF_INET, address.c_str(), &parsed) == 1) {
            servers.push_back(address);
        }
    }
    return servers;
}

int GetNetworkParamsFromSystem(NetworkParams* out) {
    char name[256] = {};
    // The last byte is left out of the buffer, so the name is still zero-terminated if it is
    // truncated.
    if (::gethostname(name, sizeof name - 1) != 0) return errno;
    std::string full(name);
    const std::size_t dot = full.find('.');
    out->hostName = full.substr(0, dot);
    // For "host.example.org" this gives the host "host" and the domain "example.org". With no dot,
    // substr(0, npos) keeps the whole name and the domain is empty.
    out->domainName = dot == std::string::npos ? "" : full.substr(dot + 1);
    out->dnsServers = DnsServers();
    return 0;
}

int GetAdaptersInfoFromSystem(std::vector<AdapterInfo>* out) {
    out->clear();
    std::vector<IpAddrRow> rows;
    if (const int error = GetIpAddrTableFromSystem(&rows); error != 0) return error;
    for (const IpAddrRow& row : rows) {
        AdapterInfo* adapter = nullptr;
        // Rows are grouped by interface index into adapters, in first-seen order. For example, two
        // addresses on one interface give one adapter with two rows.
        for (AdapterInfo& known : *out) {
            if (known.index == row.interfaceIndex) adapter = &known;
        }
        if (!adapter) {
            char name[IF_NAMESIZE] = {};
            out->push_back(AdapterInfo{
                ::if_indextoname(row.interfaceIndex, name) ? name : "", row.interfaceIndex, {}});
            // The pointer is taken again after push_back, because the push may reallocate; no
            // pointer is kept from one row to the next.
            adapter = &out->back();
        }
        adapter->addresses.push_back(row);
    }
    return 0;
}

}  // namespace

// The library name is ignored. Loading succeeds unless the fault is kLibraryMissing, and a success
// resets the last error to 0.
bool LoadIpHelperLibrary(std::string_view) {
    if (fault.load() == kLibraryMissing) {
        lastLoadError.store(126);  // the module could not be found
        return false;
    }
    lastLoadError.store(0);
    return true;
}

int LastIpHelperLoadError() {
    return lastLoadError.load();
}

void* GetIpHelperProcAddress(std::string_view procedureName) {
    // Either fault makes every look-up fail.
    if (fault.load() != kNone) return nullptr;
    if (procedureName == "GetNetworkParams") {
        // The caller must cast this back to the matching Proc type from the header.
        return reinterpret_cast<void*>(&GetNetworkParamsFromSystem);
    }
    if (procedureName == "GetIpAddrTable")
        return reinterpret_cast<void*>(&GetIpAddrTableFromSystem);
    if (procedureName == "GetAdaptersInfo") {
        return reinterpret_cast<void*>(&GetAdaptersInfoFromSystem);
    }
    return nullptr;
}

// The state is set outright rather than counted, so a nested scope's destructor returns to kNone
// while the outer scope still lives.
ScopedIpHelperFault::ScopedIpHelperFault(Fault which) {
    fault.store(which == Fault::kLibraryMissing ? kLibraryMissing : kProceduresMissing);
}

ScopedIpHelperFault::~ScopedIpHelperFault() {
    fault.store(kNone);
}

}  // namespace oslayer
