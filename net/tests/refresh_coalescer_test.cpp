#include "net/object/refresh_coalescer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace net {
namespace {

using namespace std::chrono_literals;
using Clock = RefreshPacing::Clock;
using Ms = std::chrono::milliseconds;

constexpr Ms kSpacing = std::chrono::duration_cast<Ms>(RefreshPacing::kSpacing);

Clock::time_point At(Ms offset) {
    return Clock::time_point{} + offset;
}

Ms Offset(Clock::time_point time) {
    return std::chrono::duration_cast<Ms>(time - Clock::time_point{});
}

// What became of one refresh: the post that stands for it, and what it found when it came.
struct Paced {
    Ms at;
    std::optional<Ms> post;      // the first post made at or after it was recorded
    std::optional<Ms> lastPost;  // the last post made before it
    bool owed = false;           // an earlier refresh was still waiting for its post
};

// The pacing rule on a clock of the test's own: each deferred post goes out when it is due, as
// the coalescer's thread sends it, before any refresh recorded at or after that moment.
class PacedPosts {
  public:
    void Refresh(Ms at) {
        RunDueUntil(at);
        refreshes_.push_back({at, std::nullopt, LastPost(), waiting_ < refreshes_.size()});
        if (pacing_.Request(At(at))) Post(at);
    }
    // Lets the clock run until no deferred post is owed.
    void Finish() {
        if (const auto due = pacing_.Due()) RunDueUntil(Offset(*due));
    }
    [[nodiscard]] const std::vector<Ms>& Posts() const { return posts_; }
    [[nodiscard]] const std::vector<Paced>& Refreshes() const { return refreshes_; }

  private:
    void RunDueUntil(Ms at) {
        const auto due = pacing_.Due();
        if (!due || *due > At(at)) return;
        EXPECT_FALSE(pacing_.TakeDue(*due - 1ms)) << "a deferred post goes out early";
        ASSERT_TRUE(pacing_.TakeDue(*due));
        Post(Offset(*due));
    }
    void Post(Ms at) {
        posts_.push_back(at);
        for (; waiting_ < refreshes_.size(); ++waiting_) refreshes_[waiting_].post = at;
    }
    [[nodiscard]] std::optional<Ms> LastPost() const {
        return posts_.empty() ? std::nullopt : std::optional(posts_.back());
    }

    RefreshPacing pacing_;
    std::vector<Ms> posts_;
    std::vector<Paced> refreshes_;
    std::size_t waiting_ = 0;  // refreshes before this one have their post
};

PacedPosts Pace(const std::vector<Ms>& refreshes) {
    PacedPosts paced;
    for (Ms at : refreshes) paced.Refresh(at);
    paced.Finish();
    return paced;
}

std::vector<Ms> PostsFor(const std::vector<Ms>& refreshes) {
    return Pace(refreshes).Posts();
}

std::vector<Ms> Every(Ms step, Ms until) {
    std::vector<Ms> times;
    for (Ms at = 0ms; at <= until; at += step) times.push_back(at);
    return times;
}

TEST(RefreshPacing, PostsAtOnceAfterAQuietSpellAndOnceASpacingUnderAStream) {
    const Ms s = kSpacing;
    struct Row {
        const char* name;
        std::vector<Ms> refreshes;
        std::vector<Ms> posts;
    } rows[] = {
        {"a lone save posts at once", {0ms}, {0ms}},
        {"saves a spacing or more apart each post at once",
         {0ms, s, 3 * s + 7ms},
         {0ms, s, 3 * s + 7ms}},
        {"a save just inside the spacing waits for its end", {0ms, s - 1ms}, {0ms, s}},
        {"refreshes during a wait share its one post", {0ms, 1ms, 10ms, s - 1ms}, {0ms, s}},
        {"a save a spacing after a deferred post posts at once",
         {0ms, 1ms, 2 * s},
         {0ms, s, 2 * s}},
        {"a save soon after a deferred post waits again", {0ms, 1ms, s + 1ms}, {0ms, s, 2 * s}},
        {"a stream posts once a spacing and once after its last refresh",
         Every(1ms, 4 * s),
         {0ms, s, 2 * s, 3 * s, 4 * s, 5 * s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PostsFor(row.refreshes), row.posts);
    }
}

// Over refreshes at random times, in bursts and quiet spells: every refresh is followed by a post
// within a spacing; one that finds nothing owed and the last post a spacing or more ago is posted
// at once, any other one a spacing after the last post; so posts are a spacing apart or more.
TEST(RefreshPacing, NoRefreshIsLostAndPostsStaySpacedWhateverTheTiming) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> gap(0, static_cast<int>(3 * kSpacing.count()));
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Ms> times;
        Ms at = 0ms;
        for (int i = 0; i < 30; ++i) times.push_back(at += Ms(gap(random) / (i % 7 + 1)));
        const PacedPosts paced = Pace(times);
        const std::vector<Ms>& posts = paced.Posts();
        for (std::size_t i = 1; i < posts.size(); ++i) ASSERT_GE(posts[i] - posts[i - 1], kSpacing);
        for (const Paced& refresh : paced.Refreshes()) {
            SCOPED_TRACE("refresh at " + std::to_string(refresh.at.count()) + " ms");
            ASSERT_TRUE(refresh.post.has_value()) << "lost";
            const bool atOnce =
                !refresh.owed && (!refresh.lastPost || refresh.at - *refresh.lastPost >= kSpacing);
            EXPECT_EQ(*refresh.post, atOnce ? refresh.at : *refresh.lastPost + kSpacing);
            EXPECT_LE(*refresh.post - refresh.at, kSpacing);
        }
    }
}

}  // namespace
}  // namespace net
