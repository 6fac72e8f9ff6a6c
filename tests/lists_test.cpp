// The browses, selection lists and update forms end to end: each runs on a runtime thread with
// its own dictionary objects, and the test acts as the user through the headless backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/dictionary/dictionary.h"
#include "app/procedures/form_procedure.h"
#include "app/procedures/procedures.h"
#include "app/procedures/window_parts.h"
#include "app/program/program_module.h"
#include "runtime/headless_backend.h"
#include "runtime/opened_window.h"
#include "runtime/threads.h"

namespace app::procedures {
namespace {

namespace fs = std::filesystem;
using dictionary::FileId;
using runtime::ListRow;
using runtime::MessageButton;

class ListsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("lists_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        ProgramStaticInit();
        AppErrorManager().Initialise(&AppErrorStatus);
        AppIniManager().Initialise(kIniFileName);
        AppNetRefresh().Init("PyaDzdktwgvswdps", 17);
        for (int i = 0; i < dictionary::kFileCount; ++i) {
            dictionary::File(dictionary::FileIdAt(i)).ClearBuffer();
        }
    }
    void TearDown() override {
        for (int thread : threads_) runtime::WaitForThreadEnd(thread);
        ProgramStaticTerm();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    // Runs `procedure` with `request` on a runtime thread of its own.
    void Start(void (*procedure)(), int request = 0) {
        threads_.push_back(runtime::StartThread(
            [procedure, request] {
                ThreadRequest = static_cast<std::uint8_t>(request);
                procedure();
                response_ = ThreadResponse;
            },
            50000));
    }
    void Finish() {
        for (int thread : threads_) runtime::WaitForThreadEnd(thread);
        threads_.clear();
    }

    // Waits until the list shows a row whose column `column` reads `text` (cp1251, trimmed).
    std::optional<std::vector<ListRow>> WaitForRow(runtime::WindowId id, int column,
                                                   const std::string& text, bool present = true) {
        return ui->WaitForListRows(id, 1, [&](const std::vector<ListRow>& rows) {
            bool found = false;
            for (const ListRow& row : rows) {
                found = found || (row.size() > static_cast<std::size_t>(column) &&
                                  runtime::Clip(row[column]) == text);
            }
            return found == present;
        });
    }

    runtime::ScopedHeadlessBackend ui;
    std::vector<int> threads_;
    static inline std::atomic<int> response_{0};
    fs::path dir_, old_;
};

TEST_F(ListsTest, DolInsertChangeAndDeleteThroughTheBrowsesForm) {
    Start(BrowseDol);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
    ASSERT_NE(list, 0u);

    ASSERT_TRUE(ui->PressButton(list, 2));
    runtime::WindowId form = ui->WaitForWindow(FormCaption("Добаление записи в файл Dol ."));
    ASSERT_NE(form, 0u);
    ui->TypeInto(form, 4, "7");
    ui->TypeInto(form, 6, Runtime("Боцман"));
    ui->TypeInto(form, 8, "Boatswain");
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    ASSERT_TRUE(WaitForRow(list, 1, Runtime("Боцман")));

    ASSERT_TRUE(ui->PressButton(list, 3));
    form = ui->WaitForWindow(FormCaption("Изменение записи в файле Dol ."));
    ASSERT_NE(form, 0u);
    EXPECT_EQ(runtime::Clip(ui->ScreenValue(form, 6)), Runtime("Боцман"));
    ui->TypeInto(form, 6, Runtime("Старпом"));
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    ASSERT_TRUE(WaitForRow(list, 1, Runtime("Старпом")));

    // Delete answered No keeps the record; Yes removes it.
    ASSERT_TRUE(ui->PressButton(list, 4));
    std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Confirm Delete");
    ui->AnswerMessageBox(MessageButton::No);
    ASSERT_TRUE(ui->PressButton(list, 4));
    ASSERT_TRUE(ui->WaitForMessageBox());
    ui->AnswerMessageBox(MessageButton::Yes);
    ASSERT_TRUE(WaitForRow(list, 1, Runtime("Старпом"), false));

    ui->PressButton(list, 9);
    Finish();
    EXPECT_EQ(response_, 1);
}

TEST_F(ListsTest, BadCodeIsRefusedAndNeverSaved) {
    Start(BrowseDol);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
    ASSERT_TRUE(ui->PressButton(list, 2));
    const runtime::WindowId form = ui->WaitForWindow(FormCaption("Добаление записи в файл Dol ."));
    ASSERT_NE(form, 0u);
    ui->TypeInto(form, 4, "12a");
    std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
    ASSERT_TRUE(box);
    ui->AnswerMessageBox(MessageButton::Ok);
    ui->TypeInto(form, 6, "Cook");
    ui->PressButton(form, 9);  // the refused code fails the check: the form stays open
    EXPECT_EQ(ui->ScreenValue(form, 4), "12a");
    ui->TypeInto(form, 4, "12");
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    const auto rows = WaitForRow(list, 1, "Cook");
    ASSERT_TRUE(rows);
    EXPECT_EQ(runtime::Clip((*rows)[0][0]), "     12");
    ui->PressButton(list, 9);
}

TEST_F(ListsTest, TypingInSelectFioFindsTheFirstNameWithThatLetterAndSelectsIt) {
    dictionary::DictionaryInit();
    ASSERT_EQ(dictionary::Relate(FileId::FIO)->Open(), classlib::Outcome::Ok);
    for (const char* name : {"Андреев", "Козлов", "Кузнецов", "Петров", "Иванов"}) {
        dictionary::File(FileId::FIO).ClearBuffer();
        dictionary::FIO.FIO = Runtime(name);
        ASSERT_EQ(dictionary::Relate(FileId::FIO)->Insert(), classlib::Outcome::Ok);
    }
    dictionary::Relate(FileId::FIO)->Close();
    dictionary::DictionaryKill();
    dictionary::File(FileId::FIO).ClearBuffer();

    Start(SelectFIO, classlib::kSelectRecord);
    const runtime::WindowId list = ui->WaitForWindow(Runtime("Выбор записи в файле фамилии"));
    ASSERT_NE(list, 0u);
    ASSERT_TRUE(WaitForRow(list, 2, Runtime("Андреев")));
    ui->PressKey(list, static_cast<unsigned char>(Runtime("к")[0]));
    const auto rows = ui->WaitForListRows(list, 1, [](const std::vector<ListRow>& shown) {
        return !shown.empty() && runtime::Clip(shown[0][2]) == Runtime("Козлов");
    });
    ASSERT_TRUE(rows);
    ui->PressButton(list, 2);
    Finish();
    EXPECT_EQ(response_, 1);
    EXPECT_EQ(dictionary::FIO.FIO.clipped(), Runtime("Козлов"));
}

TEST_F(ListsTest, ViewRequestShowsTheRecordAnswersTwoAndSendsNothing) {
    Start(UpdateDol, classlib::kViewRecord);
    const runtime::WindowId form = ui->WaitForWindow(FormCaption("Просмотр записи"));
    ASSERT_NE(form, 0u);
    const auto before = AppNetRefresh().Snapshot().DATE;
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    Finish();
    EXPECT_EQ(response_, 2);
    EXPECT_EQ(AppNetRefresh().Snapshot().DATE, before);
}

TEST(FormCaptions, ShapkaCaptionsAreCutTo39Characters) {
    EXPECT_EQ(FormCaption("Добаление записи в файл ShapkaBazuSudovoiRoli ."),
              Runtime("Добаление записи в файл ShapkaBazuSudov"));
    EXPECT_EQ(FormCaption("Изменение записи в файле ShapkaBazuSudovoiRoli .").size(), 39u);
}

}  // namespace
}  // namespace app::procedures
