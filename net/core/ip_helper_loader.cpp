// Binding the IP helper procedures at run time, with the core's log lines. Library lock held.
#include "net/core/ip_helper_loader.h"

#include <cstdio>
#include <string>

#include "net/core/core_state.h"
#include "net/core/net_log.h"
#include "oslayer/network_parameters.h"

namespace net {
namespace {

// Every log line of the loader is filed under this name; ReadIpAddrTable files its own lines under
// the name its caller passes in.
constexpr std::string_view kProcedure = "RunTimeLoadProcedures_IPHelper";
// The answer for a missing library or procedure, and also the value kept in IPHelperFailed, so
// that this one value marks a failure that is never retried.
constexpr std::int32_t kCouldNotLoad = -50;

// Formats a bound address with %p for the log; snprintf cuts the text to the 32-byte buffer rather
// than writing past it.
std::string Address(const void* address) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

// Puts all three bound addresses into one log fragment, so a failure line shows which of the
// lookups came back null.
std::string ProcedureAddresses(const CoreState& core) {
    return "fpGetNetworkParams = " + Address(core.fpGetNetworkParams) +
           " fpGetIpAddrTable = " + Address(core.fpGetIpAddrTable) +
           " fpGetAdaptersInfo = " + Address(core.fpGetAdaptersInfo);
}

}  // namespace

std::int32_t RunTimeLoadProcedures_IPHelper() {
    CoreState& core = Core();
    // A failure is remembered: once IPHelperFailed is -50 the library is not loaded again. The
    // failure test comes before the loaded test, so a failed state always wins.
    if (core.IPHelperFailed == kCouldNotLoad) return kCouldNotLoad;
    if (core.IPHelperLoaded != 0) return 0;
    const bool logAll = DLLLogAllOn();
    if (logAll) {
        DLLLog(kLogInfo, kProcedure,
               "About to Load at Run-Time the (IP Helper) IPhlpApi.dll functions needed in "
               "Quorrel.");
    }
    // This failure is logged even with full logging off, because without the library no network
    // sensing works at all.
    if (!oslayer::LoadIpHelperLibrary("IPhlpApi.DLL")) {
        DLLLog(kLogError, kProcedure,
               "Warning. Could not load IPhlpApi.DLL (IP Helper). This DLL is shipped with Win98, "
               "Win ME, Win2000 & Win XP and higher. Quorrel will continue to function, but no "
               "network sensing will be possible. API Error = " +
                   std::to_string(oslayer::LastIpHelperLoadError()));
        core.IPHelperFailed = kCouldNotLoad;
        return kCouldNotLoad;
    }
    // Set before the lookups and reset to 0 at 100 when any lookup fails, so a partial binding
    // never counts as loaded.
    core.IPHelperLoaded = 1;
    core.fpGetNetworkParams = oslayer::GetIpHelperProcAddress("GetNetworkParams");
    core.fpGetIpAddrTable = oslayer::GetIpHelperProcAddress("GetIpAddrTable");
    core.fpGetAdaptersInfo = oslayer::GetIpHelperProcAddress("GetAdaptersInfo");
    // All three procedures must be bound. A null in any one fails the whole binding, while the
    // addresses that were found stay in the core state.
    if (!core.fpGetNetworkParams || !core.fpGetIpAddrTable || !core.fpGetAdaptersInfo) {
        if (logAll) {
            DLLLog(kLogError, kProcedure,
                   "Warning. Could not load IPhlpApi.DLL (IP Helper) Procedures. Quorrel will keep "
                   "working though. " +
                       ProcedureAddresses(core));
        }
        core.IPHelperFailed = kCouldNotLoad;
        core.IPHelperLoaded = 0;
        return kCouldNotLoad;
    }
    if (logAll) {
        DLLLog(kLogInfo, kProcedure,
               "Loaded IPhlpApi.DLL (IP Helper) function(s). " + ProcedureAddresses(core));
    }
    return 0;
}

std::optional<std::vector<oslayer::IpAddrRow>> ReadIpAddrTable(std::string_view procedure) {
    // Binds on first use, so the table can be read even when nothing else has loaded the
    // procedures yet.
    if (RunTimeLoadProcedures_IPHelper() != 0) {
        DLLLog(kLogError, procedure,
               "NET:GETFULLIPLIST : Error - Could not load procedures. Needs IE 5.01 or higher.");
        return std::nullopt;
    }
    std::vector<oslayer::IpAddrRow> rows;
    // The core keeps the address untyped. It is cast to the table procedure's type here, and it is
    // non-null because binding answered 0. A non-zero answer from the call counts as failure.
    const auto getTable = reinterpret_cast<oslayer::GetIpAddrTableProc>(Core().fpGetIpAddrTable);
    if (getTable(&rows) != 0) {
        DLLLog(kLogError, procedure,
               "NET:GETFULLIPLIST : Error - WinAPI call returned unexpected value");
        return std::nullopt;
    }
    return rows;
}

}  // namespace net
