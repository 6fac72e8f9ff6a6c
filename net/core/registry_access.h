// The core's registry wrappers: Reg_ReadEntry and Reg_WriteEntry over the primitives Reg_OpenKey,
// Reg_GetValue, Reg_CreateKey, Reg_SetValue and Reg_CloseKey, which log their failures at error
// level under their own names.
//
// Values are handed over as texts: REG_SZ clipped, REG_BINARY as raw bytes, REG_DWORD as
// decimal text. Values longer than 4095 bytes count as not found. Every wrapper takes the library
// lock for its work; callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oslayer/registry.h"

namespace net {

inline constexpr std::uint32_t kMaxRegistryValue = 4095;

[[nodiscard]] oslayer::HKEY Reg_OpenKey(oslayer::HKEY root, std::string_view path);
[[nodiscard]] std::string Reg_GetValue(oslayer::HKEY key, std::uint32_t type, bool* found,
                                       std::string_view name);
[[nodiscard]] oslayer::HKEY Reg_CreateKey(oslayer::HKEY root, std::string_view path);
void Reg_SetValue(oslayer::HKEY key, std::uint32_t type, std::string_view name,
                  std::string_view value);
void Reg_CloseKey(oslayer::HKEY key);

// Reads one value; *found is false when the key or value is missing, of another type, too long,
// or (REG_SZ) empty.
[[nodiscard]] std::string Reg_ReadEntry(oslayer::HKEY root, std::uint32_t type, bool* found,
                                        std::string_view path, std::string_view name);
// Creates the key when needed and writes one value. Failures are logged only.
void Reg_WriteEntry(oslayer::HKEY root, std::uint32_t type, std::string_view path,
                    std::string_view name, std::string_view value);

}  // namespace net
