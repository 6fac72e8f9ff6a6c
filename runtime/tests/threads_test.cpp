/*
 * Tests runtime thread numbering, deferred starts, per-thread hooks and the program thread, using
 * only the public calls of threads.h and thread_number.h. Each test starts threads with
 * StartThread and coordinates them with latches and promises. It then waits with WaitForThreadEnd
 * or WaitForOtherThreads and checks the numbers, when threads begin and what the hooks saw. The
 * tests check that a thread started from a runtime thread waits until its starter waits for an
 * event or ends. Tests that need a runtime starter therefore run their body through
 * RunOnRuntimeThread.
 */
#include "runtime/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runtime/events.h"
#include "runtime/thread_number.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Every test leaves no runtime thread behind, so numbering starts afresh at 2.
class ThreadsTest : public ::testing::Test {
  protected:
    // Runs on the test's own thread, whose number is 0, so it waits for every runtime thread and
    // drops any still waiting to begin, freeing all their numbers.
    void TearDown() override { WaitForOtherThreads(); }
};

// Starts `procedure` from the test's own thread (which has no runtime number, so it begins at
// once) and waits for it to end.
void RunOnRuntimeThread(ThreadProcedure procedure) {
    // A zero answer means the start was refused, so the assertion stops the test before waiting on
    // a number nobody holds.
    const int number = StartThread(std::move(procedure), 50000);
    ASSERT_NE(number, 0);
    WaitForThreadEnd(number);
}

TEST_F(ThreadsTest, NumbersAreLowestFreeFromTwoAndReused) {
    std::latch release(1);
    std::promise<int> seenBySecond;
    // Each thread is started from the test thread, so it begins at once and blocks on the latch
    // while holding its number; that is why the numbers come out 2, 3 and 4 in start order.
    const int first = StartThread([&] { release.wait(); }, 50000);
    const int second = StartThread(
        [&] {
            seenBySecond.set_value(CurrentThreadNumber());
            release.wait();
        },
        25000);
    const int third = StartThread([&] { release.wait(); }, 50000);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(third, 4);
    // The thread's number is already bound when its procedure runs, so it reads its own number 3.
    EXPECT_EQ(seenBySecond.get_future().get(), 3);
    EXPECT_EQ(RequestedStackSize(second), 25000u);

    release.count_down();
    WaitForThreadEnd(second);
    EXPECT_FALSE(ThreadNumberInUse(second));
    // The stack size is only reported while the thread's record has not ended, so it reads 0
    // afterwards.
    EXPECT_EQ(RequestedStackSize(second), 0u);
    // This also frees 2 and 4, so with 2, 3 and 4 all free the next start takes 2.
    WaitForOtherThreads();
    const int again = StartThread([] {}, 50000);
    EXPECT_EQ(again, 2) << "the lowest free number is taken again once its thread has ended";
}

TEST_F(ThreadsTest, StartedThreadBeginsOnlyWhenItsStarterWaitsForAnEvent) {
    std::atomic<bool> childRan{false};
    RunOnRuntimeThread([&] {
        // The starter is a runtime thread, so the child gets a number at once but stays waiting to
        // begin.
        const int child = StartThread([&] { childRan = true; }, 50000);
        ASSERT_NE(child, 0);
        EXPECT_TRUE(ThreadNumberInUse(child));
        // Give a wrongly started child every chance to run before the starter waits.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(childRan.load());
        // This wait is what lets the child begin, even though no event arrives.
        EXPECT_FALSE(WaitForEvent(0ms).has_value()) << "no window, no event";
        WaitForThreadEnd(child);
        EXPECT_TRUE(childRan.load());
    });
}

TEST_F(ThreadsTest, StartedThreadBeginsWhenItsStarterEndsWithoutWaiting) {
    std::promise<int> childNumber;
    std::atomic<bool> childRan{false};
    // The starter ends without waiting for an event; its end releases the waiting child before
    // freeing the starter's number, so the test thread can still wait on the child afterwards.
    RunOnRuntimeThread([&] { childNumber.set_value(StartThread([&] { childRan = true; }, 1)); });
    WaitForThreadEnd(childNumber.get_future().get());
    EXPECT_TRUE(childRan.load());
}

// Per-thread data as modules declare it, with hooks that build and check it.
thread_local int tHookedValue = 0;

// The start hook sets each thread's value to its number times 100, for example 300 on thread 3.
// Every new thread must first see 0, even when it reuses a number.
TEST_F(ThreadsTest, PerThreadVariablesStartZeroedAndStayTheThreadsOwn) {
    std::mutex lock;
    std::vector<int> seenAtStart;
    const int hooks = RegisterThreadHooks(
        [&] {
            std::lock_guard guard(lock);
            seenAtStart.push_back(tHookedValue);
            tHookedValue = CurrentThreadNumber() * 100;
        },
        {});
    std::atomic<int> wrongValues{0};
    for (int round = 0; round < 2; ++round) {  // the second round reuses the first's numbers
        std::latch allSet(3);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(StartThread(
                          [&] {
                              // The latch keeps all three threads alive together, so each one
                              // reads its own value while the others hold theirs.
                              allSet.arrive_and_wait();
                              if (tHookedValue != CurrentThreadNumber() * 100) ++wrongValues;
                          },
                          50000),
                      0);
        }
        WaitForOtherThreads();
    }
    UnregisterThreadHooks(hooks);
    EXPECT_EQ(wrongValues.load(), 0);
    // Two rounds of three threads run the start hook six times.
    EXPECT_EQ(seenAtStart, std::vector<int>(6, 0)) << "reused numbers must not carry values over";
}

TEST_F(ThreadsTest, StartHooksRunInOrderAndEndHooksInReverse) {
    std::mutex lock;
    std::vector<std::string> calls;
    // Each hook copies its own label and shares the vector and mutex, which outlive the run.
    auto record = [&](std::string call) {
        return [&, call] {
            std::lock_guard guard(lock);
            calls.push_back(call);
        };
    };
    const int program = RegisterThreadHooks(record("program start"), record("program end"));
    const int dictionary =
        RegisterThreadHooks(record("dictionary start"), record("dictionary end"));
    // The procedure runs between the start hooks, called in registration order, and the end hooks,
    // called in reverse order.
    RunOnRuntimeThread(record("procedure"));
    UnregisterThreadHooks(dictionary);
    UnregisterThreadHooks(program);
    EXPECT_EQ(calls, (std::vector<std::string>{"program start", "dictionary start", "procedure",
                                               "dictionary end", "program end"}));
}

class ProgramThreadTest : public ThreadsTest {};

// The helper is started before the program thread waits for an event, so it is released. The last
// thread is started after that wait, so it is still waiting when the program returns and gets
// dropped.
TEST_F(ProgramThreadTest, ProgramRunsAsThreadOneAndEndsAlthoughAThreadWaitsToBegin) {
    std::promise<int> programNumber;
    std::atomic<bool> neverRan{true};
    std::atomic<bool> helperEnded{false};
    std::latch pumped(1);
    std::once_flag firstPump;
    ASSERT_TRUE(StartProgramThread([&] {
        programNumber.set_value(CurrentThreadNumber());
        EXPECT_FALSE(StartProgramThread([] {})) << "there is one program thread";
        // A helper that runs once the UI thread has pumped, and one that never begins.
        const int helper = StartThread(
            [&] {
                pumped.wait();
                helperEnded = true;
            },
            50000);
        EXPECT_NE(helper, 0);
        (void)WaitForEvent(0ms);
        EXPECT_NE(StartThread([&] { neverRan = false; }, 50000), 0);
    }));
    // The pump runs between short waits on the test thread; call_once makes sure it counts the
    // latch down only once, which lets the helper end.
    WaitForThreadEnd(kMainThreadNumber,
                     [&] { std::call_once(firstPump, [&] { pumped.count_down(); }); });
    EXPECT_EQ(programNumber.get_future().get(), kMainThreadNumber);
    EXPECT_TRUE(helperEnded.load()) << "the program thread waits for every other thread";
    EXPECT_TRUE(neverRan.load()) << "a thread still waiting to begin never runs";
    // Number 1 is the program thread, 2 the helper and 3 the thread that never ran; all are free
    // once the program thread has ended.
    for (int number : {1, 2, 3}) EXPECT_FALSE(ThreadNumberInUse(number)) << number;
}

TEST_F(ProgramThreadTest, ThreadsStartedWhileTheProcessEndsAreRefused) {
    std::latch ending(1);
    std::promise<int> lateStart;
    const int busy = StartThread(
        [&] {
            ending.wait();
            lateStart.set_value(StartThread([] {}, 50000));
        },
        50000);
    ASSERT_NE(busy, 0);
    // The ender is a plain thread with number 0, so it waits for every runtime thread and refuses
    // new starts while it waits.
    std::thread ender([] { WaitForOtherThreads(); });
    while (StartThread([] {}, 1) != 0) std::this_thread::yield();  // until the ender waits
    // Starts are now refused, so releasing the busy thread makes its own start answer 0.
    ending.count_down();
    EXPECT_EQ(lateStart.get_future().get(), 0);
    ender.join();
}

}  // namespace
}  // namespace runtime
