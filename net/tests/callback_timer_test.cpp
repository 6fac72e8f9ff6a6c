// The callback window's timer: its periodic steps on injected ticks, the delayed events, the
// firewall workaround, and the real ticks of a running window.
#include "net/core/callback_timer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/core/net_options.h"
#include "net/tests/callback_fixture.h"
#include "runtime/clock.h"
#include "runtime/events.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// Swaps every step handler for a recorder that notes the injected tick number at which the step
// ran, and calls the timer routine directly, so these tests need no window or thread.
class TimerTest : public testing::CallbackFixture {
  protected:
    TimerTest() {
        CallbackWindowHandlers& h = NetCallbackWindowHandlers();
        h.sendICanDoToInactiveServices = Recorder("probe");
        h.closeInactiveConnections = Recorder("housekeeping");
        h.checkToCloseSimpleSockets = Recorder("simpleClose");
        h.resendCanDoPackets = Recorder("canDoResend");
        // Broadcasts are recorded under their packet type, so "broadcast 1" collects only type 1
        // sends; returning 0 lets the routine go on as after a successful send.
        h.sendBroadCast = [this](std::int32_t type, std::int32_t) {
            ran_["broadcast " + std::to_string(type)].push_back(tick_);
            return 0;
        };
        // Arms the step counters before the first injected tick, so the tick numbers the tests
        // expect count from here.
        ArmCallbackCounters();
    }
    std::function<void()> Recorder(std::string step) {
        return [this, step] { ran_[step].push_back(tick_); };
    }
    // tick_ is raised before the routine runs, so a step that runs during the Nth call records N.
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            ++tick_;
            CallbackTimerRoutine();
        }
    }
    // Returns a copy; operator[] inserts an empty list for a step that never ran, so such a step
    // reads as empty rather than failing.
    std::vector<int> Ran(const std::string& step) { return ran_[step]; }

    int tick_ = 0;
    std::map<std::string, std::vector<int>> ran_;
};

// Over 1201 ticks housekeeping runs every 11 ticks from tick 11, the simple-socket check first at
// 21 and then every 20, and the CanDo resend only once, at 1201.
TEST_F(TimerTest, PeriodicStepsRunAtTheirTicks) {
    Ticks(1201);
    const auto firstThree = [this](const std::string& step) {
        const std::vector<int>& ran = ran_[step];
        // The min keeps a step that ran fewer than three times from being read past its end.
        return std::vector<int>(ran.begin(), ran.begin() + std::min<std::size_t>(3, ran.size()));
    };
    EXPECT_EQ(firstThree("housekeeping"), (std::vector<int>{11, 22, 33}));
    EXPECT_EQ(firstThree("simpleClose"), (std::vector<int>{21, 41, 61}));
    EXPECT_EQ(Ran("canDoResend"), std::vector<int>{1201});
    EXPECT_TRUE(Ran("broadcast 1").empty()) << "no early start, no workaround";
}

// The probe first runs at tick 2; it then raises InactiveServicesTimerCurr to 300 and the gap
// grows to 4 ticks (2, 6, 10), showing each re-arm reads the current value rather than the one
// armed at start.
TEST_F(TimerTest, ProbeIsReArmedFromTheCurrentValue) {
    NetCallbackWindowHandlers().sendICanDoToInactiveServices = [this] {
        ran_["probe"].push_back(tick_);
        Core().Ticks.InactiveServicesTimerCurr = 300;  // grown by the probe
    };
    Ticks(10);
    EXPECT_EQ(Ran("probe"), (std::vector<int>{2, 6, 10}));
}

// With EarlyStart set, type 1 broadcasts go out at ticks 31, 61 and 301 and then finished is set,
// so 400 ticks show exactly three.
TEST_F(TimerTest, FirewallWorkaroundBroadcastsThreeTimesAfterAnEarlyStart) {
    Core().Firewall.EarlyStart = 1;
    Ticks(400);
    EXPECT_EQ(Ran("broadcast 1"), (std::vector<int>{31, 61, 301}));
    EXPECT_TRUE(Core().Firewall.finished);
}

// Five ticks have already counted down, yet option 47 with a timer of 50 re-arms every counter as
// its period divided by 50 plus one, e.g. housekeeping 1000/50+1 = 21.
TEST_F(TimerTest, OptionFortySevenReArmsTheCountersWithTheNewPeriod) {
    Ticks(5);
    std::vector<char> record = testing::RecoveryRecord(50);
    ASSERT_EQ(NetOptions(47, record), 0);
    EXPECT_EQ(Core().Ticks.housekeeping, 1000 / 50 + 1);
    EXPECT_EQ(Core().Ticks.simpleClose, 2000 / 50 + 1);
    EXPECT_EQ(Core().Ticks.canDoResend, 120000 / 50 + 1);
    EXPECT_EQ(Core().Ticks.inactiveServices, 100 / 50 + 1);
}

// An event is due only when its time is earlier than the clock: at 360000, the events at 359000
// and 359999 are posted and the one at 360000 waits.
TEST_F(TimerTest, DelayedEventsArePostedWhenDueAndAllAfterMidnight) {
    runtime::ScopedTestClock clock(80000, 360000);  // 01:00
    // Gives this thread an event queue, so events the timer posts to self can be drained with
    // WaitForEvent.
    runtime::WindowEvents ownWindow;
    const int self = runtime::CurrentThreadNumber();
    Core().DelayedEvents = {
        {359000, 901, self}, {359999, 902, self}, {360000, 903, self}, {500000, 904, self}};
    Ticks(1);
    std::vector<int> posted;
    while (auto event = runtime::WaitForEvent(0ms)) posted.push_back(event->number);
    EXPECT_EQ(posted, (std::vector<int>{901, 902})) << "due means earlier than now";
    EXPECT_EQ(Core().LastDelayedPass, 360000);
    // A clock of 100 is below the last pass of 360000, which the timer takes as midnight, so every
    // queued event, including 904 at 500000, is posted.
    clock.Set(80001, 100);  // past midnight the clock is smaller than the last pass
    Ticks(1);
    posted.clear();
    while (auto event = runtime::WaitForEvent(0ms)) posted.push_back(event->number);
    EXPECT_EQ(posted, (std::vector<int>{903, 904}));
    Ticks(1);
    // With the queue emptied, the next tick resets LastDelayedPass to 0.
    EXPECT_EQ(Core().LastDelayedPass, 0) << "an empty queue forgets the last pass";
}

// --- Real ticks of a running window.

class RunningTimerTest : public testing::CallbackFixture {
  protected:
    // Tick times, recorded by the first step of the routine.
    std::vector<std::chrono::steady_clock::time_point> ticks_;
};

// GENERALTIMER 10 gives a period of about 100ms, checked as at least 90ms; the next tick comes a
// full period after the 300ms slow tick ends, not as soon as it ends.
TEST_F(RunningTimerTest, SlowTickDelaysTheNextOneInsteadOfPilingUp) {
    Core().Recovery.GENERALTIMER = 10;
    NetCallbackWindowHandlers().dialUpTimerStep = [this] {
        ticks_.push_back(std::chrono::steady_clock::now());
        // Only the first tick is slow; the later ones measure the period.
        if (ticks_.size() == 1) std::this_thread::sleep_for(300ms);
    };
    ASSERT_EQ(Load(), 0);
    ASSERT_TRUE(Eventually([this] { return ticks_.size() >= 3; }));
    // The window is closed before ticks_ is read, so the callback thread no longer appends to it.
    Close();
    EXPECT_GE(ticks_[1] - ticks_[0], 300ms + 90ms) << "a full period after the slow tick ended";
    EXPECT_GE(ticks_[2] - ticks_[1], 90ms) << "and no tick that piled up meanwhile";
}

TEST_F(RunningTimerTest, NewPeriodHoldsFromTheNextTick) {
    Core().Recovery.GENERALTIMER = 10;
    NetCallbackWindowHandlers().dialUpTimerStep = [this] {
        ticks_.push_back(std::chrono::steady_clock::now());
    };
    ASSERT_EQ(Load(), 0);
    // Waits for one tick at the old period, so the option changes a timer that is already running.
    ASSERT_TRUE(Eventually([this] { return ticks_.size() >= 1; }));
    std::vector<char> record = testing::RecoveryRecord(50);
    ASSERT_EQ(NetOptions(47, record), 0);
    std::size_t from = 0;
    // Records the tick count in a single locked check once option 47 has returned; from index from
    // on, ticks come after the change.
    ASSERT_TRUE(Eventually([&] {
        from = ticks_.size();
        return true;
    }));
    ASSERT_TRUE(Eventually([&] { return ticks_.size() >= from + 3; }, 3s));
    Close();
    // The gap is taken from from+1, since the tick at from may still have been scheduled with the
    // old period.
    const auto gap = ticks_[from + 2] - ticks_[from + 1];
    EXPECT_GE(gap, 450ms);
    EXPECT_LT(gap, 900ms) << "two ticks a second";
}

}  // namespace
}  // namespace net
