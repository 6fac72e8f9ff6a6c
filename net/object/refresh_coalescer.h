// RefreshCoalescer: lets the refresh event reach the lists at most a few times a second however
// many refreshes arrive, without ever losing the last one.
//
// The first refresh after a quiet spell is posted at once, so a single save shows without delay.
// A refresh that comes sooner than the current interval after the last post joins one deferred
// post at the end of that interval. While refreshes keep coming, each deferred post doubles the
// interval up to kLongestInterval; a refresh after a quiet spell at least as long as the interval
// starts again from kShortestInterval. The lists judge a post by every refresh recorded before
// they look, so one post stands for all the refreshes it was deferred for.
//
// Threads: Request from any thread; deferred posts run on the coalescer's own thread, started on
// the first deferral. The post procedure is called without the coalescer's lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace net {

class RefreshCoalescer {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kShortestInterval = std::chrono::milliseconds(40);
    static constexpr Clock::duration kLongestInterval = std::chrono::milliseconds(320);

    explicit RefreshCoalescer(std::function<void()> post);
    ~RefreshCoalescer();
    RefreshCoalescer(const RefreshCoalescer&) = delete;
    RefreshCoalescer& operator=(const RefreshCoalescer&) = delete;

    // A refresh was recorded: posts now, or makes sure that a post follows within the interval.
    void Request();

  private:
    void RunDeferredPosts(const std::stop_token& stop);

    std::function<void()> post_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    Clock::time_point lastPost_{};                  // guarded by lock_
    Clock::duration interval_ = kShortestInterval;  // guarded by lock_
    bool deferred_ = false;                         // guarded by lock_
    std::jthread thread_;                           // guarded by lock_; started on first use
};

}  // namespace net
