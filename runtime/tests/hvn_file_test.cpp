/*
 * Tests HvnFile, a record store kept in an SQLite database, through its own calls and also by
 * opening the same file with SQLite directly to see what lies on disk. The fixture gives each test
 * a fresh temporary folder, the path DOL.hvn in it and a 42-byte layout with two keys. Helpers
 * build space-padded records and read names back, trimmed, in a key order. Some tests reuse one
 * handle across cases, so that a status or error text left by an earlier case cannot pass for a
 * later one.
 */
#include "runtime/data/hvn_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "runtime/data/held_record.h"
#include "testsupport/scoped_folders.h"

namespace runtime::data {
namespace {

namespace fs = std::filesystem;

// A position-like record: code (SHORT) at 0, name STRING(20) at 2, English name STRING(20) at 22.
struct TestRecord {
    char bytes[42];
};

// Order 1 is the first entry of keys, the name at offset 2; order 2 is the code at offset 0. Order
// 0, used below for counting and reading everything, takes in every record, blank or zero.
FileLayout TestLayout() {
    FileLayout layout;
    layout.label = "Dol";
    layout.recordSize = 42;
    layout.fields = {{"DOL:KodDol", 0, FieldType::Short, 2},
                     {"DOL:NazDol", 2, FieldType::String, 20},
                     {"DOL:DolUSD", 22, FieldType::String, 20}};
    layout.keys = {{"DOL:Dol", layout.fields[1]}, {"DOL:Kod", layout.fields[0]}};
    return layout;
}

// Stands for an OEM code page: shifts the bytes of Cyrillic capitals so that the disk form
// differs visibly from the buffer form.
TextCodec ShiftingCodec() {
    // The first function is applied on the way to disk and the second on the way back, going by
    // the test that reads the raw blob. For example, 0xCA becomes 0xCA - 0x40 = 0x8A on disk and
    // 0x8A + 0x40 = 0xCA again when read. Bytes outside 0xC0..0xDF pass through unchanged.
    return {[](char* text, size_t size) {
                for (size_t i = 0; i < size; ++i) {
                    auto c = static_cast<unsigned char>(text[i]);
                    if (c >= 0xC0 && c <= 0xDF) text[i] = static_cast<char>(c - 0x40);
                }
            },
            [](char* text, size_t size) {
                for (size_t i = 0; i < size; ++i) {
                    auto c = static_cast<unsigned char>(text[i]);
                    if (c >= 0x80 && c <= 0x9F) text[i] = static_cast<char>(c + 0x40);
                }
            }};
}

// Every byte starts as a space, so a name shorter than 20 is space-padded and a longer one is cut
// at 20; the code is written as a 16-bit value at offset 0.
TestRecord Make(int code, const std::string& name, const std::string& english = "") {
    TestRecord record;
    std::memset(record.bytes, ' ', sizeof record.bytes);
    WriteShort(record.bytes, 0, static_cast<std::int16_t>(code));
    std::memcpy(record.bytes + 2, name.data(), std::min<size_t>(name.size(), 20));
    std::memcpy(record.bytes + 22, english.data(), std::min<size_t>(english.size(), 20));
    return record;
}

std::string NameOf(const StoredRecord& record) {
    std::string name = record.bytes.substr(2, 20);
    // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // the empty string.
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

class HvnFileTest : public ::testing::Test {
  protected:
    void SetUp() override { path_ = (folder_.Path() / "DOL.hvn").string(); }

    void OpenOrFail(HvnFile& file) { ASSERT_EQ(file.Open(path_, {}), FileStatus::Ok); }

    // Reads forward from the start of the order, up to 1000 records; the status is not checked, so
    // an empty order just gives an empty list.
    std::vector<std::string> Names(HvnFile& file, int order) {
        std::vector<StoredRecord> rows;
        file.Read({order, {}}, nullptr, false, Direction::Forward, 1000, &rows);
        std::vector<std::string> names;
        for (const auto& row : rows) names.push_back(NameOf(row));
        return names;
    }

    testsupport::ScopedTemporaryFolder folder_{"hvn_test"};
    std::string path_;
    FileLayout layout_ = TestLayout();
};

// Default open options create a missing file; the journal mode SQLite reports afterwards must be
// "delete", not write-ahead log.
TEST_F(HvnFileTest, CreatesMissingFileInRollbackJournalMode) {
    HvnFile file(layout_, {});
    OpenOrFail(file);
    file.Close();
    EXPECT_TRUE(fs::exists(path_));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "delete");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The record must come back byte for byte through Insert and Fetch, while the stored blob shows
// text recoded and numbers left alone.
TEST_F(HvnFileTest, RecordBytesRoundTripAndTextsAreRecodedOnDisk) {
    HvnFile file(layout_, ShiftingCodec());
    OpenOrFail(file);
    const TestRecord written = Make(-7, "\xCA\xEE\xEA", "Cook");  // Кок
    std::int64_t position = 0;
    ASSERT_EQ(file.Insert(written.bytes, &position), FileStatus::Ok);
    TestRecord read;
    ASSERT_EQ(file.Fetch(position, read.bytes), FileStatus::Ok);
    EXPECT_EQ(std::memcmp(read.bytes, written.bytes, sizeof read.bytes), 0);
    EXPECT_EQ(ReadShort(read.bytes, 0), -7);
    file.Close();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM records", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    ASSERT_EQ(sqlite3_column_bytes(statement, 0), 42);
    const auto* disk = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 0));
    EXPECT_EQ(disk[2], 0x8A);  // К shifted
    EXPECT_EQ(disk[3], 0xEE);  // о untouched by this codec
    // -7 as a 16-bit value is 0xFFF9; stored little-endian, its low byte 0xF9 comes first.
    EXPECT_EQ(disk[0], 0xF9);  // -7 little-endian, no recoding of numbers
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(HvnFileTest, KeysLeaveOutBlanksAndZerosKeepDuplicatesInAddedOrderAndIgnoreCase) {
    HvnFile file(layout_, {});
    OpenOrFail(file);
    const TestRecord records[] = {
        Make(3, "mate"), Make(0, "Bosun"),        Make(5, ""),    Make(1, "\xCA\xEE\xEA"),  // Кок
        Make(3, "MATE"), Make(2, "2nd engineer"), Make(4, "Mate")};
    for (const auto& record : records)
        ASSERT_EQ(file.Insert(record.bytes, nullptr), FileStatus::Ok);

    // The blank name is left out of order 1, and the three spellings of mate stay in the order
    // they were inserted. The non-ASCII name comes last because its first byte is above every
    // ASCII byte.
    EXPECT_EQ(Names(file, 1), (std::vector<std::string>{"2nd engineer", "Bosun", "mate", "MATE",
                                                        "Mate", "\xCA\xEE\xEA"}));
    // The record with code 0 (Bosun) is left out of order 2; codes 1, 2, 3, 3, 4, 5 give this
    // sequence, the two code-3 records again in insertion order.
    EXPECT_EQ(Names(file, 2), (std::vector<std::string>{"\xCA\xEE\xEA", "2nd engineer", "mate",
                                                        "MATE", "Mate", ""}));
    std::int64_t count = 0;
    // Order 0 counts all 7 records, order 1 counts 6 (blank name left out), and code 3 in order 2
    // matches the two mate spellings.
    ASSERT_EQ(file.Count({0, {}}, &count), FileStatus::Ok);
    EXPECT_EQ(count, 7);
    ASSERT_EQ(file.Count({1, {}}, &count), FileStatus::Ok);
    EXPECT_EQ(count, 6);
    ASSERT_EQ(file.Count({2, NumberKey(3)}, &count), FileStatus::Ok);
    EXPECT_EQ(count, 2);
}

TEST_F(HvnFileTest, PagesFromAPositionBothWaysAndLocateByPrefix) {
    HvnFile file(layout_, {});
    OpenOrFail(file);
    // Names fall as codes rise, so name order is the reverse of insertion order: N00 is the 50th
    // record inserted.
    for (int i = 0; i < 50; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "N%02d", 49 - i);
        const TestRecord record = Make(i + 1, name);
        ASSERT_EQ(file.Insert(record.bytes, nullptr), FileStatus::Ok);
    }
    const ReadScope byName{1, {}};
    std::vector<StoredRecord> page;
    ASSERT_EQ(file.Read(byName, nullptr, false, Direction::Forward, 10, &page), FileStatus::Ok);
    ASSERT_EQ(page.size(), 10u);
    EXPECT_EQ(NameOf(page.front()), "N00");
    EXPECT_EQ(NameOf(page.back()), "N09");

    std::vector<StoredRecord> next;
    // With the flag false, reading starts after the given position, so the next page begins at N10
    // and does not repeat N09.
    ASSERT_EQ(file.Read(byName, &page.back().where, false, Direction::Forward, 10, &next),
              FileStatus::Ok);
    EXPECT_EQ(NameOf(next.front()), "N10");
    std::vector<StoredRecord> back;
    ASSERT_EQ(file.Read(byName, &next.front().where, false, Direction::Backward, 3, &back),
              FileStatus::Ok);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(NameOf(back[0]), "N09");
    EXPECT_EQ(NameOf(back[2]), "N07");
    // With the flag true, the start position itself is the first record returned.
    ASSERT_EQ(file.Read(byName, &next.front().where, true, Direction::Forward, 1, &back),
              FileStatus::Ok);
    EXPECT_EQ(NameOf(back[0]), "N10");

    StoredRecord found;
    // Locate matches prefixes without regard to case and gives the first key at or after the one
    // sought: "n3" finds N30, "N305" falls between N30 and N31 and finds N31, and "O" is past N49,
    // so NotFound.
    ASSERT_EQ(file.Locate(byName, file.KeyFromText(1, "n3"), &found), FileStatus::Ok);
    EXPECT_EQ(NameOf(found), "N30");
    ASSERT_EQ(file.Locate(byName, file.KeyFromText(1, "N305"), &found), FileStatus::Ok);
    EXPECT_EQ(NameOf(found), "N31");
    EXPECT_EQ(file.Locate(byName, file.KeyFromText(1, "O"), &found), FileStatus::NotFound);

    std::vector<StoredRecord> tail;
    // Backward from no position starts at the end of the order.
    ASSERT_EQ(file.Read(byName, nullptr, false, Direction::Backward, 2, &tail), FileStatus::Ok);
    EXPECT_EQ(NameOf(tail[0]), "N49");
    // Nothing lies after the last record, so the read reports NotFound.
    EXPECT_EQ(file.Read(byName, &tail[0].where, false, Direction::Forward, 5, &tail),
              FileStatus::NotFound);
}

// Many keys are looked up a batch at a time: the answer must be what reading key by key gives,
// across batches, with duplicates, missing keys, text and number keys, all or first matches.
TEST_F(HvnFileTest, KeysLookedUpTogetherAnswerAsKeyByKey) {
    HvnFile file(layout_, {});
    OpenOrFail(file);
    for (int i = 0; i < 150; ++i) {
        char name[8];
        // Codes are i % 7 + 1, so 1 to 7; names are N000 to N099, then N000 to N049 a second time.
        std::snprintf(name, sizeof name, "N%03d", i % 100);  // N000 to N049 twice
        const TestRecord record = Make(i % 7 + 1, name);
        ASSERT_EQ(file.Insert(record.bytes, nullptr), FileStatus::Ok);
    }
    std::vector<KeyValue> names;
    // The keys are lower case and listed from high to low, so matching must ignore case and the
    // order of the list.
    for (int i = 129; i >= 0; --i) {  // N100 to N129 are missing
        char name[8];
        std::snprintf(name, sizeof name, "n%03d", i);
        names.push_back(file.KeyFromText(1, name));
    }
    std::vector<KeyValue> codes;
    for (std::int64_t code = 1; code <= 10; ++code) codes.emplace_back(code);  // 8 to 10 missing

    struct Case {
        int order;
        const std::vector<KeyValue>* keys;
        bool firstOnly;
        std::size_t expected;
    };
    // All matches: 150 by name and by code. First only: 100 distinct names present out of the 130
    // sought, and 7 codes present out of 10.
    for (const Case& c : {Case{1, &names, false, 150}, Case{1, &names, true, 100},
                          Case{2, &codes, false, 150}, Case{2, &codes, true, 7}}) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " first " << c.firstOnly);
        std::vector<StoredRecord> together;
        std::vector<StoredRecord> oneByOne;
        ASSERT_EQ(file.ReadKeys(c.order, *c.keys, c.firstOnly, &together), FileStatus::Ok);
        // The qualified call runs the base class's key-by-key lookup rather than HvnFile's batched
        // override, giving the reference answer.
        ASSERT_EQ(file.FileDriver::ReadKeys(c.order, *c.keys, c.firstOnly, &oneByOne),
                  FileStatus::Ok);
        EXPECT_EQ(together.size(), c.expected);
        // Each key's records come in position order; the keys, in any order.
        const auto byKey = [](const StoredRecord& a, const StoredRecord& b) {
            return a.where.key < b.where.key;
        };
        // The sort is stable, so each key's records keep the position order both lookups returned
        // them in, and only the keys' order is made the same.
        std::stable_sort(together.begin(), together.end(), byKey);
        std::stable_sort(oneByOne.begin(), oneByOne.end(), byKey);
        ASSERT_EQ(together.size(), oneByOne.size());
        for (std::size_t i = 0; i < together.size(); ++i) {
            EXPECT_EQ(together[i].where, oneByOne[i].where);
            EXPECT_EQ(together[i].bytes, oneByOne[i].bytes);
        }
    }
}

TEST_F(HvnFileTest, UpdateMovesTheRecordInItsKeysAndDeleteRemovesIt) {
    HvnFile file(layout_, {});
    OpenOrFail(file);
    std::int64_t first = 0, second = 0;
    ASSERT_EQ(file.Insert(Make(1, "Alpha").bytes, &first), FileStatus::Ok);
    ASSERT_EQ(file.Insert(Make(2, "Beta").bytes, &second), FileStatus::Ok);
    // After the update the renamed record sorts after Beta in order 1, so the name key follows the
    // new bytes.
    ASSERT_EQ(file.Update(first, Make(1, "Gamma").bytes), FileStatus::Ok);
    EXPECT_EQ(Names(file, 1), (std::vector<std::string>{"Beta", "Gamma"}));
    ASSERT_EQ(file.Delete(second), FileStatus::Ok);
    EXPECT_EQ(Names(file, 1), (std::vector<std::string>{"Gamma"}));
    // A deleted position gives NotFound for a second delete, an update and a fetch alike.
    EXPECT_EQ(file.Delete(second), FileStatus::NotFound);
    EXPECT_EQ(file.Update(second, Make(2, "Beta").bytes), FileStatus::NotFound);
    TestRecord read;
    EXPECT_EQ(file.Fetch(second, read.bytes), FileStatus::NotFound);
}

TEST_F(HvnFileTest, RolledBackTransactionLeavesNothingAndNestedCommitsOnce) {
    HvnFile file(layout_, {});
    OpenOrFail(file);
    // A rollback of an insert leaves order 0 empty.
    ASSERT_EQ(file.Begin(), FileStatus::Ok);
    ASSERT_EQ(file.Insert(Make(1, "Alpha").bytes, nullptr), FileStatus::Ok);
    file.Rollback();
    EXPECT_TRUE(Names(file, 0).empty());

    ASSERT_EQ(file.Begin(), FileStatus::Ok);
    // Two Begins need two Commits: after the first, the write lock is still held, as the second
    // handle's Busy shows.
    ASSERT_EQ(file.Begin(), FileStatus::Ok);
    ASSERT_EQ(file.Insert(Make(1, "Alpha").bytes, nullptr), FileStatus::Ok);
    ASSERT_EQ(file.Commit(), FileStatus::Ok);
    HvnFile other(layout_, {});
    // lockRecoverSeconds of 0 makes the second handle give up on a held lock at once instead of
    // waiting.
    ASSERT_EQ(other.Open(path_, {.create = true, .readOnly = false, .lockRecoverSeconds = 0}),
              FileStatus::Ok);
    EXPECT_EQ(other.Insert(Make(2, "Beta").bytes, nullptr), FileStatus::Busy);
    ASSERT_EQ(file.Commit(), FileStatus::Ok);
    EXPECT_EQ(Names(other, 0), (std::vector<std::string>{"Alpha"}));
}

// Runs SQL on the file with SQLite itself, as a hand edit or another program would.
void Edit(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// A data file of the test layout with a few records, then edited by hand.
std::function<void(const std::string&)> OwnFileEditedBy(const char* sql) {
    return [sql](const std::string& path) {
        {
            // The inner scope ends the handle's life before SQLite edits the file.
            HvnFile file(TestLayout(), {});
            file.Open(path, {});
            for (const char* name : {"Alpha", "Beta", "Gamma"})
                file.Insert(Make(1, name).bytes, nullptr);
        }
        Edit(path, sql);
    };
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(HvnFileTest, ForeignFilesAreRefusedWithTheirCauseAndLeftUntouched) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        FileStatus expected;
        const char* cause;
    } cases[] = {
        {"text file",
         [](const std::string& path) { std::ofstream(path) << "not a database at all\n"; },
         FileStatus::InvalidFile, "file is not a database"},
        {"other database", [](const std::string& path) { Edit(path, "CREATE TABLE t(x)"); },
         FileStatus::InvalidFile, "no such table: hvn_file"},
        {"other database in write-ahead-log mode",
         [](const std::string& path) {
             Edit(path, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1)");
         },
         FileStatus::InvalidFile, "write-ahead-log mode"},
        {"own file in write-ahead-log mode", OwnFileEditedBy("PRAGMA journal_mode=WAL"),
         FileStatus::InvalidFile, "write-ahead-log mode"},
        {"other layout",
         [](const std::string& path) {
             FileLayout other = TestLayout();
             other.keys.pop_back();
             HvnFile file(other, {});
             file.Open(path, {});
         },
         FileStatus::InvalidFile, "not those of Dol"},
        {"own table emptied", OwnFileEditedBy("DELETE FROM hvn_file"), FileStatus::InvalidFile,
         "own table (hvn_file) is empty"},
        {"damaged page of the own table",
         [](const std::string& path) {
             OwnFileEditedBy("PRAGMA page_size")(path);
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(4096);  // page 2: the own table, the first one made
             file << std::string(4096, '\xFF');
         },
         FileStatus::InvalidFile, "malformed"},
        {"key column renamed", OwnFileEditedBy("ALTER TABLE records RENAME COLUMN k2 TO code"),
         FileStatus::InvalidFile, "no column k2 for key DOL:Kod"},
        {"key column dropped",
         OwnFileEditedBy("DROP INDEX records_k1; ALTER TABLE records DROP COLUMN k1"),
         FileStatus::InvalidFile, "no column k1 for key DOL:Dol"},
        {"dropped key index", OwnFileEditedBy("DROP INDEX records_k2"), FileStatus::KeyNotBuilt,
         "index of key DOL:Kod is missing"},
    };
    // One handle for every case: each refusal must carry its own cause, not an earlier one.
    HvnFile file(layout_, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no file at all, then makes its own.
        fs::remove(path_);
        c.make(path_);
        // The contents are taken before the open, so that any change the refused open makes shows
        // up in the comparison below.
        const std::string before = Contents(path_);
        EXPECT_EQ(file.Open(path_, {}), c.expected);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_NE(file.LastError().code, 0);
        EXPECT_THAT(file.LastError().text, ::testing::HasSubstr(c.cause));
        EXPECT_EQ(Contents(path_), before);
        EXPECT_FALSE(fs::exists(path_ + "-wal"));
        EXPECT_FALSE(fs::exists(path_ + "-shm"));
    }
}

// SQLite's 512 bytes for a full path hold the journal's name too: a data file's path may have
// 504 bytes. The longest path works (its journal included); one byte more is refused, saying why.
TEST_F(HvnFileTest, APathBeyondTheLongestIsRefusedWithItsReason) {
    // Two 200-character folders make the path long enough that the file name can be padded with X
    // characters to any length needed.
    const fs::path folder = folder_.Path() / std::string(200, 'a') / std::string(200, 'b');
    fs::create_directories(folder);
    for (const std::size_t length : {kLongestHvnPath, kLongestHvnPath + 1}) {
        SCOPED_TRACE(length);
        // The 1 counts the separator before the name, and the 4 is the length of ".hvn", so the
        // full path comes to exactly length bytes.
        const std::size_t nameLength = length - folder.string().size() - 1;
        const std::string path = (folder / (std::string(nameLength - 4, 'X') + ".hvn")).string();
        ASSERT_EQ(path.size(), length);
        HvnFile file(layout_, {});
        const FileStatus status = file.Open(path, {});
        if (length == kLongestHvnPath) {
            ASSERT_EQ(status, FileStatus::Ok) << file.LastError().text;
            // The write in a transaction makes SQLite create its journal at path + "-journal", 8
            // bytes more, so the longest path is tried with its journal as well.
            ASSERT_EQ(file.Begin(), FileStatus::Ok);
            EXPECT_EQ(file.Insert(Make(1, "Alpha").bytes, nullptr), FileStatus::Ok);
            EXPECT_EQ(file.Commit(), FileStatus::Ok);
        } else {
            EXPECT_EQ(status, FileStatus::CreationError);
            EXPECT_THAT(file.LastError().text, ::testing::HasSubstr("at most 504 bytes"));
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

// A small tmpfs of the test's own, in a mount namespace of its own, filled to the last byte: the
// file that could not get its tables is removed, so that no later open takes it for a new one.
TEST_F(HvnFileTest, AFileThatCouldNotBeCreatedWholeOnAFullDiskIsRemoved) {
    const fs::path disk = folder_.Path() / "disk";
    fs::create_directories(disk);
    // A private, recursive remount of / in a new mount namespace keeps the tmpfs from showing
    // outside this process; if any step fails, the test is skipped.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    }
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Blocks are written until a write or a flush fails, which leaves the tmpfs with no free
        // space.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    const std::string path = (disk / "DOL.hvn").string();
    HvnFile file(layout_, {});
    EXPECT_EQ(file.Open(path, {}), FileStatus::CreationError);
    EXPECT_THAT(file.LastError().text, ::testing::HasSubstr("disk is full"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + "-journal"));

    // Once space is free, the same path opens and is created, which can only work if the failed
    // attempt left no half-made file behind.
    fs::remove(disk / "filler");
    EXPECT_EQ(file.Open(path, {}), FileStatus::Ok);
    file.Close();
    ::umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(HvnFileTest, ReadOnlyOpenReadsButRefusesWrites) {
    {
        HvnFile file(layout_, {});
        OpenOrFail(file);
        ASSERT_EQ(file.Insert(Make(1, "Alpha").bytes, nullptr), FileStatus::Ok);
    }
    HvnFile file(layout_, {});
    // A read-only open of a valid file reports ReadOnly, not Ok, yet the handle is open and reads.
    ASSERT_EQ(file.Open(path_, {.create = true, .readOnly = true}), FileStatus::ReadOnly);
    EXPECT_EQ(Names(file, 1), (std::vector<std::string>{"Alpha"}));
    EXPECT_EQ(file.Insert(Make(2, "Beta").bytes, nullptr), FileStatus::WriteDenied);
    EXPECT_EQ(file.Begin(), FileStatus::WriteDenied);
    HvnFile missing(layout_, {});
    EXPECT_EQ(missing.Open((folder_.Path() / "NONE.hvn").string(), {.create = false}),
              FileStatus::CreationError);
    EXPECT_EQ(missing.LastError().text, "the file does not exist");
    const std::string empty = (folder_.Path() / "EMPTY.hvn").string();
    // The temporary ofstream creates an empty file and closes it again at once.
    std::ofstream{empty};
    // An empty file is not taken as a new one to create when opened read-only, and it is left at 0
    // bytes.
    EXPECT_EQ(missing.Open(empty, {.create = true, .readOnly = true}), FileStatus::CreationError);
    EXPECT_THAT(missing.LastError().text, ::testing::HasSubstr("the file is empty"));
    EXPECT_EQ(fs::file_size(empty), 0u);
}

// A file taken from under an open handle: every write names the file and says what became of
// it, instead of calling it a read-only database; reads still see what the handle had.
TEST_F(HvnFileTest, AWriteToAFileGoneFromUnderItsHandleSaysWhereItWent) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> take;
        const char* said;
    } cases[] = {
        {"deleted", [](const std::string& path) { fs::remove(path); }, "is gone"},
        {"moved", [](const std::string& path) { fs::rename(path, path + ".moved"); }, "is gone"},
        {"replaced",
         [](const std::string& path) {
             fs::copy_file(path, path + ".copy");
             fs::rename(path + ".copy", path);
         },
         "was replaced by another file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied and made again, so each case starts without files left by the one
        // before.
        fs::remove_all(folder_.Path());
        fs::create_directories(folder_.Path());
        HvnFile file(layout_, {});
        OpenOrFail(file);
        ASSERT_EQ(file.Insert(Make(1, "Alpha").bytes, nullptr), FileStatus::Ok);
        c.take(path_);
        std::int64_t position = 0;
        const TestRecord beta = Make(2, "Beta");
        // The braced list runs the three writes left to right; each must be refused with the
        // absolute path and the case's own cause in its text.
        for (FileStatus status :
             {file.Insert(beta.bytes, &position), file.Update(1, beta.bytes), file.Delete(1)}) {
            EXPECT_EQ(status, FileStatus::WriteDenied);
            EXPECT_THAT(file.LastError().text, ::testing::HasSubstr(fs::absolute(path_).string()));
            EXPECT_THAT(file.LastError().text, ::testing::HasSubstr(c.said));
            EXPECT_THAT(file.LastError().text, ::testing::Not(::testing::HasSubstr("readonly")));
        }
        EXPECT_EQ(Names(file, 0), (std::vector<std::string>{"Alpha"}));
    }
}

// Records what a handle tells while it waits for another handle's lock.
class WaitRecorder final : public LockWaitObserver {
  public:
    void StillWaiting(std::chrono::milliseconds waited) override {
        // wentBack counts each report whose waited time is less than the one before, so a nonzero
        // value means time went backwards.
        if (waited < last) ++wentBack;
        last = waited;
        ++calls;
    }
    void WaitEnded() override { ++ended; }
    std::chrono::milliseconds last{0};
    // calls is atomic because another thread polls it to know when the wait has begun; the other
    // members are read only after that thread is joined.
    std::atomic<int> calls = 0;  // also read by the thread that lets the lock go
    int wentBack = 0;
    int ended = 0;
};

// The file made, and another connection (`*holder`, to be closed by the caller) holding its
// write lock.
class LockedHvnFileTest : public HvnFileTest {
  protected:
    // The file is made by a handle that is closed at the end of the inner scope. The raw
    // connection then takes the write lock with BEGIN IMMEDIATE and keeps it until the test
    // commits or closes it.
    void LockByAnotherHandle(sqlite3** holder) {
        {
            HvnFile file(layout_, {});
            OpenOrFail(file);
        }
        ASSERT_EQ(sqlite3_open(path_.c_str(), holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(*holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
};

// Another connection holds the write lock: a write waits, telling its observer as it goes, and
// either gets the lock once it is let go or gives up after the lock recovery time with a cause
// that says so; each wait ends once.
TEST_F(LockedHvnFileTest, AWriteWaitingForAnotherHandlesLockTellsItsObserver) {
    sqlite3* holder = nullptr;
    ASSERT_NO_FATAL_FAILURE(LockByAnotherHandle(&holder));
    WaitRecorder told;
    HvnFile file(layout_, {});
    // A one-second recovery time makes the write give up soon, with the lock still held.
    ASSERT_EQ(file.Open(path_, {.lockRecoverSeconds = 1, .lockWait = &told}), FileStatus::Ok);

    EXPECT_EQ(file.Insert(Make(1, "Alpha").bytes, nullptr), FileStatus::Busy);
    EXPECT_THAT(file.LastError().text,
                ::testing::HasSubstr("another program or workstation kept the file locked"));
    // Several progress reports with rising times, then exactly one end of the wait.
    EXPECT_GT(told.calls, 1);
    EXPECT_EQ(told.wentBack, 0);
    EXPECT_EQ(told.ended, 1);

    // Let go while the handle waits: the write goes through.
    WaitRecorder waited;
    // The same handle is opened again with a fresh recorder and a 30-second wait, long enough for
    // the other thread to commit.
    ASSERT_EQ(file.Open(path_, {.lockRecoverSeconds = 30, .lockWait = &waited}), FileStatus::Ok);
    std::thread letGo([&] {
        while (waited.calls == 0) std::this_thread::yield();
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(file.Insert(Make(1, "Alpha").bytes, nullptr), FileStatus::Ok);
    letGo.join();
    EXPECT_EQ(waited.ended, 1);
    EXPECT_EQ(Names(file, 0), (std::vector<std::string>{"Alpha"}));
    sqlite3_close(holder);
}

// While a handle waits for another program's lock, the records that the thread's forms hold of
// other files are let go: another window gets their buffers at once, and the held record is back
// when the wait is over.
TEST_F(LockedHvnFileTest, AWaitForAnotherHandlesLockLetsTheThreadsHeldRecordsGo) {
    sqlite3* holder = nullptr;
    ASSERT_NO_FATAL_FAILURE(LockByAnotherHandle(&holder));
    // buffer is the record buffer of the crew structure, and held is a held copy of the Ivanov
    // record for it.
    TestRecord buffer = Make(0, "");
    const FileStructure crew(TestLayout(), "CREW", DriverKind::Halvorne, {}, buffer.bytes);
    const TestRecord own = Make(1, "Ivanov");
    HeldRecord held(crew, std::string_view(own.bytes, sizeof own.bytes));
    WaitRecorder waited;
    HvnFile file(layout_, {});
    ASSERT_EQ(file.Open(path_, {.lockRecoverSeconds = 30, .lockWait = &waited}), FileStatus::Ok);
    bool gotTheBuffer = false;
    std::thread otherWindow([&] {
        while (waited.calls == 0) std::this_thread::yield();
        // Up to 500 tries, 2 ms apart; the buffer lock can only be taken if the waiting handle has
        // let the held record go.
        for (int attempt = 0; attempt < 500 && !gotTheBuffer; ++attempt) {
            if (crew.BufferLock().try_lock()) {
                std::memcpy(buffer.bytes, Make(2, "Petrov").bytes, sizeof buffer.bytes);
                crew.BufferLock().unlock();
                gotTheBuffer = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(file.Insert(Make(1, "Alpha").bytes, nullptr), FileStatus::Ok);
    otherWindow.join();
    EXPECT_TRUE(gotTheBuffer);
    // After the wait, the buffer has the held Ivanov bytes again in place of the Petrov bytes the
    // other thread wrote.
    EXPECT_EQ(std::memcmp(buffer.bytes, own.bytes, sizeof own.bytes), 0);
    sqlite3_close(holder);
}

}  // namespace
}  // namespace runtime::data
