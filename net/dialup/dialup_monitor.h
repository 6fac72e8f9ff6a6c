// The dial-up monitor: binds the remote-access library at its first use, lists its connections
// with their states, and tells each watcher (a thread and an event number waiting for a dial in
// progress) when its dial connected (EVENT) or failed (EVENT + 1, the failed dial hung up).
// Whenever a dial connects, or the number of connected links changes, the peer announces itself
// again through the callback window's broadcast entry (NetAutoSendBroadCast 3, 1).
//
// It joins the callback window through its handler table (the timer's dial-up step, CloseAll's
// step 2) and the core's shut-down hooks. No operation adds a watcher: dialling is not part of
// this system, so the step ends at its first test unless something puts a watcher in
// qDUNNotify. Not the dialling itself, and not a watcher of the system's network manager.
//
// Threads: everything here runs under the library lock (NetGetCriticalSection). The step and
// the close-down run on the callback-window thread, which holds it already; the two list
// operations take it themselves when called with lockHeld 0. The state is guarded by that lock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace net {

inline constexpr std::int32_t kDialUpCouldNotLoad = -46;
inline constexpr std::int32_t kRasConnectedState = 8192;
inline constexpr std::int32_t kRasPendingError = 600;
inline constexpr std::size_t kMaxListedConnections = 25;

// The outcome of a failed dial, filled before EVENT + 1 is posted.
struct ErrorGroup {
    std::string LASTSTATESTR;  // at most 100 characters
    std::string LASTERRORSTR;  // at most 100 characters
    std::int32_t LASTSTATE = 0;
    std::int32_t LASTERROR = 0;
};

// A watcher: a thread waiting for the outcome of its dial.
struct DUNNotify {
    std::int32_t THREAD = 0;      // the thread to post to
    std::int32_t EVENT = 0;       // posted on success or change; EVENT + 1 on failure
    std::int32_t BUSYHANDLE = 0;  // the connection handle of the dial in progress; 0 = none
    std::string BUSYENTRYNAME;    // the phone-book entry of that dial, at most 256 characters
    std::int32_t LASTSTATENOTINCONQ = 0;  // last state known for a dial the library does not list
    std::int32_t LASTERRORNOTINCONQ = 0;  // and its last error
    ErrorGroup ERRORGROUP;
    std::int32_t HUNGUP1 = 0;  // 1 when the dial was already hung up
};

// One connection of the list.
struct DUNConnectionType {
    std::string ENTRYNAME;  // at most 256 characters
    std::string STATESTR;   // DUNStateText(STATE), at most 100
    std::string ERRORSTR;   // DUNErrorText(ERROR), at most 100
    std::int32_t STATE = 0;
    std::int32_t ERROR = 0;  // 0 none, 600 pending
    std::string IP;          // this machine's address on a connected PPP link
    std::string SERVERIP;    // the server's address on that link
    std::string NAME;        // device name, at most 128
    std::string TYPE;        // device type, at most 16
    std::int32_t HANDLE = 0;
    std::int32_t SIZE = 0;  // the entry's size as the library reported it; 0 for a watcher's
    std::int32_t QUORRELONLYDATA = 0;  // 1 for a watcher's dial that the library did not list
};

// The monitor's process-wide state, cleared at process start.
struct DialUpState {
    std::int32_t DUNLoaded = 0;
    std::int32_t DUNLoadFailed = 0;      // -46 after a failed load or binding: never tried again
    std::int32_t DUNActiveDials = 0;     // watchers with a dial in progress, never below 0
    std::int32_t DUNConnectedCount = 0;  // connected links at the previous step
    void* fpRasEnumConnections = nullptr;
    void* fpRasGetConnectStatus = nullptr;
    void* fpRasGetProjectionInfo = nullptr;
    void* fpRasHangUp = nullptr;
    std::deque<DUNNotify> qDUNNotify;
};

[[nodiscard]] DialUpState& DialUp();
// Back to the state at process start (the library is not freed: see UnloadDialUpLibrary).
void ClearDialUpState();

// Loads "RASAPI32.DLL" and binds its 14 procedures, once: 0, or -46 when that failed now or
// before. Lock held.
[[nodiscard]] std::int32_t RunTimeLoadProcedures_DUN();

// Fills `connections` with the library's connections (the first 25) and the watchers' dials it
// does not list, and clears the watchers whose unlisted dial was already hung up. Answers the
// library's listing result, or -46.
std::int32_t NetDUNGetConnections(std::vector<DUNConnectionType>& connections,
                                  std::uint8_t lockHeld);
// Fills state, error, device and (when connected) addresses of every listed entry. Answers the
// last status result, or -46.
std::int32_t GetDUNConnectionStatus(std::vector<DUNConnectionType>& connections,
                                    std::uint8_t lockHeld);
// IP and SERVERIP of a connected entry, blank when the link has no PPP IP projection.
void GetDUNProjection(DUNConnectionType& entry);

// The once-a-second step of the callback window's timer. Lock held.
void DialUpTimerStep();
// CloseAll's step 2: hangs up every watcher's dial in progress and empties qDUNNotify. Lock held.
void CloseDialUp();
// Joins the two above to the callback window's timer and CloseAll, and the two below to the
// core's shut-down. Called once at process start (NetCoreProcessStart).
void InstallDialUpHandlers();

// The shut-down hooks: whether the library is loaded, and freeing it (marked unloaded).
[[nodiscard]] bool DialUpLibraryLoaded();
void UnloadDialUpLibrary();

}  // namespace net
