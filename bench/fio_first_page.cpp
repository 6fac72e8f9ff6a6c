// The first page (30 rows) of FIO in the FIO:FIOr order, and the page after a locator jump to a
// name prefix, read through a ViewManager, against the bare indexed SQLite queries on the same
// file in the same run. Small by default; TESSIK_BENCH_SIZE=full reads a 1,000,000-record FIO.
#include <cstring>
#include <memory>

#include "app/dictionary/dictionary.h"
#include "bench/data_bench_support.h"
#include "classlib/view_manager.h"
#include "runtime/data/collation.h"

namespace {

using app::dictionary::File;
using app::dictionary::FileId;
using runtime::data::Direction;

// Must agree with the LIMIT 30 written into both raw queries, or the two sides read different
// amounts.
constexpr std::size_t kPage = 30;
// Mixed-case Latin and cp1251 prefixes; the raw side turns each into a NoCaseSortKey, so a prefix
// in either case lands at the same place.
const char* const kPrefixes[] = {"Smi", "\xEF\xE5\xF2", "Ol", "\xA8\xEB", "NOV", "be"};

// The folder is the first member, so the data file is created inside it and removed only after the
// view and the raw connection are gone.
struct FioFixture {
    databench::ScratchFolder folder{"bench_fio_page"};
    std::unique_ptr<databench::RawDatabase> raw;
    classlib::View view{File(FileId::FIO)};
    classlib::ViewManager browse;

    FioFixture() {
        // Unset gives 20,000 records, "full" gives 20,000 × 50 = 1,000,000, and "2" gives 40,000.
        const auto records = static_cast<unsigned>(20000 * databench::SizeFactor(50.0));
        app::dictionary::DictionaryInit();
        app::dictionary::Relate(FileId::FIO)->Open();
        runtime::data::FileDriver* driver = app::dictionary::Access(FileId::FIO)->Driver();
        driver->Begin();
        for (unsigned i = 0; i < records; ++i) {
            File(FileId::FIO).ClearBuffer();
            const std::string name = databench::SeafarerName(i);
            app::dictionary::FIO.FIO = name;
            driver->Insert(File(FileId::FIO).Buffer(), nullptr);
        }
        driver->Commit();
        raw = std::make_unique<databench::RawDatabase>("FIO.hvn");
        // Only these four fields are carried into each view row.
        view.Project({"FIO:FIO", "FIO:FIOUSD", "FIO:NomerDiploma", "FIO:Nacional"});
        browse.Init(&view, app::dictionary::Relate(FileId::FIO));
        // The raw queries order by k1, then pos, to read in the same order as this sort.
        browse.AddSortOrder("FIO:FIOr");
    }
};

FioFixture& Fixture() {
    static FioFixture fixture;
    return fixture;
}

// Copies only column 1 (data) of each row; the reset leaves the statement ready to rerun, and
// SQLite keeps its bound value across the reset.
void ReadRaw(sqlite3_stmt* statement, std::vector<std::string>* rows) {
    rows->clear();
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows->emplace_back(static_cast<const char*>(sqlite3_column_blob(statement, 1)),
                           sqlite3_column_bytes(statement, 1));
    }
    sqlite3_reset(statement);
}

void BM_RawFirstPage(benchmark::State& state) {
    sqlite3_stmt* statement = Fixture().raw->Statement(
        "SELECT pos, data, k1 FROM records WHERE k1 IS NOT NULL ORDER BY k1, pos LIMIT 30");
    std::vector<std::string> rows;
    for (auto _ : state) {
        ReadRaw(statement, &rows);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_RawFirstPage);

void BM_ViewFirstPage(benchmark::State& state) {
    std::vector<classlib::ViewRow> rows;
    for (auto _ : state) {
        // A null locator with Forward reads from the start of the FIOr order, replacing rows with
        // up to kPage records.
        Fixture().browse.ReadPage(nullptr, false, Direction::Forward, kPage, &rows);
        benchmark::DoNotOptimize(rows.data());
    }
    // With the default 20,000 records a full first page must come back, so a shorter one means the
    // read stopped early.
    if (rows.size() != kPage) state.SkipWithError("short page");
}
BENCHMARK(BM_ViewFirstPage);

void BM_RawLocatorPage(benchmark::State& state) {
    sqlite3_stmt* statement = Fixture().raw->Statement(
        "SELECT pos, data, k1 FROM records WHERE k1 IS NOT NULL AND k1 >= ?1 ORDER BY k1, pos "
        "LIMIT 30");
    std::vector<std::string> keys;
    // The sort keys are built once, outside the timed loop, so each iteration times only the bind
    // and the query.
    for (const char* prefix : kPrefixes) keys.push_back(runtime::data::NoCaseSortKey(prefix));
    std::vector<std::string> rows;
    std::size_t next = 0;
    for (auto _ : state) {
        // Cycles through the six prefixes: iterations 0 to 5 use each prefix once, and iteration 6
        // starts again at the first.
        const std::string& key = keys[next++ % keys.size()];
        // SQLITE_STATIC is used without copying, because the key string lives in keys for the rest
        // of the function while ReadRaw steps the statement.
        sqlite3_bind_blob(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        ReadRaw(statement, &rows);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_RawLocatorPage);

void BM_ViewLocatorPage(benchmark::State& state) {
    classlib::ViewManager& browse = Fixture().browse;
    std::vector<classlib::ViewRow> rows;
    std::size_t next = 0;
    for (auto _ : state) {
        // Gets the untransformed prefix, the same text the raw side turned into a sort key.
        browse.ReadPageFrom(kPrefixes[next++ % std::size(kPrefixes)], kPage, &rows);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ViewLocatorPage);

}  // namespace

int main(int argc, char** argv) {
    return databench::RunWithRatios(
        argc, argv,
        {{"BM_ViewFirstPage", "BM_RawFirstPage"}, {"BM_ViewLocatorPage", "BM_RawLocatorPage"}});
}
