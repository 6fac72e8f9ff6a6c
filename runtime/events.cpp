// Posted events. Each thread that has a window open has one ThreadEvents (its open windows, in
// opening order, under one mutex and one condition); a process-wide map finds it by runtime
// thread number while at least one of its windows is open. Lock order: the map's mutex is never
// held while a thread's mutex is taken.
#include "runtime/events.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace runtime {
namespace detail {

struct ThreadEvents {
    int number = 0;  // the runtime number it is registered under, 0 when none
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<WindowEvents*> windows;  // open windows; the last one is current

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
        }
        arrived.notify_one();
    }

    template <typename Wait>
    std::optional<Event> Take(const Wait& wait) {
        std::unique_lock held(lock);
        if (windows.empty()) return std::nullopt;
        std::deque<Event>& queue = windows.back()->queue_;
        if (!wait(held, [&queue] { return !queue.empty(); })) return std::nullopt;
        const Event event = queue.front();
        queue.pop_front();
        return event;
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

template <typename Wait>
std::optional<Event> WaitWith(const Wait& wait) {
    ReleaseStartedThreads();
    if (!tEvents) return std::nullopt;
    std::optional<Event> event = tEvents->Take(wait);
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
    return WaitWith([&](std::unique_lock<std::mutex>& held, const auto& ready) {
        return tEvents->arrived.wait_for(held, timeout, ready);
    });
}

std::optional<Event> WaitForEvent() {
    return WaitWith([](std::unique_lock<std::mutex>& held, const auto& ready) {
        tEvents->arrived.wait(held, ready);
        return true;
    });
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
    }
    if (last) Unregister(thread_);
}

}  // namespace runtime
