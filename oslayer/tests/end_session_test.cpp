// The end-of-session watch, in death-test processes: SIGTERM and SIGHUP reach a window's frame
// procedure as the two end-session messages, the process waits for the window to close and
// then ends by the signal; a window that never closes holds the end up only for the grace time;
// a program started immune to hangups stays so.
#include "oslayer/end_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "oslayer/message_window.h"
#include "oslayer/reactor.h"

namespace oslayer {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> gSessionEnded{false};

LRESULT TellingFrameProc(HWND, std::uint32_t message, WPARAM, LPARAM) {
    std::fprintf(stderr, "message %u\n", message);
    if (message == WM_ENDSESSION) gSessionEnded = true;
    return 1;
}

// A window on a thread of its own; once the session has ended it finishes its work and closes
// when `closes`, else it stays open.
void RunWindowThenSignal(int signal, bool closes) {
    std::atomic<bool> ready{false};
    std::thread([&ready, closes] {
        auto window = std::make_unique<MessageWindow>();
        window->SetFrameProc(TellingFrameProc);
        ready = true;
        while (!gSessionEnded) Reactor::OfThisThread().RunOnce(10ms);
        while (!closes) std::this_thread::sleep_for(1s);
        std::this_thread::sleep_for(200ms);
        std::fprintf(stderr, "window closed\n");
        window.reset();
    }).detach();
    while (!ready) std::this_thread::sleep_for(1ms);
    StartEndOfSessionWatch(2s);
    ::kill(::getpid(), signal);
    for (;;) ::pause();
}

TEST(EndOfSessionDeathTest, SignalsBecomeEndSessionMessagesAndThenEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int signal;
        bool closes;
        const char* stderrPattern;
    };
    const Case cases[] = {
        {SIGTERM, true, "message 17\nmessage 22\nwindow closed"},
        {SIGHUP, true, "message 17\nmessage 22\nwindow closed"},
        {SIGTERM, false, "message 17\nmessage 22\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        EXPECT_EXIT(RunWindowThenSignal(c.signal, c.closes), ::testing::KilledBySignal(c.signal),
                    c.stderrPattern);
    }
}

// Started with hangups ignored (nohup), the program goes on through a hangup with its windows.
TEST(EndOfSessionDeathTest, AProgramStartedImmuneToHangupsStaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            std::thread([] {
                auto window = std::make_unique<MessageWindow>();
                window->SetFrameProc(TellingFrameProc);
                for (int i = 0; i < 50; ++i) Reactor::OfThisThread().RunOnce(10ms);
                std::fprintf(stderr, "still working\n");
                std::_Exit(0);
            }).detach();
            StartEndOfSessionWatch(2s);
            ::kill(::getpid(), SIGHUP);
            for (;;) ::pause();
        },
        ::testing::ExitedWithCode(0), "^still working\n$");
}

}  // namespace
}  // namespace oslayer
