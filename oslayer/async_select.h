// Asynchronous select's bookkeeping, internal to the oslayer: what the WinSock calls of
// winsock.cpp tell it (they re-enable notifications as WinSock does) and what a message window
// tells it when it goes. The public face is WSAAsyncSelect in winsock.h.
// Thread-safe: any thread may call these.
#pragma once

#include "oslayer/message_window.h"
#include "oslayer/winsock.h"

namespace oslayer::async_select {

// recv or recvfrom was called: FD_READ may be reported again.
void NoteReceive(SOCKET s);
// accept was called: FD_ACCEPT may be reported again.
void NoteAccept(SOCKET s);
// accept answered `s`: a connected stream, also when its peer is already gone by the time it
// is selected (a reset then still reports FD_CLOSE).
void NoteAccepted(SOCKET s);
// send or sendto answered WSAEWOULDBLOCK: FD_WRITE is reported once there is room again.
void NoteSendBlocked(SOCKET s);
// listen succeeded: the socket now reports FD_ACCEPT.
void NoteListen(SOCKET s);
// connect started; `outcome` is the errno the kernel answered at once (0: connected at once),
// or -1 while the connect is under way. The outcome is reported only through FD_CONNECT.
void NoteConnect(SOCKET s, int outcome);
// The errno a connect answered at once (0: connected at once), or -1 while it is under way or
// unknown.
[[nodiscard]] int KnownConnectOutcome(SOCKET s);
// The socket is being closed: it is deselected and its pending notifications are dropped.
void NoteClose(SOCKET s);
// The window is going: every socket selected onto it is deselected.
void DeselectWindow(HWND window);

}  // namespace oslayer::async_select
