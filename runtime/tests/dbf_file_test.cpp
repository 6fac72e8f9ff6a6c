/*
 * Tests DbfFile, which maps a packed in-memory record onto a dBase table. It writes the header,
 * the column descriptors and text-column rows, and fetches rows back into the same record bytes.
 * It keeps key orders with and without case and gives deleted rows a key of their own. It undoes
 * updates, inserts and deletes on rollback, and refuses foreign or mismatched files while leaving
 * their bytes alone. Tables as other programs write them are built byte by byte and read by an
 * independent Python reader of the format, so what DbfFile writes is judged by the format and not
 * by its own reading.
 */
#include "runtime/data/dbf_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "testsupport/command_output.h"
#include "testsupport/scoped_folders.h"

namespace runtime::data {
namespace {

namespace fs = std::filesystem;

#pragma pack(push, 1)
// Packed with no padding, so its offsets are 0, 4, 12 and 20 as ItemLayout states, and its size is
// 24 bytes.
struct Item {
    char id[4];
    char descr[8];
    double amount;  // N(7.2)
    // The date as separate day and month bytes and a 16-bit year; all three zero is a blank date.
    unsigned char day, month;
    std::uint16_t year;
};
#pragma pack(pop)

// Each field gives its name, offset in Item, type and size, and the real also a width of 7 with 2
// decimals. The header test shows the column name is the part after the colon.
FileLayout ItemLayout() {
    FileLayout layout{"ITEMS",
                      sizeof(Item),
                      {{"IT:ID", 0, FieldType::String, 4},
                       {"IT:DESCR", 4, FieldType::String, 8},
                       {"IT:AMOUNT", 12, FieldType::Real, 8, 7, 2},
                       {"IT:WHEN", 20, FieldType::Date, 4}},
                      {}};
    // The key test shows how these behave. Order 1, on descr with the flag true, ignores case.
    // Order 2, on id, keeps case. Order 3, with a fifth value true, holds only deleted records.
    layout.keys = {{"IT:ByDescr", layout.fields[1], true, false},
                   {"IT:ById", layout.fields[0], false, false},
                   {"IT:Deleted", layout.fields[0], false, false, true}};
    return layout;
}

// Blanks the whole record first, so the text fields come out blank-padded as in the file. The
// texts are copied without their terminating zero, so each must fit its field. A date left at the
// default of zeros is blank.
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

    // The whole file as it stands on disk, read anew on each call.
    std::string Bytes() {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Reads up to 100 records in the given order from an empty key, and keeps the first four bytes
    // of each, the id field.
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
    // A 32-byte table block, one 32-byte descriptor per column and a terminator byte: 32 + 4 * 32
    // + 1 = 161.
    const std::size_t headerSize = 32 + 4 * 32 + 1;
    // A deletion flag byte, then column widths 4 and 8, 7 for N(7.2) and 8 for the date's digits,
    // for 28 bytes. This is wider than the 24-byte Item, since values are stored as text.
    const std::size_t rowSize = 1 + 4 + 8 + 7 + 8;
    // One row, then the single end-of-file byte.
    ASSERT_EQ(bytes.size(), headerSize + rowSize + 1);
    EXPECT_EQ(bytes[0], '\x03');
    EXPECT_EQ(bytes[4], 1);  // one record
    // The header size is a little-endian 16-bit value in bytes 8 and 9.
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
        // EXPECT_STREQ stops at the first zero byte, so this also checks that the name ends with a
        // zero within the descriptor and has no colon prefix.
        EXPECT_STREQ(descriptor.c_str(), columns[i].name);
        EXPECT_EQ(descriptor[11], columns[i].type);
        EXPECT_EQ(descriptor[16], columns[i].width);
        EXPECT_EQ(descriptor[17], columns[i].decimals);
    }
    EXPECT_EQ(bytes[headerSize - 1], '\x0D');
    // A blank deletion flag, id and descr padded with blanks, the amount right-aligned in seven
    // characters with two decimals, then the date as year, month and day digits.
    EXPECT_EQ(bytes.substr(headerSize, rowSize), " A1  \xCA\xEE\xEA       12.5020261103");
    EXPECT_EQ(bytes.back(), '\x1A');
}

// Each record is fetched from the position Insert reported and compared byte for byte. So a
// negative amount, a leap day and a blank date must all survive the trip through text columns.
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
    // In order 1 the blank descr sorts first. The two descrs that differ only in case compare
    // equal, and here come out with b before c.
    EXPECT_EQ(Ids(file, 1), (std::vector<std::string>{"a   ", "B   ", "b   ", "c   "}));
    // Order 2 keeps case, so the upper-case B sorts before every lower-case id.
    EXPECT_EQ(Ids(file, 2), (std::vector<std::string>{"B   ", "a   ", "b   ", "c   "}));
    // Position 1 is the first record inserted. Once deleted, it leaves order 2 and is then the
    // only record in order 3.
    ASSERT_EQ(file.Delete(1), FileStatus::Ok);
    EXPECT_EQ(Ids(file, 2), (std::vector<std::string>{"B   ", "a   ", "c   "}));
    EXPECT_EQ(Ids(file, 3), (std::vector<std::string>{"b   "}));
    Item gone;
    // A deleted position can neither be fetched nor updated.
    EXPECT_EQ(file.Fetch(1, &gone), FileStatus::NotFound);
    EXPECT_EQ(file.Update(1, &items[0]), FileStatus::NotFound);
    StoredRecord found;
    // A partial key made from text finds the first descr starting with it case-blind. With
    // position 1 deleted, that is the record with id c.
    ASSERT_EQ(file.Locate({1, {}}, file.KeyFromText(1, "ma"), &found), FileStatus::Ok);
    EXPECT_EQ(found.bytes.substr(0, 1), "c");
    std::int64_t count = 0;
    // Only one record is counted for this key, since the deleted record with the same descr no
    // longer counts.
    ASSERT_EQ(file.Count({1, file.KeyFromText(1, "Mate")}, &count), FileStatus::Ok);
    EXPECT_EQ(count, 1);
}

TEST_F(DbfFileTest, RollbackPutsBackChangedRowsAndDropsAddedOnes) {
    DbfFile file(layout_, {});
    ASSERT_EQ(file.Open(path_, {}), FileStatus::Ok);
    const Item first = MakeItem("A", "one", 1);
    ASSERT_EQ(file.Insert(&first, nullptr), FileStatus::Ok);
    // The snapshot is taken before Begin, so the rollback is judged against the file as it stood
    // when the transaction opened.
    const std::string before = Bytes();
    ASSERT_EQ(file.Begin(), FileStatus::Ok);
    const Item changed = MakeItem("A", "changed", 9);
    ASSERT_EQ(file.Update(1, &changed), FileStatus::Ok);
    // Inside the transaction the row is changed, a row is added and the first row is deleted; the
    // rollback has to undo all three.
    ASSERT_EQ(file.Insert(&changed, nullptr), FileStatus::Ok);
    ASSERT_EQ(file.Delete(1), FileStatus::Ok);
    file.Rollback();
    // Skips only the 32-byte table block. The column descriptors and rows must match exactly, so
    // an added row left behind would still show in the length.
    EXPECT_EQ(Bytes().substr(32), before.substr(32));  // all but the date of the last change
}

TEST_F(DbfFileTest, ForeignFilesAreInvalidAndLeftAlone) {
    // Two foreign files: plain text, and a table written by a DbfFile whose layout has a wider
    // descr.
    const std::function<void()> makers[] = {
        [&] { std::ofstream(path_) << "just text"; },
        [&] {
            FileLayout other = ItemLayout();
            // The record size grows with the field so this layout stays consistent in itself; only
            // the column width differs from ItemLayout.
            other.fields[1].size = 9;
            other.recordSize += 1;
            DbfFile file(other, {});
            file.Open(path_, {});
        },
    };
    for (const auto& make : makers) {
        fs::remove(path_);
        make();
        // The refusal must leave every byte as it was, the header included.
        const std::string before = Bytes();
        DbfFile file(layout_, {});
        EXPECT_EQ(file.Open(path_, {}), FileStatus::InvalidFile);
        EXPECT_EQ(Bytes(), before);
    }
}

// A column of a table made by another program, with its value in the table's one row.
struct CraftedColumn {
    std::string name;
    char type;
    int width;
    int decimals;
    std::string value;  // the row's bytes of the column
};

// A table of one row with `columns` in their order, written as other programs write them: the
// version byte, the field displacements, and `backlink` bytes after the header's end.
std::string CraftedTable(unsigned char version, const std::vector<CraftedColumn>& columns,
                         std::size_t backlink = 0) {
    // The table block, 32 bytes per column, the terminator, then backlink bytes. For example, four
    // columns with no backlink give 161.
    const std::size_t headerSize = 32 + 32 * columns.size() + 1 + backlink;
    std::size_t rowSize = 1;
    for (const CraftedColumn& column : columns) rowSize += static_cast<std::size_t>(column.width);
    std::string table(headerSize, '\0');
    table[0] = static_cast<char>(version);
    // Bytes 1 to 3 get fixed values and byte 4 a record count of 1, with the count's upper bytes
    // left zero.
    table[1] = 126;
    table[2] = table[3] = 1;
    table[4] = 1;
    // Header and row sizes are stored as little-endian 16-bit values at bytes 8 and 10.
    table[8] = static_cast<char>(headerSize & 0xFF);
    table[9] = static_cast<char>(headerSize >> 8);
    table[10] = static_cast<char>(rowSize & 0xFF);
    table[11] = static_cast<char>(rowSize >> 8);
    // The same byte 29 that the header test expects DbfFile to write.
    table[29] = '\xC9';
    std::string row = " ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const CraftedColumn& column = columns[i];
        const std::size_t at = 32 + 32 * i;
        table.replace(at, column.name.size(), column.name);
        table[at + 11] = column.type;
        // The column's offset within the row, counted from the flag byte so the first column is at
        // 1. It fits one byte while the row stays under 256 bytes, as each crafted row here does.
        table[at + 12] = static_cast<char>(row.size());
        table[at + 16] = static_cast<char>(column.width);
        table[at + 17] = static_cast<char>(column.decimals);
        std::string value = column.value;
        // Pads the value with blanks, or cuts it, to the column width.
        value.resize(static_cast<std::size_t>(column.width), ' ');
        row += value;
    }
    // The terminator follows the last descriptor, so any backlink bytes lie after it but still
    // inside the header size.
    table[32 + 32 * columns.size()] = '\r';
    return table + row + '\x1A';
}

// Reads a dBase table with nothing but the format: its version, record count and columns, then
// each row's deletion flag and its columns by name (texts from cp1251, blanks trimmed; memo
// pointers of four bytes and null flags in hexadecimal). Fails on a table that breaks the format.
std::string ReadByFormat(const std::string& path) {
    // Unpacks the count, header size and row size as little-endian values, and walks the
    // descriptors up to the terminator byte. It asserts that the columns add up to the row size,
    // and that the file is the header plus the rows plus one end byte. It then prints the version,
    // count and columns, and each row after its flag.
    static const char* const kReader = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
count, header, size = struct.unpack('<IHH', data[4:12])
columns, at = [], 32
while data[at] != 0x0D:
    name = data[at:at + 11].split(b'\0')[0].decode()
    columns.append((name, chr(data[at + 11]), data[at + 16], data[at + 17]))
    at += 32
assert at < header and 1 + sum(c[2] for c in columns) == size
assert len(data) == header + count * size + 1 and data[-1] == 0x1A
print(hex(data[0]), count, ' '.join('%s:%s%d.%d' % c for c in columns))
for r in range(count):
    row, at, shown = data[header + r * size:header + (r + 1) * size], 1, []
    for name, kind, width, decimals in columns:
        value = row[at:at + width]
        at += width
        binary = kind in 'M0' and width in (1, 4)
        shown.append(name + '=' + (value.hex() if binary else value.decode('cp1251').strip()))
    print(chr(row[0]) + ' ' + ' '.join(shown))
)";
    // A quoted here-document passes the script to python3 unchanged. Standard error is merged in,
    // so a failed assertion shows in place of the expected lines. The path sits in single quotes,
    // so it must hold none.
    return testsupport::CommandOutput("python3 -c \"$(cat <<'PY'\n" + std::string(kReader) +
                                      "\nPY\n)\" '" + path + "' 2>&1");
}

// Tables of other programs: the fields are bound to their columns by name, whatever their order
// and whatever columns (memo columns among them) the table has besides; those columns keep their
// bytes in a changed row and stay blank in a new one. A table whose columns do not fit the record
// is refused and left as it was.
TEST_F(DbfFileTest, ColumnsAreBoundByNameAndTablesThatDoNotFitAreRefusedUntouched) {
    // Columns that match ItemLayout in name, type and size, holding the values of one record. The
    // amount is right-aligned in its seven characters.
    const CraftedColumn id{"ID", 'C', 4, 0, "A1"}, descr{"DESCR", 'C', 8, 0, "\xCA\xEE\xEA"},
        amount{"AMOUNT", 'N', 7, 2, "  12.50"}, when{"WHEN", 'D', 8, 0, "20261103"};
    // Columns the layout lacks: a memo of width 10, a memo of width 4 that the reader prints in
    // hexadecimal, and a one-byte null flags column.
    const CraftedColumn memo{"NOTES", 'M', 10, 0, "         7"},
        binaryMemo{"NOTES", 'M', 4, 0, std::string("\x07\0\0\0", 4)},
        nullFlags{"_NullFlags", '0', 1, 0, std::string(1, '\0')};
    const struct {
        const char* name;
        std::string table;
        // A table that is read: the table after its first row is changed and a row added, as
        // the format reader shows it. One that is refused: what the refusal names.
        const char* written;
        const char* refusal;
    } cases[] = {
        {"columns in another order", CraftedTable(0x03, {when, amount, id, descr}),
         "0x3 2 WHEN:D8.0 AMOUNT:N7.2 ID:C4.0 DESCR:C8.0\n"
         "  WHEN=20270201 AMOUNT=7.25 ID=A1 DESCR=Кокос\n"
         "  WHEN= AMOUNT=-3.00 ID=B2 DESCR=Боцман\n",
         nullptr},
        {"version 0x83, with a memo column", CraftedTable(0x83, {id, memo, descr, amount, when}),
         "0x83 2 ID:C4.0 NOTES:M10.0 DESCR:C8.0 AMOUNT:N7.2 WHEN:D8.0\n"
         "  ID=A1 NOTES=7 DESCR=Кокос AMOUNT=7.25 WHEN=20270201\n"
         "  ID=B2 NOTES= DESCR=Боцман AMOUNT=-3.00 WHEN=\n",
         nullptr},
        {"version 0xF5, with a memo column", CraftedTable(0xF5, {descr, id, when, amount, memo}),
         "0xf5 2 DESCR:C8.0 ID:C4.0 WHEN:D8.0 AMOUNT:N7.2 NOTES:M10.0\n"
         "  DESCR=Кокос ID=A1 WHEN=20270201 AMOUNT=7.25 NOTES=7\n"
         "  DESCR=Боцман ID=B2 WHEN= AMOUNT=-3.00 NOTES=\n",
         nullptr},
        {"version 0x30: a binary memo column, null flags and a back link after the header",
         CraftedTable(0x30, {id, descr, binaryMemo, amount, when, nullFlags}, 263),
         "0x30 2 ID:C4.0 DESCR:C8.0 NOTES:M4.0 AMOUNT:N7.2 WHEN:D8.0 _NullFlags:01.0\n"
         "  ID=A1 DESCR=Кокос NOTES=07000000 AMOUNT=7.25 WHEN=20270201 _NullFlags=00\n"
         "  ID=B2 DESCR=Боцман NOTES=00000000 AMOUNT=-3.00 WHEN= _NullFlags=00\n",
         nullptr},
        {"a column of another type",
         CraftedTable(0x03, {id, descr, {"AMOUNT", 'C', 7, 0, "12.50"}, when}), nullptr,
         "column AMOUNT is C(7), not N(7,2)"},
        {"a column of another size",
         CraftedTable(0x83, {id, {"DESCR", 'C', 9, 0, "x"}, amount, when, memo}), nullptr,
         "column DESCR is C(9), not C(8)"},
        {"a missing column", CraftedTable(0x03, {id, amount, when}), nullptr,
         "no column DESCR C(8)"},
        {"two columns of one name", CraftedTable(0x03, {id, descr, amount, when, id}), nullptr,
         "two columns named ID"},
        {"a version this driver does not read", CraftedTable(0x02, {id, descr, amount, when}),
         nullptr, "not a dBase table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path_);
        std::ofstream(path_, std::ios::binary) << c.table;
        // The crafted table must first pass the Python reader, so a failure here lies in the
        // crafting and not in DbfFile.
        const std::string crafted = ReadByFormat(path_);
        ASSERT_EQ(crafted.rfind("0x", 0), 0u) << crafted;  // the format, as written elsewhere
        DbfFile file(layout_, {});
        // A refused table must name its reason in LastError and keep its bytes exactly.
        if (c.refusal != nullptr) {
            EXPECT_EQ(file.Open(path_, {}), FileStatus::InvalidFile);
            EXPECT_NE(file.LastError().text.find(c.refusal), std::string::npos)
                << file.LastError().text;
            EXPECT_EQ(Bytes(), c.table);
            continue;
        }
        ASSERT_EQ(file.Open(path_, {}), FileStatus::Ok) << file.LastError().text;
        Item read;
        // The row reads back into the same bytes MakeItem gives, whatever the column order, so
        // fields are bound by name.
        ASSERT_EQ(file.Fetch(1, &read), FileStatus::Ok);
        const Item original = MakeItem("A1", "\xCA\xEE\xEA", 12.5, 3, 11, 2026);
        EXPECT_EQ(std::memcmp(&read, &original, sizeof read), 0);
        const Item changed = MakeItem("A1", "\xCA\xEE\xEA\xEE\xF1", 7.25, 1, 2, 2027);
        ASSERT_EQ(file.Update(1, &changed), FileStatus::Ok);
        // The added row has a blank date, which the reader shows as an empty WHEN. Its extra
        // columns come out as blanks or zero bytes, while the changed row keeps its memo value.
        const Item added = MakeItem("B2", "\xC1\xEE\xF6\xEC\xE0\xED", -3);
        ASSERT_EQ(file.Insert(&added, nullptr), FileStatus::Ok);
        file.Close();
        // Compares the whole file as the reader shows it, so the count of 2, the column order and
        // the untouched extra columns are all checked.
        EXPECT_EQ(ReadByFormat(path_), c.written);
    }
}

}  // namespace
}  // namespace runtime::data
