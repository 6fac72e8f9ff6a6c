// Arithmetic on the class's 64-bit positions and lengths that callers may set anywhere in the
// range: sums that stop at the largest Index instead of overflowing.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <cstdint>
#include <limits>

namespace strings::detail {

inline constexpr std::int64_t kLargestIndex = std::numeric_limits<std::int64_t>::max();

// a + b for two numbers that are not negative, held at kLargestIndex.
[[nodiscard]] constexpr std::int64_t SaturatedSum(std::int64_t a, std::int64_t b) {
    return a > kLargestIndex - b ? kLargestIndex : a + b;
}

}  // namespace strings::detail
