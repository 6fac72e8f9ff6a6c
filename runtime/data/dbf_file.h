// The dBase driver: our own reader and writer of the dBase III table format (".DBF"), for the
// two tables of the dictionary that no window reads.
//
// A field is bound to the column of its name (the field label without its prefix, in any case),
// wherever that column stands: a text is a C column of its size, a REAL an N column of the width
// and decimals its field gives, a DATE a D column ("YYYYMMDD"), a SHORT an N(6) column. A table
// this driver creates has exactly these columns, in the order of the fields. A table made
// elsewhere may hold them in another order and columns of its own besides, memo columns among
// them (version bytes 0x03, 0x83, 0x30 and 0xF5 are read; the memo file is never opened): such
// columns are left as they are in a changed row and blank (binary ones zero) in a new one. A
// table that lacks a field's column, or has it of another type or size, is refused as an invalid
// file and left untouched. Text stays in the buffer's code page (cp1251; the header's language
// byte says so). A deleted record keeps its place, marked '*'.
// No ".CDX" index is written: a key read scans the table and orders it in memory, which suits
// tables of this size and that nobody browses. A record's position is its record number (1-based).
//
// One DbfFile is one handle, owned by one thread. Handles in one process are serialised by a
// process-wide lock, handles in different processes by a POSIX lock on the whole file held for
// each operation or for a whole transaction; Rollback puts back the records a transaction changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/data/file_driver.h"

namespace runtime::data {

class DbfFile final : public FileDriver {
  public:
    DbfFile(const FileLayout& layout, TextCodec codec);
    ~DbfFile() override;
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    FileStatus Open(const std::string& path, const OpenOptions& options) override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override { return fd_ >= 0; }
    [[nodiscard]] bool IsReadOnly() const override { return readOnly_; }

    FileStatus Begin() override;
    FileStatus Commit() override;
    void Rollback() override;
    FileStatus BeginRead() override { return Lock(false); }
    void EndRead() override { Unlock(); }

    FileStatus Insert(const void* record, std::int64_t* position) override;
    FileStatus Update(std::int64_t position, const void* record) override;
    FileStatus Delete(std::int64_t position) override;
    FileStatus Fetch(std::int64_t position, void* record) override;

    [[nodiscard]] KeyValue KeyOf(int order, const void* record) const override;
    [[nodiscard]] KeyValue KeyFromText(int order, std::string_view text) const override;

    FileStatus Read(const ReadScope& scope, const RecordPosition* from, bool inclusive,
                    Direction direction, std::size_t count,
                    std::vector<StoredRecord>* out) override;
    FileStatus Locate(const ReadScope& scope, const KeyValue& key, StoredRecord* out) override;
    FileStatus Count(const ReadScope& scope, std::int64_t* count) override;
    [[nodiscard]] DriverError LastError() const override { return lastError_; }

  private:
    struct Column {
        std::string name;
        char type;
        int width;
        int decimals;
    };
    struct Row {
        std::int64_t position;
        bool deleted;
        std::string bytes;  // decoded record
    };

    FileStatus CreateTable(const std::string& path);
    // Keeps errno's code and text as the last error and answers `status`.
    FileStatus SystemError(FileStatus status);
    // Reads the open table's header and binds each field to its column.
    FileStatus CheckHeader();
    // Binds the fields to `table`'s columns (descriptors in table order); false with the reason
    // as the last error when a field has no column that fits it.
    bool Bind(const std::vector<Column>& table);
    // `row` (the table's bytes of a row) with the record's fields written into their columns.
    [[nodiscard]] std::string Encode(const void* record, std::string row) const;
    void Decode(const std::string& row, void* record) const;
    std::string Header(std::uint32_t records) const;
    FileStatus Lock(bool write);
    void Unlock();
    std::int64_t RecordCount() const;
    FileStatus WriteRow(std::int64_t position, const std::string& row);
    FileStatus ReadRow(std::int64_t position, std::string* row) const;
    FileStatus WriteCount(std::int64_t count);
    // Writes the row that `rowFrom` makes of the row at `position` (of a blank row when
    // appending); a deleted row is not found.
    FileStatus Change(std::int64_t position, const std::function<std::string(std::string)>& rowFrom,
                      bool appending, std::int64_t* written);
    FileStatus LoadRows(std::vector<Row>* rows);
    void Remember(std::int64_t position);

    FileLayout layout_;
    TextCodec codec_;
    std::vector<Column> columns_;  // the fields' columns, in field order
    // Of the open table: where each field's column starts in a row, the row and header sizes, and
    // the row a new record starts from.
    std::vector<std::size_t> offsets_;
    std::size_t rowSize_ = 1;
    std::size_t headerSize_ = 0;
    std::string blankRow_;
    int fd_ = -1;
    bool readOnly_ = false;
    int lockRecoverSeconds_ = 10;
    int lockDepth_ = 0;
    int transactionDepth_ = 0;
    std::int64_t countAtBegin_ = 0;
    std::map<std::int64_t, std::string> undo_;  // rows as they were before the transaction
    DriverError lastError_;
};

}  // namespace runtime::data
