// The frame `Main` end to end, headless: the program runs as the tessik process would, the test
// acts as the user through the headless backend's driver.
#include "app/procedures/main_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/procedures/window_procedure.h"
#include "app/program/process.h"
#include "app/program/program_module.h"
#include "classlib/ini_manager.h"
#include "classlib/window_placement.h"
#include "oslayer/codepage.h"
#include "runtime/clock.h"
#include "runtime/event_numbers.h"
#include "runtime/headless_backend.h"
#include "runtime/thread_number.h"
#include "testsupport/journal.h"
#include "testsupport/scoped_folders.h"

namespace app::procedures {
namespace {

// Converts a UTF-8 literal to the runtime's ANSI code page. The frame's texts and the menu items
// the driver chooses by text compare in that code page, not in UTF-8.
std::string Cp(const char* utf8) {
    return oslayer::Utf8ToAnsi(utf8);
}

// Module under which the two test window structures are registered; RunWindowProcedure below looks
// them up by this module with "LIST" or "FORM".
constexpr const char* kTestModule = "test$frame";

// "Test list": 1 button that opens a nested form, 2 close button. "Test form": 1 entry.
void RegisterTestWindows() {
    // Registration runs once per process: a later SetUp finds "LIST" and returns at once, so
    // "FORM" is not registered twice either. A failing ASSERT_EQ below returns only from this
    // function, though the test is still marked failed.
    if (runtime::FindWindowStructure(kTestModule, "LIST")) return;
    runtime::WindowStructure list;
    list.caption = "Test list";
    list.at = {10, 10, 200, 100};
    runtime::ControlSpec button;
    button.kind = runtime::ControlKind::Button;
    button.at = {10, 10, 50, 14};
    // Both buttons come from one spec and differ only by their control number, 1 and 2 in list
    // order. TestList relies on those numbers: 1 opens the form, 2 closes the list.
    list.controls = {button, button};
    ASSERT_EQ(runtime::RegisterWindowStructure(kTestModule, "LIST", list), "");
    runtime::WindowStructure form;
    form.caption = "Test form";
    form.at = {20, 20, 150, 80};
    runtime::ControlSpec entry;
    entry.kind = runtime::ControlKind::Entry;
    form.controls = {entry};
    ASSERT_EQ(runtime::RegisterWindowStructure(kTestModule, "FORM", form), "");
}

using testsupport::Journal;

// Read by the window procedures on the program's threads. SetUp points it at the fixture's
// journal, and TearDown clears it only after joining the program thread, so no procedure writes to
// a journal that is gone.
Journal* gJournal = nullptr;
// When true, TestList::OpenFiles answers 1 instead of 0, which makes the list fail to open; SetUp
// resets it for every test.
bool gFailOpening = false;

// Nested form opened by the list's button 1. It adds nothing to WindowProcedure beyond its name,
// "UpdateTest", and proportional resizing.
class TestForm final : public WindowProcedure {
  public:
    explicit TestForm(runtime::WindowObject& window)
        : WindowProcedure("UpdateTest", window, Resizing::Proportional) {}
};

class TestList final : public WindowProcedure {
  public:
    explicit TestList(runtime::WindowObject& window)
        : WindowProcedure("TestList", window, Resizing::Proportional) {}

    // Journals each focus gain and then hands every event to WindowManager's own handling, so the
    // list otherwise behaves as it would without the test.
    int HandleEvent() override {
        const runtime::Event event = runtime::CurrentEvent();
        if (event.number == runtime::event::kGainFocus) gJournal->Add("list gains focus");
        return WindowManager::HandleEvent();
    }
    int HandleAccepted() override {
        // Only button 1 opens the form. The journal line is written once RunWindowProcedure
        // returns and names the procedure current at that point; the second test expects
        // "TestList" again after the nested form has closed.
        if (Window()->Model().AcceptedControl() == 1) {
            RunWindowProcedure(kTestModule, "FORM", {}, [](runtime::WindowObject& window) {
                return std::make_unique<TestForm>(window);
            });
            gJournal->Add("after the form: " + AppErrorManager().ProcedureName());
        }
        return WindowManager::HandleAccepted();
    }

  protected:
    // Button 2 closes the list with kRequestCompleted; the tests press it whenever they end a list
    // on purpose.
    void RegisterCloseControls() override { RegisterCloseControl(2, classlib::kRequestCompleted); }
    int OpenFiles() override { return gFailOpening ? 1 : 0; }
    // Journals the thread the list shuts down on. The tests compare that number with kFirstList
    // and the numbers after it, and also check that it appears exactly once.
    void BeforeNamePopped() override {
        gJournal->Add("list shut down on thread " + std::to_string(runtime::CurrentThreadNumber()));
    }
};

// Starter set in SetUp under "BrowseDol". It runs the list window, then journals ThreadResponse:
// the tests read "list response 1" after a close by button 2, and "list response 2" after a failed
// open or a close together with the frame.
void TestListProcedure() {
    RunWindowProcedure(kTestModule, "LIST", {}, [](runtime::WindowObject& window) {
        return std::make_unique<TestList>(window);
    });
    gJournal->Add("list response " + std::to_string(ThreadResponse));
}

class MainFrameTest : public ::testing::Test {
  protected:
    // The test windows, the journal and gFailOpening are set before the frame and the starter are
    // registered, so any list the frame starts finds all of them in place.
    void SetUp() override {
        RegisterTestWindows();
        gJournal = &journal;
        gFailOpening = false;
        RegisterMainFrame();
        SetMenuStarter("BrowseDol", TestListProcedure);
    }
    void TearDown() override {
        // Joined first, because the program's threads use the starter, Main and the journal, all
        // three of which are cleared after it. If a test failed before EndProgram, this join waits
        // until the program ends on its own.
        if (program_.joinable()) program_.join();
        SetMenuStarter("BrowseDol", {});
        RegisterMain({});
        gJournal = nullptr;
    }

    // Starts the program process as main() does and answers the frame's window.
    runtime::WindowId StartProgram() {
        // status_ is written on the program thread and read by EndProgram only after join, so the
        // write is ordered before the read.
        program_ = std::thread([this] { status_ = RunProgramProcess(); });
        // Answers the window with the frame's caption, or 0 when none appears; the callers assert
        // that it is not 0.
        return ui->WaitForWindow(kCaption);
    }
    int EndProgram() {
        program_.join();
        return status_;
    }
    // Chooses "Список Должность" and answers the window that opens.
    runtime::WindowId OpenList(runtime::WindowId frame, std::size_t count) {
        EXPECT_TRUE(ui->ChooseMenuItem(frame, Cp("Список Должность")));
        const std::vector<runtime::WindowId> lists = ui->WaitForWindows("Test list", count);
        return lists.empty() ? 0 : lists.back();
    }

    const std::string kCaption = Cp("Приложение \"Судовая роль\"");
    // Thread 2 is the network's callback window, started by the frame before any choice.
    static constexpr int kFirstList = 3;
    static std::string ShutDownOn(int thread) {
        return "list shut down on thread " + std::to_string(thread);
    }
    runtime::ScopedHeadlessBackend ui;
    Journal journal;
    // Each test gets its own working folder. The INI file written by one program run in a test is
    // therefore found by the next run in the same test, and never by another test.
    testsupport::ScopedWorkingFolder folder_{"tessik-frame"};
    // The registry folder lies inside the working folder, so folder_ must be declared, and
    // therefore built, before registry_.
    testsupport::ScopedRegistryFolder registry_{folder_.Path() / "registry"};
    std::thread program_;
    int status_ = -1;
};

TEST_F(MainFrameTest, FrameShowsEveryMenuTextAndTip) {
    const runtime::WindowId frame = StartProgram();
    ASSERT_NE(frame, 0u);
    const auto structure = ui->StructureOf(frame);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->kind, runtime::WindowKind::ApplicationFrame);
    EXPECT_EQ(structure->icon, "CINDRAL.ICO");
    EXPECT_EQ(structure->font, "MS Sans Serif");

    struct Line {
        int parent;
        const char* text;
        const char* tip;
    };
    // Parents by control number: 2 "&Файл", 6 "&Правка", 10 "&Список", 16 "Судовая роль",
    // 19 "&Отчет", 27 "&Окно", 31 "&?".
    const Line expected[] = {
        {1, "&Файл", ""},
        {2, "&Выбор принтера ...", "Выбор принтера"},
        {2, "", ""},
        {2, "&Выход", "Выход из приложения"},
        {1, "&Правка", ""},
        {6, "&Вырезать", "Вырезать и поместить в буфер обмена"},
        {6, "&Копировать", "Копировать в буфер обмена"},
        {6, "&Вставить", "Вставить содержимое буфера обмена"},
        {1, "&Список", ""},
        {10, "Список Название, флаг судна", "Список Название, флаг судна"},
        {10, "Список Должность", "Список Должность"},
        {10, "Список Тип судна, валовая вместимость", "Список Тип судна, валовая вместимость"},
        {10, "Список Порты", "Список Порты"},
        {10, "Список Фамилия Имя Отчество (Family, Name) и данные",
         "Список Фамилия Имя Отчество (Family, Name) и данные"},
        {1, "Судовая роль", ""},
        {16, "Шапка судовой роли", ""},
        {16, "Список судовых ролей", ""},
        {1, "&Отчет", "Данные отчета"},
        {19, "Печать судовой роли", "Печатать судовой роли"},
        {19, "Печатать данных членов экипажей", "Печатать данных членов экипажей"},
        {19, "Печатать судов", "Печатать судов"},
        {19, "Печатать типов судов", "Печатать типов судов"},
        {19, "Печатать портов", "Печатать портов"},
        {19, "Печатать фамилий", "Печатать фамилий"},
        {19, "Печать должностей", "Печать должностей"},
        {1, "&Окно", "Работа с Окнами."},
        {27, "Раскрыть", "Сделать все открытые окна видимыми"},
        {27, "&Каскад", "Положить друг на друга все открытые окна"},
        {27, "&Мозаика", "Показать значки всех окон"},
        {1, "&?", "Справочник о Windows"},
        {31, "&Содержание", "Просмотр содержимого файла-справки"},
        {31, "&Поиск справки о...", "Найти справку на тему"},
        {31, "&Работа со справочником", "Как работать со справочной системой"},
    };
    // The menu bar is control 1 and the expected lines follow it from control 2, so line i is
    // control i + 2. The parent numbers are control numbers: for example, "&Выбор принтера ..." at
    // index 1 is control 3, under control 2 "&Файл".
    ASSERT_EQ(structure->ControlCount(), 1 + static_cast<int>(std::size(expected)));
    EXPECT_EQ(structure->Control(1).kind, runtime::ControlKind::MenuBar);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        const int number = static_cast<int>(i) + 2;
        EXPECT_EQ(structure->Control(number).parent, expected[i].parent);
        // The text comes from the backend and the tip from the structure; both are compared in
        // ANSI, and an empty expected tip means the control has none.
        EXPECT_EQ(ui->ControlText(frame, number), Cp(expected[i].text));
        EXPECT_EQ(structure->Control(number).tip, Cp(expected[i].tip));
    }
    // The tab bar goes last in the frame's initialisation, after the refresh service started.
    EXPECT_TRUE(ui->WaitForProperty(frame, runtime::prop::kMdiTabBar, "0"));
    EXPECT_EQ(AppNetRefresh().Snapshot().EVENT, 1170) << "the refresh service was started";

    // "&Каскад" must run the standard cascade action and "&Выход" must end the program with status
    // 0; afterwards the backend's list of performed standard actions holds the cascade alone.
    EXPECT_TRUE(ui->ChooseMenuItem(frame, Cp("&Каскад")));
    EXPECT_TRUE(ui->ChooseMenuItem(frame, Cp("&Выход")));
    EXPECT_EQ(EndProgram(), 0);
    EXPECT_EQ(ui->PerformedStandardActions(),
              std::vector<runtime::StandardAction>{runtime::StandardAction::CascadeWindows});
    // Read after the program has ended: the program's global Dat must hold today's date.
    EXPECT_EQ(Dat, runtime::TODAY());
}

TEST_F(MainFrameTest, EachChoiceStartsItsOwnThreadAndNestedWindowsShareOne) {
    const runtime::WindowId frame = StartProgram();
    const runtime::WindowId first = OpenList(frame, 1);
    const runtime::WindowId second = OpenList(frame, 2);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // The frame runs on thread 1 and thread 2 is already taken before any choice, so the first
    // list gets 3 and the second gets 4.
    EXPECT_EQ(runtime::ThreadOfWindow(frame), 1);
    EXPECT_EQ(runtime::ThreadOfWindow(first), kFirstList);
    EXPECT_EQ(runtime::ThreadOfWindow(second), kFirstList + 1);

    ASSERT_TRUE(ui->PressButton(first, 1));
    const runtime::WindowId form = ui->WaitForWindow("Test form");
    ASSERT_NE(form, 0u);
    // The form opened from the first list runs on that list's thread rather than on a new one.
    EXPECT_EQ(runtime::ThreadOfWindow(form), kFirstList);
    ASSERT_TRUE(ui->RequestClose(form));
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    ASSERT_TRUE(ui->PressButton(first, 2));
    ASSERT_TRUE(ui->WaitUntilClosed(first));
    ASSERT_TRUE(ui->PressButton(second, 2));
    ASSERT_TRUE(ui->WaitUntilClosed(second));
    ASSERT_TRUE(ui->RequestClose(frame));
    EXPECT_EQ(EndProgram(), 0);

    // Each expected line is searched from where the previous one was found, so the four must occur
    // in this order, with any other lines allowed between them.
    const std::vector<std::string> lines = journal.Lines();
    const std::vector<std::string> firstThread = {"after the form: TestList", "list gains focus",
                                                  ShutDownOn(kFirstList), "list response 1"};
    auto at = lines.begin();
    for (const std::string& line : firstThread) {
        SCOPED_TRACE(line);
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end());
    }
    // The second list must have shut down exactly once, on its own thread.
    EXPECT_EQ(journal.Count(ShutDownOn(kFirstList + 1)), 1u);
}

TEST_F(MainFrameTest, AWindowThatCannotOpenStillShutsDownAndSavesNoPlacement) {
    gFailOpening = true;
    const runtime::WindowId frame = StartProgram();
    ASSERT_TRUE(ui->ChooseMenuItem(frame, Cp("Список Должность")));
    // Polls up to 20000 times, 1 ms apart, for the failed list's procedure to return. The frame is
    // closed either way, and the journal check below fails if that procedure never returned.
    for (int tries = 0; journal.Count("list response 2") == 0 && tries < 20000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ui->RequestClose(frame));
    EXPECT_EQ(EndProgram(), 0);
    // Exactly two lines: a list that cannot open never gains focus, but it still shuts down and
    // answers 2.
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{ShutDownOn(kFirstList), "list response 2"}));
    // The INI holds the frame's placement but none for TestList, because a window that failed to
    // open saves no placement.
    classlib::IniManager ini;
    ASSERT_TRUE(ini.Initialise(kIniFileName));
    EXPECT_FALSE(ini.FetchWindowPlacement("TestList").has_value());
    EXPECT_TRUE(ini.FetchWindowPlacement("Main").has_value());
}

TEST_F(MainFrameTest, PlacementComesBackAtTheNextOpen) {
    runtime::WindowId frame = StartProgram();
    runtime::WindowId list = OpenList(frame, 1);
    // Places and maximises the list, and places the frame. The list saves its placement when
    // button 2 closes it, and the frame saves its own when the program ends.
    ASSERT_TRUE(ui->Place(list, {30, 40, 260, 140}, /*maximized=*/true));
    ASSERT_TRUE(ui->Place(frame, {5, 6, 480, 300}));
    ASSERT_TRUE(ui->PressButton(list, 2));
    ASSERT_TRUE(ui->WaitUntilClosed(list));
    // The reopened list must come back maximised at the x position and width it was given above.
    list = OpenList(frame, 1);
    EXPECT_TRUE(ui->WaitForProperty(list, runtime::prop::kMaximize, "1"));
    EXPECT_EQ(ui->Property(list, runtime::prop::kXPos), "30");
    EXPECT_EQ(ui->Property(list, runtime::prop::kWidth), "260");
    ASSERT_TRUE(ui->PressButton(list, 2));
    ASSERT_TRUE(ui->WaitUntilClosed(list));
    ASSERT_TRUE(ui->RequestClose(frame));
    EXPECT_EQ(EndProgram(), 0);

    // A second program run in the same working folder reads the INI that the first run wrote.
    frame = StartProgram();
    // The frame's placement is applied property by property on its own thread.
    EXPECT_TRUE(ui->WaitForProperty(frame, runtime::prop::kXPos, "5"));
    EXPECT_TRUE(ui->WaitForProperty(frame, runtime::prop::kHeight, "300"));
    EXPECT_TRUE(ui->WaitForProperty(frame, runtime::prop::kMaximize, "0"));
    ASSERT_TRUE(ui->RequestClose(frame));
    EXPECT_EQ(EndProgram(), 0);
}

TEST_F(MainFrameTest, ClosingTheFrameEndsTheProgramAfterTheOpenListsShutDown) {
    const runtime::WindowId frame = StartProgram();
    ASSERT_NE(OpenList(frame, 1), 0u);
    ASSERT_NE(OpenList(frame, 2), 0u);
    ASSERT_TRUE(ui->RequestClose(frame));
    EXPECT_EQ(EndProgram(), 0);
    // The lists close after the program's INI shut-down and still save their placement.
    classlib::IniManager ini;
    ASSERT_TRUE(ini.Initialise(kIniFileName));
    EXPECT_TRUE(ini.FetchWindowPlacement("TestList").has_value());
    EXPECT_THAT(ini.Fetch("__Dont_Touch_Me__", "Sectors"), ::testing::HasSubstr("TestList"));
    EXPECT_EQ(journal.Count(ShutDownOn(kFirstList)), 1u);
    EXPECT_EQ(journal.Count(ShutDownOn(kFirstList + 1)), 1u);
    // Both lists answer 2 when the frame is closed under them, and no window stays open
    // afterwards.
    EXPECT_EQ(journal.Count("list response 2"), 2u);
    EXPECT_TRUE(ui->OpenCaptions().empty());
}

}  // namespace
}  // namespace app::procedures
