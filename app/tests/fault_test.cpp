// Faults of the data files: several processes writing at once, a writer killed mid-stream, a
// data file that may only be read. Each test forks its writers so that they are real processes
// with their own handles, as workstations sharing a folder are.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/dictionary/dictionary.h"
#include "app/tests/field_text.h"
#include "testsupport/scoped_folders.h"

namespace app::dictionary {
namespace {

namespace fs = std::filesystem;
using classlib::FileMessage;
using classlib::Outcome;

using tests::Get;
using tests::Put;

class CountingReporter : public classlib::FileErrorReporter {
  public:
    void Report(FileMessage message, const std::string& fileName,
                const runtime::data::DriverError&) override {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(std::to_string(static_cast<int>(message)) + " " + fileName);
    }
    std::mutex lock;
    std::vector<std::string> seen;
};

// Every seafarer's name in FIO.hvn, read with SQLite itself, and the file's integrity verdict.
struct FileContents {
    // A multiset, so a name written twice shows as a count of 2 instead of hiding.
    std::multiset<std::string> names;
    std::string integrity;
};

// Opens the file read-only with SQLite itself, without the dictionary, so the file is judged as it
// is stored. `integrity` gets the first row of integrity_check, which is "ok" for a sound file.
FileContents ReadFio(const fs::path& path) {
    FileContents contents;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        contents.integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "SELECT data FROM records", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        FioRecord record;
        std::memcpy(&record, sqlite3_column_blob(statement, 0), sizeof record);
        contents.names.insert(Get(record.FIO));  // ASCII names: cp866 and cp1251 agree
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return contents;
}

class DataFileFaultTest : public ::testing::Test {
  protected:
    void SetUp() override { SetDictionaryErrors(&errors_); }
    void TearDown() override {
        SetDictionaryErrors(nullptr);
        // Gives write access back to the folder that AReadOnlyFileIsReadButNeverWritten made
        // read-only.
        fs::permissions(folder_.Path(), fs::perms::owner_all);
    }

    // Runs `body` in a child process and answers its exit status (-1 when it did not exit).
    static int InChild(const std::function<int()>& body) {
        // The child leaves through _exit with body's result, so the forked copy runs no atexit
        // handlers or test teardown.
        const pid_t child = ::fork();
        if (child == 0) ::_exit(body());
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal answers -1, which no test here takes as success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testsupport::ScopedWorkingFolder folder_{"fault_test"};
    CountingReporter errors_;
};

// One writer thread of one process: inserts `count` seafarers, renames every second one right
// after adding it and deletes every third. Answers the number of operations that failed.
int WriteSeafarers(int process, int thread, int count) {
    // Each writer thread makes and kills its own dictionary objects.
    DictionaryInit();
    classlib::RelationManager* relate = Relate(FileId::FIO);
    // A failed Open counts as one failure, and the loop still runs.
    int failures = relate->Open() == Outcome::Ok ? 0 : 1;
    const auto& file = File(FileId::FIO);
    for (int i = 0; i < count; ++i) {
        const std::string name =
            "P" + std::to_string(process) + "T" + std::to_string(thread) + "N" + std::to_string(i);
        // The lock covers the insert, rename and delete of one name, so no other thread refills
        // FIO in between.
        std::lock_guard<std::recursive_mutex> guard(file.BufferLock());
        file.ClearBuffer();
        Put(FIO.FIO, name);
        failures += relate->Insert() != Outcome::Ok;
        // With count 6 the names are N0 to N5: N0, N2 and N4 get a trailing u, and N0 and N3 are
        // deleted, leaving N1, N2u, N4u and N5.
        if (i % 2 == 0) {
            Put(FIO.FIO, name + "u");
            failures += relate->Update() != Outcome::Ok;
        }
        // Deletes the record that is still current in the buffer, inserted or just renamed.
        if (i % 3 == 0) failures += relate->Delete() != Outcome::Ok;
    }
    relate->Close();
    DictionaryKill();
    return failures;
}

// Two forked processes with four writer threads each all write one FIO.hvn. Afterwards the file
// passes SQLite's integrity check and holds exactly the surviving names.
TEST_F(DataFileFaultTest, TwoProcessesOfFourWritersEachLoseNothing) {
    constexpr int kProcesses = 2, kThreads = 4, kRecords = 60;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<int> failures(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] { failures[t] = WriteSeafarers(p, t, kRecords); });
            }
            for (auto& thread : threads) thread.join();
            // The failure count becomes the exit status, capped at 100 to stay in an exit status's
            // range.
            int total = 0;
            for (int f : failures) total += f;
            ::_exit(std::min(total, 100));
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed operations in one process";
    }
    std::multiset<std::string> expected;
    for (int p = 0; p < kProcesses; ++p) {
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kRecords; ++i) {
                // The same rules as WriteSeafarers: multiples of 3 are deleted and the even ones
                // left are renamed.
                if (i % 3 == 0) continue;
                const std::string name =
                    "P" + std::to_string(p) + "T" + std::to_string(t) + "N" + std::to_string(i);
                expected.insert(i % 2 == 0 ? name + "u" : name);
            }
        }
    }
    const FileContents contents = ReadFio(folder_.Path() / "FIO.hvn");
    EXPECT_EQ(contents.integrity, "ok");
    EXPECT_EQ(contents.names, expected);
    EXPECT_TRUE(errors_.seen.empty());
}

// A child inserts without end and writes each index to a pipe only after its Insert answered Ok.
// The parent kills it after 300 acknowledgements, and every acknowledged name must then be in the
// file.
TEST_F(DataFileFaultTest, AWriterKilledMidStreamLeavesEveryAcknowledgedInsert) {
    int acknowledgements[2];
    ASSERT_EQ(::pipe(acknowledgements), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(acknowledgements[0]);
        DictionaryInit();
        Relate(FileId::FIO)->Open();
        for (std::uint32_t i = 0;; ++i) {
            std::lock_guard<std::recursive_mutex> guard(File(FileId::FIO).BufferLock());
            File(FileId::FIO).ClearBuffer();
            Put(FIO.FIO, "N" + std::to_string(i));
            if (Relate(FileId::FIO)->Insert() != Outcome::Ok) ::_exit(1);
            // The acknowledgement follows a successful Insert, so every index the parent reads was
            // already stored.
            if (::write(acknowledgements[1], &i, sizeof i) != sizeof i) ::_exit(2);
        }
    }
    ::close(acknowledgements[1]);
    std::uint32_t acknowledged = 0, last = 0;
    // Counts 300 acknowledgements before the kill; the loop after the kill drains those already in
    // the pipe, and they count too.
    while (acknowledged < 300 && ::read(acknowledgements[0], &last, sizeof last) == sizeof last) {
        ++acknowledged;
    }
    ::kill(child, SIGKILL);
    while (::read(acknowledgements[0], &last, sizeof last) == sizeof last) ++acknowledged;
    ::close(acknowledgements[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died by the signal, not exited after a failed insert or write.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(acknowledged, 300u);

    // The file opens through the driver (which rolls back a torn transaction) and holds them all.
    DictionaryInit();
    ASSERT_EQ(Relate(FileId::FIO)->Open(), Outcome::Ok);
    std::int64_t count = 0;
    ASSERT_EQ(Access(FileId::FIO)->Driver()->Count({0, {}}, &count), runtime::data::FileStatus::Ok);
    Relate(FileId::FIO)->Close();
    DictionaryKill();
    const FileContents contents = ReadFio(folder_.Path() / "FIO.hvn");
    EXPECT_EQ(contents.integrity, "ok");
    // At least, not equal: the child may have stored one more insert whose index it never wrote.
    EXPECT_GE(count, static_cast<std::int64_t>(acknowledged));
    // Indices are written in order from 0, so the acknowledged ones are exactly 0 to acknowledged
    // - 1.
    for (std::uint32_t i = 0; i < acknowledged; ++i) {
        EXPECT_EQ(contents.names.count("N" + std::to_string(i)), 1u) << i;
    }
}

// The checks of a read-only folder, run as a user without write access. Answers 0 when all
// hold, otherwise the number of the first that failed.
int CheckReadOnlyFolder(CountingReporter* errors) {
    DictionaryInit();
    // Opening works on a file that may only be read.
    if (Relate(FileId::Dol)->Open() != Outcome::Ok) return 10;
    std::lock_guard<std::recursive_mutex> guard(File(FileId::Dol).BufferLock());
    File(FileId::Dol).ClearBuffer();
    Put(DOL.NazDol, "mate");
    // Found by name: "mate" finds the record stored as "Mate" with code 5.
    if (Access(FileId::Dol)->TryFetch("DOL:Dol") != Outcome::Ok) return 11;
    if (DOL.KodDol != 5) return 12;
    // By now exactly one error has been reported, message 2 for Dol, and yet the read succeeded.
    if (errors->seen != std::vector<std::string>{"2 Dol"}) return 13;
    // Update and Insert both fail without adding a report, as check 18 shows.
    if (Relate(FileId::Dol)->Update() != Outcome::Failed) return 14;
    if (Relate(FileId::Dol)->Insert() != Outcome::Failed) return 15;
    if (Relate(FileId::Portu)->Open() != Outcome::Ok) return 16;
    // Portu has no file and the folder cannot be written, so Insert fails with message 12 for
    // Portu.
    if (Relate(FileId::Portu)->Insert() != Outcome::Failed) return 17;
    if (errors->seen != std::vector<std::string>{"2 Dol", "12 Portu"}) return 18;
    Relate(FileId::Portu)->Close();
    Relate(FileId::Dol)->Close();
    DictionaryKill();
    return 0;
}

TEST_F(DataFileFaultTest, AReadOnlyFileIsReadButNeverWritten) {
    DictionaryInit();
    ASSERT_EQ(Relate(FileId::Dol)->Open(), Outcome::Ok);
    {
        std::lock_guard<std::recursive_mutex> guard(File(FileId::Dol).BufferLock());
        File(FileId::Dol).ClearBuffer();
        DOL.KodDol = 5;
        Put(DOL.NazDol, "Mate");
        ASSERT_EQ(Relate(FileId::Dol)->Insert(), Outcome::Ok);
    }
    Relate(FileId::Dol)->Close();
    DictionaryKill();
    // DOL.hvn's bytes before the child runs, to show afterwards that none changed.
    std::ifstream before("DOL.hvn", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(before), {});

    fs::permissions("DOL.hvn",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The folder loses its write bits, so no file can be created in it.
    fs::permissions(folder_.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    // Root ignores permission bits: the child gives up root for the unprivileged "nobody".
    const int failed = InChild([this] {
        // The group is set before the user: once setuid drops root, setgid is no longer allowed.
        // Exit code 1 is one CheckReadOnlyFolder never returns.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 1;
        // errors_ is the forked copy of the parent's reporter, so the child's reports never reach
        // the parent's list.
        return CheckReadOnlyFolder(&errors_);
    });
    EXPECT_EQ(failed, 0);
    std::ifstream after("DOL.hvn", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), bytes);
    // The failed Portu insert left no file behind.
    EXPECT_FALSE(fs::exists("PORTU.hvn"));
}

}  // namespace
}  // namespace app::dictionary
