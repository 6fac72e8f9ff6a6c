// Joins the peer service to the core: fills the callback window's handler entries that belong
// to discovery, the service interface and the receiving path (datagrams, the probe and ICanDo
// resend steps, the broadcasts, CloseAll's parts, the queue figures) and the packet writer's
// next packet id. Called once at process start (NetCoreProcessStart), before any service starts.
#pragma once

namespace net {

void JoinNetAutoToTheCore();

}  // namespace net
