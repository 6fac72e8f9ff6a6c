// NetServer: the object layer's service class: one named service on one application thread.
//
// Here: the operations the application calls and the packet's data. Until the peer service
// lands there is no network for them to act on: Init and Kill start and stop nothing,
// TakeEvent passes every event on to the caller's own handling, BroadcastICanDo announces
// nothing, and no packet is ever received, so the `Process` hook runs only when a subclass
// calls it itself.
//
// Threads: the service's thread calls Init, Kill, TakeEvent and BroadcastICanDo; PACKET is
// guarded by the object's field mutex (NetAll_).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/object/net_all.h"

namespace net {

class NetServer : public NetAll_ {
  public:
    static constexpr std::size_t kMaxBinData = 16384;

    // The data part of the object's packet record: BINDATA blank-padded to kMaxBinData,
    // BINDATALEN its length without trailing blanks.
    struct PacketData {
        std::string BINDATA = std::string(kMaxBinData, ' ');
        std::int32_t BINDATALEN = 0;
    };

    // options: 1 start, 2 stop, 4 private, 16 the caller announces the start or stop itself.
    virtual void Init(std::string_view serviceName, std::int32_t options);
    virtual void Kill(std::int32_t options);
    // Consumes the events of the service's own block; every other event passes on.
    virtual void TakeEvent();
    // The hook for a received packet, which is in PACKET; empty here.
    virtual void Process();
    // once non-zero: at most one announcement per thread between an Init or Kill and the next.
    virtual void BroadcastICanDo(std::int32_t once);

    [[nodiscard]] PacketData Packet() const;

  protected:
    PacketData PACKET;  // guarded by fieldsLock_
};

}  // namespace net
