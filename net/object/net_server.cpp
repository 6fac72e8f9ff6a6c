// NetServer: starting and stopping the service, taking its packets and sending reply sets.
#include "net/object/net_server.h"

#include <array>

#include "net/core/fixed_fields.h"
#include "net/netauto/discovery.h"
#include "net/netauto/service_interface.h"
#include "runtime/command_line.h"
#include "runtime/events.h"
#include "runtime/message_box.h"
#include "runtime/thread_number.h"

namespace net {
namespace {

// What Receive answers when the packet a notification announced is gone: none is queued, or
// none is ready for this service.
constexpr std::int32_t kNoPacketQueued = -13;
constexpr std::int32_t kNoPacketForTheService = -14;

// An OPTIONS bit of the packet: when set, SendThroughCore hands the packet to the core's
// synchronous send, otherwise to its asynchronous one.
constexpr std::int32_t kSendSync = 0x2000;
constexpr std::string_view kErrorBoxCaption = "Quorrel Object Error";
// The platform icon text 0xFF 0x01 0x05 0x7F names the system's information icon.
constexpr runtime::MessageIcon kErrorBoxIcon = runtime::MessageIcon::Information;
// Window options that the core ignores; "/quorrelwindow" sets them all to "0".
constexpr std::array<std::int32_t, 6> kQuorrelWindowOptions = {201, 202, 206, 204, 205, 203};

// Set once this thread has announced its services with the once flag.
thread_local bool tBroadcastOnce = false;

// Builds the packet's addressing and numbering as one log suffix; it starts with a blank so that
// it can follow "ServiceName = name" directly.
std::string PacketLine(const NetPacketType& packet) {
    return " FromNetName = " + FieldValue(packet.FROMNETNAME) +
           " FromThread = " + std::to_string(packet.FROMTHREAD) +
           " ToNetName = " + FieldValue(packet.TONETNAME) +
           " ToThread = " + std::to_string(packet.TOTHREAD) +
           " Command = " + std::to_string(packet.COMMAND) +
           " DataLength = " + std::to_string(packet.BINDATALEN) +
           " SetNumber = " + std::to_string(packet.SETNUMBER) +
           " PacketNumber = " + std::to_string(packet.PACKETNUMBER) +
           " Options = " + std::to_string(packet.OPTIONS);
}

}  // namespace

// Resets every field to its value-initialised state and then sets each text field through
// SetField, so the service name is the only text field left non-empty; TakePacket calls this
// before each Receive.
void ClearPacket(NetPacketType& packet, std::string_view serviceName) {
    packet = NetPacketType{};
    SetField(packet.BINDATA, "");
    SetField(packet.TONETNAME, "");
    SetField(packet.FROMNETNAME, "");
    SetField(packet.RESERVED, "");
    SetField(packet.SERVICENAME, serviceName);
}

// The core always receives kServiceStart, whatever `options` holds; the logged operation reflects
// only the options as passed. THREAD is USETHISTHREAD when non-zero, else the calling thread's
// number.
void NetServer::Init(std::string_view serviceName, std::int32_t options) {
    const std::string name(runtime::Clip(serviceName));
    if (LOGGINGON != 0) {
        const char* operation = (options & kServiceStart) != 0  ? "Starting"
                                : (options & kServiceStop) != 0 ? "Stopping"
                                                                : "*** Invalid operation";
        Log("NetServer.Init",
            std::string(operation) +
                ((options & kServicePrivate) != 0 ? " private" : " non-private") +
                " Service Name = " + name + " Operation = " + std::to_string(options),
            0);
    }
    // Must come before the service block is copied, because Prime fills SERVICE.EVENT, which the
    // core receives with it.
    Prime();
    NetServiceType service;
    {
        std::lock_guard guard(fieldsLock_);
        SetField(state_.SERVICE.SERVICENAME, serviceName);
        state_.SERVICE.OPTIONS = options | kServiceStart;
        state_.SERVICE.THREAD = USETHISTHREAD != 0 ? USETHISTHREAD : runtime::CurrentThreadNumber();
        service = state_.SERVICE;
    }
    // Clears this thread's once-flag, so that BroadcastICanDo(once) announces again after a
    // restart.
    tBroadcastOnce = false;
    // The core is called on a copy, without the field mutex held; the results are stored under a
    // second lock.
    const std::int32_t error = Core().SetService(service);
    {
        std::lock_guard guard(fieldsLock_);
        errors_.ERROR = error;
        if (error == 0) state_.SENDREPLY = 0;
        // RUNNINGSTATE_ 1 means ready to take a packet, 2 means a packet or reply set is being
        // handled, and 0 means not running. WAITINGSTATE_ counts announcements not yet taken.
        state_.RUNNINGSTATE_ = error == 0 ? 1 : 0;
        state_.WAITINGSTATE_ = 0;
    }
    if (error != 0)
        ErrorTrap("An error occurred while attempting to Start the " + name + " Service",
                  "(Parent)NetServer.Init");
    if (!runtime::COMMAND("/quorrelwindow").empty()) {
        for (const std::int32_t option : kQuorrelWindowOptions) {
            // Each option gets 255 bytes: a '0' followed by 254 blanks.
            std::array<char, 255> value{};
            value.fill(' ');
            value[0] = '0';
            Core().Options(option, value);
        }
    }
}

// Takes the service's event block only once, inside the Wait/Release pair. INITALISED_ stays 1
// until Kill. When no event was free, 0 is stored and INITALISED_ is still set, so TakeEvent
// ignores every event until Kill.
void NetServer::Prime() {
    Wait();
    if (Locked(state_.INITALISED_) == 0) {
        const std::int32_t event = Core().GetUniqueEvent();
        if (event == 0)
            Log("NetServer.Prime", "Error getting new unique event. None was available.", 1);
        std::lock_guard guard(fieldsLock_);
        state_.SERVICE.EVENT = event;
        state_.INITALISED_ = 1;
    }
    Release();
}

void NetServer::Kill(std::int32_t options) {
    const std::string name = ServiceName();
    if (LOGGINGON != 0) Log("NetServer.Kill", "ServiceName = " + name, 0);
    NetServiceType service;
    {
        std::lock_guard guard(fieldsLock_);
        // A service that was never initialised returns without calling the core or freeing any
        // event.
        if (state_.INITALISED_ == 0) return;
        // Unlike Init, Kill passes the options through without adding kServiceStart.
        state_.SERVICE.OPTIONS = options;
        service = state_.SERVICE;
    }
    tBroadcastOnce = false;
    const std::int32_t error = Core().SetService(service);
    std::int32_t event;
    {
        std::lock_guard guard(fieldsLock_);
        errors_.ERROR = error;
        state_.SERVICE.THREAD = 0;
        event = state_.SERVICE.EVENT;
        state_.INITALISED_ = 0;
        state_.RUNNINGSTATE_ = 0;
    }
    // The event is freed even when stopping failed. Because INITALISED_ is now 0, the next Prime
    // takes a new event block.
    Core().FreeUniqueEvent(event);
    if (error != 0)
        ErrorTrap("An error occurred while attempting to Stop the " + name + " Service",
                  "(Parent)NetServer.Kill");
}

// The service uses three consecutive events. With EVENT 5000: event 5000 is an announcement,
// counted in WAITINGSTATE_, which then posts 5001; event 5001 takes one packet; event 5002 sends
// one packet of a reply set.
void NetServer::TakeEvent() {
    std::int32_t first;
    {
        std::lock_guard guard(fieldsLock_);
        // Without an event block (none was free) no event is the service's.
        if (state_.INITALISED_ == 0 || state_.SERVICE.EVENT == 0) return;
        first = state_.SERVICE.EVENT;
    }
    const int current = runtime::CurrentEvent().number;
    if (current == first) {
        {
            std::lock_guard guard(fieldsLock_);
            ++state_.WAITINGSTATE_;
        }
        runtime::PostEvent(first + 1, 0, 0);
    } else if (current == first + 1) {
        TakePacket(first);
    } else if (current == first + 2) {
        SendReplyPacket(first);
    }
}

void NetServer::TakePacket(std::int32_t event) {
    State state;
    NetPacketType packet;
    {
        std::lock_guard guard(fieldsLock_);
        // Takes the snapshot and the claim under one lock. The snapshot holds the state before the
        // claim, which moves RUNNINGSTATE_ from 1 to 2 and consumes one waiting announcement.
        state = state_;
        if (state.RUNNINGSTATE_ == 1 && state.WAITINGSTATE_ > 0) {
            state_.RUNNINGSTATE_ = 2;
            --state_.WAITINGSTATE_;
        }
    }
    const std::string name(FieldValue(state.SERVICE.SERVICENAME));
    // Not claimed. While the state is busy (2, for example during a reply set) and announcements
    // are waiting, EVENT+1 is reposted to retry later. With none waiting, there is nothing to take
    // and the case is only logged.
    if (state.RUNNINGSTATE_ != 1 || state.WAITINGSTATE_ <= 0) {
        if (state.WAITINGSTATE_ > 0)
            runtime::PostEvent(event + 1, 0, 0);
        else
            Log("NetServer.TakeEvent",
                "Assert failed. ServiceName = " + name +
                    " self.waitingState = " + std::to_string(state.WAITINGSTATE_) +
                    " self.runningState = " + std::to_string(state.RUNNINGSTATE_),
                1);
        return;
    }
    ClearPacket(packet, name);
    const std::int32_t error = Core().Receive(packet);
    if (error == kNoPacketQueued || error == kNoPacketForTheService) {
        // The packet announced left before it was asked for (with its sender's run): nothing to
        // take is no error, and a box would hold the thread's events, the next announcements
        // among them.
        {
            std::lock_guard guard(fieldsLock_);
            // The announcement was already consumed by the claim; only the running state returns
            // to ready.
            state_.RUNNINGSTATE_ = 1;
        }
        if (LOGGINGON != 0)
            Log("NetServer.TakeEvent",
                "The packet announced is no longer there. ServiceName = " + name, 0);
        return;
    }
    {
        std::lock_guard guard(fieldsLock_);
        errors_.ERROR = error;
        if (error != 0) {
            state_.RUNNINGSTATE_ = 1;
        } else {
            // PACKET is replaced only on success. SENDREPLY is cleared so that only Process can
            // ask for a reply to this packet.
            PACKET = packet;
            state_.SENDREPLY = 0;
        }
    }
    if (error != 0) {
        ErrorTrap(
            "An error occurred while attempting to receive a Packet for the " + name + " service",
            "(parent)NetServer.TakeEvent");
        return;
    }
    if (LOGGINGON != 0)
        Log("NetServer.TakeEvent",
            "Received Packet for (and from) ServiceName = " + name + PacketLine(packet), 0);
    // Runs on the service's thread without the field mutex held; it may call SetSendReply.
    Process();
    bool reply;
    bool waiting;
    {
        std::lock_guard guard(fieldsLock_);
        reply = state_.SENDREPLY != 0;
        waiting = state_.WAITINGSTATE_ > 0;
        // With a reply, RUNNINGSTATE_ stays 2 through the whole reply set, so each EVENT+1
        // arriving meanwhile reposts itself until SendReplyPacket returns the state to 1.
        if (reply) {
            PACKET.OPTIONS |= kPacketReply;
            state_.SENDREPLY = 0;
        } else {
            state_.RUNNINGSTATE_ = 1;
        }
    }
    if (reply)
        runtime::PostEvent(event + 2, 0, 0, true);
    else if (waiting && LOGGINGON != 0)
        Log("NetServer.TakeEvent", "(self._waiting state) Ignored Posting event + 1", 0);
}

void NetServer::SendReplyPacket(std::int32_t event) {
    // The PrepareReply hook fills PACKET first. The packet is then numbered from the counters and
    // copied, so it can be sent outside the lock.
    PrepareReply();
    NetPacketType packet;
    {
        std::lock_guard guard(fieldsLock_);
        PACKET.OPTIONS |= kPacketReply;
        SetField(PACKET.SERVICENAME, FieldValue(state_.SERVICE.SERVICENAME));
        PACKET.PACKETNUMBER = state_.NEXTPACKETNUMBER_;
        PACKET.SETNUMBER = state_.NEXTSETNUMBER_;
        packet = PACKET;
    }
    const std::string name = FieldValue(packet.SERVICENAME);
    if (LOGGINGON != 0)
        Log("NetServer.TakeEvent", "Sending Reply. ServiceName = " + name + PacketLine(packet), 0);
    // Too much data ends the reply set with ERROR -4 and leaves the numbering counters untouched.
    if (packet.BINDATALEN > static_cast<std::int32_t>(kMaxBinData)) {
        {
            std::lock_guard guard(fieldsLock_);
            errors_.ERROR = -4;
            state_.RUNNINGSTATE_ = 1;
        }
        ErrorTrap("Trying to send too much data in self.packet.binData and self.packet.binDataLen",
                  "NetServer.TakeEvent");
        return;
    }
    const std::int32_t error = SendThroughCore(packet);
    bool continues;
    {
        std::lock_guard guard(fieldsLock_);
        errors_.ERROR = error;
        // The counters advance whatever error the send returned. A non-zero NEXTPACKETNUMBER_
        // means the set continues, so EVENT+2 is posted again for PrepareReply to fill the next
        // packet.
        NumberPacket(packet);
        continues = state_.NEXTPACKETNUMBER_ != 0;
        if (!continues) state_.RUNNINGSTATE_ = 1;
    }
    if (continues) runtime::PostEvent(event + 2, 0, 0, true);
    if (error != 0)
        ErrorTrap(
            "An error occurred while attempting to send the reply packet. Service = " + name + ".",
            "(parent)NetServer.TakeEvent");
}

// Expects fieldsLock_ held. Example with counters set 3, packet 0: a packet with SetContinues and
// without LastOfSet is numbered 3/0 and leaves packet number 1; the next, flagged LastOfSet, is
// numbered 3/1 and leaves set 4, packet 0.
void NetServer::NumberPacket(NetPacketType& packet) {
    packet.PACKETNUMBER = state_.NEXTPACKETNUMBER_;
    packet.SETNUMBER = state_.NEXTSETNUMBER_;
    const bool setContinues =
        (packet.OPTIONS & kPacketSetContinues) != 0 && (packet.OPTIONS & kPacketLastOfSet) == 0;
    if (setContinues) {
        ++state_.NEXTPACKETNUMBER_;
    } else {
        ++state_.NEXTSETNUMBER_;
        state_.NEXTPACKETNUMBER_ = 0;
    }
}

std::int32_t NetServer::SendThroughCore(NetPacketType& packet) {
    return (packet.OPTIONS & kSendSync) != 0 ? Core().SendSync(packet) : Core().SendAsync(packet);
}

// Builds ERRORSTRING, blank-padded or cut to kErrorStringLength, adding the error number and its
// meaning only when ERROR is non-zero. It reads a snapshot of errors_ taken under the lock.
void NetServer::ErrorTrap(std::string_view text, std::string_view functionName) {
    const std::string clippedText(runtime::Clip(text));
    const std::string function(runtime::Clip(functionName));
    const std::string name = ServiceName();
    Errors errors;
    std::int32_t suppress;
    {
        std::lock_guard guard(fieldsLock_);
        errors = errors_;
        suppress = SUPPRESSERRORMSG;
    }
    const std::string meaning(runtime::Clip(InterpretErrorOf(errors)));
    const std::string number = std::to_string(errors.ERROR);
    std::string errorString = clippedText + ".";
    if (errors.ERROR != 0)
        errorString += " The error number was " + number + " which means " + meaning + ".";
    errorString.resize(kErrorStringLength, ' ');
    {
        std::lock_guard guard(fieldsLock_);
        errors_.ERRORSTRING = errorString;
    }
    if (LOGGINGON != 0)
        Log("NetServer.ErrorTrap",
            std::string(suppress != 0 ? "<no display> " : "") + "Error = " + number + " = " +
                clippedText + " : " + meaning + " Function = " + function +
                " ServiceName = " + name,
            1);
    // No box is shown when SUPPRESSERRORMSG is non-zero or ERROR is -56; the log line above is
    // still written in either case.
    if (suppress != 0 || errors.ERROR == -56) return;
    std::string box =
        "A quorrel network communication error has occurred.||Error = " + clippedText + ".";
    if (errors.ERROR != 0)
        box += "||The error number was " + number + " which means " + meaning + ".";
    box += "||Error occurred in function " + function + "|ServiceName = " + name;
    runtime::MESSAGE(box, std::string(kErrorBoxCaption), kErrorBoxIcon);
}

// Empty hooks here: Process handles a taken packet, and PrepareReply fills each reply packet.
void NetServer::Process() {}

void NetServer::PrepareReply() {}

void NetServer::SendBroadcast(std::int32_t packetType, std::int32_t options) {
    (void)Core().SendBroadCast(packetType, options);
}

// With `once` non-zero, this thread announces only until Init or Kill clears its flag; with zero,
// every call announces.
void NetServer::BroadcastICanDo(std::int32_t once) {
    if (once != 0) {
        if (tBroadcastOnce) return;
        tBroadcastOnce = true;
    }
    SendBroadcast(kICanDo, 0);
}

// The accessors below copy or assign under the field mutex, so a caller never holds a reference
// into the guarded state.
NetPacketType NetServer::Packet() const {
    return Locked(PACKET);
}

void NetServer::SetPacket(const NetPacketType& packet) {
    SetLocked(PACKET, packet);
}

NetServer::State NetServer::ServiceState() const {
    return Locked(state_);
}

void NetServer::SetSendReply(std::int32_t sendReply) {
    SetLocked(state_.SENDREPLY, sendReply);
}

void NetServer::SetSuppressErrorMsg(std::int32_t suppress) {
    SetLocked(SUPPRESSERRORMSG, suppress);
}

std::string NetServer::ServiceName() const {
    std::lock_guard guard(fieldsLock_);
    return FieldValue(state_.SERVICE.SERVICENAME);
}

}  // namespace net
