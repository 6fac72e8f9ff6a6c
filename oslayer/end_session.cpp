// The end-of-session watch (see end_session.h): the signal handler only writes the signal's
// number into a pipe; a thread of its own reads it and does the rest outside the handler.
#include "oslayer/end_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "oslayer/message_window.h"
#include "oslayer/reactor.h"

namespace oslayer {
namespace {

// Index 0 is the read end for the watch thread and index 1 the write end for the handler; both
// stay -1 until the watch starts.
int gSignalPipe[2] = {-1, -1};

void OnEndOfSession(int signal) {
    // The handler does one write() and nothing else, and it saves and restores errno so the
    // interrupted code's value survives.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(gSignalPipe[1], &number, 1);
    errno = saved;
}

// Each window gets its messages on its own reactor, so its frame procedure runs on the window's
// thread. The handle is looked up again before each message, so a window that closed after
// WM_QUERYENDSESSION is not sent WM_ENDSESSION.
void EndTheSession(int signal, std::chrono::milliseconds grace) {
    MessageWindow::ForEachWindow([](MessageWindow& window) {
        const HWND frame = window.FrameHandle();
        window.OwnReactor().After(std::chrono::milliseconds(0), [frame] {
            for (const std::uint32_t message : {WM_QUERYENDSESSION, WM_ENDSESSION}) {
                MessageWindow* const still = MessageWindow::Find(frame);
                if (still == nullptr) return;
                (void)CallWindowProcA(still->FrameProc(), frame, message, 1, 0);
            }
        });
    });
    const auto until = std::chrono::steady_clock::now() + grace;
    // Polls every 10 ms: with a grace of 2000 ms, the loop makes about 200 checks at most.
    while (MessageWindow::CountWithOwnFrameProc() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Restores the default disposition before raising, so the process ends as the signal alone
    // would have ended it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void Watch(std::chrono::milliseconds grace) {
    unsigned char number = 0;
    // Retries until one byte arrives, for instance after an interrupted read. Only the first
    // signal is acted on.
    while (::read(gSignalPipe[0], &number, 1) != 1) {
    }
    EndTheSession(number, grace);
}

}  // namespace

void StartEndOfSessionWatch(std::chrono::milliseconds grace) {
    static std::once_flag started;
    std::call_once(started, [grace] {
        // Without a pipe nothing is installed, and since call_once has completed, later calls do
        // nothing either.
        if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
        struct sigaction action {};
        action.sa_handler = OnEndOfSession;
        sigemptyset(&action.sa_mask);
        // With SA_RESTART, system calls that the signal interrupts in other threads resume instead
        // of failing.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        // A program started immune to hangups (nohup) stays so.
        struct sigaction hangUp {};
        sigaction(SIGHUP, nullptr, &hangUp);
        if (hangUp.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
        // The detached thread lives for the rest of the process.
        std::thread(Watch, grace).detach();
    });
}

}  // namespace oslayer
