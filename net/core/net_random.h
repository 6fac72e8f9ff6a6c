// The core's random numbers (the runtime's RANDOM as the core uses it): seeded once per process.
// Guarded by the library lock.
#pragma once

#include <cstdint>

namespace net {

void SeedNetRandom();
// A random LONG over the whole signed range (seeds itself when not seeded yet).
[[nodiscard]] std::int32_t NetRandomLong();

}  // namespace net
