// NetServer: the service operations, with no network to act on yet (see the header).
#include "net/object/net_server.h"

namespace net {

void NetServer::Init(std::string_view, std::int32_t) {}

void NetServer::Kill(std::int32_t) {}

void NetServer::TakeEvent() {}

void NetServer::Process() {}

void NetServer::BroadcastICanDo(std::int32_t) {}

NetServer::PacketData NetServer::Packet() const {
    std::lock_guard guard(fieldsLock_);
    return PACKET;
}

}  // namespace net
