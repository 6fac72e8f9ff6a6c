// Blocks of the string library: value buffers, C strings handed to callers, attached buffers.
//
// Stands in for the platform's MemAlloc/MemFree and its blank- and zero-filled allocations, on top
// of malloc/free. A block from any of these functions is freed with MemFree (also the blocks that
// NewCString hands out and the blocks given to AttachBuffer). Not a pool, not a leak checker.
// Thread-safe; the test limit is process-wide.
#pragma once

#include <cstdint>

namespace strings {

// A new uninitialised block of `size` bytes; nullptr for a size below 1 or when it fails.
[[nodiscard]] char* MemAlloc(std::int64_t size);
// The same, filled with blanks.
[[nodiscard]] char* AllocBlanks(std::int64_t size);
// The same, filled with zero bytes.
[[nodiscard]] char* AllocZeroed(std::int64_t size);
// Resizes a block of the functions above to `size` bytes, keeping its first bytes; nullptr (the
// block untouched and still owned by the caller) for a size below 1 or when it fails.
[[nodiscard]] char* MemRealloc(char* block, std::int64_t size);
// Frees a block of the functions above; nullptr is ignored.
void MemFree(void* block);

// Tests only: while it lives, every request above `largestBlock` bytes fails, so that the
// failure paths of stores and growths can be driven.
class ScopedAllocationLimit {
  public:
    explicit ScopedAllocationLimit(std::int64_t largestBlock);
    ~ScopedAllocationLimit();
    ScopedAllocationLimit(const ScopedAllocationLimit&) = delete;
    ScopedAllocationLimit& operator=(const ScopedAllocationLimit&) = delete;

  private:
    std::int64_t previous_;
};

}  // namespace strings
