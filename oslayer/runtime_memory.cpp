// The runtime's memory functions on the process heap.
#include "oslayer/runtime_memory.h"

#include <cstring>
#include <string>

#include "oslayer/heap.h"
#include "oslayer/message_box.h"

namespace oslayer {

void* MemAllocZeroed(std::size_t bytes) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

// Blanks are written only when the allocation succeeded; a null result passes through.
void* MemAllocBlank(std::size_t bytes) {
    void* block = HeapAlloc(GetProcessHeap(), 0, bytes);
    if (block) std::memset(block, ' ', bytes);
    return block;
}

void* MemAllocTyped(std::size_t bytes) {
    return MemAllocZeroed(bytes);
}

void* MemAlloc(std::size_t bytes) {
    return MemAllocZeroed(bytes);
}

void* MemCalloc(std::size_t count, std::size_t size) {
    // A zero count or size answers null instead of an empty block. The division test rejects any
    // product that would not fit in size_t.
    if (count == 0 || size == 0 || count > SIZE_MAX / size) return nullptr;
    return MemAllocZeroed(count * size);
}

void* MemRealloc(void* block, std::size_t bytes) {
    // A null block gets a fresh zeroed allocation, as realloc does.
    if (!block) return MemAllocZeroed(bytes);
    if (bytes == 0) {
        MemFree(block);
        return nullptr;
    }
    return HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, block, bytes);
}

void MemFree(void* block) {
    HeapFree(GetProcessHeap(), 0, block);
}

void MemDispose(void* block, ReleaseRoutine release) {
    if (!block) return;
    if (release) release(block);
    MemFree(block);
}

void MemDisposeVirtual(void* object, int index) {
    if (!object) return;
    // The first word of the object is read as a pointer to an array of release routines.
    const auto* classTable = *static_cast<ReleaseRoutine* const*>(object);
    MemDispose(object, classTable ? classTable[index] : nullptr);
}

void* MemSet(void* destination, int value, std::size_t count) {
    return std::memset(destination, value, count);
}

void StoreCString(char* destination, std::size_t size, const char* source) {
    if (!destination || size == 0) return;
    // strnlen stops at size - 1, which leaves room for the zero byte; for example, size 4 and
    // "hello" store "hel".
    const std::size_t length = source ? strnlen(source, size - 1) : 0;
    if (length) std::memcpy(destination, source, length);
    destination[length] = '\0';
}

long AssertFailed(long line, const char* file) {
    MessageBoxA(nullptr,
                "Assert failed on line " + std::to_string(line) + " of " + (file ? file : ""),
                "Assertion failed", MB_OK | MB_ICONWARNING);
    // Answers the line, so a call can stand in an expression.
    return line;
}

}  // namespace oslayer
