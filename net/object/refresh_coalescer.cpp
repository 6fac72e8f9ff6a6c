// RefreshCoalescer: posts at once unless the last post was less than kSpacing ago, otherwise
// once, kSpacing after it.
#include "net/object/refresh_coalescer.h"

namespace net {

bool RefreshPacing::Request(Clock::time_point now) {
    if (deferred_) return false;
    if (lastPost_ && now - *lastPost_ < kSpacing) {
        deferred_ = true;
        return false;
    }
    lastPost_ = now;
    return true;
}

std::optional<RefreshPacing::Clock::time_point> RefreshPacing::Due() const {
    if (!deferred_) return std::nullopt;
    return *lastPost_ + kSpacing;
}

bool RefreshPacing::TakeDue(Clock::time_point now) {
    const std::optional<Clock::time_point> due = Due();
    if (!due || now < *due) return false;
    deferred_ = false;
    lastPost_ = now;
    return true;
}

RefreshCoalescer::RefreshCoalescer(std::function<void()> post) : post_(std::move(post)) {}

RefreshCoalescer::~RefreshCoalescer() {
    std::jthread thread;
    {
        std::lock_guard guard(lock_);
        thread = std::move(thread_);
    }
    // Leaving scope asks the thread to stop and joins it; a deferred post still waiting is
    // dropped with the object.
}

void RefreshCoalescer::Request() {
    {
        std::lock_guard guard(lock_);
        if (!pacing_.Request(Clock::now())) {
            if (!thread_.joinable())
                thread_ = std::jthread([this](std::stop_token stop) { RunDeferredPosts(stop); });
            wake_.notify_all();
            return;
        }
    }
    post_();
}

void RefreshCoalescer::RunDeferredPosts(const std::stop_token& stop) {
    std::unique_lock guard(lock_);
    for (;;) {
        if (!wake_.wait(guard, stop, [&] { return pacing_.Due().has_value(); })) return;
        // Only a stop ends the wait early: the post is due kSpacing after the last one.
        (void)wake_.wait_until(guard, stop, *pacing_.Due(), [] { return false; });
        if (stop.stop_requested()) return;
        if (!pacing_.TakeDue(Clock::now())) continue;
        guard.unlock();
        post_();
        guard.lock();
    }
}

}  // namespace net
