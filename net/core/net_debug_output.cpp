// NetDebugOutput over the debugger output; any thread.
#include "net/core/net_debug_output.h"

#include "oslayer/debug_output.h"

namespace net {

std::int32_t NetDebugOutput(std::string_view text) {
    oslayer::OutputDebugStringA(text.substr(0, text.find('\0')));
    return 0;
}

}  // namespace net
