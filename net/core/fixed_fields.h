// The fixed-size text fields of the core's records as the peer service and the object layer
// fill and read them: blank-padded on the way in, clipped (up to a first zero byte) on the way out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/text.h"

namespace net {

template <std::size_t N>
void SetField(char (&field)[N], std::string_view text) {
    const std::size_t copied = std::min(text.size(), N);
    std::memcpy(field, text.data(), copied);
    std::memset(field + copied, ' ', N - copied);
}

template <std::size_t N>
[[nodiscard]] std::string FieldValue(const char (&field)[N]) {
    const std::size_t length = std::find(field, field + N, '\0') - field;
    return std::string(runtime::Clip(std::string_view(field, length)));
}

}  // namespace net
