/*
 * Tests the data dictionary: the keys and relations each file declares, the groups files open in,
 * per-thread dictionary objects, that changes do not cascade, key order, code pages on disk,
 * foreign files and the layout of the dBase tables. Before each test the fixture clears every
 * record buffer, installs a recording reporter as the dictionary's error sink and calls
 * DictionaryInit, and it undoes them afterwards, all inside a scoped working folder so the data
 * files start absent. InOrder reads rows straight from a file's driver in one key's order and
 * copies each raw row into the record type to take one text field. AddShip inserts one ship
 * through the relation manager. Most tests end by checking that no file error was reported.
 */
#include "app/dictionary/dictionary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/tests/field_text.h"
#include "classlib/view.h"
#include "runtime/threads.h"
#include "testsupport/scoped_folders.h"

namespace app::dictionary {
namespace {

namespace fs = std::filesystem;
using classlib::FileMessage;
using classlib::Outcome;

// One reported file error; the defaulted == lets a test compare whole lists.
struct Recorded {
    FileMessage message;
    std::string file;
    bool operator==(const Recorded&) const = default;
};

// Collects every file error the dictionary reports. The mutex lets dictionary objects on several
// threads report at the same time.
class RecordingReporter : public classlib::FileErrorReporter {
  public:
    void Report(FileMessage message, const std::string& fileName,
                const runtime::data::DriverError&) override {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back({message, fileName});
    }
    std::mutex lock;
    std::vector<Recorded> seen;
};

using tests::Get;
using tests::Put;

class DictionaryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Record buffers outlive a test, so each test starts from cleared records.
        for (int i = 0; i < kFileCount; ++i) File(FileIdAt(i)).ClearBuffer();
        // Installed before DictionaryInit and removed after DictionaryKill, so the reporter covers
        // every dictionary call of the test.
        SetDictionaryErrors(&errors_);
        DictionaryInit();
    }
    void TearDown() override {
        DictionaryKill();
        SetDictionaryErrors(nullptr);
    }

    // The values of one text field of every record in a key's order.
    template <typename Record, std::size_t N>
    std::vector<std::string> InOrder(FileId id, const std::string& key,
                                     runtime::String<N> Record::*field) {
        // Goes to the driver directly, so `rows` is filled without passing through the file's
        // record buffer.
        classlib::FileManager* file = Access(id);
        // KeyOrder turns the key's label into the order number the driver reads by.
        const int order = file->KeyOrder(key);
        std::vector<runtime::data::StoredRecord> rows;
        // Reads forward in that key's order, starting from an empty key value.
        file->Driver()->Read({order, {}}, nullptr, false, runtime::data::Direction::Forward, 100,
                             &rows);
        std::vector<std::string> values;
        for (const auto& row : rows) {
            Record record;
            // Each stored row holds the raw bytes of one record, so copying sizeof record bytes
            // rebuilds it.
            std::memcpy(&record, row.bytes.data(), sizeof record);
            values.push_back(Get(record.*field));
        }
        return values;
    }

    // Clearing the buffer first keeps fields from the previous ship out of this one; an omitted
    // English name is stored empty.
    void AddShip(int code, std::string_view name, std::string_view english = "") {
        File(FileId::Suda).ClearBuffer();
        SUD.KodSudna = static_cast<std::int16_t>(code);
        Put(SUD.NameShip, name);
        Put(SUD.NameShipUSD, english);
        // An ASSERT in a void helper returns only from the helper; the test goes on after a failed
        // insert.
        ASSERT_EQ(Relate(FileId::Suda)->Insert(), Outcome::Ok);
    }

    // The data files are made in this folder, which every test gets fresh.
    testsupport::ScopedWorkingFolder folder_{"dict_test"};
    RecordingReporter errors_;
};

// Opening each file's relation manager declares its keys and relations. The keys are read back
// through the layout and each relation is rendered as text, so whole lists are compared in order.
TEST_F(DictionaryTest, KeysAndRelationsAreDeclaredInTheirOrderOnFirstOpen) {
    struct Case {
        FileId file;
        std::vector<std::string> keys;
        std::vector<std::string> relations;  // related label, then key or "parent"
    } cases[] = {
        {FileId::FIO, {"FIO:FIOr", "FIO:FIOa"}, {"BazaFIO DOL1:FIOr FIO:FIO=DOL1:FIO"}},
        {FileId::ShapkaBazuSudovoiRoli,
         {"SHS:Kodu", "SHS:NameSudna", "SHS:NameSudnaUSD"},
         {"Suda parent", "BazaFIO DOL1:KoduSudna SHS:KodSudna=DOL1:KODSUDNA"}},
        {FileId::Portu, {"POR:NazPort", "POR:NasPortUSD"}, {}},
        {FileId::TipuSudov,
         {"TIP:KodSud", "TIP:NazTipa", "TIP:NazTipUSD"},
         {"Suda SUD:Kodu TIP:KodSudna=SUD:KodSudna"}},
        {FileId::Dol, {"DOL:Dol", "DOL:DolgUSD"}, {"SC193 SC1:KEY_DESCR DOL:NazDol=SC1:DESCR"}},
        {FileId::BazaFIO,
         {"DOL1:KoduSudna", "DOL1:FIOr", "DOL1:DolR"},
         {"FIO parent", "ShapkaBazuSudovoiRoli parent", "Suda parent"}},
        {FileId::SC193,
         {"SC1:KEY_CODE", "SC1:KEY_DESCR", "SC1:IDD", "SC1:IDELETED", "SC1:VI2221"},
         {"Dol parent"}},
        {FileId::Suda,
         {"SUD:Kodu", "SUD:NameSudna", "SUD:NameSudnaUSD"},
         {"ShapkaBazuSudovoiRoli SHS:Kodu SUD:KodSudna=SHS:KodSudna", "TipuSudov parent",
          "BazaFIO DOL1:KoduSudna SUD:KodSudna=DOL1:KODSUDNA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(File(c.file).Label());
        classlib::RelationManager* relate = Relate(c.file);
        ASSERT_EQ(relate->Open(), Outcome::Ok);
        std::vector<std::string> keys;
        for (int order : Access(c.file)->Keys()) {
            // Key orders count from 1 and the layout's key list from 0, hence order - 1.
            keys.push_back(File(c.file).Layout().keys[order - 1].label);
        }
        EXPECT_EQ(keys, c.keys);
        std::vector<std::string> relations;
        for (const classlib::Relation& relation : relate->Relations()) {
            std::string text = relation.related->Me()->Name();
            // An unkeyed relation is printed as "parent", with no key or links. A keyed one prints
            // its key and each mine=theirs link: for TipuSudov that gives "Suda SUD:Kodu
            // TIP:KodSudna=SUD:KodSudna".
            if (!relation.keyed) {
                text += " parent";
            } else {
                text += " " + relation.key;
                for (const auto& [mine, theirs] : relation.links) text += " " + mine + "=" + theirs;
            }
            // Mode 0 on every relation; the test ChangesAndDeletionsCarryNothingToRelatedFiles
            // checks the same on data.
            EXPECT_EQ(relation.updateMode, 0);
            EXPECT_EQ(relation.deleteMode, 0);
            relations.push_back(text);
        }
        EXPECT_EQ(relations, c.relations);
        // Closed before the next case, so each case starts with every file closed.
        relate->Close();
    }
    EXPECT_TRUE(errors_.seen.empty());
}

// Opening one file's relation manager opens its whole group and no other file, and closing it
// closes the group. FIO and TipuSudov bring up the same five files, Dol brings SC193, and Portu
// opens alone.
TEST_F(DictionaryTest, FilesOpenAndCloseInTheirThreeGroups) {
    struct Case {
        FileId opened;
        std::vector<FileId> group;
    } cases[] = {
        {FileId::FIO,
         {FileId::FIO, FileId::BazaFIO, FileId::ShapkaBazuSudovoiRoli, FileId::Suda,
          FileId::TipuSudov}},
        {FileId::TipuSudov,
         {FileId::FIO, FileId::BazaFIO, FileId::ShapkaBazuSudovoiRoli, FileId::Suda,
          FileId::TipuSudov}},
        {FileId::Dol, {FileId::Dol, FileId::SC193}},
        {FileId::Portu, {FileId::Portu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(File(c.opened).Label());
        ASSERT_EQ(Relate(c.opened)->Open(), Outcome::Ok);
        for (int i = 0; i < kFileCount; ++i) {
            const FileId id = FileIdAt(i);
            SCOPED_TRACE(File(id).Label());
            // Every file of the dictionary is checked, so a file opened outside the group fails
            // too.
            const bool inGroup = std::find(c.group.begin(), c.group.end(), id) != c.group.end();
            EXPECT_EQ(Access(id)->IsOpened(), inGroup);
        }
        Relate(c.opened)->Close();
        for (FileId id : c.group) EXPECT_FALSE(Access(id)->IsOpened());
    }
    // Lazy opening: nothing read, so no file was created, SC193's table included.
    EXPECT_TRUE(fs::is_empty(folder_.Path()));
}

// Four plain std::threads. Before DictionaryInit a thread has no relation manager, and after it
// each has its own, apart from the main thread's. All four inserts go into one Dol file, which the
// first writer creates.
TEST_F(DictionaryTest, EveryThreadHasItsOwnObjectsAndAMissingFileIsMadeByTheFirstUser) {
    constexpr int kThreads = 4;
    std::vector<classlib::RelationManager*> seen(kThreads);
    std::vector<char> beforeInit(kThreads);  // not vector<bool>: each thread writes its own byte
    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Checked before DictionaryInit: a thread that has not initialised sees null.
            beforeInit[t] = Relate(FileId::Dol) == nullptr;
            DictionaryInit();
            seen[t] = Relate(FileId::Dol);
            Relate(FileId::Dol)->Open();
            {
                // The DOL buffer is used by every thread, so filling it and inserting are done
                // under its lock; otherwise another thread could overwrite DOL between Put and
                // Insert.
                std::lock_guard<std::recursive_mutex> guard(File(FileId::Dol).BufferLock());
                // Codes 1 to 4 and four different names keep the records apart.
                DOL.KodDol = static_cast<std::int16_t>(t + 1);
                Put(DOL.NazDol, "Position " + std::to_string(t));
                outcomes[t] = Relate(FileId::Dol)->Insert();
            }
            Relate(FileId::Dol)->Close();
            DictionaryKill();
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(beforeInit[t]);
        EXPECT_NE(seen[t], nullptr);
        // The main thread's manager, made by SetUp's DictionaryInit, differs from every worker's.
        EXPECT_NE(seen[t], Relate(FileId::Dol));
        EXPECT_EQ(outcomes[t], Outcome::Ok);
    }
    ASSERT_EQ(Relate(FileId::Dol)->Open(), Outcome::Ok);
    // All four records are in the one file, read on the main thread after the workers have ended.
    EXPECT_EQ(InOrder(FileId::Dol, "DOL:Dol", &DolRecord::NazDol).size(), 4u);
    EXPECT_TRUE(errors_.seen.empty());
    Relate(FileId::Dol)->Close();
}

// Thread hooks from RegisterDictionaryThreadHooks give a runtime::StartThread thread its own
// dictionary objects before its procedure runs, and they close any view the procedure left open
// when the thread ends.
TEST_F(DictionaryTest,
       ARuntimeThreadHasItsOwnObjectsBeforeItsProcedureRunsAndItsViewsCloseAtItsEnd) {
    const int hooks = RegisterDictionaryThreadHooks();
    struct Seen {
        bool hasObjects = false;
        bool ownObjects = false;
        bool paired = false;
    };
    // The thread sends back what it saw through the promise, and every check runs on the test
    // thread.
    std::promise<Seen> seen;
    classlib::RelationManager* mine = Relate(FileId::Dol);
    // Both views are opened inside the thread: `left` stays open and `closed` is closed there,
    // which tells the cleanup at the thread's end apart from an explicit Close.
    classlib::View left(File(FileId::Dol));
    classlib::View closed(File(FileId::Dol));
    const int number = runtime::StartThread(
        [&] {
            left.Open();
            closed.Open();
            closed.Close();
            classlib::RelationManager* relate = Relate(FileId::Dol);
            seen.set_value({relate != nullptr, relate != mine,
                            relate != nullptr && relate->Me() == Access(FileId::Dol)});
        },
        50000);
    // A thread number of 0 means no thread was started.
    ASSERT_NE(number, 0);
    // The thread's values arrive first, then its end is awaited, so the view checks below see the
    // cleanup already done.
    const Seen result = seen.get_future().get();
    runtime::WaitForThreadEnd(number);
    // Unregistered with the handle that the registration returned.
    runtime::UnregisterThreadHooks(hooks);
    EXPECT_TRUE(result.hasObjects);
    EXPECT_TRUE(result.ownObjects);
    EXPECT_TRUE(result.paired);
    EXPECT_FALSE(left.IsOpen());  // the thread's end closed the view it left open
    EXPECT_FALSE(closed.IsOpen());
}

// Adds one record related to ship 7 in each related file, then deletes the ship and renames the
// FIO record; every related record must stay as it was.
TEST_F(DictionaryTest, ChangesAndDeletionsCarryNothingToRelatedFiles) {
    // Opening Suda opens its whole group, so the four other files need no Open of their own.
    ASSERT_EQ(Relate(FileId::Suda)->Open(), Outcome::Ok);
    AddShip(7, "Vega");
    File(FileId::ShapkaBazuSudovoiRoli).ClearBuffer();
    SHS.KodSudna = 7;
    Put(SHS.NameShip, "Vega");
    ASSERT_EQ(Relate(FileId::ShapkaBazuSudovoiRoli)->Insert(), Outcome::Ok);
    File(FileId::TipuSudov).ClearBuffer();
    TIP.KodSudna = 7;
    Put(TIP.NameTipSudna, "Tanker");
    ASSERT_EQ(Relate(FileId::TipuSudov)->Insert(), Outcome::Ok);
    File(FileId::FIO).ClearBuffer();
    Put(FIO.FIO, "Petrov");
    ASSERT_EQ(Relate(FileId::FIO)->Insert(), Outcome::Ok);
    File(FileId::BazaFIO).ClearBuffer();
    DOL1.KODSUDNA = 7;
    Put(DOL1.FIO, "Petrov");
    ASSERT_EQ(Relate(FileId::BazaFIO)->Insert(), Outcome::Ok);

    File(FileId::Suda).ClearBuffer();
    ASSERT_EQ(Access(FileId::Suda)->TryFetch("SUD:Kodu"), Outcome::NotFound);  // code 0: no key
    SUD.KodSudna = 7;
    // The fetch loads ship 7 into the buffer, so Delete removes that record.
    ASSERT_EQ(Access(FileId::Suda)->TryFetch("SUD:Kodu"), Outcome::Ok);
    ASSERT_EQ(Relate(FileId::Suda)->Delete(), Outcome::Ok);
    // FIO's buffer still holds the inserted "Petrov" record, so Update rewrites that record.
    Put(FIO.FIO, "Petrova");
    ASSERT_EQ(Relate(FileId::FIO)->Update(), Outcome::Ok);

    // Only Suda is empty; each related file still holds its record, and BazaFIO keeps the old
    // name.
    EXPECT_TRUE(InOrder(FileId::Suda, "SUD:NameSudna", &SudaRecord::NameShip).empty());
    EXPECT_EQ(InOrder(FileId::ShapkaBazuSudovoiRoli, "SHS:NameSudna",
                      &ShapkaBazuSudovoiRoliRecord::NameShip),
              std::vector<std::string>{"Vega"});
    EXPECT_EQ(InOrder(FileId::TipuSudov, "TIP:NazTipa", &TipuSudovRecord::NameTipSudna),
              std::vector<std::string>{"Tanker"});
    EXPECT_EQ(InOrder(FileId::BazaFIO, "DOL1:FIOr", &BazaFioRecord::FIO),
              std::vector<std::string>{"Petrov"});
    EXPECT_EQ(InOrder(FileId::FIO, "FIO:FIOr", &FioRecord::FIO),
              std::vector<std::string>{"Petrova"});
    Relate(FileId::Suda)->Close();
}

// Seven ships, each testing a key rule: code 0, a blank name, code 3 twice, one name in three
// cases and two names outside ASCII.
TEST_F(DictionaryTest, ShipKeysLeaveOutBlanksAndZerosKeepDuplicatesAndIgnoreCase) {
    ASSERT_EQ(Relate(FileId::Suda)->Open(), Outcome::Ok);
    AddShip(3, "vega", "VEGA");
    AddShip(0, "Altair", "Altair");
    AddShip(5, "", "Nameless");
    AddShip(3, "VEGA", "");
    AddShip(2, "\xC0\xEB\xFC\xF4\xE0", "Alpha");  // Альфа
    AddShip(9, "\xE0\xE7\xEE\xE2", "Azov");       // азов
    AddShip(4, "Vega", "vega");
    // Each key leaves out only its own blank or zero. The code-0 ship is missing from SUD:Kodu
    // alone, the blank-named ship from SUD:NameSudna alone, and the ship with an empty English
    // name from SUD:NameSudnaUSD alone. Equal keys keep their insertion order: codes 3, 3 in
    // SUD:Kodu, and vega, VEGA, Vega in SUD:NameSudna.
    struct Case {
        const char* key;
        runtime::String<20> SudaRecord::*field;
        std::vector<std::string> expected;
    } cases[] = {
        {"SUD:NameSudna",
         &SudaRecord::NameShip,
         {"Altair", "vega", "VEGA", "Vega", "\xE0\xE7\xEE\xE2", "\xC0\xEB\xFC\xF4\xE0"}},
        {"SUD:NameSudnaUSD",
         &SudaRecord::NameShipUSD,
         {"Alpha", "Altair", "Azov", "Nameless", "VEGA", "vega"}},
        {"SUD:Kodu",
         &SudaRecord::NameShip,
         {"\xC0\xEB\xFC\xF4\xE0", "vega", "VEGA", "Vega", "", "\xE0\xE7\xEE\xE2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(InOrder(FileId::Suda, c.key, c.field), c.expected);
    }
    Relate(FileId::Suda)->Close();
}

// Portu is stored in cp866 on disk and Dol in cp1251, both read into a cp1251 buffer. The raw
// bytes on disk show each encoding, and a fetch of Portu converts back; the last characters return
// as plain quotes, so that round trip is not exact.
TEST_F(DictionaryTest, OemFilesKeepCp866OnDiskAndDolKeepsCp1251) {
    ASSERT_EQ(Relate(FileId::Dol)->Open(), Outcome::Ok);
    ASSERT_EQ(Relate(FileId::Portu)->Open(), Outcome::Ok);
    const std::string text =
        "\xC0\xFF\xA8 \xAB"
        "x\xBB";  // "Ая Ё «x»"
    Put(POR.NazPorta, text);
    ASSERT_EQ(Relate(FileId::Portu)->Insert(), Outcome::Ok);
    Put(DOL.NazDol, text);
    ASSERT_EQ(Relate(FileId::Dol)->Insert(), Outcome::Ok);
    Relate(FileId::Dol)->Close();
    Relate(FileId::Portu)->Close();

    // Reads 8 raw bytes of the first stored record straight from the SQLite file, skipping the
    // record's first two bytes and any conversion by the driver.
    const auto diskBytes = [](const char* path, int offset) {
        sqlite3* db = nullptr;
        sqlite3_open(path, &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT data FROM records", -1, &statement, nullptr);
        std::string bytes;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            bytes.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)) + offset, 8);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return bytes;
    };
    EXPECT_EQ(diskBytes("PORTU.hvn", 2), std::string("\x80\xEF\xF0 \"x\" ", 8));
    // Dol's bytes are the 7 input bytes as given, plus one space of padding.
    EXPECT_EQ(diskBytes("DOL.hvn", 2), text + " ");

    ASSERT_EQ(Relate(FileId::Portu)->Open(), Outcome::Ok);
    ASSERT_EQ(Access(FileId::Portu)->Fetch(1), Outcome::Ok);
    EXPECT_EQ(Get(POR.NazPorta), "\xC0\xFF\xA8 \"x\"");
    Relate(FileId::Portu)->Close();
}

// A file under Dol's name that is not a data file: Open still succeeds, the first write fails with
// one InvalidFile report, and the file's bytes are left as they were.
TEST_F(DictionaryTest, AForeignFileInTheDataFilesPlaceIsInvalidAndKeptAsItIs) {
    std::ofstream("DOL.hvn") << "positions, one per line\n";
    ASSERT_EQ(Relate(FileId::Dol)->Open(), Outcome::Ok);
    EXPECT_EQ(Relate(FileId::Dol)->Insert(), Outcome::Failed);
    EXPECT_EQ(errors_.seen, (std::vector<Recorded>{{FileMessage::InvalidFile, "Dol"}}));
    std::ifstream in("DOL.hvn");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "positions, one per line\n");
    Relate(FileId::Dol)->Close();
}

// Inserts one record into each dBase table and reads it back byte for byte. It then checks the
// header's two 16-bit little-endian lengths: header length at bytes 8-9, 32 + 32 per column + 1,
// which is 481 for SC193's 14 columns, and record length at bytes 10-11.
TEST_F(DictionaryTest, TheDbaseTablesAreMadeWithTheirColumnsAndKeepTheirRecords) {
    struct Case {
        FileId file;
        const char* name;
        std::size_t columns;
        std::size_t rowSize;  // deletion flag and columns
    } cases[] = {
        {FileId::SC193, "SC193.DBF", 14, 1 + 208},
        {FileId::SC16, "SC16.DBF", 35, 1 + 1382 - 3 * 8 + (1 + 11 + 2) - 2 * 4 + 2 * 8},
    };
    Put(SC1.DESCR, "\xCA\xEE\xEA");  // Кок
    SC1.SP2930 = 12;
    Put(SC16.SP343, "x");
    SC16.SP226 = 1234.56;
    SC16.SP996 = runtime::Date::FromDayNumber(runtime::DayNumberOf({31, 12, 2025}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        classlib::FileManager* file = Access(c.file);
        ASSERT_EQ(file->Open(), Outcome::Ok);
        // A snapshot of the buffer before Insert, compared with what the fetch brings back into
        // the cleared buffer.
        const std::string before(static_cast<const char*>(File(c.file).Buffer()),
                                 File(c.file).RecordSize());
        ASSERT_EQ(file->Insert(), Outcome::Ok);
        File(c.file).ClearBuffer();
        // Position() is the inserted record's place, so the fetch fills the cleared buffer from
        // disk.
        ASSERT_EQ(file->Fetch(file->Position()), Outcome::Ok);
        EXPECT_EQ(
            std::string(static_cast<const char*>(File(c.file).Buffer()), File(c.file).RecordSize()),
            before);
        // Closed before the file is read as plain bytes.
        file->Close();
        std::ifstream in(c.name, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(
            static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8),
            static_cast<int>(32 + 32 * c.columns + 1));
        EXPECT_EQ(
            static_cast<unsigned char>(bytes[10]) | (static_cast<unsigned char>(bytes[11]) << 8),
            static_cast<int>(c.rowSize));
    }
    EXPECT_TRUE(errors_.seen.empty());
}

}  // namespace
}  // namespace app::dictionary
