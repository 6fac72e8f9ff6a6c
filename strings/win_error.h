// Windows error numbers for the string class: the number a failed system call leaves in
// Plaitwork::WINERRORCODE (mapped from errno) and our own text for it (Plaitwork::WinErrorText).
// Not a general errno library: only the numbers the file and conversion operations meet.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace strings {

// ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EISDIR 5, EBADF 6, ENOMEM 8, EROFS 19,
// EEXIST 80, EINVAL 87, EPIPE 109, ENOSPC 112, EBUSY 170, ENAMETOOLONG 206, EILSEQ 1113,
// anything else 31 (a device does not work); errno 0 gives 0.
[[nodiscard]] std::int32_t WinErrorFromErrno(int errnoValue);

// Our text for a Windows error number; the empty text for a number not in the table.
[[nodiscard]] std::string_view WinErrorMessage(std::int32_t code);

}  // namespace strings
