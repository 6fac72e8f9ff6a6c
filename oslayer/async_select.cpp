// WSAAsyncSelect on the reactor. One record per socket that is selected or connecting, in one
// table under one mutex (taken before a reactor's own lock, never after it).
//
// Each event kind has an enable flag that reporting clears and the matching call sets again
// (winsock.cpp tells us through the Note functions). The reactor's interest is derived from the
// flags after every change, so a socket that can report nothing leaves the poll set and a
// level-triggered readiness never spins. Notifications are worked out under the mutex and
// delivered without it; before each delivery the record is looked up again, so that a client
// procedure that closes or deselects a socket drops what was still pending for it.
#include "oslayer/async_select.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "oslayer/reactor.h"

namespace oslayer {
namespace {

struct Selection {
    bool selected = false;
    HWND window = 0;
    std::uint32_t message = 0;
    long events = 0;
    Reactor* reactor = nullptr;
    std::uint64_t serial = 0;  // changes with every (de)selection

    bool datagram = false;
    bool listening = false;
    bool connected = false;
    bool connecting = false;
    int connectOutcome = -1;  // errno known when connect answered, -1: ask the socket

    bool readEnabled = true;
    bool acceptEnabled = true;
    bool writeEnabled = false;
    bool peerGone = false;  // end of stream or reset seen: nothing more to read
    bool closeReported = false;

    [[nodiscard]] bool Wants(long event) const { return (events & event) != 0; }
};

struct SelectionTable {
    std::mutex lock;
    std::map<SOCKET, Selection> sockets;
    std::uint64_t nextSerial = 1;
};

SelectionTable& Table() {
    static SelectionTable table;
    return table;
}

int SocketOption(SOCKET s, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(s, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

bool HasPeer(SOCKET s) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

int BytesBuffered(SOCKET s) {
    int count = 0;
    return ::ioctl(s, FIONREAD, &count) == 0 ? count : 0;
}

std::uint32_t StreamInterest(const Selection& s) {
    std::uint32_t interest = 0;
    if (!s.peerGone) {
        const bool watchRead = s.Wants(FD_READ) && s.readEnabled;
        // The close is reported after buffered data is read, so it waits for the next recv too.
        const bool watchClose =
            s.Wants(FD_CLOSE) && !s.closeReported && (s.readEnabled || !s.Wants(FD_READ));
        if (watchRead || (watchClose && s.Wants(FD_READ))) {
            interest |= kReactorReadable;
        } else if (watchClose) {
            interest |= kReactorPeerClosed;
        }
    }
    if (s.Wants(FD_WRITE) && s.writeEnabled) interest |= kReactorWritable;
    return interest;
}

std::uint32_t Interest(const Selection& s) {
    if (!s.selected) return 0;
    if (s.connecting) return kReactorWritable;
    if (s.datagram) {
        return (s.Wants(FD_READ) && s.readEnabled ? kReactorReadable : 0) |
               (s.Wants(FD_WRITE) && s.writeEnabled ? kReactorWritable : 0);
    }
    if (s.listening) return s.Wants(FD_ACCEPT) && s.acceptEnabled ? kReactorReadable : 0;
    return s.connected ? StreamInterest(s) : 0;
}

void Refresh(SOCKET socket, const Selection& s) {
    if (s.reactor) s.reactor->SetInterest(socket, Interest(s));
}

using Notes = std::vector<LPARAM>;

// Reports `event` when it is selected and enabled, and disables it until re-enabled.
void Report(Notes& notes, Selection& s, long event, bool& enabled, int error = 0) {
    if (!enabled || !s.Wants(event)) return;
    enabled = false;
    notes.push_back(WSAMAKESELECTREPLY(static_cast<int>(event), error));
}

void ConnectFinished(SOCKET socket, Selection& s, Notes& notes) {
    const int error = s.connectOutcome >= 0 ? s.connectOutcome : SocketOption(socket, SO_ERROR);
    s.connecting = false;
    s.connectOutcome = -1;
    bool once = true;
    Report(notes, s, FD_CONNECT, once, error == 0 ? 0 : WinSockErrorOfErrno(error));
    if (error == 0) {
        s.connected = true;
        s.writeEnabled = true;
        Report(notes, s, FD_WRITE, s.writeEnabled);
    } else {
        s.peerGone = true;
        s.closeReported = true;  // a failed connect reports FD_CONNECT only
    }
}

void StreamReady(SOCKET socket, Selection& s, std::uint32_t ready, Notes& notes) {
    if (!s.peerGone && (ready & (kReactorReadable | kReactorPeerClosed | kReactorError))) {
        const int pending = (ready & kReactorError) ? SocketOption(socket, SO_ERROR) : 0;
        if (pending <= 0 && s.Wants(FD_READ) && BytesBuffered(socket) > 0) {
            Report(notes, s, FD_READ, s.readEnabled);
        } else {
            s.peerGone = true;
            bool once = !s.closeReported;
            s.closeReported = true;
            Report(notes, s, FD_CLOSE, once, pending > 0 ? WinSockErrorOfErrno(pending) : 0);
        }
    }
    if (ready & kReactorWritable) Report(notes, s, FD_WRITE, s.writeEnabled);
}

// Works out what `ready` means for the socket, updates its flags and interest.
Notes Notifications(SOCKET socket, Selection& s, std::uint32_t ready) {
    Notes notes;
    if (s.connecting) {
        if (ready & (kReactorWritable | kReactorError)) ConnectFinished(socket, s, notes);
    } else if (s.datagram) {
        if (ready & (kReactorReadable | kReactorError)) Report(notes, s, FD_READ, s.readEnabled);
        if (ready & kReactorWritable) Report(notes, s, FD_WRITE, s.writeEnabled);
    } else if (s.listening) {
        if (ready & (kReactorReadable | kReactorError)) {
            Report(notes, s, FD_ACCEPT, s.acceptEnabled);
        }
    } else if (s.connected) {
        StreamReady(socket, s, ready, notes);
    }
    Refresh(socket, s);
    return notes;
}

// The window and message of a selection still in place, as it was when `serial` was taken.
std::optional<std::pair<HWND, std::uint32_t>> StillSelected(SOCKET socket, std::uint64_t serial) {
    SelectionTable& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.sockets.find(socket);
    if (it == table.sockets.end() || !it->second.selected || it->second.serial != serial) {
        return std::nullopt;
    }
    return std::make_pair(it->second.window, it->second.message);
}

void OnReady(SOCKET socket, std::uint32_t ready) {
    Notes notes;
    std::uint64_t serial = 0;
    {
        SelectionTable& table = Table();
        std::lock_guard guard(table.lock);
        const auto it = table.sockets.find(socket);
        if (it == table.sockets.end() || !it->second.selected) return;
        notes = Notifications(socket, it->second, ready);
        serial = it->second.serial;
    }
    for (const LPARAM note : notes) {
        const auto target = StillSelected(socket, serial);
        if (!target) return;
        if (MessageWindow* window = MessageWindow::Find(target->first)) {
            window->DeliverToClient(target->second, static_cast<WPARAM>(socket), note);
        }
    }
}

// Takes the socket out of its reactor; the caller holds the table's mutex.
void Deselect(SOCKET socket, Selection& s) {
    if (s.reactor) s.reactor->Unregister(socket);
    s.reactor = nullptr;
    s.selected = false;
    s.serial = Table().nextSerial++;
}

// Applies `change` to the socket's record, when it has one, and refreshes its interest.
template <typename Change>
void Update(SOCKET socket, Change change) {
    SelectionTable& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.sockets.find(socket);
    if (it == table.sockets.end()) return;
    change(it->second);
    Refresh(socket, it->second);
}

void Select(SOCKET socket, Selection& s, HWND window, std::uint32_t message, long events,
            Reactor& reactor) {
    Deselect(socket, s);
    s.selected = true;
    s.window = window;
    s.message = message;
    s.events = events;
    s.reactor = &reactor;
    s.datagram = SocketOption(socket, SO_TYPE) == SOCK_DGRAM;
    s.listening = SocketOption(socket, SO_ACCEPTCONN) == 1;
    s.connected = s.connected || (!s.datagram && HasPeer(socket));
    s.readEnabled = s.acceptEnabled = true;
    s.writeEnabled = s.datagram || s.connected;
    s.closeReported = false;
    reactor.Register(socket, Interest(s), [](int fd, std::uint32_t ready) { OnReady(fd, ready); });
}

}  // namespace

int WSAAsyncSelect(SOCKET socket, HWND window, std::uint32_t message, long events) {
    if (SocketOption(socket, SO_TYPE) < 0) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    SelectionTable& table = Table();
    std::lock_guard guard(table.lock);
    Selection& s = table.sockets[socket];
    if (events == 0) {
        Deselect(socket, s);
        return 0;
    }
    Reactor* reactor = MessageWindow::ReactorOfClient(window);
    if (reactor == nullptr) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    Select(socket, s, window, message, events, *reactor);
    return 0;
}

namespace async_select {

void NoteReceive(SOCKET s) {
    Update(s, [](Selection& selection) { selection.readEnabled = true; });
}

void NoteAccept(SOCKET s) {
    Update(s, [](Selection& selection) { selection.acceptEnabled = true; });
}

void NoteSendBlocked(SOCKET s) {
    Update(s, [](Selection& selection) { selection.writeEnabled = true; });
}

void NoteAccepted(SOCKET s) {
    SelectionTable& table = Table();
    std::lock_guard guard(table.lock);
    Selection& selection = table.sockets[s];
    Deselect(s, selection);
    const std::uint64_t serial = selection.serial;
    selection = Selection{};
    selection.serial = serial;
    selection.connected = true;
}

void NoteListen(SOCKET s) {
    Update(s, [](Selection& selection) { selection.listening = true; });
}

void NoteConnect(SOCKET s, int outcome) {
    SelectionTable& table = Table();
    std::lock_guard guard(table.lock);
    Selection& selection = table.sockets[s];
    selection.connecting = true;
    selection.connectOutcome = outcome;
    Refresh(s, selection);
}

int KnownConnectOutcome(SOCKET s) {
    SelectionTable& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.sockets.find(s);
    return it == table.sockets.end() ? -1 : it->second.connectOutcome;
}

void NoteClose(SOCKET s) {
    SelectionTable& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.sockets.find(s);
    if (it == table.sockets.end()) return;
    Deselect(s, it->second);
    table.sockets.erase(it);
}

void DeselectWindow(HWND window) {
    SelectionTable& table = Table();
    std::lock_guard guard(table.lock);
    for (auto& [socket, selection] : table.sockets) {
        if (selection.selected && selection.window == window) Deselect(socket, selection);
    }
}

}  // namespace async_select
}  // namespace oslayer
