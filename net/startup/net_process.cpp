// NetCoreProcessStart and NetCoreProcessEnd: the library's floors joined at process start.
#include "net/startup/net_process.h"

#include "net/core/core_state.h"
#include "net/core/net_random.h"
#include "net/core/net_startup.h"
#include "net/dialup/dialup_monitor.h"
#include "net/netauto/netauto_join.h"
#include "net/sockets/simple_owner.h"
#include "net/ssl/ssl_wrapper.h"

namespace net {

void NetCoreProcessStart() {
    SeedNetRandom();
    ClearCoreState();
    JoinNetAutoToTheCore();
    CoreHooks& hooks = NetCoreHooks();
    // Each hook may be unset; a null one is skipped and the steps after it still run.
    if (hooks.constructCallbackWindowObject) hooks.constructCallbackWindowObject();
    // The socket, SSL and dial-up tables are all filled before DLLStartUp runs.
    InstallSimpleSocketHandlers();
    InstallSSLWrapper();
    InstallDialUpHandlers();
    DLLStartUp();
    if (hooks.registerControlCreators) hooks.registerControlCreators();
}

void NetCoreProcessEnd() {
    // This undoes the start in reverse order: the core shuts down while the queues and the
    // callback-window object still exist.
    DLLShutDown();
    CoreHooks& hooks = NetCoreHooks();
    if (hooks.releaseQueues) hooks.releaseQueues();
    if (hooks.disposeCallbackWindowObject) hooks.disposeCallbackWindowObject();
}

}  // namespace net
