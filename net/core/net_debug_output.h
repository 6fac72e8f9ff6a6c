// NetDebugOutput: the networking library's one way to write a line to the debugger output.
// Callable from any thread; the line is written whole.
#pragma once

#include <string_view>

namespace net {

void NetDebugOutput(std::string_view text);

}  // namespace net
