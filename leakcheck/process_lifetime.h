// The leak-check layer's life in the process: main() calls StartLeakCheckLayer as the very first
// thing and StopLeakCheckLayer as the very last, both on the process's main thread.
//
// The start builds, in this order, the process heap holder, the leak checker (its start), the COM
// globals (the omitted-argument VARIANT, a VARIANT array of 256 slots, a COM object holder) and
// three guarded object maps; the stop takes them down in the reverse order, ending with the
// checker's stop. As the program is built the checker stays inactive and nothing is written.
#pragma once

#include "leakcheck/leak_checker.h"

namespace leakcheck {

// `settings` switch the checker on for tests; the program passes none.
void StartLeakCheckLayer(const CheckerSettings& settings = {});
void StopLeakCheckLayer();

}  // namespace leakcheck
