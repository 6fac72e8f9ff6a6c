// NetOptions: one small function per option, found through one table.
#include "net/core/net_options.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "net/core/callback_timer.h"
#include "net/core/callback_window.h"
#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/host_lookup.h"
#include "net/core/ip_helper_loader.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/core/net_startup.h"
#include "net/core/registry_access.h"
#include "oslayer/network_parameters.h"
#include "oslayer/process_info.h"
#include "oslayer/registry.h"
#include "runtime/message_box.h"

namespace net {
namespace {

constexpr std::string_view kProcedure = "NetOptions";
// These are the result codes the options answer. The negative numbers are library codes that
// NetErrorStr can turn into text.
constexpr std::int32_t kRefusedRunning = -2;
constexpr std::int32_t kRefusedNotRunning = -56;
constexpr std::int32_t kRecordTooShort = -4;
constexpr std::int32_t kBadParameters = -22;

// One call's value buffer.
class Value {
  public:
    // The object only views the caller's buffer; it owns nothing. Every answer is written into
    // that same buffer.
    explicit Value(std::span<char> buffer) : buffer_(buffer) {}

    // The text up to its first zero byte, without trailing blanks.
    [[nodiscard]] std::string Text() const {
        // With no zero byte, the text runs to the end of the buffer.
        const auto end = std::find(buffer_.begin(), buffer_.end(), '\0');
        return std::string(Clip(std::string_view(buffer_.data(), end - buffer_.begin())));
    }
    // The text as a decimal number; 0 when it is none.
    [[nodiscard]] std::int32_t Number() const {
        const std::string text = Text();
        const char* first = text.data();
        while (first != text.data() + text.size() && *first == ' ') ++first;
        std::int32_t number = 0;
        // Parsing stops at the first non-digit, so "12abc" gives 12. Text with no leading digits,
        // or a number out of int32 range, leaves number at 0.
        std::from_chars(first, text.data() + text.size(), number);
        return number;
    }
    // Writes `answer` blank-padded to the buffer's size, cut at it.
    void Answer(std::string_view answer) const {
        const std::size_t copied = std::min(answer.size(), buffer_.size());
        std::copy_n(answer.begin(), copied, buffer_.begin());
        // Example: a 6-byte buffer answered with "8.00" holds "8.00  ". An empty buffer receives
        // nothing.
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(copied), buffer_.end(), ' ');
    }
    void Blank() const { Answer({}); }
    [[nodiscard]] std::size_t Size() const { return buffer_.size(); }
    [[nodiscard]] std::span<char> Bytes() const { return buffer_; }

  private:
    std::span<char> buffer_;
};

// What an option leaves to be done after the lock is released.
struct Afterwards {
    bool backProtocolBox = false;
    // This is filled in under the lock and acted on only after NetOptions releases it.
    std::optional<std::string> lookUp;  // option 80's host: the resolver may take seconds
};

using Option = std::int32_t (*)(const Value&, Afterwards&);

bool Running() {
    return Core().CallBackWindowRunning == 1;
}

void LogError(std::string_view text) {
    DLLLog(kLogError, kProcedure, text);
}

// A get-option that answers only while the callback window runs.
std::int32_t AnswerWhileRunning(const Value& value, const std::string& answer,
                                std::string_view error) {
    if (!Running()) {
        LogError(error);
        // The buffer is blanked on refusal, so the caller never reads text left from an earlier
        // call.
        value.Blank();
        return kRefusedNotRunning;
    }
    value.Answer(answer);
    return 0;
}

// A set-option accepted only before the callback window runs.
template <typename Set>
std::int32_t SetWhileNotRunning(const Value& value, std::string_view error, Set set) {
    if (Running()) {
        // An empty error text makes the refusal silent; options 10 and 51 use that.
        if (!error.empty()) LogError(error);
        return kRefusedRunning;
    }
    set(value);
    return 0;
}

std::int32_t AnswerNumber(const Value& value, std::int64_t number) {
    value.Answer(std::to_string(number));
    return 0;
}

std::string DottedLocalIPs() {
    std::string list;
    for (const std::uint32_t address : Core().LocalIPs) {
        if (!list.empty()) list += ' ';
        list += oslayer::inet_ntoa(address);
    }
    // The joined list is cut to 255 characters, which can end in the middle of an address.
    return list.substr(0, 255);
}

std::int32_t HostIpList(const Value& value) {
    if (!Running()) {
        // When the callback window is not running, this starts it before the lookup.
        const std::int32_t loaded = LoadCallBackWindow();
        if (loaded != 0) {
            LogError("(NET:GETHOSTIPLIST) Error. LoadCallBackWindow returned " +
                     std::to_string(loaded));
            LogError("NET:GETHOSTIPLIST : Error - DLL Not Active");
            value.Blank();
            return kRefusedNotRunning;
        }
    }
    const std::int32_t found = GetOurHostNameAndIP(1);
    value.Answer(DottedLocalIPs());
    return found;
}

std::int32_t HostName(const Value& value) {
    if (Running()) {
        value.Answer(Core().HostName);
        return 0;
    }
    const std::int32_t found = GetOurHostNameAndIP(1);
    // Off the running path, a name counts as found only when the lookup answers non-zero and the
    // core's HostName is not empty.
    if (found != 0 && !Core().HostName.empty()) {
        value.Answer(Core().HostName);
        return found;
    }
    LogError("NET:GETHOSTNAME : Error - DLL Not Active - Could not get HostName");
    value.Blank();
    return kRefusedNotRunning;
}

void SetLogAll(std::int32_t on) {
    NetLogging().DLLLogAll = on;
    // This is logged at error level, so it shows even when only errors are logged.
    if (on != 0) LogError("Log All (/zodizilogall) option on");
}

void SetLogErrorsOnly(std::int32_t on) {
    LoggingSwitches& switches = NetLogging();
    switches.DLLLogErrorsOnly = on;
    // Turning the switch off clears only DLLLogErrorsOnly. Turning it on also clears the other two
    // switches, so only error lines remain.
    if (on == 0) return;
    switches.DLLLogAll = 0;
    switches.DLLLoggingOn = 0;
    LogError("======== DLL Logging : Errors only (/zodizilogerrors) option on ========");
}

QueueFigures Figures(std::int32_t records, std::int32_t recordSize) {
    // Example: 3 records of 40 bytes give {3, 120}.
    return {records, records * recordSize};
}

NetworkStatistics Statistics() {
    const CoreState& core = Core();
    const CallbackWindowHandlers& h = NetCallbackWindowHandlers();
    NetworkStatistics statistics;
    for (int i = 0; i < kPeerQueueCount; ++i) {
        const auto queue = static_cast<PeerQueue>(i);
        std::int32_t records = CallHandler(h.peerQueueRecords, queue);
        // These two queues are counted from the core's own address lists, not by the handler.
        if (queue == PeerQueue::QAUTOREMOTE)
            records = static_cast<std::int32_t>(core.RemoteIPs.size());
        if (queue == PeerQueue::QAUTOLOCALIPS)
            records = static_cast<std::int32_t>(core.LocalIPs.size());
        statistics.peerQueues[i] = Figures(records, kPeerQueueRecordSizes[i]);
    }
    statistics.counters = core.Counters;
    // The whole counter block is copied first, then this one field is replaced by the handler's
    // live count.
    statistics.counters.AUTOOUTGOINGPACKETSNOTSENT = CallHandler(h.outgoingPacketsNotSent);
    for (int i = 0; i < kSimpleQueueCount; ++i) {
        statistics.simpleQueues[i] =
            Figures(CallHandler(h.simpleQueueRecords, static_cast<SimpleQueue>(i)),
                    kSimpleQueueRecordSizes[i]);
    }
    // Past 2 GiB the LONGs wrap, as the record's readers expect of them.
    statistics.ALLBYTESSENT = static_cast<std::int32_t>(core.ALLBYTESSENT);
    statistics.ALLBYTESRECEIVED = static_cast<std::int32_t>(core.ALLBYTESRECEIVED);
    oslayer::MEMORYSTATUS memory;
    oslayer::GlobalMemoryStatus(&memory);
    // This is virtual memory in use: the total minus the available, cut to 32 bits.
    statistics.ALLVIRTUALSIZE =
        static_cast<std::int32_t>(memory.dwTotalVirtual - memory.dwAvailVirtual);
    std::memset(statistics.RESERVED, ' ', sizeof statistics.RESERVED);
    return statistics;
}

template <typename Record>
std::int32_t AnswerRecord(const Value& value, const Record& record) {
    // The record's raw bytes are copied, cut to the buffer's size and blank-padded past the
    // record's end.
    value.Answer(std::string_view(reinterpret_cast<const char*>(&record), sizeof record));
    return 0;
}

// Options 36 and 37: {socket, id} in, {first, count} out.
std::int32_t SimpleOutQueue(const Value& value, bool bytes) {
    std::int32_t pair[2] = {};
    // A buffer shorter than two int32s is left untouched.
    if (value.Size() < sizeof pair) return kRecordTooShort;
    // memcpy copies the pair in and out, so the buffer needs no int32 alignment.
    std::memcpy(pair, value.Bytes().data(), sizeof pair);
    const SimpleOutQueueCount found =
        CallHandler(NetCallbackWindowHandlers().simpleOutQueue, pair[0], pair[1]);
    // For option 36, pair[0] keeps the socket the caller sent. Only option 37 replaces it with the
    // byte count.
    if (bytes) pair[0] = found.bytes;
    pair[1] = found.count;
    std::memcpy(value.Bytes().data(), pair, sizeof pair);
    return 0;
}

std::int32_t DnsServerList(const Value& value) {
    // The buffer is blanked first, so each early return leaves it blank.
    value.Blank();
    if (RunTimeLoadProcedures_IPHelper() != 0) {
        LogError("NET:GETDNSList : Error - Could not load procedures. Needs IE 5.01 or higher.");
        return -50;
    }
    const auto getNetworkParams =
        reinterpret_cast<oslayer::GetNetworkParamsProc>(Core().fpGetNetworkParams);
    oslayer::NetworkParams params;
    if (getNetworkParams(&params) != 0) {
        LogError("NET:GETDNSList : Error - WinAPI call returned unexpected value");
        // A failed call answers 0 with the buffer still blank.
        return 0;
    }
    std::string list;
    // Servers are joined with commas: two servers a and b give "a,b".
    for (const std::string& server : params.dnsServers) list += (list.empty() ? "" : ",") + server;
    value.Answer(list);
    DLLLog(kLogInfo, kProcedure, "DNS List = " + list);
    return 0;
}

std::int32_t SetRecoveryOptions(const Value& value) {
    RecoveryOptions options;
    if (value.Size() < sizeof options) return kRecordTooShort;
    // memcpy reads the caller's record in without needing alignment.
    std::memcpy(&options, value.Bytes().data(), sizeof options);
    // A period of 0 would divide by zero and stop the periodic work for good.
    if (options.GENERALTIMER <= 0 || options.ACKNOWLEDGEAFTERXMSGS <= 0) return kBadParameters;
    DLLLog(kLogInfo, kProcedure, "Warning. NET:SETRECOVERYOPTIONS - Use with caution!!");
    Core().Recovery = options;
    // This is called only after the store, so it works from the new options.
    ArmCallbackCounters();
    return 0;
}

std::int32_t SetDescription(const Value& value, bool store) {
    CoreState& core = Core();
    // At most 79 characters are kept, whether or not the text is stored.
    core.MachineDescription = value.Text().substr(0, 79);
    if (store) {
        // The registry branch follows option 51: HKEY_LOCAL_MACHINE when UseLocalMachineKey is 1,
        // otherwise HKEY_CURRENT_USER.
        const oslayer::HKEY root =
            core.UseLocalMachineKey == 1 ? oslayer::HKEY_LOCAL_MACHINE : oslayer::HKEY_CURRENT_USER;
        Reg_WriteEntry(root, oslayer::REG_SZ, kIdentityKey, "Description", core.MachineDescription);
    }
    return 0;
}

const std::map<std::int32_t, Option>& Options() {
    using A = Afterwards;
    // A function-local static, so the table is built once, on the first NetOptions call.
    static const std::map<std::int32_t, Option> options = {
        {10,
         [](const Value& v, A&) {
             return SetWhileNotRunning(
                 v, "", [](const Value& s) { Core().NetName = s.Text().substr(0, 79); });
         }},
        {11,
         [](const Value& v, A&) {
             return AnswerWhileRunning(v, Core().NetName,
                                       "NET:GETNETNAME : Error - DLL Not Active");
         }},
        {12, [](const Value& v, A&) { return HostName(v); }},
        {13, [](const Value& v, A&) { return HostIpList(v); }},
        {14,
         [](const Value& v, A&) {
             return SetWhileNotRunning(v,
                                       "NET:SETDGPORT : Error - DLL is active, you can't change "
                                       "this when the DLL is active.",
                                       [](const Value& s) {
                                           // The number is cut to 16 bits: 70000 gives 4464. The
                                           // datagram base port follows the new value.
                                           Core().OurNetID.DGPORT =
                                               static_cast<std::uint16_t>(s.Number());
                                           Core().DatagramBasePort = Core().OurNetID.DGPORT;
                                       });
         }},
        {15, [](const Value& v, A&) { return AnswerNumber(v, Core().OurNetID.DGPORT); }},
        {16, [](const Value& v, A&) { return AnswerNumber(v, Core().OurNetID.SPORT); }},
        {17,
         [](const Value& v, A&) {
             return SetWhileNotRunning(v,
                                       "NET:SETSPORT : Error - DLL is active, you can't change "
                                       "this when the DLL is active.",
                                       [](const Value& s) {
                                           Core().OurNetID.SPORT =
                                               static_cast<std::uint16_t>(s.Number());
                                       });
         }},
        {18, [](const Value& v, A&) { return AnswerNumber(v, Core().MaxInstances); }},
        {19,
         [](const Value& v, A&) {
             // Unlike the port options, this one only warns while the window runs and still stores
             // the new value.
             if (Running()) {
                 LogError(
                     "NET:SETMAXINSTANCES : Warning - DLL is active, it's better to change this "
                     "before the DLL becomes active.");
             }
             Core().MaxInstances = v.Number();
             return 0;
         }},
        {21,
         [](const Value& v, A&) {
             SetLogAll(v.Number());
             return 0;
         }},
        {22, [](const Value& v, A&) { return AnswerNumber(v, Core().BackProtocol); }},
        {23,
         [](const Value& v, A& after) {
             LogError("Warning - Changing the back protocol!!!");
             // The message box is queued for after the lock, and the value is still stored.
             after.backProtocolBox = true;
             Core().BackProtocol = v.Number();
             return 0;
         }},
        {24,
         [](const Value& v, A&) {
             return SetWhileNotRunning(v,
                                       "NET:SETSOCKVERSION : Error - DLL is active, you can't "
                                       "change this when the DLL is active.",
                                       [](const Value& s) {
                                           Core().SockVersion =
                                               static_cast<std::uint16_t>(s.Number());
                                       });
         }},
        {25,
         [](const Value& v, A&) {
             return AnswerWhileRunning(v, std::to_string(Core().StreamInstance).substr(0, 80),
                                       "NET:GETSINSTANCE : Error - DLL Not Active");
         }},
        {26,
         [](const Value& v, A&) {
             return AnswerWhileRunning(v, std::to_string(Core().DatagramInstance).substr(0, 80),
                                       "NET:GETDGINSTANCE : Error - DLL Not Active");
         }},
        {27,
         [](const Value& v, A&) {
             SetLogErrorsOnly(v.Number());
             return 0;
         }},
        {28, [](const Value& v,
                A&) { return AnswerNumber(v, Core().Recovery.INACTIVESERVICESTIMERMIN); }},
        {29,
         [](const Value& v, A&) {
             // This line is written only with DLLLoggingOn set, not under errors-only logging.
             if (NetLogging().DLLLoggingOn != 0) {
                 DLLLog(kLogInfo, kProcedure,
                        "Attention. NET:SETINACTIVESERVICETIMER : Set to " + v.Text());
             }
             Core().Recovery.INACTIVESERVICESTIMERMIN = v.Number();
             return 0;
         }},
        {30, [](const Value& v, A&) { return AnswerRecord(v, Statistics()); }},
        {31,
         [](const Value& v, A&) {
             v.Answer("8.00");
             return 0;
         }},
        {32, [](const Value& v, A&) { return AnswerRecord(v, Core().OurNetID); }},
        {33,
         [](const Value& v, A&) {
             v.Answer(Clip(Core().MachineDescription));
             return 0;
         }},
        {34, [](const Value& v, A&) { return SetDescription(v, true); }},
        {35, [](const Value& v, A&) { return SetDescription(v, false); }},
        {36, [](const Value& v, A&) { return SimpleOutQueue(v, false); }},
        {37, [](const Value& v, A&) { return SimpleOutQueue(v, true); }},
        {38,
         [](const Value& v, A&) {
             v.Answer(std::string(1, Core().FlagCharacter));
             return 0;
         }},
        {39,
         [](const Value& v, A&) {
             // An empty buffer, or one starting with a zero byte, sets a blank.
             Core().FlagCharacter = v.Size() > 0 && v.Bytes()[0] != '\0' ? v.Bytes()[0] : ' ';
             return 0;
         }},
        {40,
         [](const Value& v, A&) {
             std::string key = v.Text().substr(0, 24);
             // The key is always exactly 24 characters: cut longer, blank-padded shorter.
             key.resize(24, ' ');
             Core().PacketKey = key;
             return 0;
         }},
        {41, [](const Value& v,
                A&) { return AnswerNumber(v, Core().Recovery.RESEND_CLOSECONNETIONBEFORERESEND); }},
        {42,
         [](const Value& v, A&) {
             Core().Recovery.RESEND_CLOSECONNETIONBEFORERESEND = v.Number();
             return 0;
         }},
        {43, [](const Value& v,
                A&) { return AnswerNumber(v, Core().Recovery.RESEND_ONLYSENDIFHOSTACTIVE); }},
        {44,
         [](const Value& v, A&) {
             Core().Recovery.RESEND_ONLYSENDIFHOSTACTIVE = v.Number();
             return 0;
         }},
        {45, [](const Value& v, A&) { return DnsServerList(v); }},
        {47, [](const Value& v, A&) { return SetRecoveryOptions(v); }},
        {48,
         [](const Value& v, A&) {
             DLLLog(kLogInfo, kProcedure,
                    "NET:SETNETAUTOLISTENINGPORTIP - Setting IP address to " + v.Text());
             Core().ListeningIP = v.Text().substr(0, 127);
             return 0;
         }},
        {49,
         [](const Value& v, A&) {
             Core().BroadcastPath = v.Number();
             return 0;
         }},
        {50,
         [](const Value&, A&) {
             // The value buffer is ignored. The flag is stored atomically for readers that do not
             // take the lock.
             std::atomic_ref(Core().RunningAsService).store(1);
             return 0;
         }},
        {51,
         [](const Value& v, A&) {
             return SetWhileNotRunning(
                 v, "", [](const Value& s) { Core().UseLocalMachineKey = s.Number(); });
         }},
        {80,
         [](const Value& v, A& after) {
             // The host is recorded only while the window runs. The answer written below is blank,
             // and NetOptions replaces it after the lock with the resolved text.
             if (Running()) after.lookUp = v.Text();
             return AnswerWhileRunning(v, "", "NET:DNSLOOKUP : Error - DLL Not Active");
         }},
    };
    return options;
}

}  // namespace

std::int32_t NetOptions(std::int32_t option, std::span<char> value) {
    const auto found = Options().find(option);
    // An unknown option leaves the buffer untouched.
    if (found == Options().end()) return 0;  // 20, 46 and every unknown number do nothing
    Afterwards after;
    std::int32_t result = 0;
    {
        // The lock spans only the table function. The guard's scope releases it before the slow
        // work below.
        NetLockGuard lock;
        result = found->second(Value(value), after);
    }
    // Under the lock every socket notification and every application thread would wait for
    // the resolver or the user.
    if (after.lookUp) Value(value).Answer(DNSblocking(*after.lookUp).substr(0, 80));
    if (after.backProtocolBox) {
        runtime::MESSAGE(
            "Changing the Back Protocol is not supported in this version of the Quorrel DLL");
    }
    // This is the option's own result. The resolver's outcome does not change it.
    return result;
}

}  // namespace net
