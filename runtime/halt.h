// HALT: ends the whole program at once, for an error after which it must not go on.
//
// Writes the reason (when one is given) to the debugger output, flushes every C stdio stream and
// ends the process with std::_Exit(exitCode): no static destructors and no atexit handlers run,
// because other runtime threads may still be using those objects. Whatever must survive has to be
// on disk already (the INI manager writes through; the data files keep their own journal).
// Not a normal shut-down: the program's usual end returns from its main procedure instead.
// Any thread may call it; it never returns.
#pragma once

#include <string_view>

namespace runtime {

// The exit status of a program ended by a fatal error.
inline constexpr int kFatalExitCode = 3;

[[noreturn]] void HALT(int exitCode, std::string_view reason = {});

}  // namespace runtime
