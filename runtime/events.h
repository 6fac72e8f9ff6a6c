// Posted events: one event queue per open window, and the calling thread's current event.
//
// A thread's current window is its most recently opened window that is still open. An event is
// posted to a thread and lands in the queue of that thread's current window at that moment; the
// thread takes it when it waits while that window is current. Closing a window drops its pending
// events: an event is never kept for a later window. A posted event stands for the window
// message kPostedEventMessage + event number.
//
// `WindowEvents` is only the event side of an open window: a window model (controls,
// properties, the accept loop, a UI backend) owns one per open window and builds on it.
//
// Threads: PostEvent may be called from any thread. A WindowEvents is opened and closed on one
// thread, and only that thread waits for its events; CurrentEvent is the calling thread's own.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace runtime {

// A posted event reaches a window as this message number plus the event number.
inline constexpr int kPostedEventMessage = 0xA000;

struct Event {
    int number = 0;
    int control = 0;
    bool operator==(const Event&) const = default;
};

// Queues `event` for `control` to the current window of runtime thread `thread` (0: the calling
// thread), at the end of its queue, or at its front when `front` is true. Nothing happens when
// that thread does not exist or has no open window.
void PostEvent(int event, int control, int thread, bool front = false);

// The event being handled on the calling thread: the last one its waits returned ({0, 0} before).
[[nodiscard]] Event CurrentEvent();

// Lets the threads that the calling thread started begin (runtime/threads.h), then waits for the
// next event of its current window, makes it the current event and answers it. Answers nothing
// at the time-out, and at once when the thread has no open window.
[[nodiscard]] std::optional<Event> WaitForEvent(std::chrono::milliseconds timeout);
// The same without a time-out.
[[nodiscard]] std::optional<Event> WaitForEvent();

namespace detail {
struct ThreadEvents;
}

// Opening this makes a window the calling thread's current one; destroying it closes the window
// and drops its pending events. Must be destroyed on the thread that made it, before that thread
// ends.
class WindowEvents {
  public:
    WindowEvents();
    ~WindowEvents();
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

  private:
    friend struct detail::ThreadEvents;
    std::shared_ptr<detail::ThreadEvents> thread_;
    std::deque<Event> queue_;  // guarded by thread_'s mutex
};

}  // namespace runtime
