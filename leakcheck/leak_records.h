// Leak records: what the active leak checker keeps for every open allocation, and how it reports
// what is still open at the end.
//
// A record names the resource (block address or handle), its size, the source file and line
// that an assertion call left for it, the code that asked for it, its type, and, for memory
// blocks, the heap that owns it, so that the report releases it there.
// Any thread may track and untrack (the leak map is guarded by the checker's first critical
// section); ReportLeaks runs at stop, on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oslayer/graphics.h"
#include "oslayer/heap.h"

namespace leakcheck {

enum class LeakType : std::uint32_t {
    Heap = 1,
    MemoryBlock = 2,
    Bitmap = 3,
    DeviceContext = 4,
    WindowDeviceContext = 5,
    Palette = 6,
    Font = 7,
    Brush = 8,
    Pen = 9,
    TaskMemory = 10,
    Bstr = 11,
};

struct LeakRecord {
    std::uintptr_t key;
    std::size_t size;  // 0 for handles
    char* file;        // a process-heap block owned by the record, or null
    long line;         // 0 when unknown
    void* caller;
    LeakType type;
    std::uintptr_t extra;      // the window of a GetDC device context
    oslayer::HeapHandle heap;  // the heap of a memory block; null for other resources
};

// The name a report gives the type; empty for a heap and a memory block.
[[nodiscard]] const char* LeakTypeName(LeakType type);

// Records an allocation, taking over the calling thread's pending file and line. Answers the
// map's result; false (the allocation simply untracked) when the checker is not active or no
// record can be made.
bool TrackAllocation(std::uintptr_t key, std::size_t size, void* caller, LeakType type,
                     std::uintptr_t extra = 0, oslayer::HeapHandle heap = nullptr);
// Removes and frees the key's record; answers whether the key was recorded.
bool UntrackAllocation(std::uintptr_t key);
// Drops the records of every block of `heap` (the heap is being destroyed with its blocks).
void UntrackBlocksOf(oslayer::HeapHandle heap);

// Writes every record still open as a leak line, releases the resources, frees the records and
// empties the map.
void ReportLeaks();
// Writes one leak line for `record` (under `key`) and releases the resource and the record;
// does nothing unless `flag` is 1 and key and record are set.
void ReportLeak(std::uintptr_t key, LeakRecord* record, int flag);

// The runtime's assertion while the checker is active: leaves `line` and `file` for the
// calling thread's next tracked allocation and, unless the thread's silent marker is set, asks
// the user (Abort ends the process, Retry breaks into a debugger, Ignore goes on). Answers `line`.
long AssertFailedHook(long line, const char* file);

}  // namespace leakcheck
