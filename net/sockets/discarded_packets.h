// Packets that are done with (sent, or dropped with their queue) are freed on a thread of their
// own, never under the library lock: freeing the 16 KB pieces of a large queue takes long (about
// 100 ms for 1 GB, most of it the allocator giving memory back), and no owner or connection
// should wait for that. Shared blocks are released by the caller first; only bytes come here.
// Thread-safe; any thread may hand packets over.
#pragma once

#include <deque>

#include "net/sockets/simple_records.h"

namespace net::simple {

// Hands one packet's bytes over to be freed.
void Discard(SimpleOutPacket packet);
// Hands a whole queue's packets over at once.
void Discard(std::deque<SimpleOutPacket> packets);

}  // namespace net::simple
