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
#include <functional>
#include <string>
#include <vector>

#include "net/netauto/net_types.h"
#include "oslayer/winsock.h"

namespace net {

inline constexpr std::uint16_t kDefaultStreamPort = 2376;
inline constexpr std::uint16_t kDefaultDatagramPort = 2326;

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
