// The replaceable global operator new and delete of the strings tests (see failing_new.h).
#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace strings::testing {
namespace {

std::atomic<std::size_t>& Largest() {
    static std::atomic<std::size_t> largest{std::numeric_limits<std::size_t>::max()};
    return largest;
}

}  // namespace

ScopedNewLimit::ScopedNewLimit(std::size_t largest) : previous_(Largest().exchange(largest)) {}

ScopedNewLimit::~ScopedNewLimit() {
    Largest().store(previous_);
}

}  // namespace strings::testing

void* operator new(std::size_t size) {
    if (size > strings::testing::Largest().load()) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

// The nothrow forms too, so that every block of the program comes from the one pair of
// functions (a sanitizer's own forms would not take back what these give).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
