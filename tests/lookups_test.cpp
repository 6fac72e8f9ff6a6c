// The look-ups of the crew-list forms, the history key of the forms, and the pictures' refusal in
// a browse's own entries, end to end through the headless backend.
#include "runtime/date_value.h"
#include "tests/lists_fixture.h"

namespace app::procedures {
namespace {

using LookupsTest = ListsTest;

// Waits for the window, then for its list to show rows, then chooses row `row` with `button`.
void ChooseIn(runtime::HeadlessBackend& ui, const char* caption, int row, int button) {
    const runtime::WindowId list = ui.WaitForWindow(Runtime(caption));
    ASSERT_NE(list, 0u);
    // Picking before the list is filled would miss the row, so this waits until at least `row`
    // rows show; for example, row 2 needs two rows.
    ASSERT_TRUE(ui.WaitForListRows(
        list, 1, [row](const std::vector<ListRow>& rows) { return rows.size() >= row * 1u; }));
    ui.PickRow(list, 1, row);
    ui.PressButton(list, button);
    // Returning only after the list has closed means the caller's next press reaches the form
    // again, not the look-up.
    ASSERT_TRUE(ui.WaitUntilClosed(list));
}

TEST_F(LookupsTest, CrewListEntryCopiesTheSeafarerAndPositionAndKeepsBothCodes) {
    // The seafarer record carries its own codes, 77 and 88, which differ from the typed 12 and 3,
    // so the checks at the end can tell the look-up copied texts but no codes.
    AddRecord(FileId::FIO, [] {
        using dictionary::FIO;
        FIO.KODSUDNA = 77;
        FIO.KODFIO = 88;
        FIO.FIO = Runtime("Сидоров Пётр");
        FIO.FIOUSD = "Sidorov Petr";
        FIO.NomerDiploma = "D-1";
        FIO.NOMERDIPLOMAUSD = "D-1e";
        FIO.Nacional = Runtime("Россия");
        FIO.NACIONALUSD = "Russia";
        FIO.Rodil = Runtime("1970, Омск");
        FIO.RODILUSD = "1970, Omsk";
        FIO.Pasport = "P-9";
        FIO.PASPORTUSD = "P-9e";
    });
    AddRecord(FileId::Dol, [] {
        dictionary::DOL.KodDol = 55;
        dictionary::DOL.NazDol = Runtime("Матрос");
        dictionary::DOL.DolUSD = "Seaman";
    });
    Start(UpdateBazaFIO, classlib::kInsertRecord);
    const runtime::WindowId form =
        ui->WaitForWindow(FormCaption("Добаление записи в файл BazaFIO ."));
    ASSERT_NE(form, 0u);
    // These two typed values are the ones expected later in KODSUDNA and KODDOL.
    ui->TypeInto(form, 4, "12");
    ui->TypeInto(form, 11, "3");
    ui->PressButton(form, 6);
    ChooseIn(*ui, "Выбор записи в файле фамилии", 1, 2);
    ui->PressButton(form, 14);
    ChooseIn(*ui, "Список должностей", 1, 5);
    // A look-up closed without a choice leaves what the user typed.
    ui->TypeInto(form, 9, "Typed by hand");
    ui->PressButton(form, 6);
    ChooseIn(*ui, "Выбор записи в файле фамилии", 1, 6);
    ui->PressButton(form, 36);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    Finish();
    EXPECT_EQ(response_, 1);

    using dictionary::DOL1;
    EXPECT_EQ(DOL1.KODSUDNA, 12);
    EXPECT_EQ(DOL1.KODDOL, 3);
    EXPECT_EQ(DOL1.FIO.clipped(), Runtime("Сидоров Пётр"));
    // FIO holds the look-up's copy while FIOUSD keeps the hand-typed text, so the second, unchosen
    // look-up overwrote neither.
    EXPECT_EQ(DOL1.FIOUSD.clipped(), "Typed by hand");
    EXPECT_EQ(DOL1.NOMERDIPLOMA.clipped(), "D-1");
    EXPECT_EQ(DOL1.NOMERDIPLOMAUSD.clipped(), "D-1e");
    EXPECT_EQ(DOL1.Nacional.clipped(), Runtime("Россия"));
    EXPECT_EQ(DOL1.NacionalUSD.clipped(), "Russia");
    EXPECT_EQ(DOL1.Rodil.clipped(), Runtime("1970, Омск"));
    EXPECT_EQ(DOL1.RodilUSD.clipped(), "1970, Omsk");
    EXPECT_EQ(DOL1.Pasport.clipped(), "P-9");
    EXPECT_EQ(DOL1.PasportUSD.clipped(), "P-9e");
    EXPECT_EQ(DOL1.NazDol.clipped(), Runtime("Матрос"));
    EXPECT_EQ(DOL1.DolUSD.clipped(), "Seaman");
}

TEST_F(LookupsTest, CrewListHeaderCopiesShipAndPortsAndReadsOnlyDigitsAsDates) {
    // The ship record's code 12 is expected to reach SHS.KodSudna through the ship look-up.
    AddRecord(FileId::Suda, [] {
        dictionary::SUD.KodSudna = 12;
        dictionary::SUD.NameShip = Runtime("Нева");
        dictionary::SUD.NameShipUSD = "Neva";
        dictionary::SUD.NazKapitan = Runtime("Петров");
    });
    // Both port records are added in this order; picking row 2 gives "Находка" and row 1 gives
    // "Владивосток".
    AddRecord(FileId::Portu, [] {
        dictionary::POR.NazPorta = Runtime("Владивосток");
        dictionary::POR.NazPortaUSD = " 74000 ";
    });
    AddRecord(FileId::Portu, [] {
        dictionary::POR.NazPorta = Runtime("Находка");
        dictionary::POR.NazPortaUSD = "Nakhodka";
    });
    Start(UpdateShapkaBazuSudovoiRoli, classlib::kInsertRecord);
    const runtime::WindowId form =
        ui->WaitForWindow(Runtime("Добаление записи в файл ShapkaBazuSudov"));
    ASSERT_NE(form, 0u);
    // The date is typed before any look-up, so it shows what a look-up leaves alone when the port
    // text is not made of digits.
    ui->TypeInto(form, 28, "01.02.2020");
    ui->PressButton(form, 5);
    ChooseIn(*ui, "Выбор записи судна", 1, 2);
    ui->PressButton(form, 21);
    // Three port look-ups follow, with rows 2, 1 and 1, filling the port pair, the OP pair and the
    // UP date pair in turn.
    ChooseIn(*ui, "Список портов", 2, 9);
    ui->PressButton(form, 32);
    ChooseIn(*ui, "Список портов", 1, 9);
    ui->PressButton(form, 27);
    ChooseIn(*ui, "Список портов", 1, 9);
    ui->PressButton(form, 40);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    Finish();

    using dictionary::SHS;
    EXPECT_EQ(SHS.KodSudna, 12);
    // view() compares the unclipped field, so the name is stored padded with blanks: 4 characters
    // plus 26 blanks.
    EXPECT_EQ(SHS.NameShip.view(), Runtime("Нева") + std::string(26, ' '));
    EXPECT_EQ(SHS.NameShipUSD.view(), "Neva" + std::string(26, ' '));
    EXPECT_EQ(SHS.NazKapitan.clipped(), Runtime("Петров"));
    EXPECT_EQ(SHS.NazPorta.clipped(), Runtime("Находка"));
    EXPECT_EQ(SHS.NazPortaUSD.clipped(), "Nakhodka");
    EXPECT_EQ(SHS.NazPortaOP.clipped(), Runtime("Владивосток"));
    // Clipping strips only trailing blanks, so " 74000 " comes back as " 74000" with its leading
    // blank.
    EXPECT_EQ(SHS.NazPortaOPUSD.clipped(), " 74000");
    // "Владивосток" is no number: the typed date stays; " 74000 " is day 74000.
    EXPECT_EQ(SHS.NazPortaUP.ToDayNumber(), runtime::DayNumberOf({1, 2, 2020}));
    EXPECT_EQ(SHS.NazPortaUPUSD.ToDayNumber(), 74000);
}

TEST_F(LookupsTest, HistoryKeyPutsBackTheLastCompletedFormsValue) {
    Start(BrowseDol);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
    ASSERT_TRUE(ui->PressButton(list, 2));
    runtime::WindowId form = ui->WaitForWindow(FormCaption("Добаление записи в файл Dol ."));
    // The first form saves code 1 and "Боцман"; the second form typed nothing into entry 6 before
    // the history key.
    ui->TypeInto(form, 4, "1");
    ui->TypeInto(form, 6, Runtime("Боцман"));
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    ASSERT_TRUE(ui->PressButton(list, 2));
    form = ui->WaitForWindow(FormCaption("Добаление записи в файл Dol ."));
    // The history key on entry 6 brings back that entry's value from the form completed just
    // before.
    ui->PressKeyIn(form, 6, runtime::kHistoryKey);
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    const auto rows = ui->WaitForListRows(
        list, 1, [](const std::vector<ListRow>& shown) { return shown.size() == 2; });
    ASSERT_TRUE(rows);
    // Both rows, the typed one and the recalled one, must show the same name.
    for (const ListRow& row : *rows) EXPECT_EQ(runtime::Clip(row[1]), Runtime("Боцман"));
    // Only the field asked for comes back: the second record's code stays 0.
    EXPECT_TRUE(runtime::Clip((*rows)[0][0]) == "      0" ||
                runtime::Clip((*rows)[1][0]) == "      0");
    ui->PressButton(list, 9);
}

TEST_F(LookupsTest, BrowseEntriesRefuseWhatTheirPicturesCannotTake) {
    KodSudna = 4;
    Start(BrowseBazaFIO);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список судовых ролей"));
    ASSERT_NE(list, 0u);
    struct Case {
        int entry;
        const char* typed;
    };
    // Each case is refused on its own: a letter among digits, "99999" in the same entry, and 31
    // February, which is not a real date.
    for (const Case& bad : {Case{5, "12x"}, Case{5, "99999"}, Case{14, "31.02.2026"}}) {
        SCOPED_TRACE(bad.typed);
        ui->TypeInto(list, bad.entry, bad.typed);
        const std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->text.empty());
        ui->AnswerMessageBox(MessageButton::Ok);
        // After the refusal the screen still shows the text as typed; it is not put back to the
        // old value.
        EXPECT_EQ(ui->ScreenValue(list, bad.entry), bad.typed);
    }
    // A valid date in entry 14 lets the browse close, and Dat is expected to hold its day number.
    ui->TypeInto(list, 14, "01.02.2020");
    ui->PressButton(list, 11);
    ASSERT_TRUE(ui->WaitUntilClosed(list));
    Finish();
    EXPECT_EQ(KodSudna, 4);
    EXPECT_EQ(Dat, runtime::DayNumberOf({1, 2, 2020}));
}

TEST_F(LookupsTest, AFormsRefusedEntryIsToldOnceThenAgainAtEveryLaterOkTillCorrected) {
    Start(UpdateDol, classlib::kInsertRecord);
    const runtime::WindowId form = ui->WaitForWindow(FormCaption("Добаление записи в файл Dol ."));
    ASSERT_NE(form, 0u);
    ui->TypeInto(form, 4, "x7");
    // Pressing OK straight after the bad entry still produces only the single refusal box, and
    // nothing is saved.
    ui->PressButton(form, 9);  // at once, before the refusal is seen: one box, nothing saved
    const std::optional<runtime::MessageBoxRequest> reason = ui->WaitForMessageBox();
    ASSERT_TRUE(reason);
    ui->AnswerMessageBox(MessageButton::Ok);
    for (int press = 1; press <= 2; ++press) {  // OK refuses the entry again and says why
        SCOPED_TRACE(press);
        ui->PressButton(form, 9);
        const std::optional<runtime::MessageBoxRequest> again = ui->WaitForMessageBox();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->text, reason->text);
        ui->AnswerMessageBox(MessageButton::Ok);
    }
    ui->TypeInto(form, 4, "7");
    ui->TypeInto(form, 6, "Bosun");
    ui->TypeInto(form, 8, "Boatswain");
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    Finish();
    // One box for the first refusal and one for each of the two later OK presses; the corrected
    // save adds none.
    EXPECT_EQ(ui->BoxesShown(), 3u);
    EXPECT_EQ(response_, 1);
    // The stored code is 7 from the corrected entry, so none of the refused "x7" entries reached
    // the record.
    EXPECT_EQ(dictionary::DOL.KodDol, 7);
}

}  // namespace
}  // namespace app::procedures
