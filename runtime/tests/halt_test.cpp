/*
 * Death tests of HALT. It ends the process with the given exit code and writes the reason where
 * the death test can match it. It also flushes fully buffered C stdio output before ending.
 */
#include "runtime/halt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace runtime {
namespace {

TEST(HaltDeathTest, EndsTheProcessWithTheCodeAndTheReasonOnTheDebuggerOutput) {
    // The threadsafe style runs the test binary again for the child, rather than forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HALT(kFatalExitCode, "Fatal: disk on fire"),
                testing::ExitedWithCode(kFatalExitCode), "Fatal: disk on fire");
    // With no reason, the expected pattern is empty, and an empty pattern matches any output.
    EXPECT_EXIT(HALT(9), testing::ExitedWithCode(9), "");
}

TEST(HaltDeathTest, FlushesBufferedOutputBeforeEnding) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fixed name: the death test's child runs this body again in a process of its own.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "tessik_halt_flush_test.txt";
    std::filesystem::remove(path);
    // The file gets a 64 KiB full buffer, so its text is still unwritten when HALT runs and
    // reaches the file only if HALT flushes.
    EXPECT_EXIT(
        {
            FILE* file = std::fopen(path.c_str(), "w");
            std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
            std::fputs("still buffered", file);
            HALT(1);
        },
        testing::ExitedWithCode(1), "");
    // Read in the parent after the child has ended.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "still buffered");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace runtime
