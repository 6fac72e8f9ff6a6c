// Test helper: a global operator new that can be told to fail, so that the string class's paths
// for memory that runs out inside the standard library (a std::string or vector that cannot
// grow) can be driven. The replacement lives in failing_new.cpp, linked into the strings tests
// only; without a limit it is plain malloc and free.
// Tests only; one thread at a time sets the limit.
#pragma once

#include <cstddef>

namespace strings::testing {

// While it lives, every operator new of more than `largest` bytes throws std::bad_alloc.
class ScopedNewLimit {
  public:
    explicit ScopedNewLimit(std::size_t largest);
    ~ScopedNewLimit();
    ScopedNewLimit(const ScopedNewLimit&) = delete;
    ScopedNewLimit& operator=(const ScopedNewLimit&) = delete;

  private:
    std::size_t previous_;
};

}  // namespace strings::testing
