// The report procedures' PDF through the Qt report device: the document information, the texts
// of a list report, and the crew list's 400 dpi page images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>

#include "app/dictionary/dictionary.h"
#include "app/procedures/reports/report_procedures.h"
#include "app/program/program_module.h"
#include "gui/qt_report_device.h"
#include "oslayer/codepage.h"
#include "runtime/report/report_preview.h"
#include "runtime/threads.h"
#include "testsupport/command_output.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testsupport::CommandOutput;
using namespace app::dictionary;
using runtime::report::PreviewChoice;

template <std::size_t N>
void Put(runtime::String<N>& field, std::string_view utf8) {
    field = oslayer::Utf8ToAnsi(utf8);
}

class ReportPdfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("report_pdf_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        app::ProgramStaticInit();
        app::AppErrorManager().Initialise(&app::AppErrorStatus);
        for (int i = 0; i < kFileCount; ++i) File(FileIdAt(i)).ClearBuffer();
        DictionaryInit();
        runtime::report::InstallPreviewBackend(&previews_);
        runtime::report::InstallReportDevice(&device_);
    }
    void TearDown() override {
        runtime::report::InstallReportDevice(nullptr);
        runtime::report::InstallPreviewBackend(nullptr);
        DictionaryKill();
        app::ProgramStaticTerm();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    template <typename Fill>
    void Add(FileId file, Fill fill) {
        ASSERT_EQ(Relate(file)->Open(), classlib::Outcome::Ok);
        File(file).ClearBuffer();
        fill();
        ASSERT_EQ(Relate(file)->Insert(), classlib::Outcome::Ok);
        Relate(file)->Close();
    }

    // Runs `procedure` and writes its PDF (the preview's third target) to `path`.
    void ExportPdf(void (*procedure)(), const std::string& caption, const fs::path& path) {
        const int thread = runtime::StartThread(procedure, 50000);
        const auto preview = previews_.WaitForPreview(caption, std::chrono::seconds(60));
        ASSERT_TRUE(preview.has_value());
        PreviewChoice choice;
        choice.kind = PreviewChoice::Kind::Export;
        choice.target = 2;
        choice.path = path.string();
        previews_.Choose(*preview, choice);
        previews_.Choose(*preview, PreviewChoice{});
        runtime::WaitForThreadEnd(thread);
    }

    fs::path dir_, old_;
    runtime::report::HeadlessPreviewBackend previews_;
    QtReportDevice device_;
};

TEST_F(ReportPdfTest, AListReportsPdfNamesItselfAndHoldsItsHeadingsAndValues) {
    Add(FileId::Dol, [] {
        DOL.KodDol = 7;
        Put(DOL.NazDol, "Боцман");
        Put(DOL.DolUSD, "Boatswain");
    });
    const fs::path path = dir_ / "dol.pdf";
    ExportPdf(app::procedures::Doljnosti, "Doljnosti", path);
    const std::string info = CommandOutput("pdfinfo '" + path.string() + "'");
    for (const char* line : {"Title:           KZ Report\n", "Subject:         Doljnosti\n",
                             "Creator:         tessik\n", "Producer:        Doljnosti\n",
                             "Author:          \n", "Keywords:        \n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(info.find(line), std::string::npos) << info;
    }
    const std::string text = CommandOutput("pdftotext -layout '" + path.string() + "' -");
    for (const char* expected : {"Печатать названий должностей", "Код должности",
                                 "Должность на английском", "Боцман", "Boatswain"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
    EXPECT_TRUE(std::regex_search(text, std::regex("Page +1"))) << text;
    EXPECT_EQ(CommandOutput("pdfimages -list '" + path.string() + "' | tail -n +3"), "");
}

TEST_F(ReportPdfTest, TheCrewListsPdfIsMadeOf400DpiPageImages) {
    Add(FileId::ShapkaBazuSudovoiRoli, [] {
        SHS.KodSudna = 1;
        Put(SHS.NameShip, "Вега");
    });
    Add(FileId::BazaFIO, [] {
        DOL1.KODSUDNA = 1;
        Put(DOL1.FIO, "Иванов Иван Иванович");
    });
    const fs::path path = dir_ / "crew.pdf";
    ExportPdf(app::procedures::SudovajRol, "SudovajRol", path);
    const std::string info = CommandOutput("pdfinfo '" + path.string() + "'");
    EXPECT_NE(info.find("Subject:         SudovajRol\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           KZ Report\n"), std::string::npos) << info;
    const std::string images = CommandOutput("pdfimages -list '" + path.string() + "' | tail -n +3");
    ASSERT_FALSE(images.empty());
    // One landscape A4 page image of 4677 by 3307 dots: 400 dots to the inch both ways.
    EXPECT_NE(images.find(" 4677  3307 "), std::string::npos) << images;
    EXPECT_NE(images.find("   400   400 "), std::string::npos) << images;
    EXPECT_EQ(CommandOutput("pdftotext '" + path.string() + "' - | tr -d ' \\n\\f'"), "");
}

}  // namespace
}  // namespace gui
