// The crew list through the report engine: records per second from the data files to pages, to
// a vector PDF and to a scan-copy PDF at 400 dpi, each as a ratio against drawing the same
// primitives straight onto the PDF device in the same run. 5 ships of 40 crew lines each by
// default; TESSIK_BENCH_SIZE=full gives 100 ships. The scan-copy run is bounded to its first
// pages (each is a 4677 by 3307 image), against the raw drawing of those pages.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <cstring>

#include "app/dictionary/dictionary.h"
#include "app/procedures/reports/report_layouts.h"
#include "app/procedures/reports/report_procedures.h"
#include "app/program/program_module.h"
#include "bench/data_bench_support.h"
#include "gui/qt_report_device.h"
#include "gui/report_painter.h"

namespace {

using namespace app::dictionary;
using app::procedures::SudovajRolDefinition;

// With the default 5 ships this gives 200 entry records, each a line of the report.
constexpr int kEntriesPerShip = 40;
// The scan-copy benchmarks stop after at most this many pages.
constexpr std::size_t kScanPages = 2;

template <std::size_t N>
void Put(runtime::String<N>& field, const std::string& text) {
    field = text;
}

// Leaves the header file open. main closes it after every benchmark has run.
void FillDatabase(int ships) {
    Relate(FileId::ShapkaBazuSudovoiRoli)->Open();
    for (int ship = 1; ship <= ships; ++ship) {
        File(FileId::ShapkaBazuSudovoiRoli).ClearBuffer();
        SHS.KodSudna = static_cast<std::int16_t>(ship);
        Put(SHS.NameShip, "Ship " + std::to_string(ship));
        Put(SHS.FIORukovoditela, databench::SeafarerName(static_cast<unsigned>(ship)));
        SHS.NazPortaUP = runtime::Date::FromDayNumber(runtime::DayNumberOf({5, 3, 2007}));
        Relate(FileId::ShapkaBazuSudovoiRoli)->Insert();
        for (int entry = 0; entry < kEntriesPerShip; ++entry) {
            File(FileId::BazaFIO).ClearBuffer();
            DOL1.KODSUDNA = static_cast<std::int16_t>(ship);
            // Each entry gets a distinct seed: ship 2, entry 5 gives 2005, so the passport is "MK
            // 2005" and FIOUSD is built from seed 2012.
            const unsigned seed = static_cast<unsigned>(ship * 1000 + entry);
            Put(DOL1.FIO, databench::SeafarerName(seed));
            Put(DOL1.FIOUSD, databench::SeafarerName(seed + 7));
            Put(DOL1.Rodil, "01.01.1970 Vladivostok");
            Put(DOL1.Pasport, "MK " + std::to_string(seed));
            Relate(FileId::BazaFIO)->Insert();
        }
    }
}

// The crew list's run without its windows: the view, the engine and the per-run line counter.
class CrewListRun final : public classlib::ReportManager {
  public:
    // view_ is declared before printer_, so the view exists before the printer is built. The
    // printer only keeps a reference to this run. Everything that SetUp receives is prepared
    // before it is called.
    CrewListRun() : view_(File(FileId::ShapkaBazuSudovoiRoli)), printer_(*this) {
        app::procedures::BuildReportView(SudovajRolDefinition(), &view_);
        printer_.SetUpByCount(&view_, Relate(FileId::ShapkaBazuSudovoiRoli), 3, &progress_, 0);
        printer_.Manager().AddSortOrder("");
        skipPreview = true;
        // Every band printed during a record reads "N" as the current line count.
        Bind("N", [this] { return runtime::PictureValue{std::int64_t{line_}}; });
        SetUp(&printer_,
              runtime::report::FindReportStructure(SudovajRolDefinition().module,
                                                   app::procedures::kReportStructureName),
              nullptr);
    }
    // The base handling runs before the increment, so "N" reads 1 for the first record.
    int HandleRecord() override {
        const int result = ReportManager::HandleRecord();
        ++line_;
        return result;
    }
    // line_ starts at 1 and rises once per record. After 200 records it is 201, so this returns
    // 200.
    [[nodiscard]] std::int64_t Lines() const { return line_ - 1; }

  private:
    class Printer final : public classlib::ProcessManager {
      public:
        explicit Printer(CrewListRun& run) : run_(run) {}
        // For every record, prints band 67 after the base handling and returns 0 whatever that
        // handling gave.
        int HandleRecord(int flag) override {
            ProcessManager::HandleRecord(flag);
            run_.PrintReportBand(67);
            return 0;
        }

      private:
        CrewListRun& run_;
    };
    classlib::View view_;
    Printer printer_;
    std::uint8_t progress_ = 0;
    std::int64_t line_ = 1;
};

// Builds a fresh run on each call, so every timed iteration repeats the whole engine pass. The
// line count goes out through `lines`.
std::vector<runtime::report::ReportPage> Pages(std::int64_t* lines) {
    CrewListRun run;
    run.Run();
    *lines = run.Lines();
    return run.Pages();
}

// The raw baseline: the primitives drawn straight onto a QPdfWriter.
void DrawRaw(const std::vector<runtime::report::ReportPage>& pages, std::size_t count) {
    QPdfWriter writer(QStringLiteral("raw.pdf"));
    writer.setResolution(1200);
    // Page sizes are in thousandths of an inch: a width of 8500 becomes 8.5 inches. pages must not
    // be empty, and count must not exceed pages.size().
    writer.setPageSize(
        QPageSize(QSizeF(pages[0].width / 1000.0, pages[0].height / 1000.0), QPageSize::Inch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (std::size_t i = 0; i < count; ++i) {
        // A new page is started before every page except the first, which the writer already has
        // open.
        if (i > 0) writer.newPage();
        gui::PaintReportPage(painter, pages[i], 1200);
    }
}

void WritePdf(const std::vector<runtime::report::ReportPage>& pages, bool scan) {
    runtime::report::PdfRequest request;
    request.path = scan ? "scan.pdf" : "vector.pdf";
    request.title = "KZ Report";
    request.subject = request.producer = "SudovajRol";
    request.creator = "tessik";
    request.scanCopy = scan;
    std::string error;
    gui::QtReportDevice device;
    // A failed write aborts the run rather than timing a PDF that was never written.
    if (!device.WritePdf(pages, request, &error)) std::abort();
}

void BM_EngineToPages(benchmark::State& state) {
    std::int64_t lines = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Pages(&lines));
    // Records per second: iterations times the line count of the last run.
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_EngineToPages)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EngineToVectorPdf(benchmark::State& state) {
    std::int64_t lines = 0;
    for (auto _ : state) WritePdf(Pages(&lines), false);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_EngineToVectorPdf)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawVectorPdf(benchmark::State& state) {
    std::int64_t lines = 0;
    // The pages are built once, outside the loop, so only the drawing is timed.
    const auto pages = Pages(&lines);
    for (auto _ : state) DrawRaw(pages, pages.size());
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_RawVectorPdf)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ScanPdfBounded(benchmark::State& state) {
    std::int64_t lines = 0;
    auto pages = Pages(&lines);
    // Cuts the pages to at most kScanPages before both the timing and the rate.
    pages.resize(std::min(pages.size(), kScanPages));
    for (auto _ : state) WritePdf(pages, true);
    // An iteration-invariant rate multiplies the page count by the iterations and divides by the
    // time, giving pages per second.
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanPdfBounded)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawVectorPdfBounded(benchmark::State& state) {
    std::int64_t lines = 0;
    const auto pages = Pages(&lines);
    const std::size_t count = std::min(pages.size(), kScanPages);
    for (auto _ : state) DrawRaw(pages, count);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(count),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawVectorPdfBounded)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Falls back to the offscreen platform when none is set, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, and the full argv goes to the benchmark library.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    databench::ScratchFolder folder("crew_list_report_bench");
    app::ProgramStaticInit();
    app::AppErrorManager().Initialise(&app::AppErrorStatus);
    DictionaryInit();
    app::procedures::RegisterReportLayouts();
    // SizeFactor scales the 5 ships. With a factor of 1, that is 5 ships of 40 entries.
    FillDatabase(static_cast<int>(5 * databench::SizeFactor(20)));
    // Each engine benchmark is paired with the raw drawing of the same pages for its ratio.
    const int result = databench::RunWithRatios(argc, argv,
                                                {{"BM_EngineToPages", "BM_RawVectorPdf"},
                                                 {"BM_EngineToVectorPdf", "BM_RawVectorPdf"},
                                                 {"BM_ScanPdfBounded", "BM_RawVectorPdfBounded"}});
    Relate(FileId::ShapkaBazuSudovoiRoli)->Close();
    DictionaryKill();
    app::ProgramStaticTerm();
    return result;
}
