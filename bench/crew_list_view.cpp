// The crew-list view read end to end (headers in file order, each with its crew entries through
// DOL1:KoduSudna, each entry with its seafarer and ship as first-match outer joins), against the
// equivalent SQL join over the same four files in the same run. Small by default;
// TESSIK_BENCH_SIZE=full reads 1,000 headers of 10 entries each.
#include <cstring>
#include <memory>

#include "app/dictionary/dictionary.h"
#include "bench/data_bench_support.h"
#include "classlib/view_manager.h"

namespace {

using app::dictionary::File;
using app::dictionary::FileId;
namespace dict = app::dictionary;

// Every header gets exactly this many BazaFIO entries, so the left join yields headers × 10 rows;
// for example, 100 headers give 1,000 rows.
constexpr int kEntriesPerHeader = 10;

// One helper assigns text to a runtime::String field of any declared length N, so the same call
// fills fields of different widths.
template <std::size_t N>
void Put(runtime::String<N>& field, const std::string& text) {
    field = text;
}

// Writes whatever the file's record buffer holds at the moment, so callers clear the buffer and
// fill its fields before calling.
void Insert(FileId id) {
    runtime::data::FileDriver* driver = dict::Access(id)->Driver();
    driver->Insert(File(id).Buffer(), nullptr);
}

// The scratch folder is declared first, so it becomes the working directory before any data file
// is created, and it is destroyed last, after the view and the raw connection.
struct CrewFixture {
    databench::ScratchFolder folder{"bench_crew_list"};
    std::unique_ptr<databench::RawDatabase> raw;
    classlib::View view{File(FileId::ShapkaBazuSudovoiRoli)};
    classlib::ViewManager report;
    int rows = 0;

    CrewFixture() {
        // Unset TESSIK_BENCH_SIZE gives 100 headers, "full" gives 100 × 10 = 1,000, and "3" gives
        // 300; the cast drops any fraction.
        const int headers = static_cast<int>(100 * databench::SizeFactor(10.0));
        dict::DictionaryInit();
        dict::Relate(FileId::ShapkaBazuSudovoiRoli)->Open();
        for (FileId id :
             {FileId::ShapkaBazuSudovoiRoli, FileId::BazaFIO, FileId::FIO, FileId::Suda}) {
            // Each of the four drivers begins before the inserts and commits after all of them, so
            // the whole load runs in one Begin/Commit pair per file.
            dict::Access(id)->Driver()->Begin();
        }
        // Ship codes start at 1; the ship record, the header and each entry carry the same code,
        // which is what the header-to-entry and entry-to-ship joins match on.
        for (int ship = 1; ship <= headers; ++ship) {
            File(FileId::Suda).ClearBuffer();
            dict::SUD.KodSudna = static_cast<std::int16_t>(ship);
            Put(dict::SUD.NameShip, "Ship " + std::to_string(ship));
            Insert(FileId::Suda);
            File(FileId::ShapkaBazuSudovoiRoli).ClearBuffer();
            dict::SHS.KodSudna = static_cast<std::int16_t>(ship);
            Put(dict::SHS.NameShip, "Ship " + std::to_string(ship));
            Insert(FileId::ShapkaBazuSudovoiRoli);
            for (int e = 0; e < kEntriesPerHeader; ++e) {
                // The seed ship × 10 + e differs for every entry (ship 1, entry 0 gives 10; ship
                // 2, entry 9 gives 29); the same name goes into FIO and DOL1.FIO so the seafarer
                // join finds it.
                const std::string name = databench::SeafarerName(ship * kEntriesPerHeader + e);
                File(FileId::FIO).ClearBuffer();
                Put(dict::FIO.FIO, name);
                Insert(FileId::FIO);
                File(FileId::BazaFIO).ClearBuffer();
                dict::DOL1.KODSUDNA = static_cast<std::int16_t>(ship);
                Put(dict::DOL1.FIO, name);
                Insert(FileId::BazaFIO);
            }
        }
        // Committing before the raw connection opens the files lets the SQLite reader see every
        // inserted row.
        for (FileId id :
             {FileId::ShapkaBazuSudovoiRoli, FileId::BazaFIO, FileId::FIO, FileId::Suda}) {
            dict::Access(id)->Driver()->Commit();
        }
        // The header file is the main schema and the other three are attached as baza, fio and
        // suda, the names the raw join query uses.
        raw = std::make_unique<databench::RawDatabase>("SHAPKABA.hvn");
        raw->Exec("ATTACH 'BAZAFIO.hvn' AS baza");
        raw->Exec("ATTACH 'FIO.hvn' AS fio");
        raw->Exec("ATTACH 'SUDA.hvn' AS suda");

        // The entries join uses parent 0; the value it answers is passed as the parent of the next
        // two joins, so the seafarer and ship are looked up per entry.
        const int entries =
            view.Join({&File(FileId::BazaFIO), 0, "DOL1:KoduSudna", {"SHS:KodSudna"}, false, {}});
        view.Join({&File(FileId::FIO), entries, "FIO:FIOr", {"DOL1:FIO"}, true, {}});
        view.Join({&File(FileId::Suda), entries, "SUD:Kodu", {"DOL1:KODSUDNA"}, true, {}});
        report.Init(&view, dict::Relate(FileId::ShapkaBazuSudovoiRoli));
        report.AddSortOrder();
        rows = headers * kEntriesPerHeader;
    }
};

// Built on the first benchmark's first call, before its timed loop, and then shared by both
// benchmarks.
CrewFixture& Fixture() {
    static CrewFixture fixture;
    return fixture;
}

void BM_RawCrewListJoin(benchmark::State& state) {
    // The scalar subqueries with ORDER BY pos LIMIT 1 take the first matching seafarer and ship,
    // which mirrors the first-match joins; ORDER BY h.pos, e.pos keeps file order.
    sqlite3_stmt* join = Fixture().raw->Statement(
        "SELECT h.data, e.data,"
        " (SELECT f.data FROM fio.records f WHERE f.k1 = e.k2 ORDER BY f.k1, f.pos LIMIT 1),"
        " (SELECT s.data FROM suda.records s WHERE s.k1 = e.k1 ORDER BY s.k1, s.pos LIMIT 1)"
        " FROM main.records h LEFT JOIN baza.records e ON e.k1 = h.k1"
        " ORDER BY h.pos, e.pos");
    // Declared outside the loop so the count from the last pass is the one checked afterwards.
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        std::string record[4];
        while (sqlite3_step(join) == SQLITE_ROW) {
            for (int column = 0; column < 4; ++column) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(join, column));
                // An unmatched subquery gives a null blob with 0 bytes, which is stored as an
                // empty string.
                record[column].assign(bytes ? bytes : "", sqlite3_column_bytes(join, column));
            }
            benchmark::DoNotOptimize(record);
            ++rows;
        }
        // Without the reset the next iteration's first step would find the statement already
        // finished and read no rows.
        sqlite3_reset(join);
    }
    if (rows != Fixture().rows) state.SkipWithError("wrong number of rows");
}
BENCHMARK(BM_RawCrewListJoin)->Unit(benchmark::kMillisecond);

void BM_ViewCrewList(benchmark::State& state) {
    classlib::ViewManager& report = Fixture().report;
    dict::Relate(FileId::ShapkaBazuSudovoiRoli)->SetQuickScan(true, true);
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        // Restarts the read at the first header so each iteration walks the whole list.
        report.Reset();
        classlib::ViewRow row;
        while (report.Next(&row) == classlib::Outcome::Ok) {
            benchmark::DoNotOptimize(row.records.data());
            ++rows;
        }
    }
    if (rows != Fixture().rows) state.SkipWithError("wrong number of rows");
}
BENCHMARK(BM_ViewCrewList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return databench::RunWithRatios(argc, argv, {{"BM_ViewCrewList", "BM_RawCrewListJoin"}});
}
