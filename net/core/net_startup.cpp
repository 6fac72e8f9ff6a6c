// DLLStartUp, DLLShutDown and the module-initialiser steps.
#include "net/core/net_startup.h"

#include <vector>

#include "net/core/core_state.h"
#include "net/core/host_lookup.h"
#include "net/core/net_base64.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_debug_output.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/core/net_random.h"
#include "oslayer/system_facts.h"
#include "runtime/command_line.h"
#include "runtime/thread_number.h"

namespace net {
namespace {

// True when the switch appears on the command line, judged by runtime::COMMAND returning non-empty
// text for it.
bool Present(std::string_view switchText) {
    return !runtime::COMMAND(switchText).empty();
}

// Rebuilds the whole command line with the given switches added after the present arguments,
// keeping their order.
void AppendCommandLine(const std::vector<std::string>& switches) {
    std::vector<std::string> arguments = runtime::CommandLineArguments();
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    runtime::SetCommandLine(std::move(arguments));
}

// Pads one-digit values with a leading zero: 7 gives "07", while 42 stays "42".
std::string TwoDigits(std::uint32_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// Turns a millisecond tick count into days, hours and padded minutes, dropping seconds. For
// example, 90061000 ms is 1501 minutes, so 1501/1440 = 1 day, 1501/60 % 24 = 1 hour and 1501 % 60
// = 1 minute, giving "1d 1h 01m".
std::string UpTime(std::uint32_t tickCount) {
    const std::uint32_t minutes = tickCount / 60000;
    return std::to_string(minutes / (60 * 24)) + "d " + std::to_string(minutes / 60 % 24) + "h " +
           TwoDigits(minutes % 60) + "m";
}

// The low byte is the major number and the high byte the minor one, as MAKEWORD packs them:
// MAKEWORD(2, 0) reads "2.0" and 0x0101 reads "1.1".
std::string VersionText(std::uint16_t version) {
    return std::to_string(version & 0xFF) + "." + std::to_string(version >> 8);
}

// Reports the version asked for next to what WinSock granted, its highest version and its own
// texts, all taken from the WSADATA filled by the last WSAStartup.
std::string WinSockVersionLine(std::uint16_t asked) {
    const oslayer::WSADATA& data = Core().WinSockData;
    return " WinSock Asked Version = " + VersionText(asked) +
           " WinSock Version = " + VersionText(data.wVersion) +
           " HighVersion = " + VersionText(data.wHighVersion) +
           " Description = " + data.szDescription + " SystemStatus = " + data.szSystemStatus +
           " Max Sockets Data Size = " + std::to_string(data.iMaxSockets) +
           " Max DG Data Size = " + std::to_string(data.iMaxUdpDg);
}

// Fails to start WinSock: records both error texts; WinSock stays unstarted.
void RecordWinSockFailure(std::int32_t code, std::uint16_t asked) {
    StoreInfoLine(" DLLStartUp() : WSA Startup error: " + std::to_string(code) + " Which means = " +
                  std::string(Clip(NetErrorStr(code))) + WinSockVersionLine(asked));
    // The second code comes from WSAGetLastError after the failed start; when it is 0, an extra
    // warning line is stored.
    const int lastError = oslayer::WSAGetLastError();
    StoreInfoLine(" DLLStartUp() : WSA Startup error (after calling WSAGetLastError()): " +
                  std::to_string(lastError) +
                  " Which means = " + std::string(Clip(NetErrorStr(lastError))));
    if (lastError == 0) {
        StoreInfoLine(
            " DLLStartUp() : Warning. loc:ret = 0 after WSAStartUp Failed. Setting loc:ret = -31");
    }
}

void CheckGrantedVersion() {
    const std::uint16_t granted = Core().WinSockData.wVersion;
    // Major is in the low byte and minor in the high byte. A grant of 2.x or higher, or 1.x with a
    // minor of at least 1, marks WinSock started; 1.0 or 0.x leaves it unstarted, so DLLShutDown
    // will not call WSACleanup for it.
    const int major = granted & 0xFF;
    const int minor = granted >> 8;
    if (major > 1) {
        StoreInfoLine(" DLLStartUp() : Cool. WinSock version 2.0 supported.");
        Core().WinSockStarted = 1;
    } else if (major >= 1 && minor >= 1) {
        StoreInfoLine(
            " DLLStartUp() : Warning. WinSock version 2.0 NOT supported. Will only be able to use "
            "WinSock version 1.1 functionality in Quorrel");
        Core().WinSockStarted = 1;
    } else {
        StoreInfoLine(
            " DLLStartUp() : Error. WinSock version 1.1 NOT supported. Setting loc:ret = -31 "
            "(ERROR:CouldNotLoad)");
        Core().WinSockStarted = 0;
    }
}

void FindHostAddresses() {
    StoreInfoLine(" DLLStartUp() :Calling GetOurHostNameAndIP");
    // Fills Core().LocalIPs; an empty list is logged as an error, but start-up goes on.
    GetOurHostNameAndIP(0);
    StoreInfoLine(" DLLStartUp() :Call to GetOurHostNameAndIP completed");
    if (Core().LocalIPs.empty()) {
        StoreInfoLine(
            " DLLStartUp() : Error. This machine has no IP number. Quorrel wont work without an "
            "IP address.");
    }
    StoreInfoLine(" DLLStartUp() : records (qAutoLocalIPs)=" +
                  std::to_string(Core().LocalIPs.size()));
}

// Shared by start-up and shut-down. GetVersion shows the low byte of version32 and
// GetVersionRelease the byte above it; only start-up passes true to add Is_Term.
std::string WindowsInformationFields(const CoreState& core, bool withTerminalFlag,
                                     const oslayer::SystemFacts& facts) {
    std::string line = "WindowsName = [" + std::string(Clip(core.WindowsName)) +
                       "] WindowsVersion = [" + std::string(Clip(core.WindowsVersion)) +
                       "] WindowsBuildNumber = [" + std::string(Clip(core.WindowsBuildNumber)) +
                       "] GetVersion = " + std::to_string(facts.version32 & 0xFF) +
                       " GetVersionRelease = " + std::to_string((facts.version32 >> 8) & 0xFF);
    if (withTerminalFlag) line += " Is_Term = " + std::to_string(core.Is_Term);
    line += " SystemRoot = " + std::string(Clip(core.SystemRoot)) +
            " RegOrganization = " + std::string(Clip(core.RegOrganization)) +
            " RegOwner = " + std::string(Clip(core.RegOwner)) +
            " Up_Time = " + UpTime(facts.tickCount);
    return line;
}

}  // namespace

void SetUpLogging() {
    // /netall and /neterrors each widen into their individual logging switches by adding them to
    // the command line, and both may apply; /netnolog skips both widenings. NetTurnOnLogging is
    // called in every case, after any widening.
    if (!Present("/netnolog")) {
        if (Present("/netall")) {
            AppendCommandLine({"/netdebugtrace", "/zodizilogall", "/quorrellog", "/zodizilog"});
        }
        if (Present("/neterrors")) {
            AppendCommandLine({"/netdebugtrace", "/zodizilogerrors", "/quorrellogerrors"});
        }
    }
    NetTurnOnLogging();
}

void ReadWindowsInformation() {
    const oslayer::SystemFacts facts = oslayer::CurrentSystemFacts();
    CoreState& core = Core();
    // Each text is cut to its field's length (52, 260 or 100 characters); shorter texts are kept
    // whole.
    core.WindowsName = facts.productName.substr(0, 52);
    core.WindowsVersion = facts.version.substr(0, 52);
    core.WindowsBuildNumber = facts.buildNumber.substr(0, 52);
    core.SystemRoot = facts.systemRoot.substr(0, 260);
    core.RegOrganization = facts.registeredOrganization.substr(0, 100);
    core.RegOwner = facts.registeredOwner.substr(0, 100);
    core.Is_Term = facts.remoteSession ? 1 : 0;
    StoreInfoLine(" Windows Information.  " + WindowsInformationFields(core, true, facts));
}

void StartWinSock() {
    CoreState& core = Core();
    // WSADATA is reset before the start so that its fields come only from this call's WSAStartup
    // attempts.
    core.WinSockData = oslayer::WSADATA{};
    StoreInfoLine(" DLLStartUp() : About to call WSAStartUp");
    // WinSock 2.0 is asked for first, and 1.1 only when that fails; asked keeps the last version
    // tried, so the failure and success lines report it.
    std::uint16_t asked = oslayer::MAKEWORD(2, 0);
    std::int32_t code = oslayer::WSAStartup(asked, &core.WinSockData);
    if (code != 0) {
        StoreInfoLine(
            " DLLStartUp() : WSA Startup error while trying to load WinSock 2.0, will try load "
            "WinSock 1.1 instead");
        asked = oslayer::MAKEWORD(1, 1);
        code = oslayer::WSAStartup(asked, &core.WinSockData);
    }
    // On failure, the granted version is not checked and no host addresses are looked up.
    if (code != 0) {
        RecordWinSockFailure(code, asked);
        return;
    }
    StoreInfoLine(" DLLStartUp() : WSA Startup Okay : " + WinSockVersionLine(asked));
    CheckGrantedVersion();
    FindHostAddresses();
}

// The key is assembled from pieces at run time so that it never stands whole in the program.
void BuildPacketKey() {
    const std::string pieces = std::string("crew") + "-list" + "|tessik" + "|ferro";
    std::int32_t length = 0;
    // The key is the first 24 characters of the Base64 text of the joined pieces; the encoder's
    // length output is not used.
    Core().PacketKey = NetBase64Encode(pieces, &length).substr(0, 24);
}

void DLLStartUp() {
    // The whole start-up runs under one library lock, with logging set up first and WinSock
    // started last.
    NetLockGuard lock;
    SetUpLogging();
    ReadWindowsInformation();
    // The identity line below reads OurNetID and MachineDescription, so it has to follow
    // LoadMachineIdentity.
    LoadMachineIdentity();
    // The /leavemediasense switch skips the media-sense check.
    if (!Present("/leavemediasense")) CheckMediaSense();
    const CoreState& core = Core();
    StoreInfoLine(" ZodIZI Info: GUID = " + std::to_string(core.OurNetID.GUID1) + " " +
                  std::to_string(core.OurNetID.GUID2) +
                  " RunID = " + std::to_string(core.OurNetID.RUNID) +
                  " Description = " + core.MachineDescription);
    BuildPacketKey();
    StartWinSock();
}

void DLLShutDown() {
    NetLockGuard lock;
    // The trace switch is read once and every debug line below depends on it; the DLLLog line
    // depends on DLLLogAllOn instead.
    const bool trace = Present("/netdebugtrace");
    const std::string thread = std::to_string(runtime::CurrentThreadNumber());
    if (trace) {
        NetDebugOutput("[ZodIZI] [" + thread + "] DLLShutDown(). About to try and unload ZodIZI.");
    }
    if (DLLLogAllOn()) {
        DLLLog(kLogInfo, "DLLShutDown", "About to try and unload ZodIZI.");
    }
    CoreHooks& hooks = NetCoreHooks();
    // Hooks may be empty, so each is checked before it is called. The dial-up library is unloaded
    // only when its hook reports it loaded, and this happens before closeAll runs.
    if (hooks.dialUpLibraryLoaded && hooks.dialUpLibraryLoaded()) {
        if (trace) NetDebugOutput("[ZodIZI] About to try and unload DialUp Windows Procedures.");
        if (hooks.unloadDialUpLibrary) hooks.unloadDialUpLibrary();
        if (trace) NetDebugOutput("[ZodIZI] Finished unloading DialUp Windows Procedures.");
    }
    if (hooks.closeAll) hooks.closeAll();
    CoreState& core = Core();
    // WSACleanup runs only for a started WinSock, and the flag is cleared so that a second
    // shut-down does not call it again.
    if (core.WinSockStarted != 0) {
        oslayer::WSACleanup();
        core.WinSockStarted = 0;
    }
    if (trace) {
        NetDebugOutput("[ZodIZI] Windows Information. " +
                       WindowsInformationFields(core, false, oslayer::CurrentSystemFacts()));
        NetDebugOutput("[ZodIZI] Unloading Quorrel DLL version = 8.00");
        NetDebugOutput("[ZodIZI] Unloaded Quorrel DLL.");
        NetDebugOutput(kBannerRule);
    }
}

}  // namespace net
