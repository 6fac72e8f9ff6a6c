#include "runtime/data/dbf_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "testsupport/scoped_folders.h"

namespace runtime::data {
namespace {

namespace fs = std::filesystem;

#pragma pack(push, 1)
struct Item {
    char id[4];
    char descr[8];
    double amount;  // N(7.2)
    unsigned char day, month;
    std::uint16_t year;
};
#pragma pack(pop)

FileLayout ItemLayout() {
    FileLayout layout{"ITEMS",
                      sizeof(Item),
                      {{"IT:ID", 0, FieldType::String, 4},
                       {"IT:DESCR", 4, FieldType::String, 8},
                       {"IT:AMOUNT", 12, FieldType::Real, 8, 7, 2},
                       {"IT:WHEN", 20, FieldType::Date, 4}},
                      {}};
    layout.keys = {{"IT:ByDescr", layout.fields[1], true, false},
                   {"IT:ById", layout.fields[0], false, false},
                   {"IT:Deleted", layout.fields[0], false, false, true}};
    return layout;
}

Item MakeItem(const char* id, const char* descr, double amount, int day = 0, int month = 0,
              int year = 0) {
    Item item;
    std::memset(&item, ' ', sizeof item);
    std::memcpy(item.id, id, std::strlen(id));
    std::memcpy(item.descr, descr, std::strlen(descr));
    item.amount = amount;
    item.day = static_cast<unsigned char>(day);
    item.month = static_cast<unsigned char>(month);
    item.year = static_cast<std::uint16_t>(year);
    return item;
}

class DbfFileTest : public ::testing::Test {
  protected:
    void SetUp() override { path_ = (folder_.Path() / "ITEMS.DBF").string(); }

    std::string Bytes() {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Ids(DbfFile& file, int order) {
        std::vector<StoredRecord> rows;
        file.Read({order, {}}, nullptr, false, Direction::Forward, 100, &rows);
        std::vector<std::string> ids;
        for (const auto& row : rows) ids.push_back(row.bytes.substr(0, 4));
        return ids;
    }

    testsupport::ScopedTemporaryFolder folder_{"dbf_test"};
    std::string path_;
    FileLayout layout_ = ItemLayout();
};

TEST_F(DbfFileTest, WritesTheDbaseHeaderColumnsAndRows) {
    DbfFile file(layout_, {});
    ASSERT_EQ(file.Open(path_, {}), FileStatus::Ok);
    Item item = MakeItem("A1", "\xCA\xEE\xEA", 12.5, 3, 11, 2026);  // Кок
    std::int64_t position = 0;
    ASSERT_EQ(file.Insert(&item, &position), FileStatus::Ok);
    EXPECT_EQ(position, 1);
    file.Close();

    const std::string bytes = Bytes();
    const std::size_t headerSize = 32 + 4 * 32 + 1;
    const std::size_t rowSize = 1 + 4 + 8 + 7 + 8;
    ASSERT_EQ(bytes.size(), headerSize + rowSize + 1);
    EXPECT_EQ(bytes[0], '\x03');
    EXPECT_EQ(bytes[4], 1);  // one record
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | (bytes[9] << 8), static_cast<int>(headerSize));
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]), rowSize);
    EXPECT_EQ(bytes[29], '\xC9');
    struct Column {
        const char* name;
        char type;
        int width;
        int decimals;
    } columns[] = {
        {"ID", 'C', 4, 0}, {"DESCR", 'C', 8, 0}, {"AMOUNT", 'N', 7, 2}, {"WHEN", 'D', 8, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(columns[i].name);
        const std::string descriptor = bytes.substr(32 + 32 * i, 32);
        EXPECT_STREQ(descriptor.c_str(), columns[i].name);
        EXPECT_EQ(descriptor[11], columns[i].type);
        EXPECT_EQ(descriptor[16], columns[i].width);
        EXPECT_EQ(descriptor[17], columns[i].decimals);
    }
    EXPECT_EQ(bytes[headerSize - 1], '\x0D');
    EXPECT_EQ(bytes.substr(headerSize, rowSize), " A1  \xCA\xEE\xEA       12.5020261103");
    EXPECT_EQ(bytes.back(), '\x1A');
}

TEST_F(DbfFileTest, ValuesRoundTripAndBlankDatesStayBlank) {
    DbfFile file(layout_, {});
    ASSERT_EQ(file.Open(path_, {}), FileStatus::Ok);
    const Item items[] = {MakeItem("A1", "cook", -3.25, 29, 2, 2024), MakeItem("B2", "", 0)};
    for (const Item& item : items) {
        std::int64_t position = 0;
        ASSERT_EQ(file.Insert(&item, &position), FileStatus::Ok);
        Item back;
        ASSERT_EQ(file.Fetch(position, &back), FileStatus::Ok);
        EXPECT_EQ(std::memcmp(&back, &item, sizeof item), 0);
    }
}

TEST_F(DbfFileTest, KeysOrderWithOrWithoutCaseKeepBlanksAndDeletedRecordsHaveTheirOwnKey) {
    DbfFile file(layout_, {});
    ASSERT_EQ(file.Open(path_, {}), FileStatus::Ok);
    const Item items[] = {MakeItem("b", "mate", 1), MakeItem("B", "Bosun", 2), MakeItem("a", "", 3),
                          MakeItem("c", "MATE", 4)};
    for (const Item& item : items) ASSERT_EQ(file.Insert(&item, nullptr), FileStatus::Ok);
    EXPECT_EQ(Ids(file, 1), (std::vector<std::string>{"a   ", "B   ", "b   ", "c   "}));
    EXPECT_EQ(Ids(file, 2), (std::vector<std::string>{"B   ", "a   ", "b   ", "c   "}));
    ASSERT_EQ(file.Delete(1), FileStatus::Ok);
    EXPECT_EQ(Ids(file, 2), (std::vector<std::string>{"B   ", "a   ", "c   "}));
    EXPECT_EQ(Ids(file, 3), (std::vector<std::string>{"b   "}));
    Item gone;
    EXPECT_EQ(file.Fetch(1, &gone), FileStatus::NotFound);
    EXPECT_EQ(file.Update(1, &items[0]), FileStatus::NotFound);
    StoredRecord found;
    ASSERT_EQ(file.Locate({1, {}}, file.KeyFromText(1, "ma"), &found), FileStatus::Ok);
    EXPECT_EQ(found.bytes.substr(0, 1), "c");
    std::int64_t count = 0;
    ASSERT_EQ(file.Count({1, file.KeyFromText(1, "Mate")}, &count), FileStatus::Ok);
    EXPECT_EQ(count, 1);
}

TEST_F(DbfFileTest, RollbackPutsBackChangedRowsAndDropsAddedOnes) {
    DbfFile file(layout_, {});
    ASSERT_EQ(file.Open(path_, {}), FileStatus::Ok);
    const Item first = MakeItem("A", "one", 1);
    ASSERT_EQ(file.Insert(&first, nullptr), FileStatus::Ok);
    const std::string before = Bytes();
    ASSERT_EQ(file.Begin(), FileStatus::Ok);
    const Item changed = MakeItem("A", "changed", 9);
    ASSERT_EQ(file.Update(1, &changed), FileStatus::Ok);
    ASSERT_EQ(file.Insert(&changed, nullptr), FileStatus::Ok);
    ASSERT_EQ(file.Delete(1), FileStatus::Ok);
    file.Rollback();
    EXPECT_EQ(Bytes().substr(32), before.substr(32));  // all but the date of the last change
}

TEST_F(DbfFileTest, ForeignFilesAreInvalidAndLeftAlone) {
    const std::function<void()> makers[] = {
        [&] { std::ofstream(path_) << "just text"; },
        [&] {
            FileLayout other = ItemLayout();
            other.fields[1].size = 9;
            other.recordSize += 1;
            DbfFile file(other, {});
            file.Open(path_, {});
        },
    };
    for (const auto& make : makers) {
        fs::remove(path_);
        make();
        const std::string before = Bytes();
        DbfFile file(layout_, {});
        EXPECT_EQ(file.Open(path_, {}), FileStatus::InvalidFile);
        EXPECT_EQ(Bytes(), before);
    }
}

}  // namespace
}  // namespace runtime::data
