/*
 * Tests the view layer, which reads a primary file through one or more sort orders and joins and
 * hands back rows of raw record bytes with a position for each. ViewTest gives every test blank
 * record buffers, an initialised dictionary and an open FIO file, and inserts records through the
 * relation layer by filling the shared buffers first. FioBrowseTest covers paging, reload,
 * counting and locating on a case-blind name order, and a browse run on another thread. The range
 * test limits header rows to the ship code held in the Suda buffer. CrewListViewTest builds a
 * four-record joined view and checks sequential reads, paging and RowInBuffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "app/dictionary/dictionary.h"
#include "app/tests/field_text.h"
#include "classlib/view_manager.h"
#include "testsupport/scoped_folders.h"

namespace app::dictionary {
namespace {

namespace fs = std::filesystem;
using classlib::Outcome;
using classlib::View;
using classlib::ViewManager;
using classlib::ViewRow;
using runtime::data::Direction;

using tests::Get;
using tests::Put;

// Copies the first sizeof(Record) bytes of a row's stored record into a typed value, so `bytes`
// must hold at least that many bytes.
template <typename Record>
Record As(const std::string& bytes) {
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every file's buffer is blanked before DictionaryInit, so each test starts from empty
        // buffers whatever an earlier test left in them.
        for (int i = 0; i < kFileCount; ++i) File(FileIdAt(i)).ClearBuffer();
        DictionaryInit();
        // An assertion here ends the test before its body runs, so no test body sees an unopened
        // FIO.
        ASSERT_EQ(Relate(FileId::FIO)->Open(), Outcome::Ok);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the file is closed before the dictionary is released.
        Relate(FileId::FIO)->Close();
        DictionaryKill();
    }

    // Each Add helper blanks its file's buffer first, so every field it does not set is inserted
    // empty, and narrows the code to the record's 16-bit field.
    void AddPerson(std::string_view name, int ship = 0) {
        File(FileId::FIO).ClearBuffer();
        Put(FIO.FIO, name);
        FIO.KODSUDNA = static_cast<std::int16_t>(ship);
        ASSERT_EQ(Relate(FileId::FIO)->Insert(), Outcome::Ok);
    }
    void AddShip(int code, std::string_view name) {
        File(FileId::Suda).ClearBuffer();
        SUD.KodSudna = static_cast<std::int16_t>(code);
        Put(SUD.NameShip, name);
        ASSERT_EQ(Relate(FileId::Suda)->Insert(), Outcome::Ok);
    }
    void AddHeader(int code, std::string_view name) {
        File(FileId::ShapkaBazuSudovoiRoli).ClearBuffer();
        SHS.KodSudna = static_cast<std::int16_t>(code);
        Put(SHS.NameShip, name);
        ASSERT_EQ(Relate(FileId::ShapkaBazuSudovoiRoli)->Insert(), Outcome::Ok);
    }
    void AddEntry(int code, std::string_view name) {
        File(FileId::BazaFIO).ClearBuffer();
        DOL1.KODSUDNA = static_cast<std::int16_t>(code);
        Put(DOL1.FIO, name);
        ASSERT_EQ(Relate(FileId::BazaFIO)->Insert(), Outcome::Ok);
    }

    // Reads the name from each row's first record, which is the FIO record of the primary file.
    static std::vector<std::string> Names(const std::vector<ViewRow>& rows) {
        std::vector<std::string> names;
        for (const auto& row : rows) names.push_back(Get(As<FioRecord>(row.records[0]).FIO));
        return names;
    }

    // As a member it is built with the fixture, before SetUp runs.
    testsupport::ScopedWorkingFolder folder_{"view_test"};
};

class FioBrowseTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        // Seven records: one without a name, and "ivanov" and "IVANOV", which differ only in case
        // and tie in the case-blind order, keeping the order they were inserted in.
        for (const char* name : {"Orlov", "ivanov", "Petrov", "Abramov", "", "IVANOV", "Sidorov"}) {
            AddPerson(name);
        }
        // Only FIO and FIOUSD are projected into the rows.
        view_.Project({"FIO:FIO", "FIO:FIOUSD"});
        browse_.Init(&view_, Relate(FileId::FIO));
        // Both orders are registered, but SetSort picks the name order, so every read below uses
        // it.
        byEnglish_ = browse_.AddSortOrder("FIO:FIOa");
        byName_ = browse_.AddSortOrder("FIO:FIOr");
        ASSERT_TRUE(browse_.SetSort(byName_));
    }
    View view_{File(FileId::FIO)};
    ViewManager browse_;
    int byEnglish_ = 0, byName_ = 0;
};

TEST_F(FioBrowseTest, PagesForwardAndBackFromAKeptPosition) {
    std::vector<ViewRow> page;
    // A null position reads from the start of the order.
    ASSERT_EQ(browse_.ReadPage(nullptr, false, Direction::Forward, 3, &page), Outcome::Ok);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"Abramov", "ivanov", "IVANOV"}));

    // The list keeps the last row's position in its 1024-byte field and pages on from it.
    const std::string kept = classlib::EncodeViewPosition(page.back().position);
    // The encoding always fills 1024 bytes, which is what the list's position field holds.
    ASSERT_EQ(kept.size(), 1024u);
    classlib::ViewPosition position;
    ASSERT_TRUE(classlib::DecodeViewPosition(kept, &position));
    EXPECT_EQ(position, page.back().position);
    std::vector<ViewRow> next;
    ASSERT_EQ(browse_.ReadPage(&position, false, Direction::Forward, 3, &next), Outcome::Ok);
    EXPECT_EQ(Names(next), (std::vector<std::string>{"Orlov", "Petrov", "Sidorov"}));
    std::vector<ViewRow> before;
    // Reading back from "Orlov", the first row of `next`, yields the rows before it, nearest
    // first: "IVANOV", then "ivanov".
    ASSERT_EQ(browse_.ReadPage(&next.front().position, false, Direction::Backward, 2, &before),
              Outcome::Ok);
    EXPECT_EQ(Names(before), (std::vector<std::string>{"IVANOV", "ivanov"}));

    // A reload after another record came in front comes back to the same row.
    AddPerson("Aaronov");
    std::vector<ViewRow> reloaded;
    // With reload set, the page starts at the kept row itself ("IVANOV") rather than after it,
    // even though "Aaronov" now sorts in front of it.
    ASSERT_EQ(browse_.ReadPage(&position, true, Direction::Forward, 2, &reloaded), Outcome::Ok);
    EXPECT_EQ(Names(reloaded), (std::vector<std::string>{"IVANOV", "Orlov"}));
    std::int64_t count = 0;
    ASSERT_EQ(browse_.Count(&count), Outcome::Ok);
    EXPECT_EQ(count, 7);  // the nameless record is out of the name order
    // An all-blank field is not a valid position and fails to decode.
    EXPECT_FALSE(classlib::DecodeViewPosition(std::string(1024, ' '), &position));
}

TEST_F(FioBrowseTest, ALocatorJumpFindsThePrefixWithoutCase) {
    struct Case {
        const char* typed;
        const char* found;
    } cases[] = {{"iv", "ivanov"}, {"P", "Petrov"}, {"pz", "Sidorov"}, {"", "Abramov"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ViewRow row;
        ASSERT_EQ(browse_.Locate(c.typed, &row), Outcome::Ok);
        EXPECT_EQ(Get(As<FioRecord>(row.records[0]).FIO), c.found);
    }
    ViewRow row;
    // "Z" sorts after every name, so there is no row to land on.
    EXPECT_EQ(browse_.Locate("Z", &row), Outcome::NotFound);
    std::vector<ViewRow> page;
    // The page starts at the first row matching "IVANOV" regardless of case, which is "ivanov".
    ASSERT_EQ(browse_.ReadPageFrom("IVANOV", 3, &page), Outcome::Ok);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"ivanov", "IVANOV", "Orlov"}));
}

TEST_F(FioBrowseTest, ListFillsOnAnotherThreadLeaveTheFormsRecordAlone) {
    // A form on this thread shows "Petrov" from the shared buffer.
    {
        // The buffer lock is held while the form's record is set up, as for any writer of the
        // shared buffer.
        std::lock_guard<std::recursive_mutex> guard(File(FileId::FIO).BufferLock());
        File(FileId::FIO).ClearBuffer();
        Put(FIO.FIO, "Petrov");
        // Fetches Petrov's record into the buffer by the name key, then changes FIOUSD without
        // saving, so the buffer no longer matches the file.
        ASSERT_EQ(Access(FileId::FIO)->TryFetch("FIO:FIOr"), Outcome::Ok);
        Put(FIO.FIOUSD, "edited, not saved");
    }
    // A byte copy of the form's record, compared once the browse thread has finished.
    const FioRecord before = FIO;
    std::thread browse([] {
        // The thread sets up its own dictionary and open file before building its view and
        // manager.
        DictionaryInit();
        Relate(FileId::FIO)->Open();
        View view(File(FileId::FIO));
        ViewManager manager;
        manager.Init(&view, Relate(FileId::FIO));
        manager.AddSortOrder("FIO:FIOr");
        for (int reload = 0; reload < 20; ++reload) {
            std::vector<ViewRow> page;
            manager.ReadPage(nullptr, false, Direction::Forward, 30, &page);
            ViewRow row;
            manager.Locate("S", &row);
            // Puts the located row into the buffers for this scope only, which is what a list does
            // to show a row.
            const classlib::RowInBuffers shown(view, row);
        }
        Relate(FileId::FIO)->Close();
        DictionaryKill();
    });
    browse.join();
    // The lock is held for the comparison so no other user of the buffer changes it meanwhile.
    std::lock_guard<std::recursive_mutex> guard(File(FileId::FIO).BufferLock());
    EXPECT_EQ(std::memcmp(&FIO, &before, sizeof before), 0);
}

TEST_F(ViewTest, RangeByRelationFollowsTheParentsBufferAndIsEmptyWhileItIsClear) {
    AddShip(7, "Vega");
    AddShip(8, "Altair");
    AddHeader(7, "Vega 1");
    AddHeader(8, "Altair 1");
    AddHeader(7, "Vega 2");
    View view(File(FileId::ShapkaBazuSudovoiRoli));
    ViewManager browse;
    browse.Init(&view, Relate(FileId::ShapkaBazuSudovoiRoli));
    browse.AddSortOrder("SHS:NameSudna");
    browse.AddSortOrder("SHS:NameSudnaUSD");
    const int byCode = browse.AddSortOrder("SHS:Kodu");
    browse.SetRangeByRelation("SHS:KodSudna", Relate(FileId::ShapkaBazuSudovoiRoli),
                              Relate(FileId::Suda));
    const auto names = [&] {
        std::vector<ViewRow> rows;
        browse.ReadPage(nullptr, false, Direction::Forward, 30, &rows);
        std::vector<std::string> result;
        for (const auto& row : rows) {
            result.push_back(Get(As<ShapkaBazuSudovoiRoliRecord>(row.records[0]).NameShip));
        }
        return result;
    };
    // This read is made before SetSort(byCode) and lists all three headers in name order.
    EXPECT_EQ(names(), (std::vector<std::string>{"Altair 1", "Vega 1", "Vega 2"}));
    browse.SetSort(byCode);
    File(FileId::Suda).ClearBuffer();
    // With the Suda buffer blank there is no ship code to range on, so both the read and the count
    // come back empty.
    EXPECT_TRUE(names().empty());
    std::int64_t count = -1;
    ASSERT_EQ(browse.Count(&count), Outcome::Ok);
    EXPECT_EQ(count, 0);
    // Setting the parent's key field in the buffer, with no fetch, changes the range of the next
    // read.
    SUD.KodSudna = 7;
    EXPECT_EQ(names(), (std::vector<std::string>{"Vega 1", "Vega 2"}));
    SUD.KodSudna = 8;
    EXPECT_EQ(names(), (std::vector<std::string>{"Altair 1"}));
}

class CrewListViewTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        // Two ships share code 1, which checks that the ship join yields one row per entry rather
        // than one per matching ship.
        AddShip(2, "Altair");
        AddShip(1, "Vega");
        AddShip(1, "Vega (duplicate code)");
        AddHeader(1, "Vega");
        // A header with no entries still gives a row, with its joined records empty.
        AddHeader(3, "No crew");
        AddHeader(2, "Altair");
        AddEntry(1, "Petrov");
        AddEntry(2, "Sidorov");
        AddEntry(1, "Ivanov");
        AddEntry(1, "Nobody");  // no such seafarer: the seafarer join is cleared
        AddPerson("Petrov", 1);
        AddPerson("Petrov", 5);  // a namesake: must not repeat the crew line
        AddPerson("Ivanov", 1);
        AddPerson("Sidorov", 2);

        // Join returns the new file's index in the row. Here the header is parent 0, and the entry
        // is index 1. The person and ship joins take their keys from the entry, so they become
        // indexes 2 and 3, the order Line reads them in.
        header_ = view_.Join({&File(FileId::BazaFIO),
                              0,
                              "DOL1:KoduSudna",
                              {"SHS:KodSudna"},
                              false,
                              {"DOL1:FIO", "DOL1:KODSUDNA"}});
        view_.Join({&File(FileId::FIO), header_, "FIO:FIOr", {"DOL1:FIO"}, true, {}});
        view_.Join({&File(FileId::Suda), header_, "SUD:Kodu", {"DOL1:KODSUDNA"}, true, {}});
        report_.Init(&view_, Relate(FileId::ShapkaBazuSudovoiRoli));
        // A sort order with no key reads the headers in the order they were stored.
        report_.AddSortOrder();
    }

    static std::string Line(const ViewRow& row) {
        const auto header = As<ShapkaBazuSudovoiRoliRecord>(row.records[0]);
        const auto entry = As<BazaFioRecord>(row.records[1]);
        const auto person = As<FioRecord>(row.records[2]);
        const auto ship = As<SudaRecord>(row.records[3]);
        // A person that was not found joins as an empty record, so its ship code prints as 0, as
        // in "Vega|Nobody|0|Vega".
        return Get(header.NameShip) + "|" + Get(entry.FIO) + "|" + std::to_string(person.KODSUDNA) +
               "|" + Get(ship.NameShip);
    }

    View view_{File(FileId::ShapkaBazuSudovoiRoli)};
    ViewManager report_;
    int header_ = 0;
};

TEST_F(CrewListViewTest, ReadsHeadersInFileOrderWithOuterJoinsAndOneRowPerEntry) {
    report_.Reset();
    std::vector<std::string> lines;
    ViewRow row;
    while (report_.Next(&row) == Outcome::Ok) lines.push_back(Line(row));
    // Vega's entries come in stored order, one row each. The namesake Petrov with ship 5 does not
    // add a row, and "No crew" has empty entry, person and ship fields.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Vega|Petrov|1|Vega",
                         "Vega|Ivanov|1|Vega",
                         "Vega|Nobody|0|Vega",
                         "No crew||0|",
                         "Altair|Sidorov|2|Altair",
                     }));
    // Past the last row, Next reports NotFound.
    EXPECT_EQ(report_.Next(&row), Outcome::NotFound);
}

TEST_F(CrewListViewTest, APageOfJoinedRowsResumesInsideAHeadersEntries) {
    std::vector<ViewRow> first;
    // The first two rows are Vega's Petrov and Ivanov, so the kept position lies inside Vega's
    // entries.
    ASSERT_EQ(report_.ReadPage(nullptr, false, Direction::Forward, 2, &first), Outcome::Ok);
    ASSERT_EQ(first.size(), 2u);
    std::vector<ViewRow> rest;
    ASSERT_EQ(report_.ReadPage(&first.back().position, false, Direction::Forward, 10, &rest),
              Outcome::Ok);
    std::vector<std::string> lines;
    for (const auto& row : rest) lines.push_back(Line(row));
    EXPECT_EQ(lines, (std::vector<std::string>{"Vega|Nobody|0|Vega", "No crew||0|",
                                               "Altair|Sidorov|2|Altair"}));
    std::vector<ViewRow> back;
    // Paging backwards through this joined, keyless view returns Failed.
    EXPECT_EQ(report_.ReadPage(&rest.back().position, false, Direction::Backward, 1, &back),
              Outcome::Failed);
}

TEST_F(CrewListViewTest, ARowInTheBuffersPutsBackWhatWasThereWithProjectedFieldsOnly) {
    // Sets up the buffer a form would hold: a non-projected field and a projected field with the
    // form's own value.
    File(FileId::BazaFIO).ClearBuffer();
    Put(DOL1.NazDol, "kept");
    Put(DOL1.FIO, "form's name");
    report_.Reset();
    ViewRow row;
    ASSERT_EQ(report_.Next(&row), Outcome::Ok);
    {
        // For its lifetime, the row's records are in the file buffers. Only DOL1's projected
        // fields, FIO and KODSUDNA, are written.
        const classlib::RowInBuffers printed(view_, row);
        EXPECT_EQ(Get(DOL1.FIO), "Petrov");
        EXPECT_EQ(Get(DOL1.NazDol), "kept");  // not projected: left alone
        EXPECT_EQ(Get(SHS.NameShip), "Vega");
    }
    // When `printed` goes out of scope, the form's own value comes back.
    EXPECT_EQ(Get(DOL1.FIO), "form's name");
}

}  // namespace
}  // namespace app::dictionary
