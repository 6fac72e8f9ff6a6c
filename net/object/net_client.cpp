// NetClient: sending to the servers list, which stays empty until the peer service lands.
#include "net/object/net_client.h"

#include <mutex>

namespace net {

void NetClient::Send() {}

std::int32_t NetClient::Broadcast() const {
    std::lock_guard guard(fieldsLock_);
    return BROADCAST;
}

}  // namespace net
