// Heaps: the process heap and private heaps made with HeapCreate, as the Windows kernel offers
// them.
//
// Every block carries a header that names the heap owning it, so a block handed to the wrong heap
// is refused instead of corrupting memory, and HeapDestroy frees every block still in the heap.
// Not an allocator of its own: blocks come from the C library; sizes given to HeapCreate are
// accepted and not enforced.
// Thread-safe: any thread may use any heap; destroying a heap while another thread still uses it
// is the caller's fault, as on Windows.
#pragma once

#include <cstddef>

namespace oslayer {

struct Heap;
using HeapHandle = Heap*;

// Flag for HeapAlloc and HeapReAlloc: the new bytes are zeroed.
inline constexpr unsigned long HEAP_ZERO_MEMORY = 0x00000008;

// The one heap of the process; it lives until the process ends and cannot be destroyed.
[[nodiscard]] HeapHandle GetProcessHeap();

// A new private heap (never null unless memory is exhausted).
[[nodiscard]] HeapHandle HeapCreate(unsigned long options, std::size_t initialSize,
                                    std::size_t maximumSize);
// Frees every block of the heap and the heap itself. False for null or the process heap.
bool HeapDestroy(HeapHandle heap);

// A block of `bytes` (0 is allowed) or null on failure or for a null heap.
[[nodiscard]] void* HeapAlloc(HeapHandle heap, unsigned long flags, std::size_t bytes);
// Frees a block of this heap. True for a null block; false for a block of another heap or one
// already freed. Any other pointer is the caller's fault, as on Windows.
bool HeapFree(HeapHandle heap, unsigned long flags, void* block);
// Resizes a block of this heap; bytes past the old size are zeroed only with HEAP_ZERO_MEMORY.
// Null (the old block untouched) for a null block, a block of another heap or no memory.
[[nodiscard]] void* HeapReAlloc(HeapHandle heap, unsigned long flags, void* block,
                                std::size_t bytes);
// The size of a block of this heap, or static_cast<size_t>(-1) when it is none.
[[nodiscard]] std::size_t HeapSize(HeapHandle heap, unsigned long flags, const void* block);

// The heap that owns a block made by HeapAlloc or HeapReAlloc (null for a null block).
[[nodiscard]] HeapHandle HeapOfBlock(const void* block);

}  // namespace oslayer
