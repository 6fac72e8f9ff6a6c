// Seafarers added one by one through RelationManager.Insert (each its own transaction, as a form
// saves a record), against bare SQLite inserts of the same rows into a file of the same schema,
// one transaction each, with the same rollback journal, in the same run. Small by default;
// TESSIK_BENCH_SIZE=full makes 100,000 inserts on each side.
#include <cstring>
#include <memory>

#include "app/dictionary/dictionary.h"
#include "bench/data_bench_support.h"
#include "runtime/data/hvn_file.h"

namespace {

using app::dictionary::File;
using app::dictionary::FileId;

int InsertCount() {
    return static_cast<int>(500 * databench::SizeFactor(200.0));
}

struct InsertFixture {
    databench::ScratchFolder folder{"bench_relation_insert"};
    std::unique_ptr<databench::RawDatabase> raw;

    InsertFixture() {
        app::dictionary::DictionaryInit();
        app::dictionary::Relate(FileId::FIO)->Open();
        // The bare file: the same schema, made by the driver, then written without it.
        runtime::data::HvnFile bare(File(FileId::FIO).Layout(), {});
        bare.Open("RAW.hvn", {});
        bare.Close();
        raw = std::make_unique<databench::RawDatabase>("RAW.hvn");
    }
};

InsertFixture& Fixture() {
    static InsertFixture fixture;
    return fixture;
}

void BM_RawInserts(benchmark::State& state) {
    databench::RawDatabase& raw = *Fixture().raw;
    sqlite3_stmt* insert = raw.Statement("INSERT INTO records(data, k1, k2) VALUES(?1, ?2, ?3)");
    sqlite3_stmt* begin = raw.Statement("BEGIN IMMEDIATE");
    sqlite3_stmt* commit = raw.Statement("COMMIT");
    const std::string record(sizeof(app::dictionary::FioRecord), ' ');
    unsigned next = 0;
    for (auto _ : state) {
        const std::string key = databench::SeafarerName(next++);
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_blob(insert, 1, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_null(insert, 3);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_step(commit);
        sqlite3_reset(commit);
    }
}
BENCHMARK(BM_RawInserts)->Iterations(InsertCount());

void BM_RelationInserts(benchmark::State& state) {
    Fixture();
    classlib::RelationManager* relate = app::dictionary::Relate(FileId::FIO);
    const auto& file = File(FileId::FIO);
    unsigned next = 0;
    for (auto _ : state) {
        const std::string name = databench::SeafarerName(next++);
        std::lock_guard<std::recursive_mutex> guard(file.BufferLock());
        file.ClearBuffer();
        app::dictionary::FIO.FIO = name;
        if (relate->Insert() != classlib::Outcome::Ok) state.SkipWithError("insert failed");
    }
}
BENCHMARK(BM_RelationInserts)->Iterations(InsertCount());

}  // namespace

int main(int argc, char** argv) {
    return databench::RunWithRatios(argc, argv, {{"BM_RelationInserts", "BM_RawInserts"}});
}
