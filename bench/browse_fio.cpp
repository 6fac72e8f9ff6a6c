// A browse of FIO (20,000 seafarers; TESSIK_BENCH_SIZE=full: 1,000,000) through the list layer
// (BrowseManager in an open window shown by the headless backend) against the bare view queries
// that fill the same pages, in the same run:
//   open       window opened and its first page shown  vs  the first page read
//   pagedown   100 pages down from the top              vs  100 page reads after the last row
//   locator    "Smi" typed into the entry locator, then back to the top
//                                                         vs  the three locator pages and the top
// Everything runs on runtime thread 1, as a browse runs on its own thread.
#include <cstring>
#include <memory>

#include "app/dictionary/dictionary.h"
#include "bench/data_bench_support.h"
#include "classlib/browse_manager.h"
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
    std::unique_ptr<runtime::WindowObject> window =
        runtime::WindowObject::Create(kModule, kStructure);
    classlib::WindowManager manager;
    classlib::BrowseManager browse;
    classlib::TextStep step;
    classlib::EntryLocator locator;

    OpenBrowse() {
        manager.Initialise();
        browse.Initialise(1, &TheFixture().view, app::dictionary::Relate(FileId::FIO), &manager);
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

void Ours_Open(benchmark::State& state) {
    TheFixture();
    for (auto _ : state) {
        OpenBrowse browse;
        benchmark::DoNotOptimize(browse.browse.Page().size());
    }
}

void Raw_Open(benchmark::State& state) {
    classlib::ViewManager view;
    view.Init(&TheFixture().view, app::dictionary::Relate(FileId::FIO));
    view.AddSortOrder("FIO:FIOr");
    OpenBrowse sized;  // the same page size as the list's
    const std::size_t page = sized.browse.PageSize();
    std::vector<classlib::ViewRow> rows;
    for (auto _ : state) {
        rows.clear();
        view.ReadPage(nullptr, false, Direction::Forward, page, &rows);
        benchmark::DoNotOptimize(rows.size());
    }
}

void Ours_PageDown(benchmark::State& state) {
    OpenBrowse open;
    for (auto _ : state) {
        open.browse.TakeToolbarAction(classlib::ToolbarAction::Top);
        for (int i = 0; i < 100; ++i)
            open.browse.TakeToolbarAction(classlib::ToolbarAction::PageDown);
    }
}

void Raw_PageDown(benchmark::State& state) {
    OpenBrowse sized;
    classlib::ViewManager view;
    view.Init(&TheFixture().view, app::dictionary::Relate(FileId::FIO));
    view.AddSortOrder("FIO:FIOr");
    const std::size_t page = sized.browse.PageSize();
    std::vector<classlib::ViewRow> rows;
    for (auto _ : state) {
        rows.clear();
        view.ReadPage(nullptr, false, Direction::Forward, page, &rows);
        for (int i = 0; i < 100 && !rows.empty(); ++i) {
            const classlib::ViewPosition last = rows.back().position;
            rows.clear();
            view.ReadPage(&last, false, Direction::Forward, page, &rows);
        }
    }
}

void Ours_Locator(benchmark::State& state) {
    OpenBrowse open;
    for (auto _ : state) {
        for (int key : kTypedKeys) open.Type(key);
        open.browse.TakeToolbarAction(classlib::ToolbarAction::Top);
    }
}

void Raw_Locator(benchmark::State& state) {
    OpenBrowse sized;
    classlib::ViewManager view;
    view.Init(&TheFixture().view, app::dictionary::Relate(FileId::FIO));
    view.AddSortOrder("FIO:FIOr");
    const std::size_t page = sized.browse.PageSize();
    std::vector<classlib::ViewRow> rows;
    for (auto _ : state) {
        for (const char* text : {"S", "Sm", "Smi"}) {
            rows.clear();
            view.ReadPageFrom(text, page, &rows);
        }
        rows.clear();
        view.ReadPage(nullptr, false, Direction::Forward, page, &rows);
    }
}

BENCHMARK(Ours_Open);
BENCHMARK(Raw_Open);
BENCHMARK(Ours_PageDown);
BENCHMARK(Raw_PageDown);
BENCHMARK(Ours_Locator);
BENCHMARK(Raw_Locator);

}  // namespace

int main(int argc, char** argv) {
    runtime::ScopedHeadlessBackend ui;
    int status = 0;
    if (!runtime::StartProgramThread([&] {
            status = databench::RunWithRatios(argc, argv,
                                              {{"Ours_Open", "Raw_Open"},
                                               {"Ours_PageDown", "Raw_PageDown"},
                                               {"Ours_Locator", "Raw_Locator"}});
        })) {
        return 1;
    }
    runtime::WaitForThreadEnd(1);
    return status;
}
