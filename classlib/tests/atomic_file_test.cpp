#include "classlib/atomic_file.h"

#include <sys/stat.h>

#include "classlib/tests/ini_test_support.h"

namespace classlib {
namespace {

using AtomicFile = TemporaryFolderTest;

TEST_F(AtomicFile, MissingReadsEmptyAndWrittenBytesReadBack) {
    EXPECT_EQ(ReadWholeFile("settings.ini"), "");
    const std::string bytes("a\0b\r\n\xC0\xFF", 7);
    ASSERT_TRUE(WriteFileAtomically("settings.ini", bytes));
    EXPECT_EQ(ReadWholeFile("settings.ini"), bytes);
    ASSERT_TRUE(WriteFileAtomically("settings.ini", "short"));
    EXPECT_EQ(ReadWholeFile("settings.ini"), "short");
    EXPECT_EQ(FileNames(), std::set<std::string>{"settings.ini"});
}

TEST_F(AtomicFile, ReplacingKeepsThePermissions) {
    WriteText("settings.ini", "old");
    ASSERT_EQ(::chmod("settings.ini", 0600), 0);
    ASSERT_TRUE(WriteFileAtomically("settings.ini", "new"));
    struct stat status {};
    ASSERT_EQ(::stat("settings.ini", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(AtomicFile, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    std::filesystem::create_directories("taken/inside");
    EXPECT_FALSE(WriteFileAtomically("taken", "bytes"));
    EXPECT_TRUE(std::filesystem::is_directory("taken/inside"));
    EXPECT_FALSE(WriteFileAtomically("no_such_folder/settings.ini", "bytes"));
    EXPECT_EQ(FileNames(), std::set<std::string>{"taken"});
}

TEST_F(AtomicFile, AFolderIsNotReadAsAnEmptyFile) {
    std::filesystem::create_directories("taken");
    EXPECT_EQ(ReadWholeFile("taken"), std::nullopt);
}

}  // namespace
}  // namespace classlib
