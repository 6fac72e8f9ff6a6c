/*
 * Death tests for SetUnhandledExceptionFilter. Each child process installs a filter and then
 * faults, aborts or throws, and the test checks what reached stderr and how the process ended.
 * Further cases show two things. First, a SIGSEGV handler installed directly through sigaction
 * comes back as the previous filter, and passing it back reinstates it. Second, with no such
 * handler the previous filter is null. Sanitizer builds skip the tests whose handlers would clash
 * with the sanitizers' own.
 */
#include "oslayer/exception_filter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "oslayer/tests/sanitizer_build.h"
#include "testsupport/faults.h"

namespace oslayer {
namespace {

using testsupport::DivideByZero;
using testsupport::WriteThroughNull;

// Each death test runs in a fresh process, so the filter starts from the process's own state.
class ExceptionFilterDeath : public ::testing::Test {
  protected:
    // The threadsafe style runs each death test in a newly started process, as the class comment
    // relies on.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Writes the exception code as the filter's only output, to show what the filter was given.
long ReportingFilter(ExceptionPointers* pointers) {
    char line[32];
    const int length = snprintf(line, sizeof line, "code %lX\n", pointers->record->code);
    // write goes straight to the descriptor, so the line reaches stderr even though the process
    // dies right after, with no stdio buffer left to flush.
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(length));
    return EXCEPTION_EXECUTE_HANDLER;
}

long SilentFilter(ExceptionPointers*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST_F(ExceptionFilterDeath, TheFilterSeesTheFaultAndTheProcessEndsByTheSignal) {
    if (TESSIK_SANITIZER_BUILD) GTEST_SKIP() << "the sanitizers report faults themselves";
    struct Case {
        void (*crash)();
        int signal;
        const char* output;
    } cases[] = {
        {WriteThroughNull, SIGSEGV, "^code C0000005\n$"},
        {DivideByZero, SIGFPE, "^code C0000094\n$"},
        {[] { std::abort(); }, SIGABRT, "^code C0000409\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        EXPECT_EXIT(
            {
                SetUnhandledExceptionFilter(ReportingFilter);
                c.crash();
            },
            ::testing::KilledBySignal(c.signal), c.output);
    }
}

TEST_F(ExceptionFilterDeath, AnUncaughtExceptionEndsSilentlyByAbort) {
    if (TESSIK_SANITIZER_BUILD) GTEST_SKIP() << "the sanitizers report faults themselves";
    // The thread's escaping exception ends the process by SIGABRT, and the empty pattern shows
    // that nothing at all was written to stderr.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(SilentFilter);
            std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST_F(ExceptionFilterDeath, ForeignHandlersComeBackAsAPreviousFilterAndAreRestored) {
    // The handler installed here is wrapped as a filter, so previous is non-null. Reinstalling it
    // returns SilentFilter, and raise then reaches the handler, which exits with 42.
    EXPECT_EXIT(
        {
            struct sigaction own {};
            own.sa_handler = [](int) { _exit(42); };
            sigaction(SIGSEGV, &own, nullptr);
            const TopLevelExceptionFilter previous = SetUnhandledExceptionFilter(SilentFilter);
            if (!previous) _exit(1);
            if (SetUnhandledExceptionFilter(previous) != SilentFilter) _exit(2);
            raise(SIGSEGV);
            _exit(3);
        },
        ::testing::ExitedWithCode(42), "");
}

TEST(ExceptionFilter, WithoutForeignHandlersThereIsNoPreviousFilter) {
    if (TESSIK_SANITIZER_BUILD) GTEST_SKIP() << "the sanitizers install handlers of their own";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With nothing installed before, the first call returns null and the second returns the filter
    // set by the first.
    EXPECT_EXIT(
        {
            const TopLevelExceptionFilter previous = SetUnhandledExceptionFilter(SilentFilter);
            const TopLevelExceptionFilter current = SetUnhandledExceptionFilter(ReportingFilter);
            _exit(previous == nullptr && current == SilentFilter ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace oslayer
