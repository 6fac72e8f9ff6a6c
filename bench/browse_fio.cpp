// A browse of FIO (20,000 seafarers; TESSIK_BENCH_SIZE=full: 1,000,000) through the list layer
// (BrowseManager in an open window shown by the headless backend) against two baselines: the
// bare indexed SQLite queries a program on SQLite alone would run for the same pages, statements
// reused, timed in turn with ours in every iteration (the counter "ratio"), and the view layer's
// reads of the same pages in a benchmark of their own (Raw_, the printed "Ours_ / Raw_" lines):
//   open       window opened and its first page shown  vs  the first page read
//   pagedown   100 pages down from the top              vs  100 page reads after the last row
//   locator    "Smi" typed into the entry locator, then back to the top
//                                                         vs  the three locator pages and the top
// Everything runs on runtime thread 1, as a browse runs on its own thread.
#include <cstring>
#include <memory>

#include "app/dictionary/dictionary.h"
#include "bench/data_bench_support.h"
#include "bench/ratio_timer.h"
#include "classlib/browse_manager.h"
#include "runtime/data/collation.h"
#include "runtime/event_numbers.h"
#include "runtime/headless_backend.h"
#include "runtime/threads.h"
#include "runtime/window_object.h"

namespace {

using app::dictionary::File;
using app::dictionary::FileId;
using runtime::data::Direction;

constexpr const char* kModule = "bench$browse";
constexpr const char* kStructure = "FIO";
constexpr int kTypedKeys[] = {'S', 'm', 'i'};

void RegisterWindow() {
    runtime::WindowStructure structure;
    structure.caption = "FIO";
    runtime::ControlSpec list;
    list.kind = runtime::ControlKind::List;
    list.at = {0, 0, 300, 300};
    for (const char* picture : {"s30", "s30", "s20", "s20"}) {
        runtime::ListColumn column;
        column.width = 80;
        column.picture = picture;
        list.format.columns.push_back(column);
    }
    structure.controls.push_back(list);
    (void)runtime::RegisterWindowStructure(kModule, kStructure, std::move(structure));
}

struct Fixture {
    databench::ScratchFolder folder{"bench_browse_fio"};
    classlib::View view{File(FileId::FIO)};

    Fixture() {
        const auto records = static_cast<unsigned>(20000 * databench::SizeFactor(50.0));
        app::dictionary::DictionaryInit();
        app::dictionary::Relate(FileId::FIO)->Open();
        runtime::data::FileDriver* driver = app::dictionary::Access(FileId::FIO)->Driver();
        driver->Begin();
        for (unsigned i = 0; i < records; ++i) {
            File(FileId::FIO).ClearBuffer();
            app::dictionary::FIO.FIO = databench::SeafarerName(i);
            driver->Insert(File(FileId::FIO).Buffer(), nullptr);
        }
        driver->Commit();
        RegisterWindow();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// One open browse window: the list layer as a procedure uses it.
struct OpenBrowse {
    Fixture& fixture = TheFixture();  // first: it registers the window's structure
    std::unique_ptr<runtime::WindowObject> window =
        runtime::WindowObject::Create(kModule, kStructure);
    classlib::WindowManager manager;
    classlib::BrowseManager browse;
    classlib::TextStep step;
    classlib::EntryLocator locator;

    OpenBrowse() {
        manager.Initialise();
        browse.Initialise(1, &fixture.view, app::dictionary::Relate(FileId::FIO), &manager);
        manager.OpenWindow(*window);
        step.Initialise(1, 3);
        browse.AddSortOrder(&step, "FIO:FIOr");
        browse.AddLocator(&locator);
        locator.Initialise(0, "FIO:FIO", true, &browse);
        for (const char* field : {"FIO:FIO", "FIO:FIOUSD", "FIO:NomerDiploma", "FIO:Nacional"}) {
            browse.AddField(field);
        }
        manager.AfterOpen();
    }
    // The user types `key` into the list; the window takes it as its next event.
    void Type(int key) {
        runtime::UserAction action;
        action.window = window->Opened().Id();
        action.kind = runtime::UserAction::Kind::Key;
        action.control = 1;
        action.keyCode = key;
        runtime::DeliverUserAction(action);
        (void)window->Opened().Accept();
        manager.HandleEvent();
    }
};

// The bare queries for the list's pages on the FIO:FIOr key (column k1), statements reused.
class BarePages {
  public:
    BarePages() {
        OpenBrowse sized;  // the same page size as the list's
        page_ = static_cast<int>(sized.browse.PageSize());
    }
    void Top() { Read(top_); }
    // The page after the last row read.
    void Next() {
        sqlite3_bind_blob(after_, 2, lastKey_.data(), static_cast<int>(lastKey_.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(after_, 3, lastPosition_);
        Read(after_);
    }
    // The page from the first key at or after `key`.
    void From(const std::string& key) {
        sqlite3_bind_blob(from_, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        Read(from_);
    }

  private:
    void Read(sqlite3_stmt* statement) {
        sqlite3_bind_int(statement, 1, page_);
        std::size_t count = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (rows_.size() <= count) rows_.emplace_back();
            rows_[count++].assign(static_cast<const char*>(sqlite3_column_blob(statement, 1)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
            lastPosition_ = sqlite3_column_int64(statement, 0);
            lastKey_.assign(static_cast<const char*>(sqlite3_column_blob(statement, 2)),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)));
        }
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(rows_.data());
    }

    static constexpr const char* kColumns =
        "SELECT pos, data, k1 FROM records WHERE k1 IS NOT NULL";
    databench::RawDatabase db_{"FIO.hvn"};
    sqlite3_stmt* top_ = db_.Statement(std::string(kColumns) + " ORDER BY k1, pos LIMIT ?1");
    sqlite3_stmt* after_ = db_.Statement(std::string(kColumns) +
                                         " AND (k1, pos) > (?2, ?3) ORDER BY k1, pos LIMIT ?1");
    sqlite3_stmt* from_ =
        db_.Statement(std::string(kColumns) + " AND k1 >= ?2 ORDER BY k1, pos LIMIT ?1");
    int page_ = 0;
    std::vector<std::string> rows_;
    std::string lastKey_;
    std::int64_t lastPosition_ = 0;
};

void Ours_Open(benchmark::State& state) {
    BarePages bare;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.Iteration([&] { bare.Top(); },
                        [&] {
                            OpenBrowse browse;
                            benchmark::DoNotOptimize(browse.browse.Page().size());
                        });
    }
}

// The view layer alone reading the list's pages, the same size as the list's.
struct ViewPages {
    OpenBrowse sized;
    classlib::ViewManager view;
    const std::size_t page = sized.browse.PageSize();
    std::vector<classlib::ViewRow> rows;

    ViewPages() {
        view.Init(&sized.fixture.view, app::dictionary::Relate(FileId::FIO));
        view.AddSortOrder("FIO:FIOr");
    }
    void Top() { view.ReadPage(nullptr, false, Direction::Forward, page, &rows); }
};

void Raw_Open(benchmark::State& state) {
    ViewPages pages;
    for (auto _ : state) {
        pages.Top();
        benchmark::DoNotOptimize(pages.rows.size());
    }
}

void Ours_PageDown(benchmark::State& state) {
    OpenBrowse open;
    BarePages bare;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.Iteration(
            [&] {
                bare.Top();
                for (int i = 0; i < 100; ++i) bare.Next();
            },
            [&] {
                open.browse.TakeToolbarAction(classlib::ToolbarAction::Top);
                for (int i = 0; i < 100; ++i)
                    open.browse.TakeToolbarAction(classlib::ToolbarAction::PageDown);
            });
    }
}

void Raw_PageDown(benchmark::State& state) {
    ViewPages pages;
    for (auto _ : state) {
        pages.Top();
        for (int i = 0; i < 100 && !pages.rows.empty(); ++i) {
            const classlib::ViewPosition last = pages.rows.back().position;
            pages.view.ReadPage(&last, false, Direction::Forward, pages.page, &pages.rows);
        }
    }
}

void Ours_Locator(benchmark::State& state) {
    OpenBrowse open;
    BarePages bare;
    std::vector<std::string> keys;  // what the typed keys make of the locator's text
    for (const char* text : {"S", "Sm", "Smi"}) keys.push_back(runtime::data::NoCaseSortKey(text));
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.Iteration(
            [&] {
                for (const std::string& key : keys) bare.From(key);
                bare.Top();
            },
            [&] {
                for (int key : kTypedKeys) open.Type(key);
                open.browse.TakeToolbarAction(classlib::ToolbarAction::Top);
            });
    }
}

void Raw_Locator(benchmark::State& state) {
    ViewPages pages;
    for (auto _ : state) {
        for (const char* text : {"S", "Sm", "Smi"}) {
            pages.view.ReadPageFrom(text, pages.page, &pages.rows);
        }
        pages.Top();
    }
}

BENCHMARK(Ours_Open)->UseManualTime();
BENCHMARK(Raw_Open);
BENCHMARK(Ours_PageDown)->UseManualTime();
BENCHMARK(Raw_PageDown);
BENCHMARK(Ours_Locator)->UseManualTime();
BENCHMARK(Raw_Locator);

}  // namespace

int main(int argc, char** argv) {
    if (!databench::InitializeBenchmarks(argc, argv)) return 1;
    runtime::ScopedHeadlessBackend ui;
    int status = 0;
    if (!runtime::StartProgramThread([&] {
            status = databench::RunInitializedWithRatios({{"Ours_Open", "Raw_Open"},
                                                          {"Ours_PageDown", "Raw_PageDown"},
                                                          {"Ours_Locator", "Raw_Locator"}});
        })) {
        return 1;
    }
    runtime::WaitForThreadEnd(1);
    return status;
}
