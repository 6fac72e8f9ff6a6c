/*
 * Checks the leak-check layer's start and stop. Without the enable word the layer stays inactive,
 * yet it still sets up its four thread-local slots and the helper and writes nothing. With the
 * enable word, its debug output runs from a banner through module and leak lines to an inactive
 * line. Death tests start the layer in a child process to show the state of the imports, standard
 * error and the unhandled-exception filter afterwards, and how crashes end the process. The last
 * test drives DetectWindowsVersion through each platform and version.
 */
#include "leakcheck/leak_checker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "leakcheck/checker_state.h"
#include "leakcheck/process_lifetime.h"
#include "leakcheck/tests/captured_debug_output.h"
#include "oslayer/imports.h"
#include "oslayer/process_info.h"
#include "oslayer/tests/sanitizer_build.h"
#include "testsupport/faults.h"

namespace leakcheck {
namespace {

using testsupport::DivideByZero;
using testsupport::WriteThroughNull;

// Full path of the running program, which begins every line the layer writes; the buffer is taken
// as large enough for it.
std::string ProgramPath() {
    char path[4096];
    oslayer::GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

TEST(InactiveChecker, StartAndStopWriteNothingButSetUpSlotsAndTheHelper) {
    CapturedDebugOutput output;
    StartLeakCheckLayer();
    const LeakChecker& checker = TheLeakChecker();
    EXPECT_FALSE(checker.Active());
    EXPECT_NE(checker.Utility(), nullptr);
    const unsigned long slots[] = {checker.LineSlot(), checker.FileSlot(),
                                   checker.SilentAssertSlot(), checker.BusySlot()};
    // Every slot must be allocated, so none may be 0, even though the checker stays inactive.
    for (unsigned long slot : slots) EXPECT_NE(slot, 0u);
    StopLeakCheckLayer();
    // Stopping drops the helper and frees the slots back to 0.
    EXPECT_EQ(checker.Utility(), nullptr);
    EXPECT_EQ(checker.LineSlot(), 0u);
    EXPECT_TRUE(output.Lines().empty());
}

TEST(InactiveChecker, WithoutTheHelperTheEnableWordDoesNotSwitchItOn) {
    CapturedDebugOutput output;
    StartLeakCheckLayer(
        {.enableWord = 1, .initialise = []() -> gxutil::IGxUtil* { return nullptr; }});
    EXPECT_FALSE(TheLeakChecker().Active());
    EXPECT_NE(TheLeakChecker().LineSlot(), 0u) << "the slots come before the helper";
    StopLeakCheckLayer();
    EXPECT_TRUE(output.Lines().empty());
}

class CheckerProcess : public ::testing::Test {
  protected:
    // The threadsafe style makes each death test's child re-run the test program up to that test
    // instead of continuing from a fork of the current state, which matters once threads exist, as
    // in ThrowAndCatchNowhere.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CheckerProcess, InactiveItLeavesTheImportsAndStandardErrorUntouched) {
    // The child exits with 0 only if the three entries still point at the oslayer functions after
    // start and stop; "^$" requires its standard error to stay empty.
    EXPECT_EXIT(
        {
            StartLeakCheckLayer();
            StopLeakCheckLayer();
            const oslayer::ImportTable& imports = oslayer::Imports();
            const bool untouched = imports.MemAlloc == &oslayer::MemAlloc &&
                                   imports.HeapAlloc == &oslayer::HeapAlloc &&
                                   imports.CreateFontA == &oslayer::CreateFontA;
            _exit(untouched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(CheckerProcess, WithoutAPreviousFilterTheCheckersFilterStaysAfterTheStop) {
    if (TESSIK_SANITIZER_BUILD) GTEST_SKIP() << "the sanitizers install a handler of their own";
    EXPECT_EXIT(
        {
            StartLeakCheckLayer();
            StopLeakCheckLayer();
            _exit(oslayer::SetUnhandledExceptionFilter(nullptr) == LeakCheckerExceptionFilter ? 0
                                                                                              : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void ThrowAndCatchNowhere() {
    // The exception leaves the thread's function, so std::terminate runs and by default aborts
    // with SIGABRT; the abort after join keeps the function [[noreturn]].
    std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
    std::abort();
}

TEST_F(CheckerProcess, AnUnhandledCrashEndsTheProcessByItsSignalWithoutAWord) {
    if (TESSIK_SANITIZER_BUILD) GTEST_SKIP() << "the sanitizers report crashes themselves";
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
    } cases[] = {
        {"access fault", WriteThroughNull, SIGSEGV},
        {"division by zero", DivideByZero, SIGFPE},
        {"uncaught exception", ThrowAndCatchNowhere, SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each child starts the layer and crashes without stopping it; it must die by the expected
        // signal with nothing on standard error.
        EXPECT_EXIT(
            {
                StartLeakCheckLayer();
                c.crash();
            },
            ::testing::KilledBySignal(c.signal), "^$");
    }
}

TEST(ActiveChecker, OutputStartsWithTheBannerAndModulesAndEndsWithLeaksAndTheInactiveLine) {
    CapturedDebugOutput output;
    // An enable word of 1 with the default helper switches the checker on.
    StartLeakCheckLayer({.enableWord = 1});
    ASSERT_TRUE(TheLeakChecker().Active());
    // Allocated through the import table so it is recorded, and never freed, so the stop reports
    // it.
    void* leaked = oslayer::Imports().MemAlloc(24);
    ASSERT_NE(leaked, nullptr);
    StopLeakCheckLayer();

    // Lines keep their trailing carriage return, as the expected texts show.
    const std::vector<std::string> lines = output.Lines();
    ASSERT_GE(lines.size(), 4u);
    const std::string program = ProgramPath();
    EXPECT_EQ(lines.front(), program + " GX : Hemlocke leak checking - Active - Version 2.0\r");
    unsigned long moduleCount = 0;
    // With no buffer and size 0 the call still reports how many modules there are.
    oslayer::EnumProcessModules(oslayer::GetCurrentProcessId(), nullptr, 0, &moduleCount);
    std::size_t index = 1;
    // Walks the run of "Loaded at" lines after the banner; index ends on the first other line.
    for (; index < lines.size() && lines[index].find(" GX : Loaded at ") != std::string::npos;
         ++index) {
    }
    // One line per module, at most 128: with 150 modules, 128 lines are expected.
    EXPECT_EQ(index - 1, std::min<unsigned long>(moduleCount, 128));
    EXPECT_EQ(lines[1].rfind(program + " GX : Loaded at ", 0), 0u) << "the program comes first";
    EXPECT_EQ(output.LinesWith("libgxutil.so GX : Loaded at ").size(), 1u);
    // The leak line comes just before the final inactive line, with " GX " ahead of the program
    // path.
    EXPECT_EQ(
        lines[lines.size() - 2].rfind(" GX " + program + " : Leak detected of 24 bytes at ", 0),
        0u);
    EXPECT_EQ(lines.back(), program + " GX : Hemlocke leak checking - Inactive\r");
}

TEST(VersionFlags, EachPlatformAndVersionSetsItsOneFlag) {
    using oslayer::VER_PLATFORM_WIN32_NT;
    using oslayer::VER_PLATFORM_WIN32_WINDOWS;
    struct Case {
        unsigned long platform, major, minor;
        // Pointer to the one flag expected to be set, or null where none should be.
        std::uint16_t VersionFlags::*flag;
    } cases[] = {
        {VER_PLATFORM_WIN32_NT, 3, 51, &VersionFlags::ntBelow4},
        {VER_PLATFORM_WIN32_NT, 4, 0, &VersionFlags::nt4},
        {VER_PLATFORM_WIN32_NT, 5, 0, &VersionFlags::nt50},
        {VER_PLATFORM_WIN32_NT, 5, 1, &VersionFlags::nt51},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, &VersionFlags::windows40},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, &VersionFlags::windows410},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, &VersionFlags::windows490},
        {oslayer::VER_PLATFORM_WIN32s, 3, 11, &VersionFlags::win32s},
        {VER_PLATFORM_WIN32_NT, 6, 1, nullptr},
    };
    // The detected version is saved, then restored and detected again at the end, so later tests
    // see the real flags.
    const oslayer::OSVERSIONINFOEXA saved = State().version;
    for (const Case& c : cases) {
        // Packs the case into one traced number: major 4, minor 10 adds 410 to the platform times
        // 10000.
        SCOPED_TRACE(c.platform * 10000 + c.major * 100 + c.minor);
        State().version.platformId = static_cast<std::uint32_t>(c.platform);
        State().version.majorVersion = static_cast<std::uint32_t>(c.major);
        State().version.minorVersion = static_cast<std::uint32_t>(c.minor);
        DetectWindowsVersion();
        VersionFlags expected;
        // expected starts default-constructed; only the case's own flag is set to 1 through the
        // member pointer.
        if (c.flag) expected.*c.flag = 1;
        const VersionFlags& flags = State().versionFlags;
        // memcmp compares every byte, so any other flag being set, or this one holding a value
        // other than 1, fails the case.
        EXPECT_EQ(std::memcmp(&flags, &expected, sizeof flags), 0);
    }
    State().version = saved;
    DetectWindowsVersion();
}

}  // namespace
}  // namespace leakcheck
