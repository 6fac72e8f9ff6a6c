// NetAll_: logging set-up and the object layer's log line.
#include "net/object/net_all.h"

#include <string>

#include "oslayer/debug_output.h"
#include "runtime/command_line.h"
#include "runtime/thread_number.h"

namespace net {

NetAll_::NetAll_() {
    LoggingSetup_();
}

void NetAll_::LoggingSetup_() {
    if (!runtime::COMMAND("/netnolog").empty()) return;
    if (!runtime::COMMAND("/quorrellog").empty() || !runtime::COMMAND("/netall").empty())
        LOGGINGON = 1;
}

void NetAll_::Log(std::string_view procedureName, std::string_view text, int level) const {
    if (level != 2 && LOGGINGON == 0) return;
    std::string line = "[Net] [" + std::to_string(runtime::CurrentThreadNumber()) + "] ";
    line.append(procedureName).append(" - ").append(text);
    oslayer::OutputDebugStringA(line);
}

}  // namespace net
