// A report through the real widgets: the program runs as main() runs it, the user chooses a
// report from the frame's menu, zooms the Qt preview, prints on a PDF printer and closes it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/dictionary/dictionary.h"
#include "app/procedures/main_frame.h"
#include "app/procedures/reports/report_procedures.h"
#include "app/program/program_module.h"
#include "gui/preview_window.h"
#include "gui/qt_backend.h"
#include "gui/qt_message_boxes.h"
#include "gui/qt_report_device.h"
#include "gui/qt_report_preview.h"
#include "gui/standard_actions.h"
#include "gui/tests/gui_test_support.h"
#include "oslayer/codepage.h"
#include "runtime/opened_window.h"
#include "testsupport/command_output.h"

namespace gui {
namespace {

using tests::Eventually;
using tests::FindAction;
using tests::OnGui;

// Returns the first visible PreviewWindow among the top-level widgets, or nullptr when none is
// shown. The test reads nullptr as "the preview is closed", so a preview that still exists but is
// hidden also counts as closed.
PreviewWindow* OpenPreview() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* preview = dynamic_cast<PreviewWindow*>(widget); preview && preview->isVisible()) {
            return preview;
        }
    }
    return nullptr;
}

// Puts the Qt report device and the Qt preview backend in place before the report starters are
// registered. TearDown takes them out in the reverse order.
class QtReports : public tests::QtProgramTest {
  protected:
    QtReports() : QtProgramTest("tessik-qt-reports") {}
    void SetUp() override {
        QtProgramTest::SetUp();
        // The runtime is given the addresses of the members `device_` and `previews_`. TearDown
        // must take both back out before the fixture and its members are destroyed.
        runtime::report::InstallReportDevice(&device_);
        runtime::report::InstallPreviewBackend(&previews_);
        app::procedures::RegisterReportStarters();
    }
    void TearDown() override {
        // Sets an empty starter under "Doljnosti", which is also the title the preview is expected
        // to show, before the backend and device are removed.
        app::procedures::SetMenuStarter("Doljnosti", {});
        runtime::report::InstallPreviewBackend(nullptr);
        runtime::report::InstallReportDevice(nullptr);
        QtProgramTest::TearDown();
    }

    QtReportDevice device_;
    QtPreviewBackend previews_;
};

TEST_F(QtReports, TheUserPreviewsZoomsAndPrintsAReportFromTheMenu) {
    const std::filesystem::path printed = Folder() / "printed.pdf";
    // This thread acts as the user while RunProgramWhile runs the program below. Each widget is
    // touched inside OnGui, and every wait goes through Eventually. A failed ASSERT here only
    // leaves the lambda.
    std::thread user([&] {
        // Writes no data and touches no menu until the program's frame exists.
        ASSERT_TRUE(Eventually([&] { return backend_.Frame() != nullptr; }));
        {
            // A position to print, written as another workstation would.
            using namespace app::dictionary;
            // The dictionary is opened and closed around a single insert, so the record with
            // KodDol 7 is stored before the report reads it.
            DictionaryInit();
            ASSERT_EQ(Relate(FileId::Dol)->Open(), classlib::Outcome::Ok);
            File(FileId::Dol).ClearBuffer();
            DOL.KodDol = 7;
            // The name is stored as cp1251 bytes. After the program exits, the PDF text is
            // searched for it in UTF-8.
            DOL.NazDol = oslayer::Utf8ToAnsi("Боцман");
            DOL.DolUSD = "Boatswain";
            ASSERT_EQ(Relate(FileId::Dol)->Insert(), classlib::Outcome::Ok);
            Relate(FileId::Dol)->Close();
            DictionaryKill();
        }
        ASSERT_TRUE(OnGui([&] {
            // The printer is pointed at printed.pdf before the menu item fires, so the later print
            // from the preview writes that file.
            ChosenPrinter().setOutputFormat(QPrinter::PdfFormat);
            ChosenPrinter().setOutputFileName(QString::fromStdString(printed.string()));
            QAction* item =
                FindAction(backend_.Frame()->menuBar(), QString::fromUtf8("Печать должностей"));
            // A missing item makes the lambda return false, which fails the ASSERT instead of
            // dereferencing null.
            if (item) item->trigger();
            return item != nullptr;
        }));
        ASSERT_TRUE(Eventually([] { return OpenPreview() != nullptr; }));
        EXPECT_EQ(OnGui([] { return OpenPreview()->windowTitle(); }), QStringLiteral("Doljnosti"));
        EXPECT_TRUE(OnGui([] {
            // The first combo box is taken as the zoom control. findData(150) selects the entry
            // whose data is 150, and the window's Zoom() must then report 150.
            auto* zoom = OpenPreview()->findChildren<QComboBox*>().front();
            zoom->setCurrentIndex(zoom->findData(150));
            return OpenPreview()->Zoom() == 150;
        }));
        EXPECT_TRUE(OnGui([] {
            // Clicks every button labelled "Печать" and always returns true; the real check is
            // that the PDF file appears.
            for (auto* button : OpenPreview()->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("Печать")) button->click();
            }
            return true;
        }));
        EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(printed); }));
        // The preview is closed on the GUI thread, and Exit is chosen only after no visible
        // preview remains.
        OnGui([] { return OpenPreview()->close(); });
        ASSERT_TRUE(Eventually([] { return OpenPreview() == nullptr; }));
        ChooseExit();
    });
    // The program must end with exit code 0 once the user thread has chosen Exit.
    EXPECT_EQ(RunProgramWhile(user), 0);
    // pdftotext writes the PDF's text to standard output. The record's name and the report's
    // heading must both be found, and the whole text is shown on failure.
    const std::string text = testsupport::CommandOutput("pdftotext '" + printed.string() + "' -");
    EXPECT_NE(text.find("Боцман"), std::string::npos) << text;
    EXPECT_NE(text.find("Печатать названий должностей"), std::string::npos) << text;
}

}  // namespace
}  // namespace gui
