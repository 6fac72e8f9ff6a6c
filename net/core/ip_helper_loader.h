// RunTimeLoadProcedures_IPHelper: binds the IP helper library's three procedures at their first
// use (the machine's own addresses at start-up, the broadcast, the options); ReadIpAddrTable
// reads the interfaces' address table through them.
//
// Call with the library lock held. The bound addresses live in the core state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "oslayer/network_parameters.h"

namespace net {

// Answers 0 when the procedures are bound, -50 when the library or a procedure is missing
// (remembered: later calls answer -50 at once).
std::int32_t RunTimeLoadProcedures_IPHelper();

// The interfaces' address table; nullopt, with the error logged under `procedure`, when the
// procedures cannot be bound or the table cannot be read.
[[nodiscard]] std::optional<std::vector<oslayer::IpAddrRow>> ReadIpAddrTable(
    std::string_view procedure);

}  // namespace net
