// RunTimeLoadProcedures_IPHelper: binds the IP helper library's three procedures at their first
// use (by the broadcast and by the options), never at start-up.
//
// Call with the library lock held. The bound addresses live in the core state.
#pragma once

#include <cstdint>

namespace net {

// Answers 0 when the procedures are bound, -50 when the library or a procedure is missing
// (remembered: later calls answer -50 at once).
std::int32_t RunTimeLoadProcedures_IPHelper();

}  // namespace net
