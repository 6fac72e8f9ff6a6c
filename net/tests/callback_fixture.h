// Test fixture for the callback window: the core fixture with WinSock started, the window
// structures registered, the handler table and the recovery options restored afterwards, and
// verbs to load the window, wait for its thread to end and wait for a condition.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "net/core/callback_window.h"
#include "net/core/callback_window_handlers.h"
#include "net/core/net_close_callback_window.h"
#include "net/core/net_critical_section.h"
#include "net/tests/core_fixture.h"
#include "runtime/threads.h"

namespace net::testing {

class CallbackFixture : public CoreFixture {
  protected:
    CallbackFixture() {
        EXPECT_EQ(oslayer::WSAStartup(oslayer::MAKEWORD(2, 0), nullptr), 0);
        Core().WinSockStarted = 1;
        ConstructCallbackWindowObject();
    }
    ~CallbackFixture() override {
        if (Core().CallBackWindowRunning == 1) Close();
        NetCallbackWindowHandlers() = savedHandlers_;
        DisposeCallbackWindowObject();
        oslayer::WSACleanup();
    }

    // Loads the window as a service start does: with the lock held once.
    std::int32_t Load() {
        NetLockGuard lock;
        return LoadCallBackWindow();
    }
    // Closes the window down and waits until its thread has ended.
    void Close() {
        const int thread = CallbackThread();
        (void)NetCloseCallBackWindow();
        if (thread != 0) runtime::WaitForThreadEnd(thread);
    }
    int CallbackThread() {
        NetLockGuard lock;
        return Core().CallBackThread;
    }
    // Waits up to `limit` for `condition`, checking it under the library lock.
    bool Eventually(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            {
                NetLockGuard lock;
                if (condition()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

  private:
    CallbackWindowHandlers savedHandlers_ = NetCallbackWindowHandlers();
};

}  // namespace net::testing
