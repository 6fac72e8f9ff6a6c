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
#include <set>

#include "app/dictionary/dictionary.h"
#include "app/procedures/reports/report_procedures.h"
#include "app/program/program_module.h"
#include "app/tests/control_character_records.h"
#include "classlib/atomic_file.h"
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

// Stores a UTF-8 literal in a fixed-size record field converted to the ANSI code page, so the
// tests can write Cyrillic values in source.
template <std::size_t N>
void Put(runtime::String<N>& field, std::string_view utf8) {
    field = oslayer::Utf8ToAnsi(utf8);
}

// The seven report procedures and the captions of their previews.
constexpr struct {
    // Run on a runtime thread by RunAndExport; its preview must carry `caption` exactly, or
    // WaitForPreview finds nothing.
    void (*procedure)();
    const char* caption;
} kSevenReports[] = {
    {app::procedures::Doljnosti, "Doljnosti"},
    {app::procedures::SudovajRol, "SudovajRol"},
    {app::procedures::FIOReport, "FIO"},
    {app::procedures::PortuReport, "Portu"},
    {app::procedures::DannueSudna, "DannueSudna"},
    {app::procedures::SudaReport, "Suda"},
    {app::procedures::TipuSudovReport, "TipuSudov"},
};

// Each test runs in its own temporary directory, named from the process id and the test name, and
// makes it the working directory. Whatever the program writes there by relative path stays apart
// from other tests and is removed in TearDown.
class ReportPdfTest : public ::testing::Test {
  protected:
    // The order matters: program statics and the error manager first, then empty record buffers,
    // then the dictionary, then the preview backend and report device that the procedures report
    // through.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("report_pdf_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        app::ProgramStaticInit();
        app::AppErrorManager().Initialise(&app::AppErrorStatus);
        // Clears every file's record buffer so that fields set by an earlier test are not inserted
        // with this test's records.
        for (int i = 0; i < kFileCount; ++i) File(FileIdAt(i)).ClearBuffer();
        DictionaryInit();
        // The headless backend holds each preview for the test to inspect and answer, and device_
        // is what renders the pages into PDFs.
        runtime::report::InstallPreviewBackend(&previews_);
        runtime::report::InstallReportDevice(&device_);
    }
    // Undoes SetUp in reverse order, uninstalling the backend and device before the members they
    // point at are destroyed.
    void TearDown() override {
        runtime::report::InstallReportDevice(nullptr);
        runtime::report::InstallPreviewBackend(nullptr);
        DictionaryKill();
        app::ProgramStaticTerm();
        // The old working directory is restored before remove_all, so the process is not standing
        // in the directory it deletes.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    // `fill` sets fields of the file's global record buffer between the clear and the insert, so
    // each call adds exactly one record built from blanks plus what `fill` sets.
    template <typename Fill>
    void Add(FileId file, Fill fill) {
        ASSERT_EQ(Relate(file)->Open(), classlib::Outcome::Ok);
        File(file).ClearBuffer();
        fill();
        ASSERT_EQ(Relate(file)->Insert(), classlib::Outcome::Ok);
        Relate(file)->Close();
    }

    // Runs `procedure`, hands its preview to `whilePreviewed`, then writes the preview's export
    // `target` to `path` and closes the preview.
    template <typename WhilePreviewed>
    void RunAndExport(void (*procedure)(), const std::string& caption, int target,
                      const fs::path& path, const WhilePreviewed& whilePreviewed) {
        // The procedure runs on its own thread while this thread waits up to 60 seconds for its
        // preview, inspects it, and answers it.
        const int thread = runtime::StartThread(procedure, 50000);
        const auto preview = previews_.WaitForPreview(caption, std::chrono::seconds(60));
        ASSERT_TRUE(preview.has_value());
        whilePreviewed(*preview);
        PreviewChoice choice;
        choice.kind = PreviewChoice::Kind::Export;
        choice.target = target;
        choice.path = path.string();
        // Two choices are sent in order: the export, then a default PreviewChoice that closes the
        // preview. Only after the close is the procedure's thread waited for.
        previews_.Choose(*preview, choice);
        previews_.Choose(*preview, PreviewChoice{});
        runtime::WaitForThreadEnd(thread);
    }

    // Runs `procedure` and writes its PDF (the preview's third target) to `path`.
    void ExportPdf(void (*procedure)(), const std::string& caption, const fs::path& path) {
        // Nothing is done while the preview is open; only the export to target 2 matters.
        RunAndExport(procedure, caption, 2, path, [](runtime::report::PreviewId) {});
    }

    // Writes `pages` to `pdf` as a PDF of texts (whatever the report's own PDF settings).
    void WritePagesAsPdf(const std::vector<runtime::report::ReportPage>& pages,
                         const fs::path& pdf) {
        // Only the path is set, so the device's default PDF settings apply rather than the
        // report's own.
        runtime::report::PdfRequest request;
        request.path = pdf.string();
        std::string error;
        ASSERT_TRUE(device_.WritePdf(pages, request, &error)) << error;
    }

    fs::path dir_, old_;
    runtime::report::HeadlessPreviewBackend previews_;
    QtReportDevice device_;
};

// A single Dol record with code 7 must come out as a text PDF. Its metadata is checked against
// pdfinfo's fixed-width "Key:   value" lines, and its headings and values against pdftotext.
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
    // pdfimages -list prints two header lines; tail drops them, so an empty result means the PDF
    // holds no images.
    EXPECT_EQ(CommandOutput("pdfimages -list '" + path.string() + "' | tail -n +3"), "");
}

// The crew list is exported with one ship (code 1) and one crew member on it. Its PDF must hold
// page images and no text.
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
    const std::string images =
        CommandOutput("pdfimages -list '" + path.string() + "' | tail -n +3");
    ASSERT_FALSE(images.empty());
    // One landscape A4 page image of 4677 by 3307 dots: 400 dots to the inch both ways.
    EXPECT_NE(images.find(" 4677  3307 "), std::string::npos) << images;
    // These are the x-ppi and y-ppi columns. A landscape A4 page is 297 by 210 mm: 297 / 25.4 ×
    // 400 ≈ 4677 and 210 / 25.4 × 400 ≈ 3307.
    EXPECT_NE(images.find("   400   400 "), std::string::npos) << images;
    // With blanks, newlines and form feeds removed nothing is left, so the pages carry no text
    // layer.
    EXPECT_EQ(CommandOutput("pdftotext '" + path.string() + "' - | tr -d ' \\n\\f'"), "");
}

void SetDate(runtime::Date& field, int day, int month, int year) {
    // Builds the Date from a day number, so that day 15, month 3, year 2024 becomes the field's
    // own date value.
    field = runtime::Date::FromDayNumber(runtime::DayNumberOf({day, month, year}));
}

// Every date and number in `text`: runs of digits joined by "." or ",".
std::set<std::string> DatesAndNumbers(const std::string& text) {
    // Example: in "01.01.1970 г., MK 0123456" the matches are "01.01.1970" and "0123456". A date
    // is one match, not three numbers.
    static const std::regex number(R"(\d+(?:[.,]\d+)*)");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
         it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

// Whether `value` stands in `text` as a whole, not as a piece of a longer date or number.
bool HoldsWhole(const std::string& text, const std::string& value) {
    // Only dots need escaping; commas and digits are literal in a regex.
    const std::string escaped = std::regex_replace(value, std::regex("[.]"), "\\.");
    // Example: "1" holds whole in "Page 1" but not in "12500", which continues with a digit.
    // "1970" does not hold whole in "01.01.1970", where it follows a dot.
    return std::regex_search(text, std::regex("(^|[^0-9.,])" + escaped + "($|[^0-9])"));
}

// Fills every file the seven reports read, with ship code 77 linking the ship, type, crew-list
// header and crew records. Each report's text export must then hold, whole, every date and number
// its PDF shows.
TEST_F(ReportPdfTest, EachReportsTextHoldsEveryDateAndNumberOfItsPdfWhole) {
    Add(FileId::Dol, [] {
        DOL.KodDol = 1234;
        Put(DOL.NazDol, "Старший помощник");
        Put(DOL.DolUSD, "Chief mate 2");
    });
    Add(FileId::Portu, [] {
        POR.KodPorta = 4321;
        Put(POR.NazPorta, "Владивосток");
        Put(POR.NazPortaUSD, "Vladivostok 1");
    });
    Add(FileId::Suda, [] {
        SUD.KodSudna = 77;
        Put(SUD.NameShip, "Вега-2");
        Put(SUD.NameShipUSD, "Vega 2");
        Put(SUD.NazKapitan, "Иванов И.И.");
    });
    Add(FileId::TipuSudov, [] {
        TIP.KodSudna = 77;
        TIP.KodTipov = 3;
        Put(TIP.NameTipSudna, "Танкер");
        Put(TIP.NAMETIPSUDNAUSD, "Tanker");
        Put(TIP.MOCHNOST, "12500");
        Put(TIP.MOCHNOSTUSD, "12500 kW");
    });
    Add(FileId::FIO, [] {
        Put(FIO.FIO, "Петров Петр Петрович");
        Put(FIO.Rodil, "01.01.1970 г. Владивосток, Приморский край");
        Put(FIO.Nacional, "Россия");
        Put(FIO.Pasport, "MK 0123456");
        Put(FIO.NomerDiploma, "D 765432");
    });
    Add(FileId::ShapkaBazuSudovoiRoli, [] {
        SHS.KodSudna = 77;
        Put(SHS.NameShip, "Вега-2");
        Put(SHS.NameShipUSD, "Vega 2");
        Put(SHS.NameTipSudna, "Капитан порта");
        Put(SHS.NameTipSudnaUSD, "Port captain");
        Put(SHS.Mochnost, "Россия");
        Put(SHS.MochnostUSD, "Russia");
        Put(SHS.NazPorta, "Владивосток");
        Put(SHS.NazPortaUSD, "Vladivostok");
        SetDate(SHS.NazPortaUP, 15, 3, 2024);
        SetDate(SHS.NazPortaUPUSD, 16, 3, 2024);
        Put(SHS.NazPortaOP, "Находка");
        Put(SHS.NazPortaOPUSD, "Nakhodka");
        Put(SHS.FIORukovoditela, "Сидоров С.С.");
        Put(SHS.KapitanMorskogoPortaVladivostok, "Орлов О.О.");
    });
    // Two crew members on ship 77 differ only in their Russian names.
    for (const char* name : {"Иванов Иван Иванович", "Петров Петр Петрович"}) {
        Add(FileId::BazaFIO, [name] {
            DOL1.KODSUDNA = 77;
            Put(DOL1.FIO, name);
            Put(DOL1.FIOUSD, "Ivanov Ivan");
            Put(DOL1.NazDol, "Матрос 1 класса");
            Put(DOL1.DolUSD, "Seaman 1st class");
            Put(DOL1.Nacional, "Российская Федерация");
            Put(DOL1.NacionalUSD, "Russian Federation");
            Put(DOL1.Rodil, "01.01.1970, г. Владивосток");
            Put(DOL1.RodilUSD, "01.01.1970, Vladivostok");
            Put(DOL1.Pasport, "MK 0000001");
            Put(DOL1.PasportUSD, "MK 0000001");
        });
    }
    for (const auto& report : kSevenReports) {
        SCOPED_TRACE(report.caption);
        const fs::path pdf = dir_ / (std::string(report.caption) + ".pdf");
        const fs::path text = dir_ / (std::string(report.caption) + ".txt");
        // The text (the preview's second target), and the pages as a PDF of texts (the crew
        // list's own PDF is made of page images).
        ASSERT_NO_FATAL_FAILURE(RunAndExport(report.procedure, report.caption, 1, text,
                                             [&](runtime::report::PreviewId preview) {
                                                 // The PDF is written from the same pages the text
                                                 // export is made from, so both render one page set.
                                                 WritePagesAsPdf(*previews_.PagesOf(preview), pdf);
                                             }));
        const std::string written =
            oslayer::AnsiToUtf8(oslayer::OemToAnsi(classlib::ReadWholeFile(text).value_or("")));
        const auto inPdf = DatesAndNumbers(CommandOutput("pdftotext '" + pdf.string() + "' -"));
        // An empty set would let the loop below pass without checking anything.
        ASSERT_FALSE(inPdf.empty());
        for (const std::string& value : inPdf) {
            EXPECT_TRUE(HoldsWhole(written, value)) << value << " in\n" << written;
        }
    }
}

// Each report's pages written as a PDF of texts and read back by pdftotext: a value holding every
// control character stays one text on one line, with blanks where the controls were.
TEST_F(ReportPdfTest, AValueHoldingControlCharactersStaysWholeOnItsLineInThePdf) {
    // Each record built by the shared helper is inserted through this fixture's Add.
    app::tests::AddControlCharacterRecords(
        [this](FileId file, const auto& fill) { Add(file, fill); });
    // Matches "A", one or more blanks, an optional "?", then "Z", all on one line. For example "A
    // Z" or "A  ?Z".
    const std::regex printedHalf("A +\\??Z");
    for (const auto& report : kSevenReports) {
        SCOPED_TRACE(report.caption);
        const fs::path pdf = dir_ / (std::string(report.caption) + ".pdf");
        int values = 0;  // the texts printed from the record's fields
        // While previewed, its pages as a PDF; then the text export (read in app/tests).
        ASSERT_NO_FATAL_FAILURE(RunAndExport(
            report.procedure, report.caption, 1, dir_ / (std::string(report.caption) + ".txt"),
            [&](runtime::report::PreviewId preview) {
                const auto pages = previews_.PagesOf(preview);
                for (const auto& page : *pages) {
                    for (const auto& item : page.items) {
                        const auto* text = std::get_if<runtime::report::TextItem>(&item);
                        // Each text item that starts with 'A' and ends with 'Z' counts as one
                        // printed value of the control-character records.
                        if (text && text->text.starts_with('A') && text->text.ends_with('Z')) {
                            ++values;
                        }
                    }
                }
                WritePagesAsPdf(*pages, pdf);
            }));
        const std::string text = CommandOutput("pdftotext -layout '" + pdf.string() + "' -");
        const auto found = std::distance(
            std::sregex_iterator(text.begin(), text.end(), printedHalf), std::sregex_iterator());
        // At least two such values per report, and the PDF text must show exactly as many matches.
        // A value split across lines would fail to match and lower the count.
        EXPECT_GE(values, 2);
        EXPECT_EQ(found, values) << text;
    }
}

}  // namespace
}  // namespace gui
