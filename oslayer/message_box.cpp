// Message boxes through an installable presenter, the debugger output otherwise.
#include "oslayer/message_box.h"

#include <mutex>
#include <string>

#include "oslayer/debug_output.h"

namespace oslayer {
namespace {

std::mutex& PresenterLock() {
    static std::mutex lock;
    return lock;
}

MessageBoxPresenter& CurrentPresenter() {
    static MessageBoxPresenter presenter;
    return presenter;
}

}  // namespace

int SafeMessageBoxChoice(unsigned type) {
    // Only the low four bits choose the buttons; icon bits are ignored. Example: MB_OKCANCEL |
    // MB_ICONWARNING is 0x31, masks to 0x1 and answers IDCANCEL.
    switch (type & 0xF) {
        case MB_ABORTRETRYIGNORE:
            return IDIGNORE;
        case MB_OKCANCEL:
            return IDCANCEL;
        default:
            return IDOK;
    }
}

int MessageBoxA(void*, std::string_view text, std::string_view caption, unsigned type) {
    MessageBoxPresenter presenter;
    {
        std::lock_guard guard(PresenterLock());
        // A copy is taken under the lock and called after it is released, so a presenter may
        // itself show a box or install a presenter without deadlocking.
        presenter = CurrentPresenter();
    }
    if (presenter) return presenter(text, caption, type);
    OutputDebugStringA(std::string(caption) + ": " + std::string(text));
    return SafeMessageBoxChoice(type);
}

ScopedMessageBoxPresenter::ScopedMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard guard(PresenterLock());
    // Each guard restores the presenter it saw at construction, so nested guards give back the
    // right one only when destroyed innermost first.
    previous_ = std::move(CurrentPresenter());
    CurrentPresenter() = std::move(presenter);
}

ScopedMessageBoxPresenter::~ScopedMessageBoxPresenter() {
    std::lock_guard guard(PresenterLock());
    CurrentPresenter() = std::move(previous_);
}

}  // namespace oslayer
