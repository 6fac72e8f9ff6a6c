// The callback window's timer routine: once per tick (GENERALTIMER hundredths of a second), on
// the callback-window thread, under the library lock. Its steps run in a fixed order; each
// periodic step runs when its tick counter reaches 0 and re-arms it. Also the delayed-event
// queue's pass and the firewall workaround's broadcasts.
// Not the tick itself: the window's Timer property makes the ticks (callback_window.cpp).
#pragma once

namespace net {

// Arms every counter from the settings, as the window's opening and option 47 do; the
// inactive-services value starts again from its minimum.
void ArmCallbackCounters();

// Arms the inactive-services counter from its current period, first set back to the minimum
// when `restart`.
void ResetInactiveServicesTimer(bool restart);

// One tick.
void CallbackTimerRoutine();

}  // namespace net
