// NetServer: the object layer's service class: one named service on one application thread.
// It registers the service with the core, takes each packet the core announces for it (the
// core posts event E per packet; the object posts itself E+1 to take it), hands the packet to
// its `Process` hook and can send a reply set (E+2). E is the first number of a block that
// NetGetUniqueEvent hands out; E+3 is NetClient's.
//
// Threads: the service's thread calls Init, Kill, TakeEvent and BroadcastICanDo; the fields are
// guarded by the object's field mutex (NetAll_), which is released around every core call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/netauto/net_types.h"
#include "net/object/net_all.h"

namespace net {

class NetServer : public NetAll_ {
  public:
    static constexpr std::size_t kMaxBinData = sizeof(NetPacketType::BINDATA);

    // The service state, as a snapshot.
    struct State {
        NetServiceType SERVICE{};
        std::int32_t SENDREPLY = 0;
        std::int32_t NEXTPACKETNUMBER_ = 0;
        std::int32_t NEXTSETNUMBER_ = 0;
        std::int32_t WAITINGSTATE_ = 0;  // packets announced and not yet taken
        std::int32_t INITALISED_ = 0;    // 1 after Prime, 0 after Kill
        std::int32_t RUNNINGSTATE_ = 0;  // 0 not running, 1 idle, 2 handling a packet or a reply
    };

    using NetAll_::NetAll_;

    // options: 1 start, 2 stop, 4 private, 16 the caller announces the start or stop itself.
    virtual void Init(std::string_view serviceName, std::int32_t options);
    virtual void Kill(std::int32_t options);
    // Consumes the events of the service's own block (by the calling thread's current event);
    // every other event passes on.
    virtual void TakeEvent();
    // Writes ERRORSTRING and, unless SUPPRESSERRORMSG is set or ERROR is -56, shows the
    // "Quorrel Object Error" box.
    virtual void ErrorTrap(std::string_view text, std::string_view functionName);
    // The hook for a received packet, which is in PACKET; it sets SENDREPLY to answer it.
    virtual void Process();
    // The hook that fills PACKET before each packet of a reply set is sent.
    virtual void PrepareReply();
    // Obtains the service's event block once (under the library lock).
    virtual void Prime();
    virtual void SendBroadcast(std::int32_t packetType, std::int32_t options);
    // once non-zero: at most one announcement per thread between an Init or Kill and the next.
    virtual void BroadcastICanDo(std::int32_t once);

    [[nodiscard]] NetPacketType Packet() const;
    void SetPacket(const NetPacketType& packet);
    [[nodiscard]] State ServiceState() const;
    void SetSendReply(std::int32_t sendReply);
    void SetSuppressErrorMsg(std::int32_t suppress);

  protected:
    // The packet numbering of one send: the numbers it carries, then the counters move on (a
    // packet that does not continue a set ends it).
    void NumberPacket(NetPacketType& packet);
    // Sends synchronously when the packet asks for it, else asynchronously.
    std::int32_t SendThroughCore(NetPacketType& packet);
    [[nodiscard]] std::string ServiceName() const;

    // Guarded by fieldsLock_.
    NetPacketType PACKET{};
    State state_;
    std::int32_t SUPPRESSERRORMSG = 0;

  private:
    void TakePacket(std::int32_t event);
    void SendReplyPacket(std::int32_t event);
    void FailureTrap(std::int32_t error, std::string_view text, std::string_view functionName);
};

// Blanks a packet's texts and zeroes its numbers, naming `serviceName`.
void ClearPacket(NetPacketType& packet, std::string_view serviceName);

}  // namespace net
