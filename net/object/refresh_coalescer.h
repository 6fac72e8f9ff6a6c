// RefreshCoalescer: lets the refresh event reach the lists at most a few times a second however
// many refreshes arrive, without ever losing the last one.
//
// A bucket of kBurst posts, refilled by one every kRefillEvery: while it holds a post, a refresh
// is posted at once, so a save (or a few saves in one second by the people in the office) shows
// without delay, and a flood gets no more than the bucket's few posts ahead. When it is empty, the
// refresh joins the one deferred post that goes out as soon as the bucket refills. The lists judge
// a post by every refresh recorded before they look, so one post stands for all the refreshes it
// was deferred for: a stream of refresh packets, from a busy network or a hostile host, reloads
// each list a few times a second.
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
    static constexpr int kBurst = 4;
    static constexpr Clock::duration kRefillEvery = std::chrono::milliseconds(250);

    explicit RefreshCoalescer(std::function<void()> post);
    ~RefreshCoalescer();
    RefreshCoalescer(const RefreshCoalescer&) = delete;
    RefreshCoalescer& operator=(const RefreshCoalescer&) = delete;

    // A refresh was recorded: posts now, or makes sure that a post follows within kRefillEvery.
    void Request();

  private:
    // Adds the posts that the time since the last refill earned; expects lock_ held.
    void Refill(Clock::time_point now);
    void RunDeferredPosts(const std::stop_token& stop);

    std::function<void()> post_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    int posts_ = kBurst;                         // guarded by lock_
    Clock::time_point refilled_ = Clock::now();  // guarded by lock_
    bool deferred_ = false;                      // guarded by lock_
    std::jthread thread_;                        // guarded by lock_; started on first use
};

}  // namespace net
