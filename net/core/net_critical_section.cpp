// The library lock: owner, depth and a condition for waiters.
#include "net/core/net_critical_section.h"

#include <chrono>

namespace net {

void NetCriticalSection::Init() {
    std::lock_guard guard(mutex_);
    initialized_ = true;
}

namespace {

// How long a waiting thread lets a yielding thread that asks after it take the lock before it
// goes first. Until then, and always among threads that do not yield, whichever thread runs takes
// the lock at once (no hand-over to a thread that is not running yet, which would leave the lock
// idle while many owners wait for CPUs).
constexpr std::chrono::milliseconds kPatience{2};

thread_local bool yields = false;

}  // namespace

void NetCriticalSection::Wait() {
    std::unique_lock guard(mutex_);
    initialized_ = true;
    if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
        ++depth_;
        return;
    }
    TakeWhenFree(guard, 1);
}

void NetCriticalSection::TakeWhenFree(std::unique_lock<std::mutex>& guard, int depth) {
    const std::thread::id me = std::this_thread::get_id();
    const auto asked = std::chrono::steady_clock::now();
    for (;;) {
        if (depth_ == 0 && (!yields || first_ == std::thread::id() || first_ == me)) break;
        if (first_ == std::thread::id() && std::chrono::steady_clock::now() - asked >= kPatience) {
            first_ = me;
        }
        released_.wait_for(guard, kPatience);
    }
    if (first_ == me) first_ = std::thread::id();
    owner_ = me;
    depth_ = depth;
}

void NetCriticalSection::YieldOnThisThread() {
    yields = true;
}

void NetCriticalSection::EndHold() {
    depth_ = 0;
    owner_ = std::thread::id();
    // The waiter that goes first must be among those woken.
    if (first_ == std::thread::id()) {
        released_.notify_one();
    } else {
        released_.notify_all();
    }
}

void NetCriticalSection::Release() {
    std::lock_guard guard(mutex_);
    if (!initialized_ || depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) EndHold();
}

void NetCriticalSection::Kill(std::string_view) {}

bool NetCriticalSection::Initialized() const {
    std::lock_guard guard(mutex_);
    return initialized_;
}

bool NetCriticalSection::HeldByCaller() const {
    return CallerDepth() > 0;
}

int NetCriticalSection::CallerDepth() const {
    std::lock_guard guard(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id() ? depth_ : 0;
}

int NetCriticalSection::GiveUpOwnHold() {
    std::lock_guard guard(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return 0;
    const int held = depth_;
    EndHold();
    return held;
}

void NetCriticalSection::RetakeHold(int depth) {
    if (depth <= 0) return;
    std::unique_lock guard(mutex_);
    if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
        depth_ += depth;
        return;
    }
    TakeWhenFree(guard, depth);
}

NetCriticalSection& NetGetCriticalSection() {
    static NetCriticalSection* const lock = [] {
        auto* made = new NetCriticalSection();  // never destroyed: used until the process ends
        made->Init();
        return made;
    }();
    return *lock;
}

}  // namespace net
