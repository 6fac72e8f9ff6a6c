// The browses, selection lists and update forms end to end: each runs on a runtime thread with
// its own dictionary objects, and the test acts as the user through the headless backend.
#include <algorithm>
#include <utility>

#include "classlib/lock_wait_notice.h"
#include "tests/lists_fixture.h"

namespace app::procedures {
namespace {

// One file's browse and form, as the table below drives them.
struct FileCase {
    // Shown with SCOPED_TRACE so a failure names the file being driven.
    const char* name;
    // Started on its own runtime thread through Start and joined by Finish at the end of the
    // file's round.
    void (*browse)();
    // UTF-8; converted with Runtime before the list window is waited for.
    const char* listCaption;
    std::string insertCaption;  // cp1251, as the form shows it
    // Waited for after button 3 of the list asks for a change of the chosen row.
    std::string changeCaption;
    // Expected clipped DEPEND of the refresh snapshot once a delete has been asked for.
    const char* dependency;
    // Form button that saves, pressed both for the insert and for the change.
    int ok;
    // List button that ends the browse after the record is gone.
    int close;
    // Control id of the tab sheet passed to ChooseTab; tabs are numbered from 1.
    int sheet;
    std::vector<std::pair<int, const char*>> typed;  // entry, text (UTF-8)
    // Must be one of the entries in `typed`, because the test dereferences the find_if result
    // without a check; its text is retyped with "2" appended for the change.
    int nameEntry;
    // Column of the list rows in which the name is looked for.
    int nameColumn;
    // Its size is the number of tabs checked; at least one entry has to be true for the record to
    // be found again before the change.
    std::vector<bool> shownInTab;  // whether the new record is listed under each tab
};

// Builds the table afresh for each test run; R is shorthand for Runtime, turning UTF-8 into the
// text the windows show.
std::vector<FileCase> FileCases() {
    const auto R = [](const char* utf8) { return Runtime(utf8); };
    // The FIO change caption carries the name as a runtime::String<30> gives it back, in
    // parentheses after two spaces, while the insert caption carries "(New)".
    runtime::String<30> fioName;
    fioName = Runtime("Иванов Иван");
    const std::string fioChange =
        R("Запись будет изменена") + "  (" + std::string(fioName.view()) + ")";
    return {
        {"Dol",
         BrowseDol,
         "Список должностей",
         R("Добаление записи в файл Dol ."),
         R("Изменение записи в файле Dol ."),
         "|Dol|",
         9,
         9,
         6,
         {{4, "7"}, {6, "Боцман"}},
         6,
         1,
         {true, false}},
        {"FIO",
         BrowseFIO,
         "Списокфамилий",
         R("Запись будет добавлена") + "  (New)",
         fioChange,
         "|FIO|",
         27,
         8,
         5,
         {{4, "3"}, {6, "11"}, {8, "Иванов Иван"}},
         8,
         2,
         {true, false}},
        {"Portu",
         BrowsePortu,
         "Список портов",
         R("Добаление записи в файл Portu ."),
         R("Изменение записи в файле Portu ."),
         "|Portu|",
         9,
         8,
         5,
         {{4, "5"}, {6, "Находка"}},
         6,
         1,
         {true, false}},
        {"Suda",
         BrowseSuda,
         "Список судов",
         R("Добаление записи в файл Suda ."),
         R("Изменение записи в файле Suda ."),
         "|Suda|",
         11,
         9,
         5,
         {{4, "12"}, {6, "Нева"}},
         6,
         1,
         {true, true, false}},
        {"TipuSudov",
         BrowseTipuSudov,
         "Список типов судов",
         R("Добаление записи в файл TipuSudov ."),
         R("Изменение записи в файле TipuSudov ."),
         "|TipuSudov|",
         15,
         9,
         5,
         {{6, "4"}, {8, "Танкер"}, {10, "Tanker"}},
         8,
         2,
         {false, true, true}},
        {"BazaFIO",
         BrowseBazaFIO,
         "Список судовых ролей",
         R("Добаление записи в файл BazaFIO ."),
         R("Изменение записи в файле BazaFIO ."),
         "|BazaFIO|",
         36,
         11,
         7,
         {{4, "12"}, {7, "Петров"}},
         7,
         1,
         {true, true}},
        // The code order shows only the headers of the ship in the Suda buffer (ship 12 here).
        {"ShapkaBazuSudovoiRoli",
         BrowseShapkaBazuSudovoiRoli,
         "Список судов",
         R("Добаление записи в файл ShapkaBazuSudov"),
         R("Изменение записи в файле ShapkaBazuSudo"),
         "|ShapkaBazuSudovoiRoli|",
         40,
         10,
         5,
         {{4, "12"}, {7, "Нева"}},
         7,
         1,
         {true, true, false}},
    };
}

// For every file in the table: insert through the browse, check each tab, change the name, refuse
// a delete, then accept it and close, expecting the browse to answer 1.
TEST_F(ListsTest, EveryFileInsertsChangesAndDeletesThroughItsBrowse) {
    constexpr runtime::DayNumber kOwnDay = 80100;
    // A day of its own: the refresh object is process-wide, and a refresh stamped later on the
    // same day by another test would make this test's refreshes look older and be dropped.
    runtime::ScopedTestClock clock(kOwnDay, 100);
    for (const FileCase& file : FileCases()) {
        SCOPED_TRACE(file.name);
        {
            // Taken under the Suda buffer lock because the browse threads share that buffer; ship
            // 12 must be there before the ShapkaBazuSudovoiRoli browse starts.
            std::lock_guard guard(dictionary::File(FileId::Suda).BufferLock());
            dictionary::SUD.KodSudna = 12;
        }
        Start(file.browse);
        const runtime::WindowId list = ui->WaitForWindow(Runtime(file.listCaption));
        ASSERT_NE(list, 0u);
        // Button 2 is the list's add button, as OpenDolInsertForm also uses.
        ASSERT_TRUE(ui->PressButton(list, 2));
        runtime::WindowId form = ui->WaitForWindow(file.insertCaption);
        ASSERT_NE(form, 0u);
        // Entries are typed in table order, each text converted from UTF-8 first.
        for (const auto& [entry, text] : file.typed) ui->TypeInto(form, entry, Runtime(text));
        ui->PressButton(form, file.ok);
        ASSERT_TRUE(ui->WaitUntilClosed(form));
        // The converted text typed into the name entry, e.g. entry 6 "Боцман" for Dol.
        const std::string typedName =
            Runtime(std::find_if(file.typed.begin(), file.typed.end(), [&](const auto& typed) {
                        return typed.first == file.nameEntry;
                    })->second);

        // Tab rule: tab 2 -> order 1, tab 3 -> order 2, any other -> the last order; blank and
        // zero keys are left out of their orders.
        for (std::size_t tab = 1; tab <= file.shownInTab.size(); ++tab) {
            SCOPED_TRACE("tab " + std::to_string(tab));
            ASSERT_TRUE(ui->ChooseTab(list, file.sheet, static_cast<int>(tab)));
            // With false, WaitForRow waits until no row matches, so leaving the record out of an
            // order is checked rather than assumed.
            EXPECT_TRUE(WaitForRow(list, file.nameColumn, typedName, file.shownInTab[tab - 1]));
        }
        // 1-based index of the first tab that lists the record, e.g. 2 for TipuSudov's {false,
        // true, true}.
        const int shownTab =
            static_cast<int>(std::find(file.shownInTab.begin(), file.shownInTab.end(), true) -
                             file.shownInTab.begin() + 1);
        ASSERT_TRUE(ui->ChooseTab(list, file.sheet, shownTab));
        ASSERT_TRUE(WaitForRow(list, file.nameColumn, typedName));

        // Button 3 opens the change form for the chosen row.
        ASSERT_TRUE(ui->PressButton(list, 3));
        form = ui->WaitForWindow(file.changeCaption);
        ASSERT_NE(form, 0u);
        // The name becomes e.g. "Боцман2", which the list must show after saving.
        ui->TypeInto(form, file.nameEntry, typedName + "2");
        ui->PressButton(form, file.ok);
        ASSERT_TRUE(ui->WaitUntilClosed(form));
        ASSERT_TRUE(WaitForRow(list, file.nameColumn, typedName + "2"));

        // A delete answered No keeps the record and still tells every list.
        clock.Set(kOwnDay, 200);
        const net::NetRefresh::Fields before = AppNetRefresh().Snapshot();
        ASSERT_TRUE(ui->PressButton(list, 4));
        std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->caption, "Confirm Delete");
        ui->AnswerMessageBox(MessageButton::No);
        // The second box can only come once the No has been handled, so the snapshot taken after
        // it already includes that request's refresh.
        ASSERT_TRUE(ui->PressButton(list, 4));  // runs after the first request has ended
        ASSERT_TRUE(ui->WaitForMessageBox());
        const net::NetRefresh::Fields after = AppNetRefresh().Snapshot();
        // Date and time are compared together, date first.
        EXPECT_GT(std::pair(after.DATE, after.TIME), std::pair(before.DATE, before.TIME))
            << "a refresh was processed";
        // The refresh names the file the browse works on.
        EXPECT_EQ(runtime::Clip(AppNetRefresh().Snapshot().DEPEND), file.dependency);
        ui->AnswerMessageBox(MessageButton::Yes);
        ASSERT_TRUE(WaitForRow(list, file.nameColumn, typedName + "2", false));
        ASSERT_TRUE(ui->PressButton(list, file.close));
        Finish();
        // Written by the browse thread after its procedure returned, so it is read only after
        // Finish has joined that thread.
        EXPECT_EQ(response_, 1);
        clock.Set(kOwnDay, 100);
    }
}

// A browse asked to view: the change control, Enter and Delete must open nothing, and button 9
// closes it with answer 1.
TEST_F(ListsTest, BrowseOpenedToViewAnswersTwoWithoutRunningTheForm) {
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = Runtime("Кок"); });
    Start(BrowseDol, classlib::kViewRecord);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
    ASSERT_TRUE(WaitForRow(list, 1, Runtime("Кок")));
    ui->PressButton(list, 3);                        // not a change control while viewing
    ui->PressKeyIn(list, 1, runtime::key::kEnter);   // asks for a change: answered 2 at once
    ui->PressKeyIn(list, 1, runtime::key::kDelete);  // not a delete control either
    ASSERT_TRUE(ui->PressButton(list, 9));
    ASSERT_TRUE(ui->WaitUntilClosed(list));
    Finish();
    // No form or box is left open, so none of the three presses above opened one.
    EXPECT_EQ(ui->OpenCaptions().size(), 0u);
    EXPECT_EQ(response_, 1);
}

// Two Dol browses and one FIO browse on their own threads; a change made through one Dol list must
// reach both Dol lists and leave the FIO list unfilled.
TEST_F(ListsTest, AChangeReloadsEveryDolListAndNoFioList) {
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = Runtime("Кок"); });
    AddRecord(FileId::FIO, [] { dictionary::FIO.FIO = Runtime("Иванов"); });
    // Installed as the backend so list fills are counted per window.
    CountingBackend counting(*ui);
    runtime::InstallUiBackend(&counting);
    Start(BrowseDol);
    // The first Dol window; `both` below then holds it and the second one.
    const std::vector<runtime::WindowId> first = ui->WaitForWindows(Runtime("Список должностей"));
    Start(BrowseDol);
    const std::vector<runtime::WindowId> both = ui->WaitForWindows(Runtime("Список должностей"), 2);
    Start(BrowseFIO);
    const runtime::WindowId fio = ui->WaitForWindow(Runtime("Списокфамилий"));
    ASSERT_EQ(both.size(), 2u);
    ASSERT_TRUE(WaitForRow(fio, 2, Runtime("Иванов")));
    ASSERT_TRUE(WaitForRow(both[0], 1, Runtime("Кок")));
    ASSERT_TRUE(WaitForRow(both[1], 1, Runtime("Кок")));
    // Baseline taken once the FIO list has shown its row.
    const int fioFills = counting.Fills(fio);

    ASSERT_TRUE(ui->PressButton(first.front(), 3));
    const runtime::WindowId form = ui->WaitForWindow(FormCaption("Изменение записи в файле Dol ."));
    ui->TypeInto(form, 6, Runtime("Кокк"));
    ui->PressButton(form, 9);
    // The list on the other thread shows the new name too, not only the one the change came from.
    for (runtime::WindowId dol : both) EXPECT_TRUE(WaitForRow(dol, 1, Runtime("Кокк")));

    // The FIO list's thread has taken the refresh event before it takes the close.
    for (runtime::WindowId dol : both) ui->PressButton(dol, 9);
    // FIO's close button is 8, as in the FileCases table.
    ui->PressButton(fio, 8);
    Finish();
    EXPECT_EQ(counting.Fills(fio), fioFills);
    // Put back before `counting` is destroyed at the end of the test, so the runtime no longer
    // points at it.
    runtime::InstallUiBackend(&*ui);
}

// BazaFIO records for ships 3, 5 and 9: typing in the ship-code tab moves the choice, and typing
// in the name tab must not refill the list.
TEST_F(ListsTest, TypingInAnOrderWithoutLocatorDoesNotMoveTheList) {
    for (int ship : {3, 5, 9}) {
        AddRecord(FileId::BazaFIO, [ship] {
            dictionary::DOL1.KODSUDNA = static_cast<runtime::SHORT>(ship);
            dictionary::DOL1.FIO = "Name" + std::to_string(ship);
        });
    }
    CountingBackend counting(*ui);
    runtime::InstallUiBackend(&counting);
    Start(BrowseBazaFIO);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список судовых ролей"));
    // First tab: ship code order with an entry locator; the second sorts by name, no locator.
    ASSERT_TRUE(WaitForRow(list, 1, "Name3"));
    // The code locator finds ship 5, the second of 3, 5, 9.
    ui->PressKeyIn(list, 1, '5');
    ASSERT_TRUE(WaitForChoice(list, 1, 2));
    ui->ChooseTab(list, 7, 2);
    ASSERT_TRUE(WaitForChoice(list, 1, 1));  // the name order, read from its first row
    ASSERT_EQ(ui->ListRows(list, 1).size(), 3u);
    // Fill count after the tab change; the keys typed next must leave it as it is.
    const int fills = counting.Fills(list);
    ui->PressKeyIn(list, 1, 'N');
    ui->PressKeyIn(list, 1, '9');
    ui->PressButton(list, 11);
    ASSERT_TRUE(ui->WaitUntilClosed(list));
    Finish();
    EXPECT_EQ(counting.Fills(list), fills);
    runtime::InstallUiBackend(&*ui);
}

// A code with a letter is refused at once and again on save, stays on screen, and only the
// corrected code is stored.
TEST_F(ListsTest, BadCodeIsRefusedAndNeverSaved) {
    const auto [list, form] = OpenDolInsertForm();
    ASSERT_NE(form, 0u);
    // Entry 4 is the code; the box comes as soon as the text is typed.
    ui->TypeInto(form, 4, "12a");
    std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
    ASSERT_TRUE(box);
    ui->AnswerMessageBox(MessageButton::Ok);
    ui->TypeInto(form, 6, "Cook");
    ui->PressButton(form, 9);  // the refused code fails the check: the form stays open
    box = ui->WaitForMessageBox();
    ASSERT_TRUE(box) << "and says why once more";
    ui->AnswerMessageBox(MessageButton::Ok);
    // The refused text is kept in the entry, not cleared.
    EXPECT_EQ(ui->ScreenValue(form, 4), "12a");
    ui->TypeInto(form, 4, "12");
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    const auto rows = WaitForRow(list, 1, "Cook");
    ASSERT_TRUE(rows);
    // Clip leaves the leading spaces, so the code reads right-aligned in seven characters.
    EXPECT_EQ(runtime::Clip((*rows)[0][0]), "     12");
    ui->PressButton(list, 9);
}

// The five names are stored out of order; the list sorts them, so typing "к" chooses the third
// row, and select answers 1 with Козлов left in the FIO buffer.
TEST_F(ListsTest, TypingInSelectFioFindsTheFirstNameWithThatLetterAndSelectsIt) {
    for (const char* name : {"Андреев", "Козлов", "Кузнецов", "Петров", "Иванов"}) {
        AddRecord(FileId::FIO, [name] { dictionary::FIO.FIO = Runtime(name); });
    }

    Start(SelectFIO, classlib::kSelectRecord);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Выбор записи в файле фамилии"));
    ASSERT_NE(list, 0u);
    ASSERT_TRUE(WaitForRow(list, 2, Runtime("Андреев")));
    // The letter's single converted byte is sent to the window itself, not to a list control.
    ui->PressKey(list, static_cast<unsigned char>(Runtime("к")[0]));
    ASSERT_TRUE(WaitForChoice(list, 1, 3));  // Андреев, Иванов, Козлов, ...
    ui->PressButton(list, 2);
    Finish();
    EXPECT_EQ(response_, 1);
    // Read after Finish, so the select thread has already put the chosen record into the buffer.
    EXPECT_EQ(dictionary::FIO.FIO.clipped(), Runtime("Козлов"));
}

// The update procedure on its own with a view request: its form shows, button 9 closes it, it
// answers 2 and no refresh is stamped.
TEST_F(ListsTest, ViewRequestShowsTheRecordAnswersTwoAndSendsNothing) {
    Start(UpdateDol, classlib::kViewRecord);
    const runtime::WindowId form = ui->WaitForWindow(FormCaption("Просмотр записи"));
    ASSERT_NE(form, 0u);
    // Taken while the form is open, so anything sent on closing would change it.
    const auto before = AppNetRefresh().Snapshot().DATE;
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    Finish();
    EXPECT_EQ(response_, 2);
    EXPECT_EQ(AppNetRefresh().Snapshot().DATE, before);
}

// Cancel with an edited field asks first; No keeps the form, Yes closes it and the stored name
// stays "Кок".
TEST_F(ListsTest, CancelWithChangesAsksAndNoKeepsTheFormOpen) {
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = Runtime("Кок"); });
    Start(BrowseDol);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
    ASSERT_TRUE(WaitForRow(list, 1, Runtime("Кок")));
    ASSERT_TRUE(ui->PressButton(list, 3));
    const runtime::WindowId form = ui->WaitForWindow(FormCaption("Изменение записи в файле Dol ."));
    ui->TypeInto(form, 6, "Cook");
    ui->PressButton(form, 10);
    std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Changes will be lost!");
    ui->AnswerMessageBox(MessageButton::No);
    // A second box shows that the No left the form open.
    ui->PressButton(form, 10);  // taken by the form only if it is still open
    ASSERT_TRUE(ui->WaitForMessageBox());
    ui->AnswerMessageBox(MessageButton::Yes);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    // Nothing was written.
    ui->PressKeyIn(list, 1, runtime::key::kHome);
    ASSERT_TRUE(WaitForRow(list, 1, Runtime("Кок")));
    ui->PressButton(list, 9);
    Finish();
}

// Another program holds the write lock on DOL.hvn while the clerk saves: the busy cursor shows
// at once, a line saying what the program waits for follows, and when the lock is let go the
// record is saved and both go; no box, nothing lost.
TEST_F(ListsTest, ASaveWaitingForAnotherProgramsLockSaysSoAndLosesNothing) {
    // The record gives the list a row before the other program's driver takes its write lock.
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = Runtime("Кок"); });
    // A separate driver on the same file, standing for another program.
    const auto other = dictionary::File(FileId::Dol).MakeDriver();
    ASSERT_EQ(other->Open(dictionary::File(FileId::Dol).Path(), {}), runtime::data::FileStatus::Ok);
    // Begin holds the write lock until the Commit below.
    ASSERT_EQ(other->Begin(), runtime::data::FileStatus::Ok);
    const auto [list, form] = OpenDolInsertForm();
    ASSERT_NE(form, 0u);
    ui->TypeInto(form, 4, "7");
    ui->TypeInto(form, 6, Runtime("Боцман"));
    ui->PressButton(form, 9);
    // First the plain busy cursor, then the same wait with the line naming Dol.
    EXPECT_TRUE(ui->WaitForUserWait());
    EXPECT_TRUE(ui->WaitForUserWait(classlib::LockWaitText("Dol")));
    // The form stays open while the save waits for the lock.
    EXPECT_TRUE(ui->IsOpen(form));
    // Letting the lock go lets the blocked save finish, which clears the wait and closes the form.
    ASSERT_EQ(other->Commit(), runtime::data::FileStatus::Ok);
    EXPECT_TRUE(ui->WaitUntilNoUserWait());
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    // Home moves to the top before the saved row is looked for.
    ui->PressKeyIn(list, 1, runtime::key::kHome);
    EXPECT_TRUE(WaitForRow(list, 1, Runtime("Боцман")));
    ui->PressButton(list, 9);
    Finish();
}

// "P01" to "P40", coded 1 to 40.
std::string PositionName(int number) {
    // Numbers below 10 get "P0", e.g. 7 gives "P07" and 40 gives "P40", so names sort in number
    // order.
    return (number < 10 ? "P0" : "P") + std::to_string(number);
}

// 40 Dol records coded 1 to 40: page down, end, home and single steps keep a full page, and the
// locator jumps without leaving the page short.
TEST_F(ListsTest, PagingMovesThroughTheFileAPageAtATime) {
    for (int i = 1; i <= 40; ++i) {
        AddRecord(FileId::Dol, [i] {
            dictionary::DOL.KodDol = static_cast<runtime::SHORT>(i);
            dictionary::DOL.NazDol = PositionName(i);
        });
    }
    Start(BrowseDol);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
    const auto first = [](std::string name) {
        return [name = std::move(name)](const std::vector<ListRow>& rows) {
            return !rows.empty() && runtime::Clip(rows.front()[1]) == name;
        };
    };
    const auto page = ui->WaitForListRows(list, 1, first("P01"));
    ASSERT_TRUE(page);
    // The page size is taken from what the list shows and must be more than one row and less than
    // the whole file.
    const std::size_t size = page->size();
    ASSERT_GT(size, 1u);
    ASSERT_LT(size, 40u);
    ui->PressKeyIn(list, 1, runtime::key::kPageDown);
    // The next page starts right after the first, e.g. P11 when 10 rows show.
    EXPECT_TRUE(ui->WaitForListRows(list, 1, first(PositionName(static_cast<int>(size) + 1))));
    ui->PressKeyIn(list, 1, runtime::key::kEnd);
    EXPECT_TRUE(ui->WaitForListRows(list, 1, [](const std::vector<ListRow>& rows) {
        return !rows.empty() && runtime::Clip(rows.back()[1]) == "P40";
    }));
    ui->PressKeyIn(list, 1, runtime::key::kDown);  // at the end: stays
    ui->PressKeyIn(list, 1, runtime::key::kHome);
    EXPECT_TRUE(ui->WaitForListRows(list, 1, first("P01")));
    ui->PressKeyIn(list, 1, runtime::key::kUp);  // at the top: stays
    // From the top row, `size` steps down pass the bottom once, so the page scrolls by one; with
    // 10 rows, 9 steps reach P10 and the tenth shows P02 first.
    for (std::size_t i = 0; i < size; ++i) ui->PressKeyIn(list, 1, runtime::key::kDown);
    EXPECT_TRUE(ui->WaitForListRows(list, 1, first("P02")));
    // The entry locator of the first tab finds by the typed text; the page stays full.
    ui->PressKeyIn(list, 1, 'p');
    ui->PressKeyIn(list, 1, '3');
    // "p3" finds P30; a page starting there would run short, so the first row is at most 41 -
    // size, e.g. P26 with 15 rows and P30 with 10.
    EXPECT_TRUE(ui->WaitForListRows(
        list, 1, first(PositionName(std::min(30, 41 - static_cast<int>(size))))));
    ui->PressButton(list, 9);
    Finish();
}

// No codes are set here; names alone order the list, and each jump must keep the page full with
// the found row chosen.
TEST_F(ListsTest, ALocatorJumpKeepsThePageFullAndChoosesTheRowFound) {
    constexpr int kRecords = 40;
    for (int i = 1; i <= kRecords; ++i) {
        AddRecord(FileId::Dol, [i] { dictionary::DOL.NazDol = PositionName(i); });
    }
    Start(BrowseDol);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
    const auto page = ui->WaitForListRows(
        list, 1, [](const std::vector<ListRow>& rows) { return !rows.empty(); });
    ASSERT_TRUE(page);
    const int size = static_cast<int>(page->size());
    // Small enough that the jumps to 38 and 40 must be pulled back to keep the page full.
    ASSERT_LT(size, kRecords - 5);
    for (int found : {5, kRecords - 2, kRecords}) {
        SCOPED_TRACE(found);
        // With 10 rows: 5 gives first row 5, while 38 and 40 both give 31.
        const int first = std::min(found, kRecords - size + 1);
        ui->PressKeyIn(list, 1, runtime::key::kHome);  // also starts the locator's text anew
        // Types e.g. "P05" one key at a time into the list's locator.
        for (char typed : PositionName(found)) ui->PressKeyIn(list, 1, typed);
        EXPECT_TRUE(ui->WaitForListRows(list, 1, [&](const std::vector<ListRow>& rows) {
            return static_cast<int>(rows.size()) == size &&
                   runtime::Clip(rows.front()[1]) == PositionName(first);
        }));
        // The found row's place on the page: 1 for 5, 8 for 38 and 10 for 40 when 10 rows show.
        EXPECT_TRUE(WaitForChoice(list, 1, found - first + 1));
    }
    ui->PressButton(list, 9);
    Finish();
}

// FormCaption converts the text and keeps 39 characters; size() counts the bytes of the converted
// string, one per letter here.
TEST(FormCaptions, ShapkaCaptionsAreCutTo39Characters) {
    EXPECT_EQ(FormCaption("Добаление записи в файл ShapkaBazuSudovoiRoli ."),
              Runtime("Добаление записи в файл ShapkaBazuSudov"));
    EXPECT_EQ(FormCaption("Изменение записи в файле ShapkaBazuSudovoiRoli .").size(), 39u);
}

}  // namespace
}  // namespace app::procedures
