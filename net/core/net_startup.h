// The networking core's start and shut-down: DLLStartUp and DLLShutDown with their steps
// (logging switches, Windows information, machine identity in the registry, media sense,
// WinSock, host addresses, packet key).
//
// Called by the process start and end in net/startup/, with nothing of the floors above the core
// joined in here: they reach shut-down through the core's hooks. No step stops the process:
// failures are logged, and a run number that cannot be stored sets Core().StartUpFailed.
// Neither opens a socket or a window.
#pragma once

#include <cstdint>
#include <string>

namespace net {

inline constexpr std::string_view kIdentityKey = "Software\\Ferrowin\\Quorrel\\GUID";
inline constexpr std::string_view kTcpipParametersKey =
    "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";

void DLLStartUp();
void DLLShutDown();

// The start-up steps, each run by DLLStartUp with the library lock held.
void SetUpLogging();
void ReadWindowsInformation();
void LoadMachineIdentity();
// Makes and stores a new machine identity (GUID1, GUID2) as a first start does, for a machine
// found to share its identity with another (a copied disk); the run keeps its RUNID and ports.
void TakeFreshMachineIdentity();
void CheckMediaSense();
void StartWinSock();
void BuildPacketKey();

}  // namespace net
