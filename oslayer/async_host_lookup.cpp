// WSAAsyncGetHostByName and WSACancelAsyncRequest: each look-up runs on a thread of its own
// through the host database and wakes the window's reactor with an eventfd; the reply is written
// and delivered on the window's thread, so that a cancel made there always wins.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "oslayer/reactor.h"
#include "oslayer/winsock.h"

namespace oslayer {
namespace {

struct LookupRequest {
    HANDLE handle = 0;
    HWND window = 0;
    std::uint32_t message = 0;
    std::string name;
    HostEntry* result = nullptr;
    int wakeFd = -1;

    std::mutex lock;
    bool cancelled = false;
    std::optional<HostEntry> found;
    int error = 0;

    ~LookupRequest() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

struct LookupTable {
    std::mutex lock;
    HANDLE lastHandle = 0;
    std::map<HANDLE, std::shared_ptr<LookupRequest>> pending;
};

LookupTable& Lookups() {
    static LookupTable table;
    return table;
}

// The look-up is answered: unless it was cancelled, fill the caller's entry, forget the look-up
// and hand the reply to the window. Runs on the window's thread, which need not be the caller's.
// The entry is filled before the look-up leaves the pending table and under the request's lock:
// a cancel either finds the look-up and waits for that lock (and the caller keeps its entry until
// the cancel returns), or finds it gone because the entry is already written; so the caller may
// free its entry as soon as the cancel returns, whatever it answered.
void Answer(Reactor& reactor, const std::shared_ptr<LookupRequest>& request) {
    std::uint64_t count = 0;
    (void)::read(request->wakeFd, &count, sizeof count);
    reactor.Unregister(request->wakeFd);
    int error = 0;
    {
        std::lock_guard guard(request->lock);
        if (!request->cancelled) {
            error = request->error;
            if (request->found) *request->result = *request->found;
        }
        std::lock_guard tableGuard(Lookups().lock);
        Lookups().pending.erase(request->handle);
    }
    {
        std::lock_guard guard(request->lock);
        if (request->cancelled) return;
    }
    if (MessageWindow* window = MessageWindow::Find(request->window)) {
        window->DeliverToClient(request->message, request->handle, WSAMAKESELECTREPLY(0, error));
    }
}

void LookUp(const std::shared_ptr<LookupRequest>& request) {
    std::optional<HostEntry> found = gethostbyname(request->name);
    {
        std::lock_guard guard(request->lock);
        request->found = std::move(found);
        request->error = request->found ? 0 : WSAGetLastError();
        if (request->error == 0 && !request->found) request->error = WSAHOST_NOT_FOUND;
    }
    const std::uint64_t one = 1;
    (void)::write(request->wakeFd, &one, sizeof one);
}

}  // namespace

HANDLE WSAAsyncGetHostByName(HWND window, std::uint32_t message, std::string_view name,
                             HostEntry* result) {
    Reactor* reactor = MessageWindow::ReactorOfClient(window);
    if (reactor == nullptr || result == nullptr) {
        WSASetLastError(WSAEINVAL);
        return 0;
    }
    auto request = std::make_shared<LookupRequest>();
    request->window = window;
    request->message = message;
    request->name = std::string(name);
    request->result = result;
    request->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (request->wakeFd < 0) {
        WSASetLastError(WinSockErrorOfErrno(errno));
        return 0;
    }
    {
        std::lock_guard guard(Lookups().lock);
        request->handle = ++Lookups().lastHandle;
        Lookups().pending[request->handle] = request;
    }
    reactor->Register(request->wakeFd, kReactorReadable,
                      [reactor, request](int, std::uint32_t) { Answer(*reactor, request); });
    std::thread([request] { LookUp(request); }).detach();
    return request->handle;
}

int WSACancelAsyncRequest(HANDLE handle) {
    std::shared_ptr<LookupRequest> request;
    {
        std::lock_guard guard(Lookups().lock);
        const auto it = Lookups().pending.find(handle);
        if (it == Lookups().pending.end()) {
            WSASetLastError(WSAEINVAL);
            return SOCKET_ERROR;
        }
        request = it->second;
        Lookups().pending.erase(it);
    }
    std::lock_guard guard(request->lock);
    request->cancelled = true;
    return 0;
}

}  // namespace oslayer
