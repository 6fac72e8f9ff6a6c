// The networking core's process start and end: DLLStartUp and DLLShutDown with their steps
// (logging switches, Windows information, machine identity in the registry, media sense,
// WinSock, host addresses, packet key), and the module-initialiser steps around them.
//
// Called by the program's main() on runtime thread 1: NetCoreProcessStart after the program
// module's initialiser (ProgramStaticInit) and before ProgramMain; NetCoreProcessEnd after every
// other thread has ended and before the program module's finaliser (ProgramStaticTerm).
// No step stops the process: failures are logged, and a run number that cannot be stored sets
// Core().StartUpFailed. Neither opens a socket or a window.
#pragma once

#include <cstdint>
#include <string>

namespace net {

inline constexpr std::string_view kIdentityKey = "Software\\Ferrowin\\Quorrel\\GUID";
inline constexpr std::string_view kTcpipParametersKey =
    "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";

// The core module's initialiser: seeds the random numbers, clears the core state, constructs
// the callback-window object (not opened), runs DLLStartUp, registers the control creators.
void NetCoreProcessStart();
// The core module's finaliser: DLLShutDown, then releases the queues and disposes the
// callback-window object.
void NetCoreProcessEnd();

void DLLStartUp();
void DLLShutDown();

// The start-up steps, each run by DLLStartUp with the library lock held.
void SetUpLogging();
void ReadWindowsInformation();
void LoadMachineIdentity();
void CheckMediaSense();
void StartWinSock();
void BuildPacketKey();

}  // namespace net
