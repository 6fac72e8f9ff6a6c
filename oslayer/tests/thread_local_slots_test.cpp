/*
 * Checks the thread-local slot calls: numbers start at 1 and the lowest freed number is handed out
 * again, each thread has its own value that starts null, and numbers that were never allocated are
 * refused.
 */
#include "oslayer/thread_local_slots.h"

#include <gtest/gtest.h>

#include <thread>

namespace oslayer {
namespace {

TEST(ThreadLocalSlots, NumbersStartAtOneAndFreedNumbersAreReused) {
    const unsigned long first = TlsAlloc();
    const unsigned long second = TlsAlloc();
    ASSERT_NE(first, TLS_OUT_OF_INDEXES);
    EXPECT_GE(first, 1u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(TlsFree(first));
    // A second free of the same number fails, because its used flag was already cleared by the
    // first.
    EXPECT_FALSE(TlsFree(first));
    EXPECT_EQ(TlsAlloc(), first);
    EXPECT_TRUE(TlsFree(first));
    EXPECT_TRUE(TlsFree(second));
}

TEST(ThreadLocalSlots, EachThreadSeesItsOwnValue) {
    const unsigned long slot = TlsAlloc();
    int mine = 1, theirs = 2;
    ASSERT_TRUE(TlsSetValue(slot, &mine));
    void* seenByOther = &mine;
    std::thread other([&] {
        seenByOther = TlsGetValue(slot);
        TlsSetValue(slot, &theirs);
    });
    other.join();
    // The other thread reads null even though this thread had set the slot, and its own write
    // never reaches this thread.
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(TlsGetValue(slot), &mine);
    TlsFree(slot);
}

TEST(ThreadLocalSlots, SlotsThatAreNotAllocatedAreRefused) {
    // 0 is below the first slot, while 5000 and TLS_OUT_OF_INDEXES lie beyond the table, so each
    // fails the range check before any table lookup.
    for (unsigned long slot : {0ul, 5000ul, TLS_OUT_OF_INDEXES}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(TlsSetValue(slot, &slot));
        EXPECT_EQ(TlsGetValue(slot), nullptr);
        EXPECT_FALSE(TlsFree(slot));
    }
}

}  // namespace
}  // namespace oslayer
