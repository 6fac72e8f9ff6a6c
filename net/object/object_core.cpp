// The real core behind ObjectCore: each operation is one core entry point.
#include "net/object/object_core.h"

#include "net/core/net_critical_section.h"
#include "net/core/net_error_str.h"
#include "net/core/net_options.h"
#include "net/netauto/discovery.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"

namespace net {
namespace {

// Gives a record's size as the 32-bit count that the core's entry points take alongside the record
// itself. SetService, Notify, GetServer, the two sends and Receive each pass one.
template <typename Record>
std::int32_t SizeOf() {
    return static_cast<std::int32_t>(sizeof(Record));
}

// Each override forwards straight to one core entry point and adds only the record size where that
// entry point wants one. The object holds no state of its own, so one instance can serve every
// caller.
class NetCore final : public ObjectCore {
  public:
    // This never hands out nullptr, even though the interface allows it, because it takes the
    // address of the lock that NetGetCriticalSection returns by reference.
    NetCriticalSection* GetCriticalSection() override { return &NetGetCriticalSection(); }
    std::string ErrorStr(std::int32_t code) override { return NetErrorStr(code); }
    std::int32_t GetUniqueEvent() override { return NetGetUniqueEvent(); }
    void FreeUniqueEvent(std::int32_t event) override { NetFreeUniqueEvent(event); }
    std::int32_t SetService(const NetServiceType& service) override {
        return NetAutoSetService(SizeOf<NetServiceType>(), service);
    }
    std::int32_t Notify(const NetServiceType& service) override {
        return NetAutoNotify(SizeOf<NetServiceType>(), service);
    }
    std::int32_t GetServer(const NetServiceType& service,
                           std::vector<NetPublicServicesQType>* servers) override {
        return NetAutoGetServer(SizeOf<NetServiceType>(), service, servers);
    }
    std::int32_t SendAsync(NetPacketType& packet) override {
        return NetAutoSendAsync(SizeOf<NetPacketType>(), packet);
    }
    std::int32_t SendSync(const NetPacketType& packet) override {
        return NetAutoSendSync(SizeOf<NetPacketType>(), packet);
    }
    std::int32_t Receive(NetPacketType& packet) override {
        return NetAutoReceive(SizeOf<NetPacketType>(), packet);
    }
    std::int32_t SendBroadCast(std::int32_t packetType, std::int32_t options) override {
        return NetAutoSendBroadCast(packetType, options);
    }
    std::string LocalNetName() override { return GetLocalNetName(); }
    std::int32_t Options(std::int32_t option, std::span<char> value) override {
        return NetOptions(option, value);
    }
    void SetReloadService(const std::string& serviceName) override {
        NetAutoSetReloadService(serviceName);
    }
};

}  // namespace

// The function-local static is built once, on the first call, with thread-safe initialisation.
// Every caller then shares that same core for the life of the process.
ObjectCore& TheNetCore() {
    static NetCore core;
    return core;
}

}  // namespace net
