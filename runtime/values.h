// The runtime's numeric value types, as fixed-width C++ types.
//
// BYTE to REAL are plain aliases: a record field of one of these types has exactly the width
// and the little-endian image the data files and the typed binary access expect. The text types
// are in runtime/text.h, DECIMAL in runtime/decimal.h, DATE in runtime/date_value.h; day numbers
// and clock times (both LONG) in runtime/clock.h.
// Not a variant type and no conversions. Usable from any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace runtime {

using BYTE = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SREAL = float;
using REAL = double;

static_assert(std::endian::native == std::endian::little,
              "record images are little-endian and copied as bytes");
static_assert(sizeof(SREAL) == 4 && std::numeric_limits<SREAL>::is_iec559);
static_assert(sizeof(REAL) == 8 && std::numeric_limits<REAL>::is_iec559);

}  // namespace runtime
