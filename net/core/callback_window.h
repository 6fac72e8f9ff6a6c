// The callback window: the hidden window whose thread receives every socket notification of
// the library, runs its one-second timer and closes everything at the end.
//
// LoadCallBackWindow starts it from the caller's thread through the loader window and a
// handshake (event 3107); CallBackWindowSrc is the window's thread; its client procedure hands
// each message number to the handler that owns it (callback_window_handlers.h) and its frame
// procedure ends the session. NetCloseCallBackWindow is in net_close_callback_window.h.
// Not the timer routine (callback_timer.h) nor CloseAll (close_all.h).
// Threads: LoadCallBackWindow on an application thread with the library lock held; the
// procedures on the callback-window thread (the client one takes the lock, the frame one not).
#pragma once

#include <cstdint>
#include <string_view>

#include "oslayer/message_window.h"

namespace net {

inline constexpr std::string_view kCallbackWindowModule = "zodizi$zodizi";
inline constexpr std::string_view kCallbackWindowStructure = "$NETCALLBACKWINDOW";
inline constexpr std::string_view kLoaderWindowModule = "zodizi$netdl003";
inline constexpr std::string_view kLoaderWindowStructure = "P7$LOC:QUORRELWINDOWLOADER";

// Window messages the frame procedure answers itself.
using oslayer::WM_ENDSESSION;
using oslayer::WM_QUERYENDSESSION;

// Registers both window structures and constructs the callback window's object (not opened);
// the start-up hook. Disposing it is the shut-down hook.
void ConstructCallbackWindowObject();
void DisposeCallbackWindowObject();

// Starts the callback window unless it runs; call with the library lock held (at any depth:
// the loader gives the whole hold up while it waits and takes the same depth back).
// Answers 0 (running), -31 (WinSock not started), -5 (the user closed the loader), -49 (no
// thread could be started) or -6 (the loader window closed otherwise).
[[nodiscard]] std::int32_t LoadCallBackWindow();

// The callback window's thread procedure.
void CallBackWindowSrc();

oslayer::LRESULT CallBackWindowClientCallBack(oslayer::HWND window, std::uint32_t message,
                                              oslayer::WPARAM wParam, oslayer::LPARAM lParam);
oslayer::LRESULT CallBackWindowMainCallBack(oslayer::HWND window, std::uint32_t message,
                                            oslayer::WPARAM wParam, oslayer::LPARAM lParam);

}  // namespace net
