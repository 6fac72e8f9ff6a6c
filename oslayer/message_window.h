// Message windows: the Windows side of a runtime window that sockets report to. Each has a
// client procedure (where asynchronous socket notifications arrive, winsock.h WSAAsyncSelect)
// and a frame procedure (the window's own messages), both replaceable, and a handle by which
// sockets are selected onto it.
//
// A message window belongs to the thread that made it and uses that thread's reactor
// (oslayer/reactor.h): notifications for it are delivered on that thread while it waits in its
// reactor. Not a visible window and not a message queue: nothing is queued here, notifications
// go to the client procedure as the reactor finds them.
// Threads: made, changed and destroyed on its own thread; Find and the procedures' getters may
// be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "oslayer/window_handle.h"

namespace oslayer {

class Reactor;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WNDPROC = LRESULT (*)(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// The end-session messages a frame procedure gets (end_session.h).
inline constexpr std::uint32_t WM_QUERYENDSESSION = 17;
inline constexpr std::uint32_t WM_ENDSESSION = 22;

// The procedure of a window nobody replaced: answers 0 and does nothing.
LRESULT DefWindowProcA(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls `procedure` with the arguments; 0 when it is null.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, std::uint32_t message, WPARAM wParam,
                        LPARAM lParam);

class MessageWindow {
  public:
    MessageWindow();
    // Deselects every socket selected onto it; their pending notifications are dropped.
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // The handle that sockets are selected onto (the client area's).
    [[nodiscard]] HWND ClientHandle() const { return clientHandle_; }
    [[nodiscard]] HWND FrameHandle() const { return frameHandle_; }
    [[nodiscard]] WNDPROC ClientProc() const;
    [[nodiscard]] WNDPROC FrameProc() const;
    void SetClientProc(WNDPROC procedure);
    void SetFrameProc(WNDPROC procedure);
    [[nodiscard]] Reactor& OwnReactor() const { return reactor_; }

    // Hands a message to the client procedure on the calling (the window's) thread.
    LRESULT DeliverToClient(std::uint32_t message, WPARAM wParam, LPARAM lParam) const;

    // The window of a client or frame handle; null when there is none (any more).
    // The pointer may only be used on the window's own thread.
    [[nodiscard]] static MessageWindow* Find(HWND handle);
    // The reactor of the window whose client handle this is; null when there is none. Any
    // thread: the reactor lives as long as the window's thread.
    [[nodiscard]] static Reactor* ReactorOfClient(HWND handle);
    // Calls `visit` for every window, from any thread, while no window can be destroyed: it
    // must not make or destroy windows, and may use only what any thread may use.
    static void ForEachWindow(const std::function<void(MessageWindow&)>& visit);
    // Windows whose frame procedure is not DefWindowProcA; any thread.
    [[nodiscard]] static int CountWithOwnFrameProc();

  private:
    HWND clientHandle_ = 0;
    HWND frameHandle_ = 0;
    std::atomic<WNDPROC> clientProc_{DefWindowProcA};
    std::atomic<WNDPROC> frameProc_{DefWindowProcA};
    Reactor& reactor_;
};

}  // namespace oslayer
