#include "net/core/net_debug_output.h"

#include "oslayer/debug_output.h"

namespace net {

void NetDebugOutput(std::string_view text) { oslayer::OutputDebugStringA(text); }

}  // namespace net
