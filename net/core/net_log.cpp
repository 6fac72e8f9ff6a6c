// Logging switches, line writers, the banner and the per-thread past-info queue.
#include "net/core/net_log.h"

#include <deque>

#include "net/core/core_state.h"
#include "net/core/host_lookup.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_debug_output.h"
#include "net/core/packet_layout.h"
#include "runtime/command_line.h"
#include "runtime/thread_number.h"

namespace net {
namespace {

// The calling thread's latest stored line. Each StoreInfoLine replaces it whole, and ClearPastInfo
// empties it.
thread_local std::string infoLine;
// Lines this thread has stored and not yet replayed. Each thread keeps its own queue, so
// LogPastInfo replays only the lines of the thread that calls it.
thread_local std::deque<std::string> pastInfoQueue;

std::string ThreadPrefix() {
    return "[ZodIZI] [" + std::to_string(runtime::CurrentThreadNumber()) + "] ";
}

// A switch counts as given when COMMAND answers any non-empty text for it.
bool Present(std::string_view switchText) {
    return !runtime::COMMAND(switchText).empty();
}

}  // namespace

LoggingSwitches& NetLogging() {
    // A function-local static, built on first use, so the switches exist before any other static
    // needs them.
    static LoggingSwitches switches;
    return switches;
}

void ClearLoggingSwitches() {
    LoggingSwitches& s = NetLogging();
    s.DLLLoggingOn = 0;
    s.DLLLogAll = 0;
    s.DLLLogErrorsOnly = 0;
    // Resetting this lets the next NetTurnOnLogging write the banner again.
    s.bannerWritten = false;
}

std::string_view Clip(std::string_view text) {
    // Example: "ab  " gives "ab". An all-blank or empty text finds no position (npos) and gives an
    // empty view.
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

void DLLLog(std::int32_t level, std::string_view procedure, std::string_view text) {
    const LoggingSwitches& s = NetLogging();
    // Example: with only DLLLogErrorsOnly set, a kLogError line is written and a kLogInfo line is
    // dropped. With DLLLoggingOn set, both levels are written.
    if (s.DLLLoggingOn == 0 && !(s.DLLLogErrorsOnly != 0 && level == kLogError)) return;
    std::string line = ThreadPrefix();
    line += Clip(procedure);
    line += "() : ";
    line += Clip(text);
    NetDebugOutput(line);
}

bool DLLLogAllOn() {
    return NetLogging().DLLLogAll != 0;
}

void DLLLogAllDetail(std::string_view procedure, std::string_view text) {
    if (DLLLogAllOn()) DLLLog(kLogInfo, procedure, text);
}

void DLLLogLine(std::string_view text) {
    std::string line = ThreadPrefix();
    line += Clip(text);
    NetDebugOutput(line);
}

std::uint8_t StoreInfoLine(std::string_view line) {
    // The line is cut to kInfoLineSize bytes and copied, so the queue never refers to the caller's
    // storage.
    infoLine.assign(line.substr(0, kInfoLineSize));
    pastInfoQueue.push_back(infoLine);
    // The test is for exactly 1, so other non-zero values of the switch only queue the line.
    if (NetLogging().DLLLoggingOn == 1) {
        NetDebugOutput("[ZodIZI] " + std::string(Clip(infoLine)));
    }
    return 0;
}

std::uint8_t LogPastInfo() {
    while (!pastInfoQueue.empty()) {
        const std::string_view line = Clip(pastInfoQueue.front());
        if (!line.empty()) NetDebugOutput("[ZodIZI]  [Past Info] " + std::string(line));
        // Blank lines are dropped from the queue too, so the loop always ends with the queue
        // empty.
        pastInfoQueue.pop_front();
    }
    return 0;
}

std::size_t PastInfoCount() {
    return pastInfoQueue.size();
}

void ClearPastInfo() {
    pastInfoQueue.clear();
    infoLine.clear();
}

void LogDLLBanner() {
    using namespace packet_layout;
    NetDebugOutput(kBannerRule);
    NetDebugOutput("[ZodIZI] Using Quorrel DLL version = 8.00 : Quorrel DLL Logging turned On ");
    NetDebugOutput(
        "[ZodIZI] ZodIZI Info: ZodIZI:CompatableVersion = " + std::to_string(kVersion) +
        " Net:MaxBinData = " + std::to_string(kMaxBinData) +
        " MaxDataPacketSize = " + std::to_string(kMaxDataPacketSize) +
        " MaxICanDoPacketSize =  " + std::to_string(kMaxICanDoDatagramSize) +
        " MaxAckPacketSize = " + std::to_string(kMaxAckPacketSize) + " PacketInfoLen = " +
        std::to_string(kPacketInfoLen) + " ICanDoHeaderLen = " + std::to_string(kICanDoHeaderLen) +
        " DataHeaderLen = " + std::to_string(kDataHeaderLen) + " AckHeaderLen = " +
        std::to_string(kAckHeaderLen) + " AckDataLen = " + std::to_string(kAckDataLen) +
        " MaxAcksInPackets = " + std::to_string(kMaxAcksInPacket) +
        " Size(Net:PacketType) = " + std::to_string(kSizeOfPacketType) +
        " Size(Net:PublicServicesQType) = " + std::to_string(kSizeOfPublicServicesQType) +
        " Size(Net:ServiceType) = " + std::to_string(kSizeOfServiceType) +
        " Size(Net:RemoteType) = " + std::to_string(kSizeOfRemoteType));
    NetDebugOutput("[ZodIZI] Quorrel (DLL) using Veltran 9.1");
}

std::int32_t NetTurnOnLogging() {
    NetLockGuard lock;
    // /netnolog outranks every other switch: the function returns before any switch is touched.
    if (Present("/netnolog")) return 0;
    LoggingSwitches& s = NetLogging();
    if (Present("/zodizilog")) s.DLLLoggingOn = 1;
    // The order of the tests decides the result. Errors-only clears a DLLLoggingOn set by
    // /zodizilog, and /zodizilogall sets it again. With all three given, the end state is
    // DLLLoggingOn 1, DLLLogAll 1 and DLLLogErrorsOnly 1.
    if (Present("/zodizilogerrors")) {
        s.DLLLogErrorsOnly = 1;
        s.DLLLogAll = 0;
        s.DLLLoggingOn = 0;
        // The line is written at kLogError so that it appears even though DLLLoggingOn was just
        // cleared.
        DLLLog(kLogError, "NetTurnOnLogging",
               "======== DLL Logging : Errors only (/zodizilogerrors) option on ========");
    }
    if (Present("/zodizilogall")) {
        s.DLLLogAll = 1;
        s.DLLLoggingOn = 1;
        DLLLog(kLogError, "NetTurnOnLogging", "Log All (/zodizilogall) option on");
    }
    if (s.DLLLoggingOn != 0) {
        // exchange makes only the first caller that finds the flag false write the banner, even
        // when two threads race.
        if (!s.bannerWritten.exchange(true)) LogDLLBanner();
        // This replays the lines the calling thread stored before logging was switched on.
        LogPastInfo();
        // The host lookup runs only once the core records WinSock as started.
        if (Core().WinSockStarted != 0) GetOurHostNameAndIP(0);
    }
    return 0;
}

}  // namespace net
