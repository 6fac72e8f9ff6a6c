// NetClient: a service object that also sends to the machines offering the same service (the
// servers list).
//
// Here: BROADCAST and Send. Until the peer service lands the servers list is empty, and an
// empty list sends nothing.
//
// Threads: Send may be called from any thread; BROADCAST is guarded by the object's field mutex.
#pragma once

#include <cstdint>

#include "net/object/net_server.h"

namespace net {

class NetClient : public NetServer {
  public:
    // Sends PACKET to the servers list: to every entry when BROADCAST is non-zero, else to one.
    virtual void Send();

    [[nodiscard]] std::int32_t Broadcast() const;

  protected:
    std::int32_t BROADCAST = 0;  // guarded by fieldsLock_
};

}  // namespace net
