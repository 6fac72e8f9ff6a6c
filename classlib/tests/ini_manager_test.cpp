/*
 * Tests IniManager, which keeps program settings and window placements in an INI file named in
 * Windows style and resolved against the working directory. Each test runs in its own temporary
 * working folder, and FreshManager stands for a later run of the program, so what it reads shows
 * what reached the file. The tests cover placement round trips and validation, and the list of
 * placement sections written under __Dont_Touch_Me__. They also check that malformed text and
 * other writers' changes are kept, that writes are refused where the file cannot be written, and
 * that this failure is reported once per run through the message box and debug output backends.
 * Concurrent writers are covered too.
 */
#include "classlib/ini_manager.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "classlib/tests/ini_test_support.h"
#include "oslayer/debug_output.h"
#include "runtime/message_box.h"

namespace classlib {
namespace {

using namespace std::string_literals;

// Per the cases, backslashes become path separators and a leading ".\" or "./" is dropped.
// Relative names go under the current directory; an absolute path is kept as it is.
TEST(IniFilePath, WindowsStyleNamesMapToTheWorkingDirectory) {
    const std::filesystem::path here = std::filesystem::current_path();
    struct Case {
        const char* name;
        std::filesystem::path expected;
    } cases[] = {
        {".\\tessik.INI", here / "tessik.INI"}, {"tessik.INI", here / "tessik.INI"},
        {"./tessik.INI", here / "tessik.INI"},  {"data\\tessik.INI", here / "data" / "tessik.INI"},
        {"/etc/tessik.INI", "/etc/tessik.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IniFilePath(c.name), c.expected);
    }
}

// Built on TemporaryFolderTest, so every relative name, the settings file's included, lands in the
// test's own folder.
class IniManagerTest : public TemporaryFolderTest {
  protected:
    // A manager of a later run: it knows nothing but what is in the file.
    IniManager& FreshManager() {
        // A deque keeps references to earlier elements valid when another is added at the end, so
        // references returned by earlier calls stay good for the whole test.
        IniManager& manager = managers_.emplace_back();
        // The name is given as the program passes it, backslash included, so each test goes
        // through the same path mapping.
        EXPECT_TRUE(manager.Initialise(".\\tessik.INI"));
        return manager;
    }

  private:
    std::deque<IniManager> managers_;
};

// Each placement is written by a manager that is then shut down, and read back by a new one.
// Afterwards the raw file is checked for the last, minimized placement: keys in a fixed order, the
// flags as Yes or No, and CR LF line ends.
TEST_F(IniManagerTest, PlacementIsWrittenAndReadBackByTheNextRun) {
    const WindowPlacement placements[] = {
        {10, 20, 300, 200, false, false},
        {-5, 0, 640, 480, true, false},
        {7, 8, 100, 50, false, true},
    };
    for (const WindowPlacement& placement : placements) {
        // x differs between the placements, so it names the failing one.
        SCOPED_TRACE(placement.x);
        {
            IniManager ini;
            ASSERT_TRUE(ini.Initialise(".\\tessik.INI"));
            ASSERT_TRUE(ini.UpdateWindowPlacement("BrowseDol", placement));
            ini.ShutDown();
        }
        EXPECT_EQ(FreshManager().FetchWindowPlacement("BrowseDol"), placement);
    }
    // A section never written gives nullopt, not some default placement.
    EXPECT_EQ(FreshManager().FetchWindowPlacement("BrowseFIO"), std::nullopt);
    const std::string text = ReadText(Folder() / "tessik.INI");
    EXPECT_NE(text.find("[BrowseDol]\r\nXPos=7\r\nYPos=8\r\nWidth=100\r\nHeight=50\r\n"
                        "Maximize=No\r\nMinimize=Yes\r\n"),
              std::string::npos)
        << text;
}

// A placement is returned only when XPos, YPos, Width and Height are whole numbers in range, with
// width and height above zero. Maximize and Minimize count as true only for Yes in any case, and
// are false when missing or set to anything else. When both are set, the placement comes back
// maximized and not minimized.
TEST_F(IniManagerTest, PlacementIsReadOnlyWhenItMakesSense) {
    struct Case {
        const char* name;
        const char* section;
        std::optional<WindowPlacement> expected;
    } cases[] = {
        {"complete", "XPos=1\nYPos=2\nWidth=3\nHeight=4\nMaximize=No\nMinimize=No\n",
         WindowPlacement{1, 2, 3, 4, false, false}},
        {"states missing mean normal", "XPos=1\nYPos=2\nWidth=3\nHeight=4\n",
         WindowPlacement{1, 2, 3, 4, false, false}},
        {"yes in any case", "XPos=1\nYPos=2\nWidth=3\nHeight=4\nMaximize=yes\n",
         WindowPlacement{1, 2, 3, 4, true, false}},
        {"both states: maximized wins",
         "XPos=1\nYPos=2\nWidth=3\nHeight=4\nMaximize=Yes\n"
         "Minimize=Yes\n",
         WindowPlacement{1, 2, 3, 4, true, false}},
        {"a state that is not Yes", "XPos=1\nYPos=2\nWidth=3\nHeight=4\nMinimize=1\n",
         WindowPlacement{1, 2, 3, 4, false, false}},
        {"height missing", "XPos=1\nYPos=2\nWidth=3\n", std::nullopt},
        {"not a number", "XPos=one\nYPos=2\nWidth=3\nHeight=4\n", std::nullopt},
        {"number with junk", "XPos=1px\nYPos=2\nWidth=3\nHeight=4\n", std::nullopt},
        {"out of range", "XPos=99999999999\nYPos=2\nWidth=3\nHeight=4\n", std::nullopt},
        {"zero width", "XPos=1\nYPos=2\nWidth=0\nHeight=4\n", std::nullopt},
        {"negative height", "XPos=1\nYPos=2\nWidth=3\nHeight=-4\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // WriteText replaces the whole file each round, so every case starts from its own section
        // alone.
        WriteText("tessik.INI", "[UpdateDol]\n"s + c.section);
        EXPECT_EQ(FreshManager().FetchWindowPlacement("UpdateDol"), c.expected);
    }
}

// At ShutDown the names of the placement sections go into Sectors under __Dont_Touch_Me__,
// comma-joined in the order they were first written. The plain Update of an Extra entry adds no
// name, as the expected list shows.
TEST_F(IniManagerTest, ShutDownWritesTheSectionsWrittenUnderDontTouchMe) {
    {
        IniManager& ini = FreshManager();
        ASSERT_TRUE(ini.UpdateWindowPlacement("Main", {0, 0, 800, 600, true, false}));
        ASSERT_TRUE(ini.UpdateWindowPlacement("BrowseDol", {1, 1, 200, 100, false, false}));
        ASSERT_TRUE(ini.Update("main", "Extra", "1"));
        // Before ShutDown the list is not in the file yet, so the given default comes back.
        EXPECT_EQ(ini.Fetch("__Dont_Touch_Me__", "Sectors", "none"), "none");
        ini.ShutDown();
        EXPECT_EQ(ini.Fetch("__Dont_Touch_Me__", "Sectors"), "Main,BrowseDol");
        // A list closing after the shut-down still saves its placement and is listed.
        EXPECT_TRUE(ini.UpdateWindowPlacement("SelectFIO", {2, 2, 50, 60, false, false}));
        EXPECT_TRUE(ini.Update("Main", "Extra", "2"));
    }
    // SelectFIO, written after ShutDown, is on the list a new run reads, so writes after ShutDown
    // still reach both the file and the list.
    EXPECT_EQ(FreshManager().Fetch("__Dont_Touch_Me__", "Sectors"), "Main,BrowseDol,SelectFIO");
    EXPECT_EQ(FreshManager().FetchWindowPlacement("SelectFIO"),
              (WindowPlacement{2, 2, 50, 60, false, false}));
    EXPECT_EQ(FreshManager().Fetch("Main", "Extra"), "2");
    {
        IniManager& ini = FreshManager();
        ASSERT_TRUE(ini.UpdateWindowPlacement("BrowseFIO", {1, 1, 200, 100, false, false}));
        ini.ShutDown();
    }
    // A later run adds BrowseFIO behind the names the earlier run left; the list is not replaced.
    EXPECT_EQ(FreshManager().Fetch("__Dont_Touch_Me__", "Sectors"),
              "Main,BrowseDol,SelectFIO,BrowseFIO");
}

// ShutDown creates no file when nothing was written during the run.
TEST_F(IniManagerTest, ARunThatWritesNothingLeavesNoFile) {
    IniManager& ini = FreshManager();
    ini.ShutDown();
    EXPECT_TRUE(FileNames().empty());
}

// The junk holds zero bytes, a header without its bracket, a second BrowseDol differing only in
// case, binary lines and an empty header. The placement comes from the first BrowseDol. Main has
// none because its header is unclosed, so updating Main adds a new section after the untouched
// junk, which must still open the file byte for byte.
TEST_F(IniManagerTest, MalformedFileIsReadAsFarAsItMakesSenseAndKeptWhenChanged) {
    const std::string junk =
        "\x00\x01\xff garbage\r\n[Main\r\nXPos=5\r\n[BrowseDol]\r\n"
        "XPos=1\r\nYPos=2\r\nWidth=30\r\nHeight=40\r\n[browsedol]\r\n"
        "XPos=999\r\n\x89PNG\x1a\r\n[]\r\n=x\r\n"s;
    WriteText("tessik.INI", junk);
    IniManager& ini = FreshManager();
    EXPECT_EQ(ini.FetchWindowPlacement("BrowseDol"), (WindowPlacement{1, 2, 30, 40, false, false}));
    EXPECT_EQ(ini.FetchWindowPlacement("Main"), std::nullopt);
    ASSERT_TRUE(ini.UpdateWindowPlacement("Main", {3, 4, 50, 60, false, true}));
    EXPECT_EQ(FreshManager().FetchWindowPlacement("Main"),
              (WindowPlacement{3, 4, 50, 60, false, true}));
    const std::string text = ReadText(Folder() / "tessik.INI");
    EXPECT_EQ(text.substr(0, junk.size()), junk);
}

// Text appended to the file behind the manager's back, between two Updates, is still there after
// the second one, and so is the entry the first Update wrote.
TEST_F(IniManagerTest, ChangesOfAnotherWriterAreKept) {
    IniManager& ini = FreshManager();
    ASSERT_TRUE(ini.Update("Main", "A", "1"));
    WriteText("tessik.INI", ReadText("tessik.INI") + "[Other]\r\nB=2\r\n");
    ASSERT_TRUE(ini.Update("Main", "C", "3"));
    EXPECT_EQ(ini.Fetch("Other", "B"), "2");
    EXPECT_EQ(ini.Fetch("Main", "A"), "1");
}

// A directory where the file should be makes every write fail and every Fetch give its default.
// The directory survives, and no other file is left beside it.
TEST_F(IniManagerTest, AnUnreadableFileIsNeverOverwritten) {
    std::filesystem::create_directories("tessik.INI/keep");
    IniManager& ini = FreshManager();
    EXPECT_FALSE(ini.UpdateWindowPlacement("Main", {1, 2, 3, 4, false, false}));
    EXPECT_EQ(ini.Fetch("Main", "XPos", "default"), "default");
    EXPECT_TRUE(std::filesystem::is_directory("tessik.INI/keep"));
    EXPECT_EQ(FileNames(), std::set<std::string>{"tessik.INI"});
}

// The read-only file is still read. The refused write leaves its bytes as they were, and the mode
// is put back at the end.
TEST_F(IniManagerTest, AReadOnlyFileIsReadAndAWriteToItFails) {
    WriteText("tessik.INI", "[Main]\r\nXPos=5\r\n");
    ASSERT_EQ(::chmod("tessik.INI", 0444), 0);
    IniManager& ini = FreshManager();
    EXPECT_EQ(ini.Fetch("Main", "XPos", "default"), "5");
    EXPECT_FALSE(ini.UpdateWindowPlacement("Main", {1, 2, 3, 4, false, false}));
    EXPECT_EQ(ReadText("tessik.INI"), "[Main]\r\nXPos=5\r\n");
    ASSERT_EQ(::chmod("tessik.INI", 0644), 0);
}

// Notices kept as they come; a box that would make anyone wait (the quit among them) fails the
// test.
class NoticesOnly final : public runtime::MessageBoxBackend {
  public:
    // Reaching this means the code showed a box that waits for a click; the escape button is
    // returned so the caller still gets an answer while the failure is recorded.
    runtime::MessageButton Answer(const runtime::MessageBoxRequest& request) override {
        ADD_FAILURE() << "a box that waits: " << request.caption;
        return *request.escapeButton;
    }
    void Notify(const runtime::MessageBoxRequest& request) override {
        // The lock lets notices arrive from any thread while the test reads the list.
        std::lock_guard guard(lock);
        notices.push_back(request);
    }
    std::mutex lock;
    std::vector<runtime::MessageBoxRequest> notices;
};

// A disk with no room left: a small tmpfs, filled, at `folder` (in a mount namespace of the
// test's own). False when this process may not mount.
bool MountFullDisk(const std::filesystem::path& folder) {
    // The folder must exist before a tmpfs can be mounted on it.
    std::filesystem::create_directories(folder);
    // unshare gives this process its own mount namespace, and making / recursively private keeps
    // the new mount from reaching other namespaces. The 64k size keeps filling quick. Any failure,
    // such as a lack of privilege, returns false so the caller can skip.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        return false;
    }
    // The settings file is written while there is still room, so the manager has a value to read.
    std::ofstream(folder / "tessik.INI", std::ios::binary) << "[Main]\r\nXPos=5\r\n";
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Writes 4096-byte blocks until a write or flush fails, which happens once the tmpfs is full.
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
    return true;
}

// A settings file that cannot be written loses the changes without holding anything up, and the
// run's first failure is said once: one line on the debugger output and one notice, both naming
// the file and why. The next run says it again.
TEST_F(IniManagerTest, AFileThatCannotBeWrittenIsSaidOnceARunAndWaitsForNobody) {
    struct Case {
        const char* what;
        const char* name;                      // as the program names it
        std::function<bool()> makeUnwritable;  // false: cannot be made here
        const char* why;
    } cases[] = {
        {"read-only", ".\\tessik.INI",
         [] {
             WriteText("tessik.INI", "[Main]\r\nXPos=5\r\n");
             return ::chmod("tessik.INI", 0444) == 0;
         },
         "the file is read-only"},
        {"full disk", ".\\disk\\tessik.INI", [this] { return MountFullDisk(Folder() / "disk"); },
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The full disk comes last: where it cannot be mounted, the rest has run.
        if (!c.makeUnwritable()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
        // Installs a backend that records notices and fails on waiting boxes; the one it replaces
        // is put back after each case.
        auto boxes = std::make_shared<NoticesOnly>();
        const auto previous = runtime::SetMessageBoxBackend(boxes);
        std::vector<std::string> lines;
        // Catches each debug output line for as long as the sink is in scope.
        oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
        const std::filesystem::path path = IniFilePath(c.name);
        // Two runs, each with a new manager. The counts of notices and debug lines grow by exactly
        // one per run, so a run reports its first failed write once and stays silent about the
        // second.
        for (int run = 1; run <= 2; ++run) {
            IniManager ini;
            ASSERT_TRUE(ini.Initialise(c.name));
            EXPECT_FALSE(ini.UpdateWindowPlacement("BrowseDol", {1, 2, 3, 4, false, false}));
            EXPECT_FALSE(ini.Update("Main", "XPos", "7"));
            ini.ShutDown();  // the program's end: it returns, and says nothing more
            // The old value comes back, so the refused writes left no value behind in the manager
            // either.
            EXPECT_EQ(ini.Fetch("Main", "XPos"), "5");
            ASSERT_EQ(boxes->notices.size(), static_cast<std::size_t>(run));
            const runtime::MessageBoxRequest& notice = boxes->notices.back();
            EXPECT_EQ(notice.caption, kSettingsNotSavedCaption);
            EXPECT_EQ(notice.text, SettingsNotSavedText(path, c.why));
            ASSERT_EQ(lines.size(), static_cast<std::size_t>(run));
            EXPECT_EQ(lines.back(), "tessik: could not write the settings file " + path.string() +
                                        " (" + c.why + "); settings are not kept");
        }
        runtime::SetMessageBoxBackend(previous);
    }
    ::chmod("tessik.INI", 0644);
    ::umount2((Folder() / "disk").c_str(), MNT_DETACH);
}

// The value's high bytes must come back as they were written, with no re-encoding on the way to
// the file or back.
TEST_F(IniManagerTest, Cp1251BytesPassThrough) {
    const std::string value = "\xCF\xEE\xF0\xF2 \xB9 1";  // "Порт № 1" in cp1251
    ASSERT_TRUE(FreshManager().Update("Portu", "Name", value));
    EXPECT_EQ(FreshManager().Fetch("Portu", "Name"), value);
}

// Initialise with an empty name fails, and a manager left uninitialised refuses writes and answers
// with the default or nullopt.
TEST(IniManagerUnused, NothingWorksBeforeInitialise) {
    IniManager ini;
    EXPECT_FALSE(ini.Initialise(""));
    EXPECT_FALSE(ini.Update("Main", "XPos", "1"));
    EXPECT_EQ(ini.Fetch("Main", "XPos", "d"), "d");
    EXPECT_EQ(ini.FetchWindowPlacement("Main"), std::nullopt);
}

// Four threads write twenty placements each through one manager. The next run must see each
// section's last write and a Sectors list holding all four names. The list is compared by length
// only, because the order in which the threads first write is not fixed.
TEST_F(IniManagerTest, ThreadsWritingAtOnceLoseNothing) {
    IniManager& ini = FreshManager();
    const std::vector<std::string> names = {"BrowseDol", "BrowseFIO", "BrowsePortu", "BrowseSuda"};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < names.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 1; round <= 20; ++round) {
                // x carries the round and y the thread index, so the stored values show which
                // write came last for each section.
                EXPECT_TRUE(ini.UpdateWindowPlacement(
                    names[i], {round, static_cast<int>(i), 100, 100, false, false}));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    ini.ShutDown();
    IniManager& next = FreshManager();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(next.FetchWindowPlacement(names[i]),
                  (WindowPlacement{20, static_cast<int>(i), 100, 100, false, false}));
    }
    EXPECT_EQ(next.Fetch("__Dont_Touch_Me__", "Sectors").size(),
              std::string("BrowseDol,BrowseFIO,BrowsePortu,BrowseSuda").size());
}

}  // namespace
}  // namespace classlib
