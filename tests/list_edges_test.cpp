// Edge cases of the lists: catching up on a refresh after being covered by a form, a refresh
// reaching an open selection list, the close rule of a list not selecting, the header list's
// code order limited to the ship in the Suda buffer and following it, BrowseBazaFIO's ship choice
// cancelled and its print button, and the step locator of a code order.
#include <condition_variable>
#include <mutex>

#include "classlib/list_popup.h"
#include "runtime/thread_number.h"
#include "tests/lists_fixture.h"

namespace app::procedures {
namespace {

using ListEdgesTest = ListsTest;

bool Shows(const std::vector<ListRow>& rows, int column, const std::string& text) {
    for (const ListRow& row : rows) {
        if (runtime::Clip(row[column]) == text) return true;
    }
    return false;
}

TEST_F(ListEdgesTest, ABrowseCoveredByItsFormCatchesUpWhenTheFormCloses) {
    runtime::ScopedTestClock clock(80000, 100);
    const auto [list, form] = OpenDolInsertForm();
    ASSERT_NE(form, 0u);
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = "Elsewhere"; });
    clock.Set(80000, 200);
    AppNetRefresh().Send("|Dol|", 0, 1);  // as another workstation's form would
    ui->PressButton(form, 10);            // nothing typed: closes without a question
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    EXPECT_TRUE(WaitForRow(list, 1, "Elsewhere"));
    ui->PressButton(list, 9);
}

TEST_F(ListEdgesTest, AShipSavedElsewhereAppearsInAnOpenSelectSuda) {
    Start(SelectSuda);  // not selecting: the close button answers 1
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Выбор записи судна"));
    ASSERT_NE(list, 0u);
    AddRecord(FileId::Suda, [] {
        dictionary::SUD.KodSudna = 31;
        dictionary::SUD.NameShip = "Volga";
    });
    AppNetRefresh().Send("|Suda|", 0, 1);
    EXPECT_TRUE(WaitForRow(list, 1, "Volga"));
    ui->PressButton(list, 7);
    Finish();
    EXPECT_EQ(response_, 1);
}

TEST_F(ListEdgesTest, HeaderCodeOrderShowsOnlyTheShipInTheSudaBuffer) {
    struct Case {
        int shipInBuffer;  // 0: the buffer is clear
        std::vector<const char*> firstTab;
    };
    AddRecord(FileId::ShapkaBazuSudovoiRoli, [] {
        dictionary::SHS.KodSudna = 5;
        dictionary::SHS.NameShip = "Five";
    });
    AddRecord(FileId::ShapkaBazuSudovoiRoli, [] {
        dictionary::SHS.KodSudna = 6;
        dictionary::SHS.NameShip = "Six";
    });
    for (const Case& c : {Case{0, {}}, Case{5, {"Five"}}, Case{6, {"Six"}}}) {
        SCOPED_TRACE(c.shipInBuffer);
        {
            std::lock_guard guard(dictionary::File(FileId::Suda).BufferLock());
            dictionary::File(FileId::Suda).ClearBuffer();
            dictionary::SUD.KodSudna = static_cast<runtime::SHORT>(c.shipInBuffer);
        }
        Start(BrowseShapkaBazuSudovoiRoli);
        const runtime::WindowId list = ui->WaitForWindow(Runtime("Список судов"));
        ASSERT_NE(list, 0u);
        // The second tab shows every header; then back to the first.
        ui->ChooseTab(list, 5, 2);
        ASSERT_TRUE(ui->WaitForListRows(
            list, 1, [](const std::vector<ListRow>& rows) { return rows.size() == 2; }));
        ui->ChooseTab(list, 5, 1);
        const auto rows = ui->WaitForListRows(list, 1, [&](const std::vector<ListRow>& shown) {
            return shown.size() == c.firstTab.size();
        });
        ASSERT_TRUE(rows);
        for (const char* name : c.firstTab) EXPECT_TRUE(Shows(*rows, 1, name));
        ui->PressButton(list, 10);
        Finish();
    }
}

TEST_F(ListEdgesTest, HeaderCodeOrderFollowsTheShipChosenOrFoundOnRegainingFocus) {
    for (int ship : {5, 6}) {
        const std::string name = ship == 5 ? "Five" : "Six";
        AddRecord(FileId::Suda, [&] {
            dictionary::SUD.KodSudna = static_cast<runtime::SHORT>(ship);
            dictionary::SUD.NameShip = name;
        });
        AddRecord(FileId::ShapkaBazuSudovoiRoli, [&] {
            dictionary::SHS.KodSudna = static_cast<runtime::SHORT>(ship);
            dictionary::SHS.NameShip = name;
        });
    }
    const auto only = [](const char* name) {
        return [name](const std::vector<ListRow>& rows) {
            return rows.size() == 1 && runtime::Clip(rows.front()[1]) == name;
        };
    };
    Start(BrowseShapkaBazuSudovoiRoli);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список судов"));
    ASSERT_TRUE(ui->WaitForListRows(list, 1, [](const auto& rows) { return rows.empty(); }));

    ui->PressButton(list, 7);  // "Выбор судна": the second ship in code order
    const runtime::WindowId ships = ui->WaitForWindow(Runtime("Выбор записи судна"));
    ASSERT_TRUE(WaitForRow(ships, 1, "Six"));
    ui->PickRow(ships, 1, 2);
    ui->PressButton(ships, 2);
    ASSERT_TRUE(ui->WaitUntilClosed(ships));
    EXPECT_TRUE(ui->WaitForListRows(list, 1, only("Six")));

    // Another list of this program puts ship 5 into the buffer while a form covers this one.
    ui->PressButton(list, 2);
    const runtime::WindowId form =
        ui->WaitForWindow(FormCaption("Добаление записи в файл ShapkaBazuSudovoiRoli ."));
    ASSERT_NE(form, 0u);
    {
        std::lock_guard guard(dictionary::File(FileId::Suda).BufferLock());
        dictionary::SUD.KodSudna = 5;
    }
    ui->PressButton(form, 41);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    EXPECT_TRUE(ui->WaitForListRows(list, 1, only("Five")));
    ui->PressButton(list, 10);
    Finish();
}

TEST_F(ListEdgesTest, CancelledShipChoiceShowsWhatTheSudaBufferHolds) {
    {
        std::lock_guard guard(dictionary::File(FileId::Suda).BufferLock());
        dictionary::SUD.KodSudna = 7;
        dictionary::SUD.NameShip = "Ural";
    }
    Start(BrowseBazaFIO);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список судовых ролей"));
    ASSERT_NE(list, 0u);
    ui->PressButton(list, 6);
    const runtime::WindowId ships = ui->WaitForWindow(Runtime("Выбор записи судна"));
    ASSERT_NE(ships, 0u);
    ui->PressButton(ships, 7);
    ASSERT_TRUE(ui->WaitUntilClosed(ships));
    ui->PressButton(list, 11);
    ASSERT_TRUE(ui->WaitUntilClosed(list));
    Finish();
    EXPECT_EQ(KodSudna, 7);
    EXPECT_EQ(NAMESUDNO.clipped(), "Ural");
}

TEST_F(ListEdgesTest, PrintButtonStartsTheReportOnANewThreadEachTime) {
    struct Reports {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<int, std::size_t>> started;  // thread, stack
    };
    static Reports reports;
    SetCrewListReportStarter([] {
        const int thread = runtime::CurrentThreadNumber();
        std::lock_guard guard(reports.lock);
        reports.started.emplace_back(thread, runtime::RequestedStackSize(thread));
        reports.changed.notify_all();
    });
    Start(BrowseBazaFIO);
    const int browseThread = threads_.back();
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список судовых ролей"));
    ui->PressButton(list, 9);
    ui->PressButton(list, 9);
    ui->PressButton(list, 11);
    Finish();
    std::unique_lock held(reports.lock);
    ASSERT_TRUE(reports.changed.wait_for(held, std::chrono::seconds(20),
                                         [] { return reports.started.size() == 2; }));
    for (const auto& [thread, stack] : reports.started) {
        EXPECT_NE(thread, browseThread);
        EXPECT_EQ(stack, 25000u);
    }
    const auto started = reports.started;
    held.unlock();
    for (const auto& [thread, stack] : started) runtime::WaitForThreadEnd(thread);
    SetCrewListReportStarter({});
}

TEST_F(ListEdgesTest, DigitsTypedInTheTypesCodeOrderMoveTheList) {
    for (int ship : {2, 4, 8}) {
        AddRecord(FileId::TipuSudov, [ship] {
            dictionary::TIP.KodSudna = static_cast<runtime::SHORT>(ship);
            dictionary::TIP.NameTipSudna = "Type" + std::to_string(ship);
        });
    }
    Start(BrowseTipuSudov);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список типов судов"));
    ASSERT_TRUE(WaitForRow(list, 2, "Type2"));
    ui->PressKeyIn(list, 1, '8');
    EXPECT_TRUE(WaitForChoice(list, 1, 3));
    ui->PressButton(list, 9);
}

TEST_F(ListEdgesTest, RightClickOffersTheListsActions) {
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = Runtime("Кок"); });
    struct Case {
        void (*procedure)();
        int request;
        const char* caption;
        std::vector<const char*> offered;
        int chosen;
        const char* opens;  // the form the choice opens; none: the list closes with response 1
    };
    const Case cases[] = {
        {BrowseDol,
         0,
         "Список должностей",
         {"Добавить", "Изменить", "Удалить"},
         2,
         "Изменение записи в файле Dol ."},
        {BrowseDol,
         classlib::kSelectRecord,
         "Список должностей",
         {"Добавить", "Изменить", "Удалить", "Выбрать"},
         4,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Start(c.procedure, c.request);
        const runtime::WindowId list = ui->WaitForWindow(Runtime(c.caption));
        ASSERT_TRUE(WaitForRow(list, 1, Runtime("Кок")));
        ui->PressKeyIn(list, 1, runtime::key::kMouseRight);
        const runtime::WindowId popup = ui->WaitForWindow(classlib::kListPopupCaption);
        ASSERT_NE(popup, 0u);
        const auto offered = ui->WaitForListRows(
            popup, 1, [](const std::vector<ListRow>& rows) { return !rows.empty(); });
        ASSERT_TRUE(offered);
        ASSERT_EQ(offered->size(), c.offered.size());
        for (std::size_t i = 0; i < c.offered.size(); ++i) {
            EXPECT_EQ((*offered)[i][0], Runtime(c.offered[i]));
        }
        ui->PickRow(popup, 1, c.chosen);
        ui->PressButton(popup, 1);
        if (c.opens) {
            const runtime::WindowId form = ui->WaitForWindow(FormCaption(c.opens));
            ASSERT_NE(form, 0u);
            ui->PressButton(form, 10);
            ASSERT_TRUE(ui->WaitUntilClosed(form));
            ui->PressButton(list, 9);
        }
        Finish();
        EXPECT_EQ(response_, 1);
    }
}

// A position added elsewhere, sorting before every row shown, among them or after them, in either
// order: a list that showed the order's first row shows the order's first row after the reload,
// the chosen row still chosen; a list scrolled further keeps its chosen row where it was. A
// position saved through the list's own form before that leaves a list at the top there.
struct ReloadCase {
    const char* name;
    int tab;                // the sheet's tab chosen first: 1 the Russian names, 2 the English
    const char* located;    // typed into the list then; "" for none
    int downs;              // Down keys pressed then
    const char* savedHere;  // saved through the list's insert form then; "" for none
    const char* added;      // the position added elsewhere
    const char* firstAfter;
    const char* chosenAfter;
};

class ListReloadTest : public ListsTest, public ::testing::WithParamInterface<ReloadCase> {
  protected:
    // What the list shows, for a failure's message: the names, the chosen one marked.
    std::string Shown(runtime::WindowId list) {
        std::string shown;
        const int choice = ui->Choice(list, 1);
        int at = 0;
        for (const ListRow& row : ui->ListRows(list, 1)) {
            shown += (++at == choice ? " *" : " ") + std::string(runtime::Clip(row[1]));
        }
        return shown;
    }
};

TEST_P(ListReloadTest, KeepsTheFirstRowInViewOrTheChosenRowInPlace) {
    const ReloadCase& c = GetParam();
    runtime::ScopedTestClock clock(80000, 100);
    for (int i = 1; i <= 30; ++i) {
        AddRecord(FileId::Dol, [i] {
            dictionary::DOL.KodDol = static_cast<runtime::SHORT>(2 * i);
            dictionary::DOL.NazDol = (i < 5 ? "P0" : "P") + std::to_string(2 * i);
            // The English order differs from the Russian one in its first row only, so that
            // the list shows when it has taken the second tab.
            dictionary::DOL.DolUSD = dictionary::DOL.NazDol;
            if (i == 30) dictionary::DOL.DolUSD = "A60";
        });
    }
    Start(BrowseDol);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
    // The list starts with `first`, and `chosen` is on the page and chosen: rows and choice
    // looked at together, as a reload may change both between two looks.
    const auto shows = [&](const std::string& first, const std::string& chosen) {
        for (int wait = 0; wait < 2000; ++wait) {
            const std::vector<ListRow> rows = ui->ListRows(list, 1);
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const ListRow& shown) {
                return runtime::Clip(shown[1]) == chosen;
            });
            if (!rows.empty() && runtime::Clip(rows.front()[1]) == first && row != rows.end() &&
                ui->Choice(list, 1) == static_cast<int>(row - rows.begin()) + 1) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(shows("P02", "P02"));
    if (c.tab != 1) {
        ASSERT_TRUE(ui->ChooseTab(list, 6, c.tab));
        ASSERT_TRUE(shows("P60", "P60"));
    }
    for (const char* typed = c.located; *typed != '\0'; ++typed) ui->PressKeyIn(list, 1, *typed);
    for (int down = 0; down < c.downs; ++down) ui->PressKeyIn(list, 1, runtime::key::kDown);
    if (*c.savedHere != '\0') {
        ASSERT_TRUE(ui->PressButton(list, 2));
        const runtime::WindowId form =
            ui->WaitForWindow(FormCaption("Добаление записи в файл Dol ."));
        ASSERT_NE(form, 0u);
        ui->TypeInto(form, 4, "7");
        ui->TypeInto(form, 6, c.savedHere);
        ui->PressButton(form, 9);
        ASSERT_TRUE(ui->WaitUntilClosed(form));
        EXPECT_TRUE(shows("P02", c.savedHere)) << Shown(list);
    }
    clock.Set(80000, 200);
    AddRecord(FileId::Dol, [&c] {
        dictionary::DOL.KodDol = 1;
        dictionary::DOL.NazDol = c.added;
        dictionary::DOL.DolUSD = "0" + std::string(c.added);  // before "A60" too
    });
    AppNetRefresh().Send("|Dol|", 0, 1);  // as another workstation's form would
    EXPECT_TRUE(shows(c.firstAfter, c.chosenAfter)) << Shown(list);
    ui->PressButton(list, 9);
    Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListReloadTest,
    ::testing::Values(
        ReloadCase{"FirstRowShown", 1, "", 2, "", "P01", "P01", "P06"},
        ReloadCase{"SavedHereAtTheTop", 1, "", 0, "P07", "P01", "P01", "P07"},
        ReloadCase{"ScrolledDown", 1, "P20", 2, "", "P01", "P20", "P24"},
        ReloadCase{"ScrolledDownAddedAmongTheRows", 1, "P20", 2, "", "P31", "P20", "P24"},
        ReloadCase{"ScrolledDownAddedAfterTheRows", 1, "P20", 2, "", "P49", "P20", "P24"},
        ReloadCase{"ScrolledDownChosenAtTheFoot", 1, "", 20, "", "P15", "P15", "P42"},
        ReloadCase{"FirstRowShownAddedAmongTheRows", 1, "", 2, "", "P05", "P02", "P06"},
        ReloadCase{"SecondOrderFirstRowShown", 2, "", 2, "", "P01", "P01", "P04"},
        ReloadCase{"SecondOrderScrolledDown", 2, "", 20, "", "P01", "P12", "P40"}),
    [](const ::testing::TestParamInfo<ReloadCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
}  // namespace app::procedures
