// NetBase64Encode: standard Base64 with CR LF after every 76 output characters, as the core uses
// it while building its packet key. Pure function; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::size_t kMaxBase64Output = 22464;

// Encodes the first *length bytes of `text` (0, negative or more than the text: the whole text).
// The output is cut to 22464 bytes; *length becomes the output's length.
[[nodiscard]] std::string NetBase64Encode(std::string_view text, std::int32_t* length);

}  // namespace net
