// Two workstations on one data folder, and saves that fail: a row deleted elsewhere, a record
// changed or deleted elsewhere while a form shows it, the write lock held by another process and
// a full disk. "Elsewhere" is the test's own thread with connections of its own, or a forked
// process; the list and its form run on a runtime thread of their own.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "classlib/lock_wait_notice.h"
#include "tests/lists_fixture.h"

namespace app::procedures {
namespace {

using classlib::Outcome;
using runtime::data::FileDriver;
using runtime::data::FileStatus;

// Acts on Dol as another workstation would: through connections of its own and a record of its
// own (the record buffer is this program's, shared with its forms).
void Elsewhere(const std::function<void(FileDriver&)>& act) {
    dictionary::DictionaryInit();
    ASSERT_EQ(dictionary::Relate(FileId::Dol)->Open(), Outcome::Ok);
    act(*dictionary::Access(FileId::Dol)->Driver());
    dictionary::Relate(FileId::Dol)->Close();
    dictionary::DictionaryKill();
}

void RenameElsewhere(std::int64_t position, const std::string& name) {
    Elsewhere([&](FileDriver& dol) {
        dictionary::DolRecord record{};
        record.NazDol = name;
        ASSERT_EQ(dol.Update(position, &record), FileStatus::Ok);
    });
}

void DeleteElsewhere(std::int64_t position) {
    Elsewhere([&](FileDriver& dol) { ASSERT_EQ(dol.Delete(position), FileStatus::Ok); });
}

// Another process on the same folder that takes the write lock of Dol and gives it back on
// command, through the program's own driver. Made before the test starts any runtime thread, so
// that the child is a copy of a process with one thread.
class LockingProcess {
  public:
    LockingProcess() {
        if (::pipe(commands_) != 0 || ::pipe(answers_) != 0) return;
        child_ = ::fork();
        if (child_ == 0) ::_exit(Serve());
        ::close(commands_[0]);
        ::close(answers_[1]);
    }
    ~LockingProcess() {
        ::close(commands_[1]);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
        ::close(answers_[0]);
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    bool Hold() { return Ask('h'); }
    bool Release() { return Ask('r'); }

  private:
    bool Ask(char command) {
        char answer = 0;
        return child_ > 0 && ::write(commands_[1], &command, 1) == 1 &&
               ::read(answers_[0], &answer, 1) == 1 && answer == '+';
    }
    int Serve() {
        ::close(commands_[1]);
        ::close(answers_[0]);
        dictionary::DictionaryInit();
        classlib::RelationManager* dol = dictionary::Relate(FileId::Dol);
        char command = 0;
        while (::read(commands_[0], &command, 1) == 1) {
            bool done = false;
            if (command == 'h') {
                done = dol->Open() == Outcome::Ok &&
                       dictionary::Access(FileId::Dol)->Driver()->Begin() == FileStatus::Ok;
            } else {
                dictionary::Access(FileId::Dol)->Driver()->Rollback();
                done = dol->Close() == Outcome::Ok;
            }
            const char answer = done ? '+' : '-';
            if (::write(answers_[1], &answer, 1) != 1) break;
        }
        return 0;
    }

    int commands_[2] = {-1, -1};
    int answers_[2] = {-1, -1};
    pid_t child_ = -1;
};

// A tmpfs of a few hundred kilobytes as the working folder while it lives (mounting needs root:
// Mounted() says whether it worked). Fill takes all the room left on it, Free gives it back.
class SmallDisk {
  public:
    SmallDisk() : path_(fs::current_path() / "disk") {
        fs::create_directory(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=512k") == 0;
        if (mounted_) fs::current_path(path_);
    }
    ~SmallDisk() {
        if (!mounted_) return;
        fs::current_path(path_.parent_path());
        ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool Mounted() const { return mounted_; }
    void Fill() {
        const int filler = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string page(4096, 'x');
        while (::write(filler, page.data(), page.size()) > 0) {
        }
        ::close(filler);
    }
    void Free() { fs::remove(path_ / "filler"); }

  private:
    fs::path path_;
    bool mounted_ = false;
};

class SharedFolderTest : public ListsTest {
  protected:
    // Opens BrowseDol (with `request`) and chooses the row that shows `name`.
    runtime::WindowId OpenListOn(const std::string& name, int request = 0) {
        Start(BrowseDol, request);
        const runtime::WindowId list = ui->WaitForWindow(Runtime("Список должностей"));
        const auto rows = WaitForRow(list, 1, name);
        if (!rows) return 0;
        for (std::size_t row = 0; row < rows->size(); ++row) {
            if (runtime::Clip((*rows)[row][1]) == name) {
                ui->PickRow(list, 1, static_cast<int>(row) + 1);
            }
        }
        return list;
    }
    // Runs the change form on `name` and types `typed` into its name.
    runtime::WindowId ChangeFormOn(runtime::WindowId list, const char* typed) {
        ui->PressButton(list, 3);
        const runtime::WindowId form =
            ui->WaitForWindow(FormCaption("Изменение записи в файле Dol ."));
        if (form != 0) ui->TypeInto(form, 6, typed);
        return form;
    }
    // Answers the next box, which must have this caption; answers its text.
    std::string Answer(const char* caption, MessageButton button) {
        const std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
        if (!box) return "no box";
        EXPECT_EQ(box->caption, caption);
        ui->AnswerMessageBox(button);
        return box->text;
    }
    void CloseUnsavedForm(runtime::WindowId form) {
        ui->PressButton(form, 10);
        Answer("Changes will be lost!", MessageButton::Yes);
        ASSERT_TRUE(ui->WaitUntilClosed(form));
    }
};

TEST_F(SharedFolderTest, AnActionOnARowDeletedElsewhereSaysSoAndReadsTheListAgain) {
    struct Case {
        const char* action;
        int request;
        int control;                   // 0: Enter in the list, as a double click
        bool whileConfirming = false;  // deleted while "Confirm Delete" waits for its answer
    };
    const Case cases[] = {
        {"change", 0, 3},
        {"delete", 0, 4},
        {"delete confirmed", 0, 4, true},
        {"double click", 0, 0},
        {"select", classlib::kSelectRecord, 5},
    };
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = "Boatswain"; });
    std::int64_t position = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = "Cook"; });
        ++position;
        const runtime::WindowId list = OpenListOn("Cook", c.request);
        ASSERT_NE(list, 0u);
        if (!c.whileConfirming) DeleteElsewhere(position);
        if (c.control != 0) {
            ui->PressButton(list, c.control);
        } else {
            ui->PressKeyIn(list, 1, runtime::key::kEnter);
        }
        if (c.whileConfirming) {
            ASSERT_TRUE(ui->WaitForMessageBox());
            DeleteElsewhere(position);
            ui->AnswerMessageBox(MessageButton::Yes);
        }
        EXPECT_NE(Answer("Record Not Found", MessageButton::Ok).find("Dol"), std::string::npos);
        EXPECT_TRUE(ui->WaitForListRows(list, 1, [](const std::vector<ListRow>& rows) {
            return rows.size() == 1 && runtime::Clip(rows.front()[1]) == "Boatswain";
        }));
        EXPECT_TRUE(ui->IsOpen(list));
        ui->PressButton(list, 9);
        Finish();
    }
}

TEST_F(SharedFolderTest, AChangeNeverOverwritesARecordChangedElsewhereSinceTheFormReadIt) {
    runtime::ScopedTestClock clock(80000, 100);  // the lists reload on refreshes later than this
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = "Cook"; });
    const runtime::WindowId list = OpenListOn("Cook");
    ASSERT_NE(list, 0u);

    // Go back to the form: its values stay, and a second OK still refuses to overwrite.
    runtime::WindowId form = ChangeFormOn(list, "Mine");
    ASSERT_NE(form, 0u);
    RenameElsewhere(1, "Theirs");
    clock.Set(80000, 200);
    ui->PressButton(form, 9);
    Answer("Record Changed", MessageButton::No);
    EXPECT_EQ(runtime::Clip(ui->ScreenValue(form, 6)), "Mine");
    ui->PressButton(form, 9);
    Answer("Record Changed", MessageButton::No);
    CloseUnsavedForm(form);
    EXPECT_TRUE(WaitForRow(list, 1, "Theirs"));

    // Load the record as it is now: the next OK saves the change made to that version.
    form = ChangeFormOn(list, "Mine");
    ASSERT_NE(form, 0u);
    RenameElsewhere(1, "Newer");
    ui->PressButton(form, 9);
    Answer("Record Changed", MessageButton::Yes);
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    const auto rows = WaitForRow(list, 1, "Newer");
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u);
    ui->PressButton(list, 9);
    Finish();
}

TEST_F(SharedFolderTest, AChangeOfARecordDeletedElsewhereSaysSoAndStillTellsTheLists) {
    runtime::ScopedTestClock clock(80000, 100);
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = "Cook"; });
    const runtime::WindowId list = OpenListOn("Cook");
    ASSERT_NE(list, 0u);
    const runtime::WindowId form = ChangeFormOn(list, "Mine");
    ASSERT_NE(form, 0u);
    DeleteElsewhere(1);
    clock.Set(80000, 300);
    const net::NetRefresh::Fields before = AppNetRefresh().Snapshot();
    ui->PressButton(form, 9);
    Answer("Record Deleted", MessageButton::Ok);
    CloseUnsavedForm(form);  // the form was still open
    const net::NetRefresh::Fields after = AppNetRefresh().Snapshot();
    EXPECT_GT(std::pair(after.DATE, after.TIME), std::pair(before.DATE, before.TIME))
        << "a refresh was processed";
    EXPECT_TRUE(ui->WaitForListRows(list, 1, [](const auto& rows) { return rows.empty(); }));
    ui->PressButton(list, 9);
    Finish();
}

// DOL.hvn deleted (or moved away) while its change form is open: the failed save names the file
// as gone, and closing that question keeps the form with what was typed.
TEST_F(SharedFolderTest, ASaveToADataFileDeletedMeanwhileSaysTheFileIsGone) {
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = "Cook"; });
    const runtime::WindowId list = OpenListOn("Cook");
    ASSERT_NE(list, 0u);
    const runtime::WindowId form = ChangeFormOn(list, "Chef");
    ASSERT_NE(form, 0u);
    const fs::path file = fs::absolute(dictionary::File(FileId::Dol).Path());
    ASSERT_TRUE(fs::remove(file));
    ui->PressButton(form, 9);
    const std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Record Update Error");
    EXPECT_NE(box->text.find("the data file " + file.string() + " is gone"), std::string::npos)
        << box->text;
    ASSERT_TRUE(ui->CloseMessageBox());
    EXPECT_TRUE(ui->IsOpen(form));
    EXPECT_EQ(runtime::Clip(ui->ScreenValue(form, 6)), "Chef");
    CloseUnsavedForm(form);
    ui->PressButton(list, 9);
    Finish();
}

TEST_F(SharedFolderTest, ASaveWhileAnotherProcessHoldsTheLockSaysSoAndTryingAgainSaves) {
    LockingProcess other;
    AddRecord(FileId::Dol, [] { dictionary::DOL.NazDol = "Cook"; });
    const runtime::WindowId list = OpenListOn("Cook");
    ASSERT_NE(list, 0u);
    const runtime::WindowId form = ChangeFormOn(list, "Chef");
    ASSERT_NE(form, 0u);
    ASSERT_TRUE(other.Hold());
    ui->PressButton(form, 9);  // waits out the lock recovery, saying so
    EXPECT_TRUE(ui->WaitForUserWait(classlib::LockWaitText("Dol")));
    const std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(ui->WaitUntilNoUserWait());
    EXPECT_EQ(box->caption, "Record Update Error");
    EXPECT_NE(box->text.find("(error 5: another program or workstation kept the file locked for "
                             "10 s)"),
              std::string::npos)
        << box->text;
    ASSERT_TRUE(other.Release());
    ui->AnswerMessageBox(MessageButton::Yes);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    EXPECT_TRUE(WaitForRow(list, 1, "Chef"));
    ui->PressButton(list, 9);
    Finish();
}

TEST_F(SharedFolderTest, AnInsertOnAFullDiskSaysSoAndSavesOnceThereIsRoom) {
    SmallDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs could be mounted (needs root)";
    const auto [list, form] = OpenDolInsertForm();
    ASSERT_NE(form, 0u);
    ui->TypeInto(form, 6, "Cook");
    disk.Fill();
    ui->PressButton(form, 9);
    const std::string text = Answer("Record Insert Error", MessageButton::Ok);
    EXPECT_NE(text.find("(error 13: database or disk is full)"), std::string::npos) << text;
    disk.Free();
    ui->PressButton(form, 9);
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    EXPECT_TRUE(WaitForRow(list, 1, "Cook"));
    ui->PressButton(list, 9);
    Finish();
}

}  // namespace
}  // namespace app::procedures
