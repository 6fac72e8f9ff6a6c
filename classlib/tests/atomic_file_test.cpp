/*
 * Checks WriteFileAtomically and ReadWholeFile on the TemporaryFolderTest fixture using relative
 * paths only. Written bytes must read back exactly. Replacing a file keeps its permission bits and
 * any symbolic links on the way to it. A failed or refused write leaves the target as it was.
 * After every write, FileNames() shows that no extra file is left beside the target.
 */
#include "classlib/atomic_file.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "classlib/tests/ini_test_support.h"

namespace classlib {
namespace {

using AtomicFile = TemporaryFolderTest;

TEST_F(AtomicFile, MissingReadsEmptyAndWrittenBytesReadBack) {
    // A missing file reads as an empty string, not as std::nullopt. A folder gives std::nullopt
    // instead (see the last test).
    EXPECT_EQ(ReadWholeFile("settings.ini"), "");
    // The length 7 is passed explicitly so the zero byte stays in the string; built from the C
    // string alone, it would end after "a".
    const std::string bytes("a\0b\r\n\xC0\xFF", 7);
    ASSERT_TRUE(WriteFileAtomically("settings.ini", bytes));
    EXPECT_EQ(ReadWholeFile("settings.ini"), bytes);
    // The second text is shorter than the first: "short" is 5 bytes over 7. Reading back exactly
    // "short" shows the file is replaced whole, with no tail of the old bytes left.
    ASSERT_TRUE(WriteFileAtomically("settings.ini", "short"));
    EXPECT_EQ(ReadWholeFile("settings.ini"), "short");
    EXPECT_EQ(FileNames(), std::set<std::string>{"settings.ini"});
}

TEST_F(AtomicFile, ReplacingKeepsThePermissions) {
    WriteText("settings.ini", "old");
    // The mask 0777 is applied to st_mode when checking, so only the permission bits are compared
    // and the file-type bits are dropped.
    ASSERT_EQ(::chmod("settings.ini", 0600), 0);
    ASSERT_TRUE(WriteFileAtomically("settings.ini", "new"));
    struct stat status {};
    ASSERT_EQ(::stat("settings.ini", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(AtomicFile, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    std::filesystem::create_directories("taken/inside");
    // "taken" is a folder that has content, so writing a file under that name must fail, and the
    // folder and its content must stay.
    EXPECT_FALSE(WriteFileAtomically("taken", "bytes"));
    EXPECT_TRUE(std::filesystem::is_directory("taken/inside"));
    // The parent folder is missing, so the write fails without creating it. FileNames() then shows
    // that neither attempt left a temporary file behind.
    EXPECT_FALSE(WriteFileAtomically("no_such_folder/settings.ini", "bytes"));
    EXPECT_EQ(FileNames(), std::set<std::string>{"taken"});
}

// chmod a-w, u-w: the owner's write bit is what the user takes away; it holds for the superuser
// too, who could write the file anyway.
TEST_F(AtomicFile, AFileMadeReadOnlyIsNotWrittenAndKeepsItsContents) {
    struct Case {
        const char* what;
        mode_t mode;
    } cases[] = {{"a-w", 0444}, {"u-w", 0464}};
    for (const auto& [what, mode] : cases) {
        SCOPED_TRACE(what);
        WriteText("settings.ini", "old");
        ASSERT_EQ(::chmod("settings.ini", mode), 0);
        // The refusal must come from the file's own mode bits. The folder stays writable
        // throughout.
        EXPECT_FALSE(WriteFileAtomically("settings.ini", "new"));
        EXPECT_EQ(ReadText("settings.ini"), "old");
        struct stat status {};
        ASSERT_EQ(::stat("settings.ini", &status), 0);
        // Even a failed attempt must leave the mode exactly as the case set it.
        EXPECT_EQ(status.st_mode & 0777, mode);
        EXPECT_EQ(FileNames(), std::set<std::string>{"settings.ini"});
        // Write permission is given back and the file removed, so the next case begins from a
        // newly written settings.ini.
        ASSERT_EQ(::chmod("settings.ini", 0644), 0);
        std::filesystem::remove("settings.ini");
    }
}

TEST_F(AtomicFile, ALinkIsFollowedAndKept) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
        bool targetExists;
    } cases[] = {
        {"link into a folder", {{"settings.ini", "real/settings.ini"}}, true},
        {"link to a link",
         {{"settings.ini", "middle.ini"}, {"middle.ini", "real/settings.ini"}},
         true},
        {"link to a missing file", {{"settings.ini", "real/settings.ini"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories("real");
        if (c.targetExists) WriteText("real/settings.ini", "old");
        // create_symlink(target, link) makes `link` point at `target`. Links are made in list
        // order, so "link to a link" builds the chain from the top name down.
        for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, link);
        // In the "missing file" case the write must create real/settings.ini through the dangling
        // link, not replace the link with a regular file.
        ASSERT_TRUE(WriteFileAtomically("settings.ini", "new"));
        for (const auto& [link, target] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
            EXPECT_EQ(std::filesystem::read_symlink(link), target);
        }
        EXPECT_EQ(ReadText("real/settings.ini"), "new");
        EXPECT_EQ(ReadWholeFile("settings.ini"), "new");
        // The folder of the resolved target must hold only the target itself, with no temporary
        // file left next to it.
        std::set<std::string> inReal;
        for (const auto& item : std::filesystem::directory_iterator("real"))
            inReal.insert(item.path().filename().string());
        EXPECT_EQ(inReal, std::set<std::string>{"settings.ini"});
        for (const auto& [link, target] : c.links) std::filesystem::remove(link);
        std::filesystem::remove_all("real");
    }
    // The two links point at each other, so resolving them never reaches a file. The write must
    // fail, and the link must survive the attempt.
    std::filesystem::create_symlink("loop.ini", "settings.ini");
    std::filesystem::create_symlink("settings.ini", "loop.ini");
    EXPECT_FALSE(WriteFileAtomically("settings.ini", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink("settings.ini"));
}

TEST_F(AtomicFile, AFolderIsNotReadAsAnEmptyFile) {
    std::filesystem::create_directories("taken");
    // A folder must be told apart from a missing file: it gives std::nullopt, while a missing file
    // gives "".
    EXPECT_EQ(ReadWholeFile("taken"), std::nullopt);
}

}  // namespace
}  // namespace classlib
