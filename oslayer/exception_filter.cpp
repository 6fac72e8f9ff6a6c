// Top-level exception filter on sigaction and std::set_terminate.
#include "oslayer/exception_filter.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>

namespace oslayer {
namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct TakenOver {
    bool active = false;
    std::array<struct sigaction, kFatalSignals.size()> previousActions{};
    std::terminate_handler previousTerminate = nullptr;
};

TakenOver& State() {
    static TakenOver state;
    return state;
}

std::atomic<TopLevelExceptionFilter> currentFilter{nullptr};

// Stands for the handlers the process had before the first installation; it is never called as
// a filter, it is only handed back so that the caller can put them back.
long ForeignHandlers(ExceptionPointers*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

unsigned long ExceptionCodeOf(int signal) {
    switch (signal) {
        case SIGILL:
            return EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case SIGABRT:
            return STATUS_STACK_BUFFER_OVERRUN;
        default:
            return EXCEPTION_ACCESS_VIOLATION;
    }
}

// The signal is blocked while this runs, so the re-raised one arrives on return with the default
// disposition and ends the process; a fault would also recur when its instruction runs again.
void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    ExceptionRecord record{ExceptionCodeOf(signal), signal, info ? info->si_addr : nullptr};
    ExceptionPointers pointers{&record, context};
    if (TopLevelExceptionFilter filter = currentFilter.load()) filter(&pointers);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

[[noreturn]] void SilentTerminate() {
    std::abort();
}

void UseAlternateStackIfNone() {
    static char alternateStack[64 * 1024];
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    stack_t ours{};
    ours.ss_sp = alternateStack;
    ours.ss_size = sizeof(alternateStack);
    sigaltstack(&ours, nullptr);
}

bool IsHandler(const struct sigaction& action) {
    if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// Answers whether any of the replaced dispositions was a real handler.
bool TakeOver() {
    TakenOver& state = State();
    UseAlternateStackIfNone();
    struct sigaction ours {};
    ours.sa_sigaction = OnFatalSignal;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    bool hadHandler = false;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        sigaction(kFatalSignals[i], &ours, &state.previousActions[i]);
        hadHandler = hadHandler || IsHandler(state.previousActions[i]);
    }
    state.previousTerminate = std::set_terminate(SilentTerminate);
    state.active = true;
    return hadHandler;
}

void GiveBack() {
    TakenOver& state = State();
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        sigaction(kFatalSignals[i], &state.previousActions[i], nullptr);
    std::set_terminate(state.previousTerminate);
    state.active = false;
}

}  // namespace

TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter) {
    TakenOver& state = State();
    if (!filter || filter == ForeignHandlers) {
        if (state.active) GiveBack();
        return currentFilter.exchange(nullptr);
    }
    TopLevelExceptionFilter previous = currentFilter.exchange(filter);
    if (!state.active && TakeOver() && !previous) previous = ForeignHandlers;
    return previous;
}

}  // namespace oslayer
