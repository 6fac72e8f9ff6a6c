// A thread whose window owns a message window waits for its events inside its reactor: posted
// events and the window's Timer wake it, and socket notifications reach the client procedure
// between events, on that thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "oslayer/winsock.h"
#include "runtime/event_numbers.h"
#include "runtime/events.h"
#include "runtime/opened_window.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Notification message number handed to WSAAsyncSelect below; NotedProc acts on no other message
// and returns 0 for all of them.
constexpr std::uint32_t kSocketMessage = 4200;
// Number of the thread that ran the socket notification, 0 until NotedProc has run; atomic because
// the test thread polls it while the window's thread writes it.
std::atomic<int> notifiedOnThread{0};

oslayer::LRESULT NotedProc(oslayer::HWND, std::uint32_t message, oslayer::WPARAM wParam,
                           oslayer::LPARAM) {
    if (message == kSocketMessage) {
        // Reads the one byte the test writes, taking the socket from wParam, then records which
        // thread ran the procedure.
        char byte = 0;
        (void)oslayer::winsock::recv(static_cast<oslayer::SOCKET>(wParam), &byte, 1, 0);
        notifiedOnThread = CurrentThreadNumber();
    }
    return 0;
}

std::shared_ptr<const WindowStructure> PlainWindow() {
    auto structure = std::make_shared<WindowStructure>();
    structure->kind = WindowKind::Plain;
    return structure;
}

TEST(ReactorWait, PostedEventsTimerAndSocketsWakeAThreadWithAMessageWindow) {
    std::promise<oslayer::HWND> handle;
    std::promise<std::vector<int>> taken;
    const int thread = StartThread(
        [&] {
            OpenedWindow window(PlainWindow());
            window.MessageWindow().SetClientProc(NotedProc);
            // The handle is published only after SetClientProc, so the test thread cannot register
            // the socket before the procedure that reads it is in place.
            handle.set_value(window.MessageWindow().ClientHandle());
            std::vector<int> events;
            // The loop ends once Accept returns empty after kCloseDown; kAccepted starts the
            // window's Timer with "5", and the first kTimer stops it with "0" and posts
            // kCloseDown, which gives the event order checked below.
            while (std::optional<Event> event = window.Accept()) {
                events.push_back(event->number);
                if (event->number == event::kAccepted) {
                    window.Model().SetProperty(0, prop::kTimer, "5");
                } else if (event->number == event::kTimer) {
                    window.Model().SetProperty(0, prop::kTimer, "0");
                    PostEvent(event::kCloseDown, 0, 0);
                }
            }
            taken.set_value(events);
        },
        0);
    const oslayer::HWND client = handle.get_future().get();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(oslayer::WSAAsyncSelect(pair[0], client, kSocketMessage, oslayer::FD_READ), 0);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    // Polls for at most 500 times 2 ms, about a second, and stops as soon as the notification has
    // run.
    for (int i = 0; i < 500 && notifiedOnThread == 0; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(notifiedOnThread.load(), thread) << "the notification ran on the window's thread";
    // kAccepted is posted only after the notification check, which keeps the order of the recorded
    // events fixed.
    PostEvent(event::kAccepted, 0, thread);
    const std::vector<int> events = taken.get_future().get();
    EXPECT_EQ(events, (std::vector<int>{event::kOpenWindow, event::kAccepted, event::kTimer,
                                        event::kCloseDown}));
    WaitForThreadEnd(thread);
    oslayer::winsock::closesocket(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace runtime
