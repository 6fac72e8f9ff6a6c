// Heaps with owner-naming block headers, kept in one intrusive list per heap.
#include "oslayer/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace oslayer {
namespace {

constexpr std::uint64_t kLiveMagic = 0x48454150424c4b31;  // "HEAPBLK1"

// The header sits directly in front of every payload; its alignment makes its size a multiple of
// max_align_t's alignment, so a payload starting right after it is aligned for any type, as memory
// from malloc is.
struct alignas(std::max_align_t) BlockHeader {
    std::uint64_t magic;
    Heap* owner;
    std::size_t size;
    BlockHeader* previous;
    BlockHeader* next;
};

// Steps back over the header from a payload pointer; meaningful only for pointers that PayloadOf
// produced.
BlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                          sizeof(BlockHeader));
}

void* PayloadOf(BlockHeader* header) {
    return reinterpret_cast<char*>(header) + sizeof(*header);
}

}  // namespace

// first heads a doubly linked list of every live block of this heap, newest first; lock guards
// that list and is held by every caller of Link and Unlink.
struct Heap {
    std::mutex lock;
    BlockHeader* first = nullptr;
    bool isProcessHeap = false;

    void Link(BlockHeader* header) {
        header->previous = nullptr;
        header->next = first;
        if (first) first->previous = header;
        first = header;
    }

    // Works at any position: when the block is the head, first moves on to its successor.
    void Unlink(BlockHeader* header) {
        if (header->previous) header->previous->next = header->next;
        if (header->next) header->next->previous = header->previous;
        if (first == header) first = header->next;
    }

    // Only blocks whose header names this heap are ours; the magic guards against stray pointers
    // that happen to sit behind readable memory of another block.
    bool Owns(const void* block) const {
        if (!block) return false;
        const BlockHeader* header = HeaderOf(block);
        return header->magic == kLiveMagic && header->owner == this;
    }
};

HeapHandle GetProcessHeap() {
    // Built once through the thread-safe initialization of a local static and never deleted;
    // isProcessHeap makes HeapDestroy refuse it.
    static Heap* const processHeap = [] {
        auto* heap = new Heap;
        heap->isProcessHeap = true;
        return heap;
    }();
    return processHeap;
}

HeapHandle HeapCreate(unsigned long, std::size_t, std::size_t) {
    return new Heap;
}

bool HeapDestroy(HeapHandle heap) {
    if (!heap || heap->isProcessHeap) return false;
    {
        std::lock_guard guard(heap->lock);
        for (BlockHeader* header = heap->first; header;) {
            BlockHeader* next = header->next;
            // The magic is cleared before each free so the header no longer reads as live.
            header->magic = 0;
            std::free(header);
            header = next;
        }
    }
    delete heap;
    return true;
}

void* HeapAlloc(HeapHandle heap, unsigned long flags, std::size_t bytes) {
    // Refuses sizes whose sum with the header would wrap size_t; bytes equal to SIZE_MAX would
    // otherwise ask malloc for a few bytes only.
    if (!heap || bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!header) return nullptr;
    header->magic = kLiveMagic;
    header->owner = heap;
    header->size = bytes;
    // The block is filled before the lock is taken, since no other thread can reach it until Link.
    if (flags & HEAP_ZERO_MEMORY) std::memset(PayloadOf(header), 0, bytes);
    std::lock_guard guard(heap->lock);
    heap->Link(header);
    return PayloadOf(header);
}

bool HeapFree(HeapHandle heap, unsigned long, void* block) {
    if (!block) return true;
    if (!heap) return false;
    std::lock_guard guard(heap->lock);
    if (!heap->Owns(block)) return false;
    BlockHeader* header = HeaderOf(block);
    heap->Unlink(header);
    header->magic = 0;
    std::free(header);
    return true;
}

void* HeapReAlloc(HeapHandle heap, unsigned long flags, void* block, std::size_t bytes) {
    if (!heap || !block || bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    std::lock_guard guard(heap->lock);
    if (!heap->Owns(block)) return nullptr;
    BlockHeader* header = HeaderOf(block);
    const std::size_t oldSize = header->size;
    // Unlinked first because realloc may move the block, leaving the neighbours pointing at the
    // old address; on failure the original header is still valid and is linked back.
    heap->Unlink(header);
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + bytes));
    if (!moved) {
        heap->Link(header);
        return nullptr;
    }
    moved->size = bytes;
    heap->Link(moved);
    // Only the grown tail is zeroed: growing from 8 to 20 bytes with the flag clears bytes 8 to
    // 19; shrinking clears nothing.
    if ((flags & HEAP_ZERO_MEMORY) && bytes > oldSize)
        std::memset(static_cast<char*>(PayloadOf(moved)) + oldSize, 0, bytes - oldSize);
    return PayloadOf(moved);
}

std::size_t HeapSize(HeapHandle heap, unsigned long, const void* block) {
    if (!heap) return static_cast<std::size_t>(-1);
    std::lock_guard guard(heap->lock);
    // Owns answers false for a null block, so null gives the -1 sentinel too.
    return heap->Owns(block) ? HeaderOf(block)->size : static_cast<std::size_t>(-1);
}

HeapHandle HeapOfBlock(const void* block) {
    if (!block) return nullptr;
    const BlockHeader* header = HeaderOf(block);
    return header->magic == kLiveMagic ? header->owner : nullptr;
}

}  // namespace oslayer
