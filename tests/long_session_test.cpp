// A long session of windows on many threads, headless, for the thread sanitizer: lists of the
// same files open on their own threads (one of them twice) while a crew-list header is added on
// another thread through its look-ups, which open the same lists nested on the form's thread and
// fill the form from the record buffers that all those threads share; round after round, the
// lists closed in between. Every header typed must be stored. Bounded: a few rounds.
#include "tests/lists_fixture.h"

namespace app::procedures {
namespace {

using LongSessionTest = ListsTest;

constexpr int kRounds = 4;

// The window with `caption` opened over `owner` on its thread; 0 when none comes.
runtime::WindowId NestedWindow(runtime::HeadlessBackend& ui, const char* caption,
                               runtime::WindowId owner) {
    for (int tries = 0; tries < 400; ++tries) {
        for (runtime::WindowId id : ui.WaitForWindows(Runtime(caption))) {
            if (ui.NestedIn(id) == owner) return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Chooses the first row of the look-up `caption` that the form `owner` opened.
void ChooseFirst(runtime::HeadlessBackend& ui, const char* caption, runtime::WindowId owner,
                 int chooseButton) {
    const runtime::WindowId list = NestedWindow(ui, caption, owner);
    ASSERT_NE(list, 0u) << caption;
    ASSERT_TRUE(ui.WaitForListRows(list, 1,
                                   [](const std::vector<ListRow>& rows) { return !rows.empty(); }));
    ui.PickRow(list, 1, 1);
    ui.PressButton(list, chooseButton);
    ASSERT_TRUE(ui.WaitUntilClosed(list));
}

TEST_F(LongSessionTest, ListsOnTheirThreadsWhileHeadersAreAddedThroughNestedLookUps) {
    AddRecord(FileId::Suda, [] {
        dictionary::SUD.KodSudna = 12;
        dictionary::SUD.NameShip = Runtime("Нева");
        dictionary::SUD.NameShipUSD = "Neva";
    });
    for (const char* port : {"Владивосток", "Находка"}) {
        AddRecord(FileId::Portu, [port] { dictionary::POR.NazPorta = Runtime(port); });
    }
    void (*const lists[])() = {BrowseDol, BrowsePortu, BrowseSuda, BrowsePortu};
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        for (auto* list : lists) Start(list);
        const std::vector<runtime::WindowId> open = ui->WaitForWindows(Runtime("Список портов"), 2);
        ASSERT_EQ(open.size(), 2u);
        std::atomic<int> formResponse{0};
        threads_.push_back(runtime::StartThread(
            [&formResponse] {
                ThreadRequest = classlib::kInsertRecord;
                UpdateShapkaBazuSudovoiRoli();
                formResponse = ThreadResponse;
            },
            50000));
        const runtime::WindowId form =
            ui->WaitForWindow(Runtime("Добаление записи в файл ShapkaBazuSudov"));
        ASSERT_NE(form, 0u);
        ui->PressButton(form, 5);
        ChooseFirst(*ui, "Выбор записи судна", form, 2);
        ui->TypeInto(form, 11, Runtime("Петров"));
        ui->PressButton(form, 21);
        ChooseFirst(*ui, "Список портов", form, 9);
        ui->PressButton(form, 32);
        ChooseFirst(*ui, "Список портов", form, 9);
        ui->PressButton(form, 40);
        ASSERT_TRUE(ui->WaitUntilClosed(form));
        for (const std::string& caption : ui->OpenCaptions()) {
            for (runtime::WindowId id : ui->WaitForWindows(caption)) ui->RequestClose(id);
        }
        Finish();
        EXPECT_EQ(formResponse, 1) << "the header typed is stored";
        EXPECT_EQ(dictionary::SHS.NazKapitan.clipped(), Runtime("Петров"));
        EXPECT_EQ(dictionary::SHS.NazPorta.clipped(), Runtime("Владивосток"));
    }
}

}  // namespace
}  // namespace app::procedures
