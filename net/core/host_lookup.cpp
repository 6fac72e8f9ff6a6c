// The machine's own name and addresses (from its interfaces), and the blocking look-up of
// other hosts through the WinSock face's host database.
#include "net/core/host_lookup.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "net/core/core_state.h"
#include "net/core/ip_helper_loader.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "oslayer/winsock.h"

namespace net {
namespace {

constexpr std::string_view kProcedure = "GetOurHostNameAndIP";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void LogNetName(std::int32_t lookupResult) {
    if (!DLLLogAllOn()) return;
    DLLLog(kLogInfo, kProcedure,
           "NetMem:NetName=" + Core().NetName + " loc:ret=" + std::to_string(lookupResult));
}

bool IsLoopback(std::uint32_t address) {
    return (ntohl(address) >> 24) == 127;
}

// The size goes in as the buffer's capacity, and the string is built from the length it comes back
// with. On failure it answers empty, which the caller reads as "keep the host name".
std::string ComputerName() {
    char buffer[15] = {};
    std::uint32_t size = sizeof buffer;
    if (!oslayer::GetComputerNameA(buffer, &size)) return {};
    return std::string(buffer, size);
}

}  // namespace

// Rebuilds LocalIPs from scratch on each call and answers 1 when at least one interface address
// was found, 0 otherwise. A non-zero quiet suppresses the name-mismatch warning and the summary
// line.
std::int32_t GetOurHostNameAndIP(std::int32_t quiet) {
    CoreState& core = Core();
    core.LocalIPs.clear();
    if (DLLLogAllOn()) DLLLog(kLogInfo, kProcedure, "GetHostName");

    char name[256] = {};
    const int nameResult = oslayer::gethostname(name, sizeof name);
    core.HostName = std::string(name).substr(0, 79);
    if (DLLLogAllOn()) {
        DLLLog(kLogInfo, kProcedure,
               "GetHostName name=" + core.HostName + " returned=" + std::to_string(nameResult));
        DLLLog(kLogInfo, kProcedure, "GetIpAddrTable");
    }
    const std::optional<std::vector<oslayer::IpAddrRow>> rows = ReadIpAddrTable(kProcedure);
    const std::vector<std::uint32_t> addresses =
        rows ? OwnAddresses(*rows) : std::vector<std::uint32_t>{};
    const std::int32_t lookupResult = addresses.empty() ? 0 : 1;
    // NetName falls back to the host name only when it is blank after clipping. This happens
    // before the computer-name override below, so NetName keeps the case gethostname gave.
    if (Clip(core.NetName).empty()) core.NetName = core.HostName;
    if (DLLLogAllOn()) DLLLog(kLogInfo, kProcedure, "called");
    LogNetName(lookupResult);

    std::string collected;
    for (const std::uint32_t address : addresses) {
        core.LocalIPs.push_back(address);
        if (DLLLogAllOn()) {
            DLLLog(kLogInfo, kProcedure, "Added IP Address " + oslayer::inet_ntoa(address));
            // The IP list for the summary line is only collected while detail logging is on, so
            // otherwise that line prints an empty list.
            if (quiet == 0) collected += " " + oslayer::inet_ntoa(address);
        }
    }
    if (addresses.empty()) {
        DLLLog(kLogError, kProcedure, "Could not find an IP address on any interface.");
    } else {
        LogNetName(lookupResult);
    }

    const std::string computer = ComputerName();
    // The comparison ignores case, and the replacement is lowercased. With the host name "Box-A",
    // a computer name of "BOX-A" changes nothing, while "BOXB" makes HostName "boxb".
    if (!computer.empty() && Lower(computer) != Lower(core.HostName)) {
        if (NetLogging().DLLLoggingOn != 0 && quiet == 0) {
            DLLLog(kLogInfo, kProcedure,
                   "Warning. The Host Name (" + core.HostName + ") and Computer Name (" + computer +
                       ") are different. Will use the Computer Name.");
        }
        core.HostName = Lower(computer);
    }
    if (NetLogging().DLLLoggingOn != 0 && quiet == 0) {
        DLLLog(kLogInfo, kProcedure,
               "Running on Host Name = " + core.HostName + " with Host IP List = " + collected);
    }
    return lookupResult;
}

std::vector<std::uint32_t> OwnAddresses(const std::vector<oslayer::IpAddrRow>& rows) {
    std::vector<std::uint32_t> addresses;
    for (const bool loopback : {false, true}) {
        for (const oslayer::IpAddrRow& row : rows) {
            if (row.address == 0 || IsLoopback(row.address) != loopback) continue;
            if (addresses.size() == kMaxLocalIPs) return addresses;
            addresses.push_back(row.address);
        }
    }
    return addresses;
}

// Text that parses as an address gets a reverse look-up answering the official name, clipped to 79
// characters. Any other name gets a forward look-up answering its first address as text. Either
// answers empty when nothing is found.
std::string DNSblocking(std::string_view host) {
    const std::string name(Clip(host).substr(0, 79));
    std::string result;
    const std::uint32_t address = oslayer::inet_addr(name);
    if (address == INADDR_NONE) {
        const auto found = oslayer::gethostbyname(name);
        if (found && !found->addresses.empty()) result = oslayer::inet_ntoa(found->addresses[0]);
    } else if (const auto found = oslayer::gethostbyaddr(address)) {
        result = found->officialName.substr(0, 79);
    }
    DLLLog(kLogInfo, "DNSblocking",
           "Trying a DNS lookup of Host = " + name + " Result = " + std::string(Clip(result)));
    return result;
}

}  // namespace net
