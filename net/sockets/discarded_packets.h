// A queue that is dropped whole is freed on a thread of its own, never under the library lock:
// freeing the 16 KB pieces of a large queue takes long (about 100 ms for 1 GB, most of it the
// allocator giving memory back), and no owner or connection should wait for that. (A packet sent
// is freed at once: one piece costs little.) Shared blocks are released by the caller first;
// only bytes come here. Thread-safe; any thread may hand queues over.
#pragma once

#include <deque>

#include "net/sockets/simple_records.h"

namespace net::simple {

// Hands a whole queue's packets over at once.
void Discard(std::deque<SimpleOutPacket> packets);

}  // namespace net::simple
