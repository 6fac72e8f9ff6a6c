// NetErrorStr: the text of a networking library result code, for log lines and message boxes.
//
// Library codes (negative) give their fixed texts; WinSock error numbers give their texts in a
// 255-character field (blank-padded, longer texts cut; callers clip); any other number gives the
// general WinSock text with the number. Not the object layer's InterpretError table, which
// differs at several codes. Takes no lock; callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace net {

inline constexpr std::size_t kErrorTextField = 255;

[[nodiscard]] std::string NetErrorStr(std::int32_t code);
// The code and its clipped text, as log lines give an error: "-20 <text>".
[[nodiscard]] std::string NetErrorLine(std::int32_t code);

}  // namespace net
