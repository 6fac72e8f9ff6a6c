// RefreshCoalescer: posts at once while its bucket holds a post, otherwise once when it refills.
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

void RefreshCoalescer::Refill(Clock::time_point now) {
    const auto earned = static_cast<int>((now - refilled_) / kRefillEvery);
    if (earned == 0) return;
    posts_ = std::min(kBurst, posts_ + earned);
    refilled_ = posts_ == kBurst ? now : refilled_ + earned * kRefillEvery;
}

void RefreshCoalescer::Request() {
    {
        std::lock_guard guard(lock_);
        if (deferred_) return;
        Refill(Clock::now());
        if (posts_ == 0) {
            deferred_ = true;
            if (!thread_.joinable())
                thread_ = std::jthread([this](std::stop_token stop) { RunDeferredPosts(stop); });
            wake_.notify_all();
            return;
        }
        --posts_;
    }
    post_();
}

void RefreshCoalescer::RunDeferredPosts(const std::stop_token& stop) {
    std::unique_lock guard(lock_);
    for (;;) {
        if (!wake_.wait(guard, stop, [&] { return deferred_; })) return;
        // Only a stop ends the wait early: the post is due when the bucket earns one.
        (void)wake_.wait_until(guard, stop, refilled_ + kRefillEvery, [] { return false; });
        if (stop.stop_requested()) return;
        Refill(Clock::now());
        if (posts_ == 0) continue;
        --posts_;
        deferred_ = false;
        guard.unlock();
        post_();
        guard.lock();
    }
}

}  // namespace net
