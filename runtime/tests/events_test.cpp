/*
 * Tests the per-thread event queues. PostEvent sends an event by thread number to the back or
 * front of that thread's current window queue, and drops it if the thread has no window or does
 * not exist. WindowEvents opens a window while the object lives; the newest open window is the
 * current one, and closing it drops its untaken events. WaitForEvent takes the next event,
 * blocking or up to a timeout, and makes it CurrentEvent. Each test runs its window on a
 * StartThread thread, using latches and promises so that posts land while the window is open.
 */
#include "runtime/events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <vector>

#include "runtime/event_numbers.h"
#include "runtime/threads.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Takes every event already queued for the calling thread's current window.
std::vector<Event> TakeQueued() {
    // With a zero timeout WaitForEvent returns nothing at once when the queue is empty, which ends
    // the loop.
    std::vector<Event> events;
    while (std::optional<Event> event = WaitForEvent(0ms)) events.push_back(*event);
    return events;
}

// A runtime thread that opens a window, lets the test post to it, then reports what it took.
class WindowThread {
  public:
    // Returns only once the thread's window is open, so any post made after construction finds it.
    WindowThread() {
        number_ = StartThread(
            [this] {
                WindowEvents window;
                opened_.count_down();
                // The thread takes no events until posted_ is counted down, so everything the test
                // posts is queued before TakeQueued drains it.
                posted_.wait();
                taken_.set_value(TakeQueued());
            },
            50000);
        opened_.wait();
    }
    // If Taken was never called, the thread still waits on posted_. Counting down here lets it end
    // before WaitForThreadEnd, and released_ stops the latch from being counted down a second
    // time.
    ~WindowThread() {
        if (!released_) posted_.count_down();
        WaitForThreadEnd(number_);
    }
    int Number() const { return number_; }
    // Releases the thread and blocks until it reports. Call this at most once, since the promise's
    // future can be taken only once.
    std::vector<Event> Taken() {
        released_ = true;
        posted_.count_down();
        return taken_.get_future().get();
    }

  private:
    int number_ = 0;
    bool released_ = false;
    std::latch opened_{1};
    std::latch posted_{1};
    std::promise<std::vector<Event>> taken_;
};

TEST(PostEvent, BackAndFrontOfTheQueue) {
    WindowThread thread;
    // The close event is posted last but to the front, so it is taken first, and the other two
    // keep their posting order.
    PostEvent(event::kAccepted, 5, thread.Number());
    PostEvent(event::kTimer, 0, thread.Number());
    PostEvent(event::kCloseWindow, 0, thread.Number(), /*front=*/true);
    EXPECT_EQ(
        thread.Taken(),
        (std::vector<Event>{{event::kCloseWindow, 0}, {event::kAccepted, 5}, {event::kTimer, 0}}));
}

TEST(PostEvent, ToAThreadThatDoesNotExistDoesNothing) {
    WindowThread thread;
    // Neither thread number is that of a running thread, so both posts vanish instead of reaching
    // this window.
    PostEvent(event::kRefresh, 0, thread.Number() + 1);
    PostEvent(event::kRefresh, 0, 64);
    EXPECT_TRUE(thread.Taken().empty());
}

TEST(PostEvent, ToAThreadWithoutAWindowIsDroppedNotKeptForItsNextWindow) {
    std::promise<void> posted;
    std::latch ready(1);
    std::promise<std::vector<Event>> taken;
    const int number = StartThread(
        [&] {
            ready.count_down();
            posted.get_future().wait();
            WindowEvents window;
            taken.set_value(TakeQueued());
        },
        50000);
    ready.wait();
    // The post arrives while the thread has no window yet, so the window opened afterwards finds
    // its queue empty.
    PostEvent(event::kRefresh, 0, number);
    posted.set_value();
    EXPECT_TRUE(taken.get_future().get().empty());
    WaitForThreadEnd(number);
}

TEST(WindowEvents, CurrentWindowIsTheLatestStillOpen) {
    std::vector<Event> takenByInner;
    std::vector<Event> takenByOuter;
    const int number = StartThread(
        [&] {
            WindowEvents outer;
            // Thread number 0 posts to the calling thread's own current window.
            PostEvent(event::kAccepted, 1, 0);
            {
                WindowEvents inner;
                PostEvent(event::kRefresh, 0, 0);
                PostEvent(event::kTimer, 0, 0);
                // The inner window takes only Refresh, so Timer is still queued when the inner
                // window closes.
                takenByInner.push_back(*WaitForEvent(0ms));
            }  // closing the inner window drops its Timer event
            // Only the event posted before the inner window opened is left, so the inner window's
            // events belonged to it alone.
            takenByOuter = TakeQueued();
        },
        50000);
    WaitForThreadEnd(number);
    EXPECT_EQ(takenByInner, (std::vector<Event>{{event::kRefresh, 0}}));
    EXPECT_EQ(takenByOuter, (std::vector<Event>{{event::kAccepted, 1}}));
}

TEST(WaitForEvent, BlocksUntilAnEventArrivesAndMakesItCurrent) {
    std::latch opened(1);
    std::promise<Event> current;
    const int number = StartThread(
        [&] {
            WindowEvents window;
            // Before any event is taken, CurrentEvent is a default Event.
            EXPECT_EQ(CurrentEvent(), Event{});
            opened.count_down();
            // With no timeout this blocks until the test posts, which happens only after opened is
            // counted down.
            const std::optional<Event> event = WaitForEvent();
            EXPECT_EQ(event, (Event{event::kGainFocus, 3}));
            current.set_value(CurrentEvent());
        },
        50000);
    opened.wait();
    PostEvent(event::kGainFocus, 3, number);
    EXPECT_EQ(current.get_future().get(), (Event{event::kGainFocus, 3}));
    WaitForThreadEnd(number);
}

TEST(WaitForEvent, TimesOutWithNothing) {
    // Starts holding a value, so the check shows that WaitForEvent really stored an empty
    // optional.
    std::optional<Event> event{Event{1, 1}};
    const int number = StartThread(
        [&] {
            WindowEvents window;
            event = WaitForEvent(1ms);
        },
        50000);
    WaitForThreadEnd(number);
    EXPECT_FALSE(event.has_value());
}

}  // namespace
}  // namespace runtime
