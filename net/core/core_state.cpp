// The core state and hooks: one static instance each, cleared at process start.
#include "net/core/core_state.h"

#include "net/core/callback_window.h"
#include "net/core/close_all.h"

namespace net {

CoreState& Core() {
    static CoreState state;
    return state;
}

void ClearCoreState() {
    Core() = CoreState{};
}

CoreHooks& NetCoreHooks() {
    static CoreHooks hooks = [] {
        CoreHooks made;
        made.constructCallbackWindowObject = ConstructCallbackWindowObject;
        made.disposeCallbackWindowObject = DisposeCallbackWindowObject;
        made.closeAll = CloseAll;
        return made;
    }();
    return hooks;
}

}  // namespace net
