// Debugger output: the one place where every subsystem's log lines go.
//
// Stands in for the Windows debugger-output call. A line goes to standard error, and also to the
// file named by the environment variable TESSIK_DEBUG_LOG when it is set (appended, one line per
// call). Tests install a sink to capture the lines instead.
// Not a logger: no levels, no formatting; callers build their own lines.
// Thread-safe: any thread may write; lines from different threads never interleave.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace oslayer {

// Writes one line (a trailing newline is added when the text has none).
void OutputDebugStringA(std::string_view text);

// A sink receives every line instead of standard error and the log file while it is installed.
using DebugSink = std::function<void(std::string_view line)>;

// Installs `sink` until the returned guard is destroyed; the previous sink is then restored.
class ScopedDebugSink {
public:
    explicit ScopedDebugSink(DebugSink sink);
    ~ScopedDebugSink();
    ScopedDebugSink(const ScopedDebugSink&) = delete;
    ScopedDebugSink& operator=(const ScopedDebugSink&) = delete;

private:
    DebugSink previous_;
};

}  // namespace oslayer
