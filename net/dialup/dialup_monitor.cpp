// The dial-up monitor: binding, listing, statuses, the timer step and the close-down.
#include "net/dialup/dialup_monitor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/dialup/dialup_texts.h"
#include "oslayer/dialup.h"
#include "runtime/events.h"

namespace net {
namespace {

// These procedure names are the source labels of this file's log lines.
constexpr std::string_view kLoadProcedure = "RunTimeLoadProcedures_DUN";
constexpr std::string_view kListProcedure = "NetDUNGetConnections";
constexpr std::string_view kCloseProcedure = "CloseAll";
constexpr std::size_t kEntryNameSize = 256;
constexpr std::size_t kTextSize = 100;
// Room for 255 connections of 412 bytes: 105060 bytes.
constexpr std::size_t kConnectionRoom = 255;

// The 14 procedures in their binding order, with their names in the log lines.
struct Procedure {
    std::string_view name;
    std::string_view label;
};
// The array's order is the order of the bound addresses, so BoundAddress and ProcedureAddresses
// index both arrays alike.
constexpr std::array<Procedure, 14> kProcedures = {{
    {"RasCreatePhonebookEntryA", "fpRasCreatePhoneBookEntry"},
    {"RasDeleteEntryA", "fpRasDeletePhoneBookEntry"},
    {"RasDialA", "fpRasDial"},
    {"RasEditPhonebookEntryA", "fpRasEditPhoneBookEntry"},
    {"RasEnumConnectionsA", "fpRasEnumConnections"},
    {"RasEnumDevicesA", "fpRasEnumDevices"},
    {"RasEnumEntriesA", "fpRasEnumEntries"},
    {"RasGetConnectStatusA", "fpRasGetConnectStatus"},
    {"RasGetEntryDialParamsA", "fpRasGetEntryDialParams"},
    {"RasGetEntryPropertiesA", "fpRasGetEntryProperties"},
    {"RasGetProjectionInfoA", "fpRasGetProjectionInfo"},
    {"RasHangUpA", "fpRasHangUp"},
    {"RasRenameEntryA", "fpRasRenameEntry"},
    {"RasValidateEntryNameA", "fpRasValidateEntryName"},
}};
using BoundProcedures = std::array<void*, kProcedures.size()>;

// Keeps at most size characters; shorter text is returned whole.
std::string Fit(std::string_view text, std::size_t size) {
    return std::string(text.substr(0, size));
}

// Lists every label with its address in decimal, so a procedure that failed to bind shows as 0.
std::string ProcedureAddresses(const BoundProcedures& bound) {
    std::string line;
    for (std::size_t i = 0; i < kProcedures.size(); ++i) {
        if (i != 0) line += ' ';
        line += std::string(kProcedures[i].label) + " = " +
                std::to_string(reinterpret_cast<std::uintptr_t>(bound[i]));
    }
    return line;
}

// Looks the name up among the 14 procedures and returns its address from bound; a name not among
// them gives nullptr.
void* BoundAddress(const BoundProcedures& bound, std::string_view name) {
    for (std::size_t i = 0; i < kProcedures.size(); ++i) {
        if (kProcedures[i].name == name) return bound[i];
    }
    return nullptr;
}

void HangUp(std::int32_t handle) {
    (void)reinterpret_cast<oslayer::RasHangUpProc>(DialUp().fpRasHangUp)(handle);
}

// The watcher is idle again; the dial no longer counts as active.
void EndDial(DUNNotify& watcher) {
    watcher.BUSYHANDLE = 0;
    watcher.BUSYENTRYNAME.clear();
    watcher.HUNGUP1 = 0;
    watcher.LASTSTATENOTINCONQ = 0;
    watcher.LASTERRORNOTINCONQ = 0;
    // The active-dial count is floored at 0, so ending dials more often than they were counted
    // cannot drive it negative.
    std::int32_t& active = DialUp().DUNActiveDials;
    active = std::max(0, active - 1);
}

void AnnounceAndPost(std::int32_t event, std::int32_t thread) {
    (void)CallHandler(NetCallbackWindowHandlers().sendBroadCast, 3, 1);
    runtime::PostEvent(event, 0, thread);
}

// Tells the watcher how its dial ended and makes it idle.
void FinishDial(DUNNotify& watcher, const DUNConnectionType& entry, bool connected) {
    // A connected dial posts the watcher's EVENT after the broadcast. A failed one keeps the state
    // and error texts in ERRORGROUP, posts EVENT + 1, and hangs the handle up unless the watcher
    // is already marked hung up.
    if (connected) {
        AnnounceAndPost(watcher.EVENT, watcher.THREAD);
    } else {
        watcher.ERRORGROUP = {entry.STATESTR, entry.ERRORSTR, entry.STATE, entry.ERROR};
        runtime::PostEvent(watcher.EVENT + 1, 0, watcher.THREAD);
        if (watcher.HUNGUP1 == 0) HangUp(watcher.BUSYHANDLE);
    }
    // EndDial clears BUSYHANDLE, so the same watcher cannot be finished twice within one pass of
    // FinishEndedDials.
    EndDial(watcher);
}

// Only the name, handle and size come from the listing; state, error and device fields are filled
// later by GetDUNConnectionStatus.
DUNConnectionType ListedEntry(const oslayer::RASCONNA& connection) {
    DUNConnectionType entry;
    entry.ENTRYNAME = connection.szEntryName;
    entry.HANDLE = connection.hrasconn;
    entry.SIZE = static_cast<std::int32_t>(connection.dwSize);
    return entry;
}

// Builds an entry from the watcher's last recorded state and error. QUORRELONLYDATA = 1 makes
// GetDUNConnectionStatus skip it, since the library did not list that handle.
DUNConnectionType UnlistedEntry(const DUNNotify& watcher) {
    DUNConnectionType entry;
    entry.ENTRYNAME = Fit(watcher.BUSYENTRYNAME, kEntryNameSize);
    entry.HANDLE = watcher.BUSYHANDLE;
    entry.STATE = watcher.LASTSTATENOTINCONQ;
    entry.STATESTR = Fit(DUNStateText(entry.STATE), kTextSize);
    entry.ERROR = watcher.LASTERRORNOTINCONQ;
    entry.ERRORSTR = Fit(DUNErrorText(entry.ERROR), kTextSize);
    entry.QUORRELONLYDATA = 1;
    return entry;
}

// The library's connections, the first 25 of them; the listing's result.
std::uint32_t ListLibraryConnections(std::vector<DUNConnectionType>& connections) {
    std::vector<oslayer::RASCONNA> buffer(kConnectionRoom);
    // Only the first record's dwSize is set, which tells the library the record layout expected;
    // bytes offers the whole room of 255 records.
    buffer[0].dwSize = sizeof(oslayer::RASCONNA);
    std::uint32_t bytes = kConnectionRoom * sizeof(oslayer::RASCONNA);
    std::uint32_t count = 0;
    const std::uint32_t result = reinterpret_cast<oslayer::RasEnumConnectionsProc>(
        DialUp().fpRasEnumConnections)(buffer.data(), &bytes, &count);
    // On a listing error nothing is added, and the library's code is returned as it came.
    if (result != 0) {
        DLLLog(kLogError, kListProcedure,
               "Error looking up status on current connections. Error = " + std::to_string(result) +
                   " " + DUNErrorText(static_cast<std::int32_t>(result)));
        return result;
    }
    const std::size_t taken = std::min<std::size_t>(count, kMaxListedConnections);
    for (std::size_t i = 0; i < taken; ++i) connections.push_back(ListedEntry(buffer[i]));
    return result;
}

// Adds the watchers' dials that the library does not list; clears those already hung up.
void AddUnlistedDials(std::vector<DUNConnectionType>& connections) {
    for (DUNNotify& watcher : DialUp().qDUNNotify) {
        // Idle watchers have a handle of 0 and are skipped.
        if (watcher.BUSYHANDLE == 0) continue;
        const bool listed = std::ranges::any_of(connections, [&](const DUNConnectionType& entry) {
            return entry.HANDLE == watcher.BUSYHANDLE;
        });
        if (listed) continue;
        // A dial already hung up is still listed this once, before its watcher is made idle.
        connections.push_back(UnlistedEntry(watcher));
        if (watcher.HUNGUP1 != 0) {
            DLLLog(kLogInfo, kListProcedure,
                   "Attention. Connection has already been HungUp. Will Remove BusyHandle.");
            EndDial(watcher);
        }
    }
}

// Device name and type come straight from the status; IP addresses are asked for only in the
// connected state.
void FillStatus(DUNConnectionType& entry, const oslayer::RASCONNSTATUSA& status) {
    entry.STATE = status.rasconnstate;
    entry.ERROR = static_cast<std::int32_t>(status.dwError);
    entry.STATESTR = Fit(DUNStateText(entry.STATE), kTextSize);
    entry.ERRORSTR = Fit(DUNErrorText(entry.ERROR), kTextSize);
    entry.TYPE = status.szDeviceType;
    entry.NAME = status.szDeviceName;
    if (entry.STATE == kRasConnectedState) GetDUNProjection(entry);
}

// Step 3: finishes the dials that connected or failed. `posted` marks the watchers told.
std::int32_t FinishEndedDials(const std::vector<DUNConnectionType>& connections,
                              std::vector<bool>& posted) {
    DialUpState& state = DialUp();
    std::int32_t connected = 0;
    for (const DUNConnectionType& entry : connections) {
        // A dial counts as failed on any error except the pending one. Every connected entry is
        // counted, even when no dial is active.
        const bool isConnected = entry.STATE == kRasConnectedState;
        const bool failed = entry.ERROR != 0 && entry.ERROR != kRasPendingError;
        if (isConnected) ++connected;
        // Watchers are finished only while at least one dial is active, and only for entries that
        // connected or failed.
        if (state.DUNActiveDials <= 0 || !(isConnected || failed)) continue;
        for (std::size_t i = 0; i < state.qDUNNotify.size(); ++i) {
            DUNNotify& watcher = state.qDUNNotify[i];
            if (watcher.BUSYHANDLE == 0 || watcher.BUSYHANDLE != entry.HANDLE) continue;
            FinishDial(watcher, entry, isConnected);
            // Only connected finishes are marked, so a watcher told of a failure can still be told
            // below of a change in the link count.
            if (isConnected) posted[i] = true;
        }
    }
    return connected;
}

}  // namespace

DialUpState& DialUp() {
    static DialUpState state;
    return state;
}

void ClearDialUpState() {
    // Resets everything, including a recorded load failure and the bound procedures.
    DialUp() = DialUpState{};
}

std::int32_t RunTimeLoadProcedures_DUN() {
    DialUpState& state = DialUp();
    // A failed load is remembered and not retried until ClearDialUpState runs; an already loaded
    // library returns 0 at once.
    if (state.DUNLoadFailed == kDialUpCouldNotLoad) return kDialUpCouldNotLoad;
    if (state.DUNLoaded != 0) return 0;
    DLLLog(kLogInfo, kLoadProcedure, "About to Run-time Load the DialUp DLL Windows Procedures");
    if (!oslayer::LoadDialUpLibrary("RASAPI32.DLL")) {
        DLLLog(kLogError, kLoadProcedure,
               "Error. Could not load Dial-Up Networking DLL (RASAPI32.DLL). DUN will be "
               "disabled. WinAPI Error = " +
                   std::to_string(oslayer::LastDialUpLoadError()));
        state.DUNLoadFailed = kDialUpCouldNotLoad;
        return kDialUpCouldNotLoad;
    }
    state.DUNLoaded = 1;
    // All 14 procedures must bind, and one missing address fails the whole load. Only four of them
    // are kept in the state.
    BoundProcedures bound{};
    for (std::size_t i = 0; i < kProcedures.size(); ++i) {
        bound[i] = oslayer::GetDialUpProcAddress(kProcedures[i].name);
    }
    if (std::ranges::find(bound, nullptr) != bound.end()) {
        DLLLog(kLogError, kLoadProcedure,
               "Error. Could not load Dial-Up Networking Procedures. " + ProcedureAddresses(bound));
        // Never used again in this run: give the library back at once.
        oslayer::FreeDialUpLibrary();
        state.DUNLoadFailed = kDialUpCouldNotLoad;
        state.DUNLoaded = 0;
        return kDialUpCouldNotLoad;
    }
    state.fpRasEnumConnections = BoundAddress(bound, "RasEnumConnectionsA");
    state.fpRasGetConnectStatus = BoundAddress(bound, "RasGetConnectStatusA");
    state.fpRasGetProjectionInfo = BoundAddress(bound, "RasGetProjectionInfoA");
    state.fpRasHangUp = BoundAddress(bound, "RasHangUpA");
    DLLLog(kLogInfo, kLoadProcedure, ProcedureAddresses(bound) + " All done.");
    return 0;
}

std::int32_t NetDUNGetConnections(std::vector<DUNConnectionType>& connections,
                                  std::uint8_t lockHeld) {
    // With lockHeld 0, the library lock is taken here and released on return; any other value
    // leaves the lock alone.
    std::optional<NetLockGuard> lock;
    if (lockHeld == 0) lock.emplace();
    // When the library cannot be loaded, connections is left as it was.
    if (RunTimeLoadProcedures_DUN() != 0) return kDialUpCouldNotLoad;
    connections.clear();
    const std::uint32_t result = ListLibraryConnections(connections);
    AddUnlistedDials(connections);
    // The result is the library listing's, even though the watchers' unlisted dials may have been
    // added.
    return static_cast<std::int32_t>(result);
}

std::int32_t GetDUNConnectionStatus(std::vector<DUNConnectionType>& connections,
                                    std::uint8_t lockHeld) {
    std::optional<NetLockGuard> lock;
    if (lockHeld == 0) lock.emplace();
    if (RunTimeLoadProcedures_DUN() != 0) return kDialUpCouldNotLoad;
    const auto getStatus =
        reinterpret_cast<oslayer::RasGetConnectStatusProc>(DialUp().fpRasGetConnectStatus);
    // The result is that of the last status call made. An entry whose call failed keeps its
    // earlier fields, and a list with nothing to query returns 0.
    std::uint32_t result = 0;
    for (DUNConnectionType& entry : connections) {
        if (entry.QUORRELONLYDATA == 1) continue;
        oslayer::RASCONNSTATUSA status;
        status.dwSize = sizeof status;
        result = getStatus(entry.HANDLE, &status);
        if (result == 0) FillStatus(entry, status);
    }
    return static_cast<std::int32_t>(result);
}

void GetDUNProjection(DUNConnectionType& entry) {
    // Both addresses are cleared first, so a failed or unbound projection leaves them empty.
    entry.IP.clear();
    entry.SERVERIP.clear();
    const auto getProjection =
        reinterpret_cast<oslayer::RasGetProjectionInfoProc>(DialUp().fpRasGetProjectionInfo);
    if (!getProjection) return;
    oslayer::RASPPPIPA projection;
    projection.dwSize = sizeof projection;
    std::uint32_t bytes = sizeof projection;
    if (getProjection(entry.HANDLE, oslayer::kRasProjectionPppIp, &projection, &bytes) == 0 &&
        projection.dwError == 0) {
        entry.IP = projection.szIpAddress;
        entry.SERVERIP = projection.szServerIpAddress;
    }
}

void DialUpTimerStep() {
    DialUpState& state = DialUp();
    if (state.qDUNNotify.empty()) return;
    // Nothing happens without watchers or without the library.
    if (RunTimeLoadProcedures_DUN() != 0) return;
    std::vector<DUNConnectionType> connections;
    // Passing 1 tells the listing and status calls not to take the library lock themselves.
    const std::int32_t listed = NetDUNGetConnections(connections, 1);
    if (!connections.empty()) (void)GetDUNConnectionStatus(connections, 1);
    std::vector<bool> posted(state.qDUNNotify.size(), false);
    const std::int32_t connected = FinishEndedDials(connections, posted);
    // A failed listing counts no link: taking its 0 would tell every watcher that links dropped.
    if (listed != 0) return;
    // When the number of connected links changes, for example from 1 to 0 after a link drops, each
    // watcher not already told this step gets the broadcast and its EVENT.
    if (connected != state.DUNConnectedCount) {
        for (std::size_t i = 0; i < state.qDUNNotify.size(); ++i) {
            if (!posted[i]) AnnounceAndPost(state.qDUNNotify[i].EVENT, state.qDUNNotify[i].THREAD);
        }
    }
    state.DUNConnectedCount = connected;
}

void CloseDialUp() {
    DialUpState& state = DialUp();
    if (state.qDUNNotify.empty()) return;
    DLLLogAllDetail(kCloseProcedure, "Start of RAS close down");
    while (!state.qDUNNotify.empty()) {
        // Each watcher is copied and removed first, so the queue empties even of idle watchers. A
        // busy one is hung up unless already hung up, which may load the library here, and EndDial
        // lowers the active-dial count.
        DUNNotify watcher = state.qDUNNotify.front();
        state.qDUNNotify.pop_front();
        if (watcher.BUSYHANDLE == 0) continue;
        if (watcher.HUNGUP1 == 0 && RunTimeLoadProcedures_DUN() == 0) HangUp(watcher.BUSYHANDLE);
        EndDial(watcher);
    }
    DLLLogAllDetail(kCloseProcedure, "End of RAS close down");
}

// Hooks the timer step and the close-down into the callback window, and the load query and the
// unload into the core hooks that DLLShutDown calls.
void InstallDialUpHandlers() {
    CallbackWindowHandlers& handlers = NetCallbackWindowHandlers();
    handlers.dialUpTimerStep = DialUpTimerStep;
    handlers.closeDialUp = CloseDialUp;
    CoreHooks& hooks = NetCoreHooks();
    hooks.dialUpLibraryLoaded = DialUpLibraryLoaded;
    hooks.unloadDialUpLibrary = UnloadDialUpLibrary;
}

bool DialUpLibraryLoaded() {
    return DialUp().DUNLoaded != 0;
}

void UnloadDialUpLibrary() {
    DialUpState& state = DialUp();
    // Clears the loaded flag and the four procedures but not a recorded load failure, so the next
    // RunTimeLoadProcedures_DUN loads the library again.
    oslayer::FreeDialUpLibrary();
    state.DUNLoaded = 0;
    state.fpRasEnumConnections = nullptr;
    state.fpRasGetConnectStatus = nullptr;
    state.fpRasGetProjectionInfo = nullptr;
    state.fpRasHangUp = nullptr;
}

}  // namespace net
