// HALT: the reason to the debugger output, then an immediate process end.
#include "runtime/halt.h"

#include <cstdio>
#include <cstdlib>

#include "oslayer/debug_output.h"

namespace runtime {

void HALT(int exitCode, std::string_view reason) {
    if (!reason.empty()) oslayer::OutputDebugStringA(reason);
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

}  // namespace runtime
