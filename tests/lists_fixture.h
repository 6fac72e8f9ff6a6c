// What the list and form tests share: a scratch folder, the program module's objects as the
// program sets them up, the headless backend, procedures run on runtime threads of their own,
// and records put straight into the data files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "app/dictionary/dictionary.h"
#include "app/procedures/form_procedure.h"
#include "app/procedures/procedures.h"
#include "app/procedures/window_parts.h"
#include "app/program/program_module.h"
#include "net/core/net_close_callback_window.h"
#include "net/startup/net_process.h"
#include "runtime/headless_backend.h"
#include "runtime/opened_window.h"
#include "runtime/threads.h"
#include "tests/counting_backend.h"
#include "testsupport/scoped_folders.h"

namespace app::procedures {

namespace fs = std::filesystem;
using dictionary::FileId;
using runtime::ListRow;
using runtime::MessageButton;

using tests::CountingBackend;

class ListsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ProgramStaticInit();
        AppErrorManager().Initialise(&AppErrorStatus);
        AppIniManager().Initialise(kIniFileName);
        // As the program: the networking core runs, and the refresh service with it. On a
        // runtime thread of its own, so that the test's thread stays outside the runtime and
        // the threads it starts run at once.
        RunToItsEnd([] {
            net::NetCoreProcessStart();
            AppNetRefresh().Init("PyaDzdktwgvswdps", 17);
        });
        for (int i = 0; i < dictionary::kFileCount; ++i) {
            dictionary::File(dictionary::FileIdAt(i)).ClearBuffer();
        }
    }
    void TearDown() override {
        for (int thread : threads_) runtime::WaitForThreadEnd(thread);
        RunToItsEnd([] {
            AppNetRefresh().Kill(18);
            (void)net::NetCloseCallBackWindow();
        });
        runtime::WaitForOtherThreads();
        net::NetCoreProcessEnd();
        ProgramStaticTerm();
    }

    static void RunToItsEnd(runtime::ThreadProcedure procedure) {
        runtime::WaitForThreadEnd(runtime::StartThread(std::move(procedure), 50000));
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

    // Starts BrowseDol and presses its "Добавить": answers the list and its insert form (0 for
    // what did not come).
    std::pair<runtime::WindowId, runtime::WindowId> OpenDolInsertForm() {
        Start(BrowseDol);
        const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
        if (list == 0 || !ui->PressButton(list, 2)) return {list, 0};
        return {list, ui->WaitForWindow(FormCaption("Добаление записи в файл Dol ."))};
    }

    // Waits until the list's chosen row is `row` (the choice follows the rows it is shown with).
    bool WaitForChoice(runtime::WindowId id, int list, int row) {
        for (int wait = 0; wait < 2000 && ui->Choice(id, list) != row; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ui->Choice(id, list) == row;
    }

    // Puts records into a file from the test's own thread, as another program would.
    template <typename Fill>
    void AddRecord(FileId file, Fill fill) {
        dictionary::DictionaryInit();
        ASSERT_EQ(dictionary::Relate(file)->Open(), classlib::Outcome::Ok);
        {
            std::lock_guard guard(dictionary::File(file).BufferLock());
            dictionary::File(file).ClearBuffer();
            fill();
            ASSERT_EQ(dictionary::Relate(file)->Insert(), classlib::Outcome::Ok);
            dictionary::File(file).ClearBuffer();
        }
        dictionary::Relate(file)->Close();
        dictionary::DictionaryKill();
    }

    runtime::ScopedHeadlessBackend ui;
    std::vector<int> threads_;
    static inline std::atomic<int> response_{0};
    testsupport::ScopedWorkingFolder folder_{"lists_test"};
};

}  // namespace app::procedures
