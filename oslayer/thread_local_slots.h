// Thread-local slots as the Windows kernel numbers them: each slot holds one pointer per thread.
//
// Slot numbers start at 1, so 0 never names a slot and callers may keep 0 for "no slot". A new
// slot reads null on every thread. Not a destructor mechanism: freeing a slot or ending a thread
// drops the values without calling anything.
// Thread-safe.
#pragma once

namespace oslayer {

// Answered by TlsAlloc when no slot is left.
inline constexpr unsigned long TLS_OUT_OF_INDEXES = 0xFFFFFFFF;

// The lowest free slot number (from 1), or TLS_OUT_OF_INDEXES.
[[nodiscard]] unsigned long TlsAlloc();
// Frees the slot; false when it is not allocated.
bool TlsFree(unsigned long slot);
// The calling thread's value of the slot; null for a slot that is not allocated.
[[nodiscard]] void* TlsGetValue(unsigned long slot);
// Sets the calling thread's value; false when the slot is not allocated.
bool TlsSetValue(unsigned long slot, void* value);

}  // namespace oslayer
