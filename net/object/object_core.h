// ObjectCore: the networking core's entry points as the object layer calls them, behind one
// interface so that the object layer can be exercised without a network (tests give an object
// a core of their own). TheNetCore() is the real core.
//
// Records are passed whole; the real core states their sizes. Results are 0 or a negative
// library code, as the core's entry points answer them.
// Threads: as the core's entry points; the object layer never calls one with its field mutex
// held.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/netauto/net_types.h"

namespace net {

class NetCriticalSection;

class ObjectCore {
  public:
    virtual ~ObjectCore() = default;

    // The library's lock, or nullptr when the core cannot hand it out.
    [[nodiscard]] virtual NetCriticalSection* GetCriticalSection() = 0;
    [[nodiscard]] virtual std::string ErrorStr(std::int32_t code) = 0;
    // The first of a block of event numbers, 0 when none is free.
    [[nodiscard]] virtual std::int32_t GetUniqueEvent() = 0;
    virtual void FreeUniqueEvent(std::int32_t event) = 0;
    virtual std::int32_t SetService(const NetServiceType& service) = 0;
    virtual std::int32_t Notify(const NetServiceType& service) = 0;
    virtual std::int32_t GetServer(const NetServiceType& service,
                                   std::vector<NetPublicServicesQType>* servers) = 0;
    virtual std::int32_t SendAsync(NetPacketType& packet) = 0;
    virtual std::int32_t SendSync(const NetPacketType& packet) = 0;
    virtual std::int32_t Receive(NetPacketType& packet) = 0;
    virtual std::int32_t SendBroadCast(std::int32_t packetType, std::int32_t options) = 0;
    [[nodiscard]] virtual std::string LocalNetName() = 0;
    virtual std::int32_t Options(std::int32_t option, std::span<char> value) = 0;
    // The service's packets only ask for a reload: the core need not queue one twice for a peer
    // that has not taken the first (NetAutoSetReloadService). A core of a test may ignore it.
    virtual void SetReloadService(const std::string& /*serviceName*/) {}
};

// The networking core of this process.
[[nodiscard]] ObjectCore& TheNetCore();

}  // namespace net
