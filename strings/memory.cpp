// Blocks of the string library on the runtime's memory functions, with the tests' allocation limit.
#include "strings/memory.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "oslayer/imports.h"

namespace strings {
namespace {

// No request is above it until a ScopedAllocationLimit lowers the limit.
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

std::atomic<std::int64_t>& LargestBlock() {
    // A function-local static, built on first use; atomic, because the limit is process-wide.
    static std::atomic<std::int64_t> largest{kNoLimit};
    return largest;
}

bool Allowed(std::int64_t size) {
    // Sizes from 1 to the limit; the size_t check refuses, where size_t is narrower than 64 bits,
    // a size the cast would cut.
    return size >= 1 && size <= LargestBlock().load() &&
           static_cast<std::uint64_t>(size) <= std::numeric_limits<std::size_t>::max();
}

}  // namespace

char* MemAlloc(std::int64_t size) {
    if (!Allowed(size)) return nullptr;
    return static_cast<char*>(oslayer::Imports().MemAlloc(static_cast<std::size_t>(size)));
}

char* AllocBlanks(std::int64_t size) {
    if (!Allowed(size)) return nullptr;
    return static_cast<char*>(oslayer::Imports().MemAllocBlank(static_cast<std::size_t>(size)));
}

char* AllocZeroed(std::int64_t size) {
    return MemAlloc(size);
}

char* MemRealloc(char* block, std::int64_t size) {
    if (!Allowed(size)) return nullptr;
    return static_cast<char*>(
        oslayer::Imports().MemRealloc(block, static_cast<std::size_t>(size)));
}

void MemFree(void* block) {
    oslayer::Imports().MemFree(block);
}

ScopedAllocationLimit::ScopedAllocationLimit(std::int64_t largestBlock)
    : previous_(LargestBlock().exchange(largestBlock)) {}

ScopedAllocationLimit::~ScopedAllocationLimit() {
    LargestBlock().store(previous_);
}

}  // namespace strings
