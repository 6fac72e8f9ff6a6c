// NetAll_: logging set-up, the object layer's log line, the lock, the error texts, the banner,
// the clock and the trace.
#include "net/object/net_all.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "net/core/net_critical_section.h"
#include "oslayer/debug_output.h"
#include "runtime/clock.h"
#include "runtime/command_line.h"
#include "runtime/text.h"
#include "runtime/thread_number.h"
#include "strings/plaitwork.h"

namespace net {
namespace {

// The object layer's own texts for the library codes 0 to -75; they differ from the core's
// NetErrorStr at several codes.
constexpr std::array<std::string_view, 76> kObjectErrorTexts = {
    "General Object level error",
    "Unknown Error (was previously Quorrel DLL not actively initiated)",
    "Quorrel DLL already active. Certain options can't be set once the DLL is loaded.",
    "Too many Quorrel NetAuto Instances on one machine",
    "Invalid structure size",
    "Main start sequence faile",
    "CallBack window timeout",
    "Accepted data too short",
    "Data is out of topic",
    "Unknown packet type received",
    "Not all data sent",
    "Not all data received",
    "You are trying to send data to someone who is not in the receivers (servers) list.",
    "No request",
    "Request not found",
    "No servers",
    "Server not found",
    "Service not supported",
    "Bad response address",
    "New thread failed",
    "Address not found",
    "Incorrect WinSock DLL version",
    "Bad parameters passed to function",
    "Too many listening sockets. The maximum has been reached",
    "Socket dead. Could not find socket in listening queue",
    "An incompatible packet version was received",
    "This machine has no IP address",
    "The service is marked as inactive, because a previous error occurred",
    "The simple connection was not closed properly",
    "Too many sending sockets. The maximum has been reached",
    "An error occurred while trying to access a memory queue (read or write error). The queue "
    "could be full or there is not enough memory",
    "An error occurred while trying to load the Quorrel DLL. The DLL could not be loaded.",
    "Unable to allocate the requested memory",
    "Host or Socket not specified. Please set the <object>.packet.ToIp and "
    "<object>.packet.OnSocket before sending data.",
    "Could not find connected client in Simple Connect Client or Server",
    "An error occurred while trying to access a file",
    "The connection is not open",
    "The Quorrel object requires more properties to contain valid values",
    "This functionality is no longer supported",
    "Could not open a connection to the specified host machine",
    "Could not send DadAziziz Data",
    "a General FTP error occurred",
    "Invalid String Size",
    "No Phone Book Entry. You need a Phone Book Entry before you can dial.",
    "The Ras Object is not in the DLL queue.",
    "The Ras Object is busy opening another RAS connection.",
    "Could Not Load the Dial-Up Networking Windows Procedures. DUN will be disabled.",
    "Could not load the WinSock DLL. Quorrel needs this to be able to work.",
    "Call Back Window Already Closed",
    "Could not create new thread to start Quorrel DLL Callback Window",
    "Could not load some run-time procedures",
    "Received a corrupt packet",
    "No Posting allowing",
    "Open Timeout or Failure error",
    "Ping unsuccessful",
    "Connection already open",
    "Quorrel DLL not actively initiated",
    "Connection was closed because it was idle (inactive)",
    "Already busy with a command",
    "No Data was received",
    "Object's Init method not called before the Object was used",
    "SSL General Failure",
    "SSL Client failed to Connect",
    "SSL Server failed to Listen",
    "SSL Server failed to Accept New Connection",
    "SSL Failed to Load Certificate",
    "SSL Failed to Load Private Key",
    "SSL Local Certificate or Private Key are Invalid",
    "SSL Failed to Load CA Root File",
    "The SSL Remote Certificate Failed Verification",
    "The SSL Remote Certificate Had Invalid Dates",
    "The SSL Remote Certificate Common Name did not match the Server Name",
    "SSL Incorrect SSL DLL Version",
    "SSL Could Not Load SSL DLLs [LIBEAY32.DLL, LIBSSL32.DLL, SSLEAY32.DLL, MSVCR120.DLL]",
    "SSL Write Failed",
    "SSL Read Failed",
};

// What the first construction in the process read from the command line.
struct ProcessSettings {
    // Guards switchesRead, loggingOn and errorsOnly for LoggingSetup_ and ForgetProcessSettings.
    // bannerWritten is atomic instead, because Log flips it on every line without taking this
    // lock.
    std::mutex lock;
    bool switchesRead = false;  // guarded by lock
    std::int32_t loggingOn = 0;
    std::int32_t errorsOnly = 0;
    std::atomic<bool> bannerWritten = false;
};

// A function-local static is built on the first call, and the language makes that first
// construction thread-safe. Every NetAll_ in the process then shares the same switches and banner
// flag.
ProcessSettings& Settings() {
    static ProcessSettings settings;
    return settings;
}

// A switch counts as present when runtime::COMMAND returns a non-empty value for it.
bool HasSwitch(std::string_view name) {
    return !runtime::COMMAND(name).empty();
}

// Pads with spaces up to length but never cuts. ("abc", 5) gives "abc  ", while a 600-character
// text stays 600 characters with a length of 512.
std::string BlankPadded(std::string text, std::size_t length) {
    text.resize(std::max(text.size(), length), ' ');
    return text;
}

}  // namespace

// The constructor sets LOGGINGON and LOGGINGERRORSONLY here, before any Log call from this object
// can read them.
NetAll_::NetAll_(ObjectCore& core) : core_(core) {
    LoggingSetup_();
}

// Objects already constructed keep the values they copied, so only objects built afterwards see
// the reset.
void NetAll_::ForgetProcessSettings() {
    ProcessSettings& settings = Settings();
    std::lock_guard guard(settings.lock);
    settings.switchesRead = false;
    settings.loggingOn = 0;
    settings.errorsOnly = 0;
    settings.bannerWritten = false;
}

// Only the first construction after start-up (or after ForgetProcessSettings) reads the command
// line; later ones copy the stored values. announceErrorsOnly can only become true on that first
// reading, so the errors-only line is written at most once per reading.
void NetAll_::LoggingSetup_() {
    ProcessSettings& settings = Settings();
    bool announceErrorsOnly = false;
    {
        std::lock_guard guard(settings.lock);
        if (!settings.switchesRead) {
            settings.switchesRead = true;
            // "/netnolog" wins over every other switch and leaves both values at 0.
            if (!HasSwitch("/netnolog")) {
                // The bool converts to 1 or 0.
                settings.loggingOn = HasSwitch("/quorrellog") || HasSwitch("/netall");
                settings.errorsOnly = HasSwitch("/quorrellogerrors") || HasSwitch("/neterrors");
                announceErrorsOnly = settings.errorsOnly != 0;
            }
        }
        LOGGINGON = settings.loggingOn;
        LOGGINGERRORSONLY = settings.errorsOnly;
    }
    // The line is logged at level 1 so that it passes the errors-only filter, which is the only
    // mode that reaches here.
    if (announceErrorsOnly)
        Log("", "======== Object Logging : Errors only (/quorrellogerrors) ========", 1);
    if (LOGGINGON != 0) Log("_NetAll._LoggingSetup", "Initialisation", 0);
}

// The filter comes first, so lines that are dropped cost neither the banner nor string building.
void NetAll_::Log(std::string_view procedureName, std::string_view text, int level) const {
    const bool written = level == 2 || LOGGINGON != 0 || (LOGGINGERRORSONLY != 0 && level == 1);
    if (!written) return;
    // exchange returns the old value, so only the first line that passes in the process sees false
    // and writes the banner. The banner's own Log calls find the flag already true and do not
    // recurse. Its lines are level 0, so under errors-only logging the flag is used up but the
    // banner lines are filtered out.
    if (!Settings().bannerWritten.exchange(true)) LogVersionInfo();
    // For example, thread 7 logging "Wait" with "x" produces "[Net] [7] Wait - x".
    std::string line = "[Net] [" + std::to_string(runtime::CurrentThreadNumber()) + "] ";
    line.append(procedureName).append(" - ").append(text);
    oslayer::OutputDebugStringA(line);
}

void NetAll_::LogVersionInfo() const {
    std::string program;
    // With no arguments the program name stays empty.
    if (const auto arguments = runtime::CommandLineArguments(); !arguments.empty())
        program = arguments.front();
    std::string lowered(runtime::Clip(program));
    // Each char is cast to unsigned char before tolower, because passing a negative char is
    // undefined.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Log("", "Using Quorrel (Object) version 8.71 in application " + lowered, 0);
    Log("",
        "Quorrel (Object) Information: Net:MaxBinData = 16384 Size(Net:PacketType) = 17001 "
        "Size(Net:PublicServicesQType) = 596 Size(Net:ServiceType) = 348 "
        "Size(Net:RemoteType) = 148",
        0);
    Log("", "Quorrel (Object) using Veltran 10", 0);
}

// The first Wait asks the core for the lock and caches it in NETCRITICAL_. If the core returns
// null, NOCRITSECTIONPOINTER_ turns both Wait and Release into no-ops for the rest of this
// object's life.
void NetAll_::Wait() {
    if (NOCRITSECTIONPOINTER_ != 0) return;
    NetCriticalSection* lock = NETCRITICAL_;
    if (lock == nullptr) {
        lock = core_.GetCriticalSection();
        if (lock == nullptr) {
            NOCRITSECTIONPOINTER_ = 1;
            Log("_NetAll.Wait",
                "Error. Could not get address of Critical Section from the Quorrel DLL.", 1);
            return;
        }
        NETCRITICAL_ = lock;
    }
    lock->Wait();
}

// Release never fetches the lock itself. Calling it before any Wait only logs an error and
// releases nothing.
void NetAll_::Release() {
    if (NOCRITSECTIONPOINTER_ != 0) return;
    NetCriticalSection* lock = NETCRITICAL_;
    if (lock == nullptr) {
        Log("_NetAll.Release", "Error. Calling _NetAll._Release() before calling Wait().", 1);
        return;
    }
    lock->Release();
}

// Works on a snapshot, so fieldsLock_ is not held while InterpretErrorOf calls into the core.
std::string NetAll_::InterpretError() const {
    return InterpretErrorOf(ErrorFields());
}

// Codes 0 to -75 index the table by their negation, so -15 gives entry 15, "No servers". Codes
// -90, -91 and -92 have fixed texts. Everything else, including positive codes and -76 to -89,
// goes to the core's ErrorStr. For example, -91 with WINSOCKERROR 5 gives "Quorrel WinSock Error
// (5)" followed by blanks up to 512 characters.
std::string NetAll_::InterpretErrorOf(const Errors& errors) const {
    const std::int32_t error = errors.ERROR;
    if (error <= 0 && error >= -75)
        return BlankPadded(std::string(kObjectErrorTexts[static_cast<std::size_t>(-error)]),
                           kInterpretedErrorLength);
    if (error == -90)
        return BlankPadded("Quorrel Object and DLL versions do not match", kInterpretedErrorLength);
    if (error == -91)
        return BlankPadded("Quorrel WinSock Error (" + std::to_string(errors.WINSOCKERROR) + ")",
                           kInterpretedErrorLength);
    if (error == -92)
        return BlankPadded("Quorrel SSL Error (" + std::to_string(errors.SSLERROR) + ")",
                           kInterpretedErrorLength);
    // Both lookup lines need full logging; errors-only logging alone does not write them even
    // though they are level 1.
    if (LOGGINGON != 0)
        Log("_NetAll.InterpretError",
            "Not an object level error - need to ask the Quorrel DLL (NetErrorStr)", 1);
    const std::string text =
        std::string(runtime::Clip(core_.ErrorStr(error))) + " [listed by NetErrorStr]";
    if (LOGGINGON != 0)
        Log("_NetAll.InterpretError",
            "Error = " + std::to_string(error) + " NetErrorStr returned : " + text, 1);
    return BlankPadded(text, kInterpretedErrorLength);
}

NetAll_::Errors NetAll_::ErrorFields() const {
    return Locked(errors_);
}

// All three codes are written under one lock, so an ErrorFields snapshot never mixes old and new
// values. ERRORSTRING is left as it was.
void NetAll_::SetErrors(std::int32_t error, std::int32_t winsockError, std::int32_t sslError) {
    std::lock_guard guard(fieldsLock_);
    errors_.ERROR = error;
    errors_.WINSOCKERROR = winsockError;
    errors_.SSLERROR = sslError;
}

void NetAll_::SetUseThisThread(std::int32_t thread) {
    SetLocked(USETHISTHREAD, thread);
}

// Trace forwards to the virtual TraceThread_, so overriding TraceThread_ also changes Trace.
void NetAll_::Trace(std::string_view text) const {
    TraceThread_(text);
}

// This is not filtered by LOGGINGON or LOGGINGERRORSONLY.
void NetAll_::TraceThread_(std::string_view text) const {
    const std::string line = "[quorrel][thread=" + std::to_string(runtime::CurrentThreadNumber()) +
                             "] " + std::string(runtime::Clip(text));
    strings::Plaitwork writer;
    writer.StoreText(line, false);
    writer.TraceText("");
}

// Whole days from baseDay to runtime::TODAY() are counted at 86,400,000 ms each, plus the ms since
// midnight of system_clock. For example, two days and 03:00:00.250 give 2*86400000 + 10800250 =
// 183600250. A double holds spans that would overflow 32 bits. A baseDay later than today gives a
// negative result.
double NetAll_::ClockMilliseconds(std::int32_t baseDay) const {
    // The day counts by the local date, the time of day by UTC: east or west of UTC the two
    // disagree for part of every day, and that is what callers of this clock expect.
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto sinceMidnight = duration_cast<milliseconds>(now - floor<days>(now)).count();
    return (static_cast<double>(runtime::TODAY()) - baseDay) * 86400000.0 +
           static_cast<double>(sinceMidnight);
}

}  // namespace net
