// RefreshCoalescer: posts at once after a quiet spell, otherwise once per growing interval.
#include "net/object/refresh_coalescer.h"

#include <algorithm>

namespace net {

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
        if (deferred_) return;
        const Clock::time_point now = Clock::now();
        const Clock::duration quiet = now - lastPost_;
        if (quiet < interval_) {
            deferred_ = true;
            if (!thread_.joinable())
                thread_ = std::jthread([this](std::stop_token stop) { RunDeferredPosts(stop); });
            wake_.notify_all();
            return;
        }
        interval_ = kShortestInterval;
        lastPost_ = now;
    }
    post_();
}

void RefreshCoalescer::RunDeferredPosts(const std::stop_token& stop) {
    std::unique_lock guard(lock_);
    for (;;) {
        if (!wake_.wait(guard, stop, [&] { return deferred_; })) return;
        // Only a stop ends the wait early: the post is due at the end of the interval.
        (void)wake_.wait_until(guard, stop, lastPost_ + interval_, [] { return false; });
        if (stop.stop_requested()) return;
        deferred_ = false;
        lastPost_ = Clock::now();
        interval_ = std::min(interval_ * 2, kLongestInterval);
        guard.unlock();
        post_();
        guard.lock();
    }
}

}  // namespace net
