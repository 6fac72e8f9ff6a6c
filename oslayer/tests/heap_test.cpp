/*
 * Tests private heaps. Blocks report the heap they came from, and another heap refuses them.
 * Destroying a private heap releases its blocks, while the process heap and null refuse
 * destruction. Reallocation keeps contents and zeroes growth only with HEAP_ZERO_MEMORY. Null
 * heaps and oversized requests fail. Each test gets its own heap from the member initializer, and
 * TearDown destroys it unless the test already did so and cleared the member.
 */
#include "oslayer/heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace oslayer {
namespace {

class PrivateHeap : public ::testing::Test {
  protected:
    void TearDown() override {
        if (heap_) HeapDestroy(heap_);
    }
    HeapHandle heap_ = HeapCreate(0, 0, 0);
};

TEST_F(PrivateHeap, BlocksNameTheirHeapAndAreRefusedByAnother) {
    void* block = HeapAlloc(heap_, 0, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapOfBlock(block), heap_);
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block));
    EXPECT_EQ(HeapReAlloc(GetProcessHeap(), 0, block, 32), nullptr);
    // HeapSize answers size_t(-1) for a block that the given heap does not own.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), static_cast<std::size_t>(-1));
    EXPECT_EQ(HeapSize(heap_, 0, block), 16u);
    EXPECT_TRUE(HeapFree(heap_, 0, block));
}

TEST_F(PrivateHeap, DestroyFreesEveryBlockAndTheProcessHeapCannotBeDestroyed) {
    for (int i = 0; i < 10; ++i) ASSERT_NE(HeapAlloc(heap_, 0, 100), nullptr);
    EXPECT_TRUE(HeapDestroy(heap_));
    // Cleared so that TearDown does not destroy the same heap a second time.
    heap_ = nullptr;
    EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
    EXPECT_FALSE(HeapDestroy(nullptr));
}

TEST_F(PrivateHeap, ReAllocKeepsContentsAndZeroesOnlyWhenAsked) {
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap_, 0, 4));
    std::memcpy(block, "abcd", 4);
    block = static_cast<unsigned char*>(HeapReAlloc(heap_, HEAP_ZERO_MEMORY, block, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
    for (int i = 4; i < 64; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(HeapOfBlock(block), heap_);
    // Shrinking to zero bytes still returns a block, whose size is then 0.
    void* empty = HeapReAlloc(heap_, 0, block, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(HeapSize(heap_, 0, empty), 0u);
    // Unlike MemRealloc, reallocating a null block fails instead of allocating.
    EXPECT_EQ(HeapReAlloc(heap_, 0, nullptr, 8), nullptr);
}

TEST_F(PrivateHeap, ZeroFlagAndNullArguments) {
    auto* zeroed = static_cast<unsigned char*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, 32));
    for (int i = 0; i < 32; ++i) ASSERT_EQ(zeroed[i], 0) << i;
    EXPECT_TRUE(HeapFree(heap_, 0, nullptr));
    EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
    EXPECT_EQ(HeapOfBlock(nullptr), nullptr);
    // -8 wraps to SIZE_MAX - 7, a request no heap can meet, so it must fail.
    EXPECT_EQ(HeapAlloc(heap_, 0, static_cast<std::size_t>(-8)), nullptr);
}

}  // namespace
}  // namespace oslayer
