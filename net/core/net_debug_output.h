// NetDebugOutput: the networking library's one way to write a line to the debugger output.
//
// The text is handed on zero-terminated, so it ends at its first zero byte; otherwise it is
// written whole, however long. Not a logger: the switches are tested by the callers (net_log.h).
// Callable from any thread; also called by the program module for its banner lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace net {

// Always answers 0.
std::int32_t NetDebugOutput(std::string_view text);

}  // namespace net
