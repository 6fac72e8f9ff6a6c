/*
 * Checks the critical-section calls in two ways: concurrent threads that enter twice per increment
 * show that a holder may re-enter and that holders exclude each other, and a section that was
 * never initialised, or was already deleted, is shown to block no one.
 */
#include "oslayer/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace oslayer {
namespace {

TEST(CriticalSections, ReentrantAndExclusive) {
    CriticalSection section;
    InitializeCriticalSection(&section);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                // A second entry by the holder must not deadlock, and each Enter needs its own
                // Leave.
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 4 threads × 10000 increments = 40000; any lost update would make the count smaller.
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&section);
}

TEST(CriticalSections, OneThatIsNotInitialisedOrDeletedLocksNothing) {
    CriticalSection section;
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted);
        if (deleted) {
            InitializeCriticalSection(&section);
            DeleteCriticalSection(&section);
        }
        EnterCriticalSection(&section);
        bool otherGotIn = false;
        // Had the section locked, this thread would block and join would hang, so finishing shows
        // that Enter did nothing.
        std::thread other([&] {
            EnterCriticalSection(&section);
            otherGotIn = true;
            LeaveCriticalSection(&section);
        });
        other.join();
        LeaveCriticalSection(&section);
        EXPECT_TRUE(otherGotIn);
    }
}

}  // namespace
}  // namespace oslayer
