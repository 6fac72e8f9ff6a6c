// Thread-local slots on pthread keys; slot n is entry n - 1 of a fixed table.
#include "oslayer/thread_local_slots.h"

#include <pthread.h>

#include <array>
#include <mutex>

namespace oslayer {
namespace {

// Slots are numbered 1 to kSlotCount; any number outside that range is refused before the lock is
// taken.
constexpr unsigned long kSlotCount = 1088;

// keys[i] means something only while used[i] is true; both arrays are read and written only under
// lock.
struct SlotTable {
    std::mutex lock;
    std::array<pthread_key_t, kSlotCount> keys{};
    std::array<bool, kSlotCount> used{};
};

// Built on first use, so the table exists before any call no matter in what order static objects
// are initialised.
SlotTable& Slots() {
    static SlotTable table;
    return table;
}

// The key of an allocated slot, or false.
bool KeyOf(unsigned long slot, pthread_key_t& key) {
    if (slot == 0 || slot > kSlotCount) return false;
    SlotTable& table = Slots();
    std::lock_guard guard(table.lock);
    // Checking the flag and copying the key under one lock keeps a concurrent TlsFree from
    // deleting the key between those two steps.
    if (!table.used[slot - 1]) return false;
    key = table.keys[slot - 1];
    return true;
}

}  // namespace

unsigned long TlsAlloc() {
    SlotTable& table = Slots();
    std::lock_guard guard(table.lock);
    // Scans from the lowest entry, so the lowest freed number is handed out again; if
    // pthread_key_create fails, the entry stays unused.
    for (unsigned long index = 0; index < kSlotCount; ++index) {
        if (table.used[index]) continue;
        if (pthread_key_create(&table.keys[index], nullptr) != 0) return TLS_OUT_OF_INDEXES;
        table.used[index] = true;
        return index + 1;
    }
    return TLS_OUT_OF_INDEXES;
}

bool TlsFree(unsigned long slot) {
    if (slot == 0 || slot > kSlotCount) return false;
    SlotTable& table = Slots();
    std::lock_guard guard(table.lock);
    if (!table.used[slot - 1]) return false;
    // Keys are created without a destructor, so deleting one simply drops every thread's value.
    pthread_key_delete(table.keys[slot - 1]);
    table.used[slot - 1] = false;
    return true;
}

void* TlsGetValue(unsigned long slot) {
    pthread_key_t key;
    return KeyOf(slot, key) ? pthread_getspecific(key) : nullptr;
}

bool TlsSetValue(unsigned long slot, void* value) {
    pthread_key_t key;
    return KeyOf(slot, key) && pthread_setspecific(key, value) == 0;
}

}  // namespace oslayer
