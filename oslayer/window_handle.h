// The handle of a window: a number that names one window of the process (a message window, or a
// window that device contexts belong to). Never 0 for a window that exists.
#pragma once

#include <cstdint>

namespace oslayer {

using HWND = std::intptr_t;

}  // namespace oslayer
