// The message-box seam: the installed hook, or a debugger-output line by default.
#include "strings/message_box.h"

#include <mutex>
#include <string>

#include "oslayer/debug_output.h"

namespace strings {
namespace {

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

MessageBoxHook& CurrentHook() {
    static MessageBoxHook hook;
    return hook;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard guard(HookLock());
    // The old hook is moved out and handed back to the caller.
    MessageBoxHook previous = std::move(CurrentHook());
    CurrentHook() = std::move(hook);
    return previous;
}

void ShowMessage(std::string_view text, std::string_view caption, int icon) {
    MessageBoxHook hook;
    {
        std::lock_guard guard(HookLock());
        // Copied under the lock and called after it is released, so a hook may itself set a hook
        // or show a box without deadlocking the mutex.
        hook = CurrentHook();
    }
    if (hook) {
        hook(text, caption, icon);
        return;
    }
    // Without a hook, one debugger-output line "[st] caption: text".
    std::string line = "[st] ";
    line.append(caption).append(": ").append(text);
    oslayer::OutputDebugStringA(line);
}

}  // namespace strings
