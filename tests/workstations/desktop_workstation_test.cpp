// The real program among headless workstations: tessik on a virtual X server of the test's own,
// driven through that server with xdotool as a user would (the mouse, and typing into the entry
// clicked), and two tessik_headless, all on one data folder. A position saved in tessik must reach
// the headless ones' open lists, and one saved on a headless workstation must reach tessik (its
// refresh service logs the packet and the refresh).
//
// The windows inside tessik's frame are no windows of the X server, so the test finds them by
// their place in the frame, and knows that one has opened or closed when the pixels where it
// stands have changed (read from the frame buffer that the virtual X server keeps in a file).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/workstations/headless_workstation.h"
#include "testsupport/child_process.h"
#include "testsupport/scoped_folders.h"

namespace {

using workstations::HeadlessWorkstation;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef TESSIK_PROGRAM
constexpr const char* kTessik = TESSIK_PROGRAM;
#else
constexpr const char* kTessik = nullptr;  // built without the desktop front end
#endif

constexpr auto kPatience = 20s;

struct Point {
    int x;
    int y;
};

struct Area {
    int x;
    int y;
    int width;
    int height;
};

// The menu bar's titles (counted from 1) are told apart by the gaps between them, wider than a
// space; a menu's items are counted from 1 too.
constexpr Area kMenuBarText{0, 3, 950, 12};
constexpr int kGapBetweenTitles = 8;
constexpr int kFileMenu = 1;
constexpr int kListMenu = 3;
constexpr int kListMenuItems = 5;
constexpr int kPositionsItem = 2;  // "Список Должность"
constexpr int kMenuItemX = 40;

// Places in tessik's frame on a 1280x900 screen with the fonts of the set-up script. The lists and
// forms open at the frame's top left; their controls are laid out in dialog units of the Liberation
// Sans they use.
constexpr Point kInsertButton{203, 318};
constexpr Area kInsertButtonArea{170, 309, 66, 18};
constexpr Point kCodeEntry{224, 108};
constexpr Point kNameEntry{263, 124};
constexpr Area kFormEntriesArea{199, 102, 130, 46};
constexpr Point kFormOk{244, 175};
constexpr Area kListRows{18, 96, 365, 204};

constexpr Point kOffTheFrame{1270, 890};  // the frame is 960x660 at 0,0

constexpr const char* kFrameTitle = "^Приложение \"Судовая роль\"$";

bool OnPath(const std::string& program) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        if (::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds patience = kPatience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The runs of `true` in `marks` (first and last index), runs with fewer than `gap` falses
// between them taken as one.
std::vector<std::pair<int, int>> Runs(const std::vector<bool>& marks, int gap) {
    std::vector<std::pair<int, int>> runs;
    for (int at = 0; at < static_cast<int>(marks.size()); ++at) {
        if (!marks[at]) continue;
        if (!runs.empty() && at - runs.back().second <= gap) {
            runs.back().second = at;
        } else {
            runs.emplace_back(at, at);
        }
    }
    return runs;
}

// Answers whether the child has ended, leaving it to be waited for.
bool HasEnded(const testsupport::ChildProcess& child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           info.si_pid != 0;
}

// Xvfb on a display it chooses itself, keeping its frame buffer in a file of `folder`; ended with
// the object.
class VirtualScreen {
  public:
    explicit VirtualScreen(const fs::path& folder)
        : frameBuffer_(folder / "Xvfb_screen0"),
          server_({{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                    "-fbdir", folder.string()},
                   {},
                   {}}) {
        const std::string number = server_.ReadLine(30s);
        if (!number.empty()) display_ = "DISPLAY=:" + number;
        ReadLayout();
    }
    ~VirtualScreen() {
        if (server_.Pid() != 0) server_.Signal(SIGTERM);
        (void)server_.WaitForEnd();
    }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    [[nodiscard]] bool Ready() const { return !display_.empty() && bytesPerLine_ > 0; }
    // "DISPLAY=:<n>", for a child's environment.
    [[nodiscard]] const std::string& Display() const { return display_; }

    // Runs xdotool on this screen and answers the lines it wrote (nothing when it failed).
    std::vector<std::string> Xdo(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"env", display_, "xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        testsupport::ChildProcess xdotool({command, {}, {}});
        std::vector<std::string> lines;
        for (std::string line = xdotool.ReadLine(); !line.empty(); line = xdotool.ReadLine())
            lines.push_back(line);
        const int status = xdotool.WaitForEnd();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.clear();
        return lines;
    }

    // The screen's pixels in `area`, as the frame buffer holds them.
    [[nodiscard]] std::string Pixels(const Area& area) const {
        std::ifstream file(frameBuffer_, std::ios::binary);
        std::string pixels;
        std::string row(static_cast<std::size_t>(area.width * bytesPerPixel_), '\0');
        for (int y = area.y; y < area.y + area.height; ++y) {
            file.seekg(pixelsStart_ + y * bytesPerLine_ + area.x * bytesPerPixel_);
            file.read(row.data(), static_cast<std::streamsize>(row.size()));
            pixels += row;
        }
        return pixels;
    }

    // For each pixel line of `area`: whether it differs from the area's last line.
    [[nodiscard]] std::vector<bool> LinesUnlikeTheLast(const Area& area) const {
        const std::string pixels = Pixels(area);
        const std::string_view all(pixels);
        const std::size_t line = all.size() / area.height;
        std::vector<bool> unlike;
        for (std::size_t at = 0; at < all.size(); at += line)
            unlike.push_back(all.substr(at, line) != all.substr(all.size() - line));
        return unlike;
    }
    // For each pixel column of `area`: whether it differs from the area's last column.
    [[nodiscard]] std::vector<bool> ColumnsUnlikeTheLast(const Area& area) const {
        const std::string pixels = Pixels(area);
        const std::string_view all(pixels);
        const std::size_t pixel = bytesPerPixel_;
        const std::size_t line = pixel * area.width;
        std::vector<bool> unlike(area.width, false);
        for (std::size_t start = 0; start < all.size(); start += line) {
            const std::string_view last = all.substr(start + line - pixel, pixel);
            for (int x = 0; x < area.width; ++x)
                if (all.substr(start + x * pixel, pixel) != last) unlike[x] = true;
        }
        return unlike;
    }

  private:
    // The frame buffer file is an X window dump: a header of big-endian 32-bit fields, a colour
    // map of 12 bytes a colour, then the pixels line by line.
    void ReadLayout() {
        std::ifstream file(frameBuffer_, std::ios::binary);
        std::uint8_t header[80] = {};
        if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return;
        const auto field = [&header](int index) {
            const std::uint8_t* at = header + 4 * index;
            return static_cast<long>(std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 |
                                     std::uint32_t{at[2]} << 8 | std::uint32_t{at[3]});
        };
        bytesPerPixel_ = field(11) / 8;
        bytesPerLine_ = field(12);
        pixelsStart_ = field(0) + 12 * field(19);
    }

    fs::path frameBuffer_;
    testsupport::ChildProcess server_;
    std::string display_;
    long bytesPerPixel_ = 0;
    long bytesPerLine_ = 0;
    long pixelsStart_ = 0;
};

// tessik on the virtual screen, logging its refresh service to a file; on a failure it is ended
// with SIGTERM.
class DesktopWorkstation {
  public:
    DesktopWorkstation(VirtualScreen& screen, const fs::path& data, const fs::path& registry,
                       fs::path log)
        : screen_(screen),
          log_(std::move(log)),
          process_({{"env", "QT_QPA_PLATFORM=xcb", screen.Display(),
                     "TESSIK_REGISTRY_DIR=" + registry.string(),
                     "TESSIK_DEBUG_LOG=" + log_.string(), kTessik, "/quorrellog"},
                    {},
                    data}) {
        WaitUntil([this] {
            const auto found = screen_.Xdo({"search", "--onlyvisible", "--name", kFrameTitle});
            if (found.size() == 1) frame_ = found.front();
            return !frame_.empty();
        });
    }
    ~DesktopWorkstation() {
        if (process_.Pid() != 0 && !HasEnded(process_)) process_.Signal(SIGTERM);
        (void)process_.WaitForEnd();
    }
    DesktopWorkstation(const DesktopWorkstation&) = delete;
    DesktopWorkstation& operator=(const DesktopWorkstation&) = delete;

    [[nodiscard]] bool Shown() const { return !frame_.empty(); }

    // Opens the positions list from the menu "Список" and waits until it shows.
    ::testing::AssertionResult OpenPositions() {
        const std::string before = screen_.Pixels(kInsertButtonArea);
        if (!ChooseFromMenu(kListMenu, kPositionsItem, kListMenuItems))
            return ::testing::AssertionFailure() << "the menu \"Список\" did not open";
        if (!WaitForChange(kInsertButtonArea, before))
            return ::testing::AssertionFailure() << "the positions list did not open";
        insertReady_ = screen_.Pixels(kInsertButtonArea);
        return ::testing::AssertionSuccess();
    }

    // Saves a new position through the open list's "Добавить" and its form's OK, and waits until
    // the form has closed.
    ::testing::AssertionResult SavePosition(const std::string& code, const std::string& name) {
        const std::string before = screen_.Pixels(kFormEntriesArea);
        Click(kInsertButton);
        if (!WaitForChange(kFormEntriesArea, before))
            return ::testing::AssertionFailure() << "the insert form did not open";
        TypeInto(kCodeEntry, code);
        TypeInto(kNameEntry, name);
        Click(kFormOk);
        // The list's buttons are disabled while its form is open.
        if (!WaitUntil([this] { return screen_.Pixels(kInsertButtonArea) == insertReady_; }))
            return ::testing::AssertionFailure() << "the insert form did not close";
        return ::testing::AssertionSuccess();
    }

    // How many rows the open positions list shows: the runs of pixel lines of its rows that
    // differ from its last line, which is empty background while the list is not full.
    [[nodiscard]] int RowsShown() const {
        return static_cast<int>(Runs(screen_.LinesUnlikeTheLast(kListRows), 1).size());
    }

    [[nodiscard]] std::uintmax_t LogSize() const {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(log_, error);
        return error ? 0 : size;
    }
    // Whether the log has gained, since it had `from` bytes, the refresh service's line for a
    // packet from `sender` and after it the line of the refresh processed.
    [[nodiscard]] bool LoggedRefreshFrom(std::uintmax_t from, const std::string& sender) const {
        std::ifstream file(log_);
        file.seekg(static_cast<std::streamoff>(from));
        bool received = false;
        for (std::string line; std::getline(file, line);) {
            if (!received) {
                received =
                    line.find("NetServer.TakeEvent - Received Packet") != std::string::npos &&
                    line.find(" FromNetName = " + sender + " ") != std::string::npos;
            } else if (line.find("NetRefresh.Process - Received Message") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Ends the program through its menu "Файл" -> "Выход"; answers whether it ended with 0.
    bool Exit() {
        if (!ChooseFromMenu(kFileMenu, 2, 2)) return false;
        if (!WaitUntil([this] { return HasEnded(process_); })) return false;
        const int status = process_.WaitForEnd();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    // Clicks `at` in the frame, then moves the pointer off the frame, so that neither it nor a
    // control's hover look is in the pixels the test compares.
    void Click(Point at) { ClickIn(frame_, at); }
    void ClickIn(const std::string& window, Point at) {
        screen_.Xdo({"mousemove", "--window", window, std::to_string(at.x), std::to_string(at.y),
                     "click", "1", "mousemove", std::to_string(kOffTheFrame.x),
                     std::to_string(kOffTheFrame.y)});
    }

    // Types `text` into the entry at `at` in place of what it holds. The keys go to the frame's
    // X window, whose focus the entry clicked has inside it.
    void TypeInto(Point at, const std::string& text) {
        Click(at);
        screen_.Xdo({"windowfocus", frame_});
        screen_.Xdo({"key", "ctrl+a"});
        screen_.Xdo({"type", "--delay", "50", text});
    }

    // Chooses item `item` (from 1) of the menu bar's title number `title` (from 1) and waits
    // until its popup has closed; false when no popup opened. The items are of one height.
    bool ChooseFromMenu(int title, int item, int items) {
        const auto titles = Runs(screen_.ColumnsUnlikeTheLast(kMenuBarText), kGapBetweenTitles);
        if (static_cast<int>(titles.size()) < title) return false;
        const auto [left, right] = titles[title - 1];
        Click({kMenuBarText.x + (left + right) / 2, kMenuBarText.y + kMenuBarText.height / 2});
        std::string popup;
        if (!WaitUntil([&] { return !(popup = Popup()).empty(); })) return false;
        const int height =
            ShellValue(screen_.Xdo({"getwindowgeometry", "--shell", popup}), "HEIGHT");
        ClickIn(popup, {kMenuItemX, height * (2 * item - 1) / (2 * items)});
        return WaitUntil([&] { return Popup().empty(); });
    }

    // The menu popup open now ("" when none): tessik's only visible window besides the frame.
    std::string Popup() const {
        for (const std::string& window :
             screen_.Xdo({"search", "--onlyvisible", "--classname", "^tessik$"})) {
            if (window != frame_) return window;
        }
        return "";
    }

    // Waits until the pixels of `area` differ from `before` and are the same in two readings
    // running.
    bool WaitForChange(const Area& area, const std::string& before) const {
        std::string seen = before;
        return WaitUntil([&] {
            const std::string now = screen_.Pixels(area);
            const bool settled = now != before && now == seen;
            seen = now;
            return settled;
        });
    }

    static int ShellValue(const std::vector<std::string>& lines, const std::string& name) {
        for (const std::string& line : lines) {
            if (line.rfind(name + "=", 0) == 0) return std::stoi(line.substr(name.size() + 1));
        }
        return 0;
    }

    VirtualScreen& screen_;
    fs::path log_;
    testsupport::ChildProcess process_;
    std::string frame_;
    std::string insertReady_;  // "Добавить" as the open list shows it when it takes clicks
};

class DesktopWorkstationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kTessik) GTEST_SKIP() << "tessik is not built (TESSIK_BUILD_GUI is off)";
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
        }
    }

    fs::path Registry(const std::string& machine) const {
        const fs::path folder = machines_.Path() / machine;
        fs::create_directories(folder);
        return folder;
    }

    testsupport::ScopedTemporaryFolder data_{"tessik-desktop-data"};
    testsupport::ScopedTemporaryFolder machines_{"tessik-desktop-machines"};
    testsupport::ScopedTemporaryFolder screenFolder_{"tessik-desktop-screen"};
};

TEST_F(DesktopWorkstationTest, PositionsSavedInTessikAndOnHeadlessOnesReachEachOther) {
    VirtualScreen screen(screenFolder_.Path());
    ASSERT_TRUE(screen.Ready()) << "Xvfb did not start";
    DesktopWorkstation tessik(screen, data_.Path(), Registry("desktop"),
                              machines_.Path() / "tessik.log");
    ASSERT_TRUE(tessik.Shown()) << "tessik's frame did not show";
    HeadlessWorkstation a(HeadlessWorkstation::Command(data_.Path(), Registry("a")));
    HeadlessWorkstation b(HeadlessWorkstation::Command(data_.Path(), Registry("b")));
    ASSERT_TRUE(a.Ready() && b.Ready()) << "a headless workstation did not start";
    ASSERT_TRUE(a.ListsServers(2));
    ASSERT_TRUE(b.ListsServers(2));
    const std::string listOnA = a.Open(workstations::kDolMenuItem);
    const std::string listOnB = b.Open(workstations::kDolMenuItem);
    ASSERT_NE(listOnA, "");
    ASSERT_NE(listOnB, "");

    ASSERT_TRUE(tessik.OpenPositions());
    ASSERT_TRUE(tessik.SavePosition("17", "Bosun"));
    EXPECT_TRUE(WaitUntil([&] { return tessik.RowsShown() == 1; }))
        << "tessik's list does not show the position saved in it";
    EXPECT_TRUE(a.Shows(listOnA, "Bosun"));
    EXPECT_TRUE(b.Shows(listOnB, "Bosun"));
    EXPECT_TRUE(a.Shows(listOnA, "17")) << "the code typed into tessik's form";

    const std::string sender = a.Name();
    const std::uintmax_t logSize = tessik.LogSize();
    ASSERT_TRUE(a.InsertPosition(listOnA, 18, "Cook"));
    EXPECT_TRUE(b.Shows(listOnB, "Cook"));
    EXPECT_TRUE(WaitUntil([&] { return tessik.LoggedRefreshFrom(logSize, sender); }))
        << "tessik's log shows no refresh received from the headless workstation";
    EXPECT_TRUE(WaitUntil([&] { return tessik.RowsShown() == 2; }))
        << "tessik's list does not show the position saved on the headless workstation";

    EXPECT_TRUE(tessik.Exit());
    EXPECT_TRUE(a.Quit());
    EXPECT_TRUE(b.Quit());
}

}  // namespace
