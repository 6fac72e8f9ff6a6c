// Blocks of the string library on malloc/free, with the tests' allocation limit.
#include "strings/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace strings {
namespace {

constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

std::atomic<std::int64_t>& LargestBlock() {
    static std::atomic<std::int64_t> largest{kNoLimit};
    return largest;
}

}  // namespace

char* MemAlloc(std::int64_t size) {
    if (size < 1 || size > LargestBlock().load()) return nullptr;
    if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max()) return nullptr;
    return static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
}

char* AllocBlanks(std::int64_t size) {
    char* block = MemAlloc(size);
    if (block) std::memset(block, ' ', static_cast<std::size_t>(size));
    return block;
}

char* AllocZeroed(std::int64_t size) {
    char* block = MemAlloc(size);
    if (block) std::memset(block, 0, static_cast<std::size_t>(size));
    return block;
}

char* MemRealloc(char* block, std::int64_t size) {
    if (size < 1 || size > LargestBlock().load()) return nullptr;
    if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max()) return nullptr;
    return static_cast<char*>(std::realloc(block, static_cast<std::size_t>(size)));
}

void MemFree(void* block) {
    std::free(block);
}

ScopedAllocationLimit::ScopedAllocationLimit(std::int64_t largestBlock)
    : previous_(LargestBlock().exchange(largestBlock)) {}

ScopedAllocationLimit::~ScopedAllocationLimit() {
    LargestBlock().store(previous_);
}

}  // namespace strings
