// RefreshCoalescer: lets the refresh event reach the lists at once after a save, at most about
// twenty times a second however many refreshes arrive, and never loses the last one.
//
// The rule (RefreshPacing): a refresh is posted at once unless the last post was less than
// kSpacing ago; then it joins the one deferred post, which goes out kSpacing after the last post.
// So a save shows without delay unless a list reloaded within kSpacing; posts are always kSpacing
// apart or more, so a stream of refresh packets, from a busy network or a hostile host, reloads
// each list at most 1 s / kSpacing times a second; and every refresh is followed, within
// kSpacing, by a post made at or after it. The lists judge a post by every refresh recorded
// before they look, so one post stands for all the refreshes it was deferred for.
//
// RefreshPacing is the rule alone, on times its caller gives it (tests drive it with their own);
// not thread-safe. RefreshCoalescer applies it to the steady clock: Request from any thread;
// deferred posts run on the coalescer's own thread, started on the first deferral. The post
// procedure is called without the coalescer's lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace net {

class RefreshPacing {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kSpacing = std::chrono::milliseconds(50);

    // A refresh recorded at `now`: true when it is to be posted now (taken as the last post);
    // false when a deferred post, due at Due(), will stand for it.
    [[nodiscard]] bool Request(Clock::time_point now);
    // When the deferred post is due, or nothing when none is owed.
    [[nodiscard]] std::optional<Clock::time_point> Due() const;
    // True, taking it as the last post, when a deferred post is owed and due at `now`.
    [[nodiscard]] bool TakeDue(Clock::time_point now);

  private:
    std::optional<Clock::time_point> lastPost_;
    bool deferred_ = false;
};

class RefreshCoalescer {
  public:
    using Clock = RefreshPacing::Clock;

    explicit RefreshCoalescer(std::function<void()> post);
    ~RefreshCoalescer();
    RefreshCoalescer(const RefreshCoalescer&) = delete;
    RefreshCoalescer& operator=(const RefreshCoalescer&) = delete;

    // A refresh was recorded: posts now, or makes sure that a post follows within kSpacing.
    void Request();

  private:
    void RunDeferredPosts(const std::stop_token& stop);

    std::function<void()> post_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    RefreshPacing pacing_;  // guarded by lock_
    std::jthread thread_;   // guarded by lock_; started on first use
};

}  // namespace net
