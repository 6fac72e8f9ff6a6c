// The core's random numbers: one engine per process, seeded from the system. Library lock held.
#include "net/core/net_random.h"

#include <random>

namespace net {
namespace {

struct Generator {
    std::mt19937 engine;
    bool seeded = false;
};

Generator& TheGenerator() {
    static Generator generator;
    return generator;
}

}  // namespace

void SeedNetRandom() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    TheGenerator().engine.seed(seed);
    TheGenerator().seeded = true;
}

std::int32_t NetRandomLong() {
    if (!TheGenerator().seeded) SeedNetRandom();
    return static_cast<std::int32_t>(TheGenerator().engine());
}

}  // namespace net
