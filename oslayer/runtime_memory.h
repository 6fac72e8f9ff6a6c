// The runtime's own memory functions: the blocks, texts and assertion that the project's code
// uses for runtime memory. Callers reach them through the import table (oslayer/imports.h),
// never directly, so that a debugging layer can take them over.
//
// Every block comes from the process heap (oslayer/heap.h) and is freed with MemFree.
// Not the C library's malloc: nothing here replaces or wraps it.
// Thread-safe.
#pragma once

#include <cstddef>

namespace oslayer {

// A zeroed block; null when there is no memory.
[[nodiscard]] void* MemAllocZeroed(std::size_t bytes);
// A block filled with blanks.
[[nodiscard]] void* MemAllocBlank(std::size_t bytes);
// A zeroed block for a typed value.
[[nodiscard]] void* MemAllocTyped(std::size_t bytes);
// A zeroed block (the runtime's malloc).
[[nodiscard]] void* MemAlloc(std::size_t bytes);
// A zeroed block of count x size bytes; null when either is 0 or the product overflows.
[[nodiscard]] void* MemCalloc(std::size_t count, std::size_t size);
// Null block: a new zeroed block. Size 0: frees the block and answers null. Otherwise the block
// resized, new bytes zeroed; on failure null and the old block untouched.
[[nodiscard]] void* MemRealloc(void* block, std::size_t bytes);
// Frees a block (null is allowed).
void MemFree(void* block);

// Called on an object before its block is freed.
using ReleaseRoutine = void (*)(void* object);
// Calls `release` on the block when given, then frees the block.
void MemDispose(void* block, ReleaseRoutine release);
// An object whose first word points to its class table: takes the release routine at `index` of
// that table (none when the table is null), then as MemDispose.
void MemDisposeVirtual(void* object, int index);

// Fills `count` bytes with `value`; answers `destination`.
void* MemSet(void* destination, int value, std::size_t count);
// Stores `source` into a C-text field of `size` bytes: at most size - 1 bytes and a zero byte.
// A null source stores the empty text.
void StoreCString(char* destination, std::size_t size, const char* source);

// The runtime's assertion: tells the user that the assertion at `line` of `file` failed;
// answers the line.
long AssertFailed(long line, const char* file);

}  // namespace oslayer
