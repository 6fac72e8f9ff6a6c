// The reports as the user starts them: from the frame's "&Отчет" menu, each on a thread of its
// own, with the whole program running.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/procedures/main_frame.h"
#include "app/procedures/procedures.h"
#include "app/procedures/reports/report_procedures.h"
#include "app/program/process.h"
#include "app/program/program_module.h"
#include "oslayer/codepage.h"
#include "runtime/headless_backend.h"
#include "runtime/report/report_preview.h"
#include "testsupport/scoped_folders.h"

namespace app::procedures {
namespace {

// Runs the whole program on a thread of the fixture's own. TearDown joins that thread before
// clearing every report's menu starter by name, the crew-list starter and Main, so no program
// thread can still be using a starter while it is cleared.
class ReportMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterMainFrame();
        RegisterReportStarters();
    }
    void TearDown() override {
        if (program_.joinable()) program_.join();
        for (const char* name : {"SudovajRol", "DannueSudna", "SudaReport", "TipuSudovReport",
                                 "PortuReport", "FIOReport", "Doljnosti"}) {
            SetMenuStarter(name, {});
        }
        SetCrewListReportStarter({});
        RegisterMain({});
    }

    runtime::ScopedHeadlessBackend ui;
    testsupport::ScopedWorkingFolder folder_{"tessik-report-menu"};
    std::thread program_;
};

TEST_F(ReportMenuTest, EachReportItemRunsItsReportWhichNamesItselfAndKeepsItsPlacement) {
    int status = -1;
    // status is written on the program thread and read only after program_ has been joined.
    program_ = std::thread([&] { status = RunProgramProcess(); });
    const runtime::WindowId frame =
        ui->WaitForWindow(oslayer::Utf8ToAnsi("Приложение \"Судовая роль\""));
    ASSERT_NE(frame, 0u);
    struct Case {
        const char* item;
        const char* name;
    } cases[] = {{"Печать должностей", "Doljnosti"},
                 {"Печать судовой роли", "SudovajRol"},
                 {"Печатать фамилий", "FIO"},
                 {"Печатать портов", "Portu"},
                 {"Печатать данных членов экипажей", "DannueSudna"},
                 {"Печатать судов", "Suda"},
                 {"Печатать типов судов", "TipuSudov"}};
    // The cases run one after another. Each chooses its item, waits for the "No Records" box,
    // checks that the box names the report, and answers Ok before the next item is chosen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ui->ChooseMenuItem(frame, oslayer::Utf8ToAnsi(c.item)));
        // The data files are empty: each report says so in its own name.
        const auto box = ui->WaitForMessageBox();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->caption, "No Records");
        EXPECT_NE(box->text.find(c.name), std::string::npos) << box->text;
        ASSERT_TRUE(ui->AnswerMessageBox(runtime::MessageButton::Ok));
    }
    ASSERT_TRUE(ui->RequestClose(frame));
    program_.join();
    EXPECT_EQ(status, 0);
    // After the program has ended, the INI in the working folder must hold a placement under each
    // name the boxes showed.
    classlib::IniManager ini;
    ASSERT_TRUE(ini.Initialise(kIniFileName));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ini.FetchWindowPlacement(c.name).has_value());
    }
}

}  // namespace
}  // namespace app::procedures
