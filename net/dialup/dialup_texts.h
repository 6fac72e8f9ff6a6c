// The texts of the remote-access connection states and error numbers, as the dial-up monitor
// shows them in its connection list and in a watcher's ERRORGROUP.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace net {

// The state's text: "" for 0, "Connected" for 8192, "Unknown State [" state "]" for a state
// that has none.
[[nodiscard]] std::string DUNStateText(std::int32_t state);

// The error's text: "" for 0, "Invalid Entry Name" for 123, the library's texts for 600 to 753,
// "Unknown DUN Error [" number "]" for any other.
[[nodiscard]] std::string DUNErrorText(std::int32_t error);

}  // namespace net
