// The networking core's process-wide state: the instance's identity, the packet key, start-up
// flags, the Windows information lines, host names and addresses, and the hooks through which
// later parts of the library (callback window, dial-up monitor, socket closing) join start-up
// and shut-down.
//
// One copy per process, cleared at process start. Guarded by the library lock
// (NetGetCriticalSection): read or write it only while holding that lock, except during
// start-up and shut-down, when no other thread of the library exists.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "net/core/core_records.h"
#include "net/core/net_id.h"
#include "oslayer/message_window.h"
#include "oslayer/winsock.h"

namespace net {

inline constexpr std::uint16_t kDefaultStreamPort = 2376;
inline constexpr std::uint16_t kDefaultDatagramPort = 2326;

// The callback window's tick counters (ticks until each periodic step runs).
struct CallbackCounters {
    std::int32_t InactiveServicesTimerCurr = 0;  // NetMem:InactiveServicesTimerCurr, hundredths
    std::int32_t inactiveServices = 0;
    std::int32_t housekeeping = 0;
    std::int32_t simpleClose = 0;
    std::int32_t canDoResend = 0;
};

// The broadcasts at 31, 61 and 301 seconds after an early start of the peer service.
struct FirewallWorkaround {
    std::int32_t EarlyStart = 0;  // set by the first broadcast soon after Windows started
    std::int32_t seconds = 0;
    bool done30 = false;
    bool done60 = false;
    bool done300 = false;
    bool finished = false;
};

// An event to post to a thread once the clock passes TIME (hundredths since midnight + 1).
struct DelayedEvent {
    std::int32_t TIME = 0;
    std::int32_t EVENT = 0;
    std::int32_t THREAD = 0;
};

struct CoreState {
    NetId OurNetID;
    std::string MachineDescription;  // at most 79 characters
    std::string PacketKey;           // 24 characters
    std::int32_t UseLocalMachineKey = 0;
    std::int32_t StartUpFailed = 0;
    std::int32_t WinSockStarted = 0;
    oslayer::WSADATA WinSockData;

    std::string WindowsName, WindowsVersion, WindowsBuildNumber;
    std::string SystemRoot, RegOrganization, RegOwner;
    std::int32_t Is_Term = 0;

    std::uint16_t StreamPort = kDefaultStreamPort;
    std::uint16_t DatagramPort = kDefaultDatagramPort;
    std::uint16_t DatagramBasePort = kDefaultDatagramPort;

    std::string HostName;                 // NetMem:HostName, at most 79 characters
    std::string NetName;                  // this instance's name on the network
    std::vector<std::uint32_t> LocalIPs;  // qAutoLocalIPs, network byte order
    std::vector<std::string> RemoteIPs;   // the remote IP list read by the broadcast

    // The callback window and its thread.
    std::int32_t CallBackWindowRunning = 0;
    std::int32_t CallBackThread = 0;
    std::int32_t LoaderThread = 0;
    std::int32_t ClosedDown = 0;
    std::int32_t RunningAsService = 0;  // read by the frame procedure without the lock (atomic_ref)
    oslayer::HWND ClientHandle = 0;
    oslayer::WNDPROC CallBackWindowMainSavedProc = nullptr;  // NetMem:CallBackWindowMainSavedProc
    oslayer::WNDPROC ClientSavedProc = nullptr;
    std::int32_t MessageDepth = 0;
    std::int32_t NotifyQueueCleared = 0;
    // Wide enough never to overflow; the statistics record reports them as its LONGs.
    std::uint64_t ALLBYTESSENT = 0;
    std::uint64_t ALLBYTESRECEIVED = 0;
    PacketCounters Counters;
    oslayer::SOCKET DGSocket = oslayer::INVALID_SOCKET;  // the peer service's datagram socket
    oslayer::SOCKET SSocket = oslayer::INVALID_SOCKET;   // its TCP listening socket
    CallbackCounters Ticks;
    FirewallWorkaround Firewall;
    std::deque<DelayedEvent> DelayedEvents;  // ascending TIME
    std::int32_t LastDelayedPass = 0;

    // Settings of the options (NetOptions).
    RecoveryOptions Recovery;
    std::int32_t MaxInstances = 5;
    std::int32_t BackProtocol = 0;
    std::uint16_t SockVersion = oslayer::MAKEWORD(2, 0);
    std::int32_t StreamInstance = 0;    // this instance's stream-port number among the instances
    std::int32_t DatagramInstance = 0;  // and its datagram-port number
    char FlagCharacter = ' ';
    std::string ListeningIP;  // the peer service's listening sockets bind to it (at most 127)
    std::int32_t BroadcastPath = 0;

    std::int32_t IPHelperLoaded = 0;
    std::int32_t IPHelperFailed = 0;
    void* fpGetNetworkParams = nullptr;
    void* fpGetIpAddrTable = nullptr;
    void* fpGetAdaptersInfo = nullptr;
};

[[nodiscard]] CoreState& Core();
// Back to the state at process start.
void ClearCoreState();

// Joins later parts of the library to start-up and shut-down. Each hook may be empty.
struct CoreHooks {
    std::function<void()> constructCallbackWindowObject;  // "$NETCALLBACKWINDOW", not opened
    std::function<void()> disposeCallbackWindowObject;
    std::function<void()> registerControlCreators;  // the runtime's control factory
    std::function<bool()> dialUpLibraryLoaded;
    std::function<void()> unloadDialUpLibrary;  // frees it and marks it unloaded
    std::function<void()> closeAll;             // closes every socket of the core
    std::function<void()> releaseQueues;        // the later parts' global queues
};

[[nodiscard]] CoreHooks& NetCoreHooks();

}  // namespace net
