// The process's top-level exception filter: what Windows calls when an exception is not handled.
//
// Here the "exceptions" are the fatal signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (caught
// on an alternate stack) and an uncaught C++ exception, which ends in a silent abort. The filter
// sees the event, and then the process always ends by the signal itself, so its exit status still
// shows the crash; nothing is written unless the filter writes it.
// Not a recovery mechanism: execution never continues after a fatal signal.
// Install and restore from the main thread while no other thread runs (start and end of the
// process); the filter itself may be called on any thread.
#pragma once

namespace oslayer {

struct ExceptionRecord {
    unsigned long code;  // a Windows exception code, e.g. EXCEPTION_ACCESS_VIOLATION
    int signal;
    void* address;  // the faulting address, when the signal gives one
};

struct ExceptionPointers {
    ExceptionRecord* record;
    void* context;  // the signal's ucontext_t
};

inline constexpr unsigned long EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr unsigned long EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr unsigned long EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr unsigned long STATUS_STACK_BUFFER_OVERRUN = 0xC0000409;  // what an abort reports

inline constexpr long EXCEPTION_EXECUTE_HANDLER = 1;
inline constexpr long EXCEPTION_CONTINUE_SEARCH = 0;

using TopLevelExceptionFilter = long (*)(ExceptionPointers* pointers);

// Installs `filter` and answers the previous one. The first installation takes over the fatal
// signals and the terminate handler; when the process had a signal handler of its own before
// (anything but the default or ignore disposition), that is answered as a non-null previous
// filter, and installing it again puts those handlers back exactly. Installing null also puts
// back what was there before the first installation.
TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter);

}  // namespace oslayer
