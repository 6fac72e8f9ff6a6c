// The core state and hooks: one static instance each, cleared at process start.
#include "net/core/core_state.h"

namespace net {

CoreState& Core() {
    static CoreState state;
    return state;
}

void ClearCoreState() {
    Core() = CoreState{};
}

CoreHooks& NetCoreHooks() {
    static CoreHooks hooks;
    return hooks;
}

}  // namespace net
