// Debugger output: standard error, the optional log file, or a test sink.
#include "oslayer/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace oslayer {
namespace {

std::mutex& OutputLock() {
    static std::mutex lock;
    return lock;
}

DebugSink& CurrentSink() {
    static DebugSink sink;
    return sink;
}

// Flushes after every line so that each line reaches the stream at once, even when the process
// ends right after the call.
void WriteLine(FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void OutputDebugStringA(std::string_view text) {
    // Only one trailing newline is dropped, because WriteLine always adds its own: "ready\n" and
    // "ready" both give the line "ready", while "a\n\n" still gives "a" followed by an empty line.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::lock_guard guard(OutputLock());
    // The sink runs with the output lock held, so a sink must not call OutputDebugStringA itself.
    if (CurrentSink()) {
        CurrentSink()(text);
        return;
    }
    WriteLine(stderr, text);
    // The variable is read on every call, and the file is opened and closed for each line, so a
    // change to it applies from the next line.
    if (const char* path = std::getenv("TESSIK_DEBUG_LOG"); path && *path) {
        if (FILE* file = std::fopen(path, "a")) {
            WriteLine(file, text);
            std::fclose(file);
        }
    }
}

ScopedDebugSink::ScopedDebugSink(DebugSink sink) {
    std::lock_guard guard(OutputLock());
    // Each guard restores what its constructor found, so nested guards must end in the reverse
    // order of their creation.
    previous_ = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
}

ScopedDebugSink::~ScopedDebugSink() {
    std::lock_guard guard(OutputLock());
    CurrentSink() = std::move(previous_);
}

}  // namespace oslayer
