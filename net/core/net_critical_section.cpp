// The library lock: owner, depth and a condition for waiters.
#include "net/core/net_critical_section.h"

namespace net {

void NetCriticalSection::Init() {
    std::lock_guard guard(mutex_);
    initialized_ = true;
}

void NetCriticalSection::Wait() {
    std::unique_lock guard(mutex_);
    initialized_ = true;
    const std::thread::id me = std::this_thread::get_id();
    released_.wait(guard, [&] { return depth_ == 0 || owner_ == me; });
    owner_ = me;
    ++depth_;
}

void NetCriticalSection::Release() {
    std::lock_guard guard(mutex_);
    if (!initialized_ || depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        released_.notify_one();
    }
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
    depth_ = 0;
    owner_ = std::thread::id();
    released_.notify_one();
    return held;
}

void NetCriticalSection::RetakeHold(int depth) {
    if (depth <= 0) return;
    std::unique_lock guard(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    released_.wait(guard, [&] { return depth_ == 0 || owner_ == me; });
    owner_ = me;
    depth_ += depth;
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
