// Message windows: a process-wide table from handles to windows, under one mutex.
#include "oslayer/message_window.h"

#include <map>
#include <mutex>

#include "oslayer/async_select.h"
#include "oslayer/reactor.h"

namespace oslayer {
namespace {

struct HandleTable {
    std::mutex lock;
    std::map<HWND, MessageWindow*> windows;
    HWND next = 0x10000;  // handles are never 0 and never reused
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe; every window shares this one table.
HandleTable& Handles() {
    static HandleTable table;
    return table;
}

}  // namespace

LRESULT DefWindowProcA(HWND, std::uint32_t, WPARAM, LPARAM) {
    return 0;
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, std::uint32_t message, WPARAM wParam,
                        LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// The reactor is taken from the constructing thread, so the window stays bound to that thread's
// reactor for its whole life.
MessageWindow::MessageWindow() : reactor_(Reactor::OfThisThread()) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    // Each window takes two consecutive handles, frame first and then client, under the lock, so
    // windows made at the same time on different threads never share a handle.
    frameHandle_ = table.next++;
    clientHandle_ = table.next++;
    // Both handles map to the same window, so every window appears twice in the map.
    table.windows[frameHandle_] = this;
    table.windows[clientHandle_] = this;
}

MessageWindow::~MessageWindow() {
    {
        HandleTable& table = Handles();
        std::lock_guard guard(table.lock);
        // The handles leave the table before the sockets are deselected, so Find and
        // ReactorOfClient on other threads already answer null while destruction goes on.
        table.windows.erase(frameHandle_);
        table.windows.erase(clientHandle_);
    }
    async_select::DeselectWindow(clientHandle_);
}

WNDPROC MessageWindow::ClientProc() const {
    // Atomic loads let any thread read the procedure while the owning thread replaces it.
    return clientProc_.load();
}

WNDPROC MessageWindow::FrameProc() const {
    return frameProc_.load();
}

void MessageWindow::SetClientProc(WNDPROC procedure) {
    clientProc_.store(procedure);
}

void MessageWindow::SetFrameProc(WNDPROC procedure) {
    frameProc_.store(procedure);
}

LRESULT MessageWindow::DeliverToClient(std::uint32_t message, WPARAM wParam, LPARAM lParam) const {
    return CallWindowProcA(ClientProc(), clientHandle_, message, wParam, lParam);
}

void MessageWindow::ForEachWindow(const std::function<void(MessageWindow&)>& visit) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    for (const auto& [handle, window] : table.windows) {
        // Only the entry keyed by the frame handle calls visit, so each window is visited once,
        // not twice. The lock stays held during visit, so visit must not call Find,
        // ReactorOfClient or ForEachWindow, which take the same non-recursive mutex.
        if (handle == window->frameHandle_) visit(*window);
    }
}

int MessageWindow::CountWithOwnFrameProc() {
    int count = 0;
    // The comparison adds 1 or 0. A null frame procedure counts, and one set back to
    // DefWindowProcA does not.
    ForEachWindow([&](MessageWindow& window) { count += window.FrameProc() != DefWindowProcA; });
    return count;
}

MessageWindow* MessageWindow::Find(HWND handle) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    const auto it = table.windows.find(handle);
    // The lock covers only the lookup, so the pointer is unguarded once this returns.
    return it == table.windows.end() ? nullptr : it->second;
}

Reactor* MessageWindow::ReactorOfClient(HWND handle) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    const auto it = table.windows.find(handle);
    // Frame handles are in the table too, so this check makes a frame handle answer null.
    if (it == table.windows.end() || it->second->clientHandle_ != handle) return nullptr;
    return &it->second->reactor_;
}

}  // namespace oslayer
