// The timer routine, its counters, the delayed events and the firewall workaround.
#include "net/core/callback_timer.h"

#include <algorithm>

#include "net/core/callback_window_handlers.h"
#include "net/core/core_state.h"
#include "net/core/net_log.h"
#include "runtime/clock.h"
#include "runtime/events.h"

namespace net {
namespace {

constexpr std::string_view kProcedure = "CallBackWindowTimer";

// An interval in ticks of the current period, counting the tick that is under way.
std::int32_t TicksFor(std::int32_t interval) {
    // The added 1 covers the tick in progress, e.g. interval 1000 with GENERALTIMER 100 gives 11
    // ticks.
    return interval / Core().Recovery.GENERALTIMER + 1;
}

void LogOn(std::string_view text) {
    if (NetLogging().DLLLoggingOn != 0) DLLLog(kLogInfo, kProcedure, text);
}

// Posts what is due; after midnight (the clock went back) everything is due.
void DelayedEventPass() {
    CoreState& core = Core();
    const std::int32_t now = runtime::CLOCK();
    // A last pass later than the current clock means the clock wrapped back, so every queued event
    // is treated as due.
    const bool midnightPassed = core.LastDelayedPass > now;
    // Only the front is tested, so the pass stops at the first event not yet due even if one
    // behind it is due.
    while (!core.DelayedEvents.empty() &&
           (midnightPassed || core.DelayedEvents.front().TIME < now)) {
        // Copied before pop_front, which destroys the front element.
        const DelayedEvent due = core.DelayedEvents.front();
        core.DelayedEvents.pop_front();
        runtime::PostEvent(due.EVENT, 0, due.THREAD);
    }
    core.LastDelayedPass = now;
}

// One broadcast of the workaround when the seconds counter first passes `after`.
void FirewallBroadcast(std::int32_t after, bool& done, std::string_view line) {
    FirewallWorkaround& firewall = Core().Firewall;
    // The strict comparison fires on the first call where seconds exceeds `after`, e.g. 31 for 30;
    // `done` keeps it to one broadcast.
    if (done || firewall.seconds <= after) return;
    done = true;
    LogOn(line);
    CallHandler(NetCallbackWindowHandlers().sendBroadCast, 1, 0);
}

void FirewallStep() {
    FirewallWorkaround& firewall = Core().Firewall;
    if (firewall.EarlyStart == 0 || firewall.finished) return;
    ++firewall.seconds;
    FirewallBroadcast(30, firewall.done30, "Firewall Workaround. 30 Seconds NetSendBroadCast.");
    FirewallBroadcast(60, firewall.done60, "Firewall Workaround. 1 minute NetSendBroadCast.");
    FirewallBroadcast(300, firewall.done300, "Firewall Workaround. 5 minute NetSendBroadCast.");
    // Once the 300 broadcast has gone, FirewallStep returns early, so the counter stops counting.
    firewall.finished = firewall.done300;
}

}  // namespace

void ArmCallbackCounters() {
    CoreState& core = Core();
    const RecoveryOptions& options = core.Recovery;
    CallbackCounters& ticks = core.Ticks;
    // Resets the inactive-services period to its minimum before arming.
    ResetInactiveServicesTimer(true);
    ticks.housekeeping = TicksFor(options.SHORTTIMERINTERVAL);
    ticks.simpleClose = TicksFor(options.MEDIUMTIMERINTERVAL);
    ticks.canDoResend = TicksFor(options.LONGTIMERINTERVAL);
}

void ResetInactiveServicesTimer(bool restart) {
    CoreState& core = Core();
    CallbackCounters& ticks = core.Ticks;
    if (restart) ticks.InactiveServicesTimerCurr = core.Recovery.INACTIVESERVICESTIMERMIN;
    ticks.inactiveServices = TicksFor(ticks.InactiveServicesTimerCurr);
}

void CallbackTimerRoutine() {
    CoreState& core = Core();
    const CallbackWindowHandlers& h = NetCallbackWindowHandlers();
    const RecoveryOptions& options = core.Recovery;
    CallbackCounters& ticks = core.Ticks;
    // Every counter drops before any step runs, so a counter armed to n fires on the nth following
    // tick.
    --ticks.inactiveServices;
    --ticks.housekeeping;
    --ticks.simpleClose;
    --ticks.canDoResend;
    CallHandler(h.dialUpTimerStep);
    CallHandler(h.checkSimpleAsyncOpens);
    CallHandler(h.checkSimpleIdleConnections);
    if (!core.DelayedEvents.empty()) {
        DelayedEventPass();
    } else {
        // Zeroing the last pass while the queue is empty means the first pass after an event is
        // queued cannot mistake the clock for wrapped.
        core.LastDelayedPass = 0;
    }
    FirewallStep();
    CallHandler(h.directoryStep);
    if (ticks.inactiveServices <= 0) {
        CallHandler(h.sendICanDoToInactiveServices);
        // Re-arms from the current period without restoring the minimum.
        ResetInactiveServicesTimer(false);
    }
    if (ticks.housekeeping <= 0) {
        LogOn("Before CloseInActiveNetAutoConnections().");
        CallHandler(h.closeInactiveConnections);
        LogOn("After CloseInActiveNetAutoConnections().");
        CallHandler(h.sendAcknowledges);
        CallHandler(h.checkForResends);
        ticks.housekeeping = TicksFor(options.SHORTTIMERINTERVAL);
    }
    if (ticks.simpleClose <= 0) {
        CallHandler(h.checkToCloseSimpleSockets);
        // Re-armed without the extra tick and never below 1, e.g. MEDIUMTIMERINTERVAL 500 with
        // GENERALTIMER 100 gives 5 ticks here but 6 from ArmCallbackCounters.
        ticks.simpleClose = std::max(1, options.MEDIUMTIMERINTERVAL / options.GENERALTIMER);
    }
    if (ticks.canDoResend <= 0) {
        LogOn("Half Hour Timer. Will resend all ICanDo Packets.");
        CallHandler(h.resendCanDoPackets);
        ticks.canDoResend = TicksFor(options.LONGTIMERINTERVAL);
    }
}

}  // namespace net
