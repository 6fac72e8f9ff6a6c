// The test support library: folders and settings are put back, the journal keeps every line.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "testsupport/child_process.h"
#include "testsupport/journal.h"
#include "testsupport/scoped_folders.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

TEST(ScopedWorkingFolder, IsTheWorkingFolderWhileItLivesAndGoesWithItsFiles) {
    const fs::path before = fs::current_path();
    fs::path folder;
    {
        ScopedWorkingFolder working("testsupport");
        folder = working.Path();
        EXPECT_TRUE(fs::is_empty(folder));
        // The working folder as the system reports it has symbolic links resolved, so the folder
        // is compared in canonical form in case the temporary folder's path holds a link.
        EXPECT_EQ(fs::current_path(), fs::canonical(folder));
        // Relative paths land in the scoped folder, so its removal must also take a nonempty
        // subfolder.
        fs::create_directories("inner");
        std::ofstream("inner/file.txt") << "left behind";
    }
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_FALSE(fs::exists(folder));
}

TEST(ScopedTemporaryFolder, StartsEmptyEvenWhenAnEarlyRunLeftItsFolder) {
    fs::path folder;
    {
        ScopedTemporaryFolder first("testsupport");
        folder = first.Path();
        std::ofstream(folder / "stale.txt") << "from a run that crashed";
    }
    // The first folder went with its file; remaking both mimics a run that ended before its
    // destructor, and the same prefix, process and test name lead back to that very path.
    fs::create_directories(folder);
    std::ofstream(folder / "stale.txt") << "from a run that crashed";
    ScopedTemporaryFolder again("testsupport");
    EXPECT_EQ(again.Path(), folder);
    EXPECT_TRUE(fs::is_empty(again.Path()));
}

class ParameterizedFolderTest : public ::testing::TestWithParam<int> {};

// A parameterised test's name holds a slash before its instance index, which RunningTestName
// replaces, so the folder stays a direct child of the temporary folder.
TEST_P(ParameterizedFolderTest, IsOneFolderRightBelowTheTemporaryFolderAndGoesEntirely) {
    fs::path folder;
    {
        ScopedTemporaryFolder scoped("testsupport");
        folder = scoped.Path();
        EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
    }
    EXPECT_FALSE(fs::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(Instance, ParameterizedFolderTest, ::testing::Values(1));

// The variable is unset first, so the outer object keeps no previous value and its destructor must
// unset it, while the inner one must put back the outer's value.
TEST(ScopedRegistryFolder, PutsBackThePreviousValueOrNone) {
    const char* kVariable = "TESSIK_REGISTRY_DIR";
    ::unsetenv(kVariable);
    {
        ScopedRegistryFolder outer("/tmp/outer");
        {
            ScopedRegistryFolder inner("/tmp/inner");
            EXPECT_STREQ(std::getenv(kVariable), "/tmp/inner");
        }
        EXPECT_STREQ(std::getenv(kVariable), "/tmp/outer");
    }
    EXPECT_EQ(std::getenv(kVariable), nullptr);
}

TEST(Journal, KeepsEveryLineWrittenFromSeveralThreads) {
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 200;
    Journal journal;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&journal, t] {
            for (int i = 0; i < kLinesEach; ++i) journal.Add(t % 2 == 0 ? "even" : "odd");
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(journal.Lines().size(), static_cast<std::size_t>(kThreads * kLinesEach));
    // Threads 0 and 2 of the four write "even": 4 / 2 * 200 = 400 of the 800 lines.
    EXPECT_EQ(journal.Count("even"), static_cast<std::size_t>(kThreads / 2 * kLinesEach));
    EXPECT_EQ(journal.Count("none"), 0u);
}

// A command written to a child that has ended fails the test with how the child ended, and the
// test program goes on (a broken pipe does not end it).
TEST(ChildProcess, ACommandToAnEndedChildFailsWithHowItEnded) {
    struct Case {
        const char* script;
        const char* failure;
    };
    const Case cases[] = {
        {"exit 3", "the child exited with 3"},
        {"kill -9 $$", "the child ended by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProcess child({{"sh", "-c", c.script}, {}, {}});
        siginfo_t end{};  // looked at, not waited for: the child stays to be asked
        // WNOWAIT leaves the ended child waitable, so Say surely meets an ended child and
        // WaitForEnd can still reap it afterwards.
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.Pid()), &end, WEXITED | WNOWAIT), 0);
        // EXPECT_NONFATAL_FAILURE passes only when Say records exactly one nonfatal failure whose
        // message contains the expected text.
        EXPECT_NONFATAL_FAILURE(child.Say("status"), c.failure);
        (void)child.WaitForEnd();
    }
}

}  // namespace
}  // namespace testsupport
