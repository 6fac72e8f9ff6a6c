// Posted events. Each thread that has a window open has one ThreadEvents (its open windows, in
// opening order, under one mutex and one condition); a process-wide map finds it by runtime
// thread number while at least one of its windows is open. Lock order: the map's mutex is never
// held while a thread's mutex is taken.
//
// A thread that has a reactor (it owns a message window, oslayer/message_window.h) waits inside
// that reactor instead of on the condition: a posted event wakes the reactor, and the socket
// notifications that arrive meanwhile go to the message window's procedures on this thread,
// between events.
#include "runtime/events.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "oslayer/reactor.h"
#include "runtime/data/held_record.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace runtime {
namespace detail {

struct ThreadEvents {
    int number = 0;  // the runtime number it is registered under, 0 when none
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<WindowEvents*> windows;  // open windows; the last one is current

    oslayer::Reactor* reactor = nullptr;  // the reactor the thread waits in, if any

    void Post(Event event, bool front) {
        {
            std::lock_guard guard(lock);
            if (windows.empty()) return;
            std::deque<Event>& queue = windows.back()->queue_;
            if (front) {
                queue.push_front(event);
            } else {
                queue.push_back(event);
            }
            // Under the lock: the reactor lives as long as the thread keeps a window open.
            if (reactor) reactor->Wake();
        }
        arrived.notify_one();
    }

    // The next event of the current window; nothing at the time-out (none: wait for ever).
    std::optional<Event> Take(std::optional<std::chrono::milliseconds> timeout) {
        std::unique_lock held(lock);
        if (windows.empty()) return std::nullopt;
        const auto ready = [this] { return !windows.back()->queue_.empty(); };
        if (!WaitUntil(held, timeout, ready)) return std::nullopt;
        std::deque<Event>& queue = windows.back()->queue_;
        const Event event = queue.front();
        queue.pop_front();
        return event;
    }

    template <typename Ready>
    bool WaitUntil(std::unique_lock<std::mutex>& held,
                   std::optional<std::chrono::milliseconds> timeout, const Ready& ready) {
        reactor = oslayer::Reactor::CurrentOrNull();
        if (reactor) return WaitInReactor(held, timeout, ready);
        if (timeout) return arrived.wait_for(held, *timeout, ready);
        arrived.wait(held, ready);
        return true;
    }

    template <typename Ready>
    bool WaitInReactor(std::unique_lock<std::mutex>& held,
                       std::optional<std::chrono::milliseconds> timeout, const Ready& ready) {
        using Clock = std::chrono::steady_clock;
        const std::optional<Clock::time_point> deadline =
            timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
        oslayer::Reactor* own = reactor;
        while (!ready()) {
            std::optional<std::chrono::milliseconds> left;
            if (deadline) {
                const Clock::duration rest = *deadline - Clock::now();
                if (rest <= Clock::duration::zero()) return false;
                left = std::chrono::ceil<std::chrono::milliseconds>(rest);
            }
            held.unlock();
            own->RunOnce(left);
            held.lock();
        }
        return true;
    }
};

}  // namespace detail

namespace {

using detail::ThreadEvents;

struct ThreadMap {
    std::mutex lock;
    std::map<int, std::shared_ptr<ThreadEvents>> byNumber;
};

ThreadMap& TheThreadMap() {
    static ThreadMap map;
    return map;
}

thread_local std::shared_ptr<ThreadEvents> tEvents;
thread_local Event tCurrentEvent;

std::shared_ptr<ThreadEvents> FindThread(int number) {
    if (number == 0) return tEvents;
    ThreadMap& map = TheThreadMap();
    std::lock_guard guard(map.lock);
    auto it = map.byNumber.find(number);
    return it == map.byNumber.end() ? nullptr : it->second;
}

void Register(const std::shared_ptr<ThreadEvents>& events) {
    events->number = CurrentThreadNumber();
    if (events->number == 0) return;
    ThreadMap& map = TheThreadMap();
    std::lock_guard guard(map.lock);
    map.byNumber[events->number] = events;
}

void Unregister(const std::shared_ptr<ThreadEvents>& events) {
    if (events->number == 0) return;
    ThreadMap& map = TheThreadMap();
    std::lock_guard guard(map.lock);
    auto it = map.byNumber.find(events->number);
    if (it != map.byNumber.end() && it->second == events) map.byNumber.erase(it);
}

std::optional<Event> WaitWith(std::optional<std::chrono::milliseconds> timeout) {
    ReleaseStartedThreads();
    if (!tEvents) return std::nullopt;
    std::optional<Event> event;
    {
        // Other windows may use the buffers of this thread's held records while it waits.
        const data::LetGoHeldRecords waiting;
        event = tEvents->Take(timeout);
    }
    if (event) tCurrentEvent = *event;
    return event;
}

}  // namespace

void PostEvent(int event, int control, int thread, bool front) {
    if (std::shared_ptr<ThreadEvents> events = FindThread(thread))
        events->Post(Event{event, control}, front);
}

Event CurrentEvent() {
    return tCurrentEvent;
}

std::optional<Event> WaitForEvent(std::chrono::milliseconds timeout) {
    return WaitWith(timeout);
}

std::optional<Event> WaitForEvent() {
    return WaitWith(std::nullopt);
}

WindowEvents::WindowEvents() {
    if (!tEvents) tEvents = std::make_shared<ThreadEvents>();
    thread_ = tEvents;
    bool first = false;
    {
        std::lock_guard guard(thread_->lock);
        first = thread_->windows.empty();
        thread_->windows.push_back(this);
    }
    if (first) Register(thread_);
}

WindowEvents::~WindowEvents() {
    bool last = false;
    {
        std::lock_guard guard(thread_->lock);
        std::erase(thread_->windows, this);
        last = thread_->windows.empty();
        if (last) thread_->reactor = nullptr;
    }
    if (last) Unregister(thread_);
}

}  // namespace runtime
