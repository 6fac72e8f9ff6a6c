// NetOptions: the core's one entry point for reading and changing its settings and for a few
// queries about the machine and the network (options 10 to 51 and 80).
//
// The value is a buffer of the caller's: set-options read its text (numbers as decimal text; a
// non-number is 0), get-options write their answer blank-padded to its size and cut at it;
// options 30, 32, 36, 37 and 47 exchange binary records (core_records.h). No option reads or
// writes past the buffer. Any other option number answers 0 and changes nothing.
// Results: 0; -2 refused while the callback window runs; -56 refused while it does not (a
// get-option's buffer is then blanked); -50 the IP helper could not be bound; -4 a record
// shorter than the option needs; -22 recovery options that would stop the timer; options 12 and
// 13 answer the host look-up's or the window load's result.
// Threads: any application thread; takes the library lock for the whole call, except that
// option 23's message box is shown after the lock is released.
#pragma once

#include <cstdint>
#include <span>

namespace net {

std::int32_t NetOptions(std::int32_t option, std::span<char> value);

}  // namespace net
