// The "HALVORNE" file driver: one data file kept in one SQLite database ("DOL.hvn").
//
// A record lives in one row: its bytes (texts in the file's disk code page), and one column per
// key holding the key value as the key compares it (the no-case sort key of a text, the number
// of a code; NULL when the text is blank or the code 0, so that the record is left out). Each
// key has a partial index ordered by (key value, position); a record's position is its row id,
// which only grows, so records with equal keys come in the order they were added. Every read is
// an indexed query: a page from a position, a count, a locate by prefix.
//
// The database runs in rollback-journal mode with a busy time-out (the lock recovery), so that
// several threads and processes (and workstations on a shared folder) can use the file at once.
//
// One HvnFile is one connection: it belongs to the thread that opened it and must not be used
// from two threads at once. Each thread opens its own HvnFile on the shared file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/data/file_layout.h"

struct sqlite3;
struct sqlite3_stmt;

namespace runtime::data {

// Converts a text field between the record buffer's code page (cp1251) and the file's disk code
// page, in place. Both are identities for files kept in cp1251.
struct TextCodec {
    std::function<void(char* text, std::size_t size)> toDisk;
    std::function<void(char* text, std::size_t size)> fromDisk;
};

enum class FileStatus {
    Ok,
    NotFound,       // no record at that position / no record in that direction
    ReadOnly,       // opened, but only for reading (write access denied)
    CreationError,  // the file is missing and could not be created
    InvalidFile,    // the file exists but is not a data file of this layout
    KeyNotBuilt,    // the file lacks the index of a key
    Busy,           // the lock was not obtained within the lock recovery time
    WriteDenied,    // a write on a file opened read-only
    IoError,
};

// A key value as stored: none (left out), a number, or a sort key.
using KeyValue = std::variant<std::monostate, std::int64_t, std::string>;

// Where a record stands in an order: its key value there (none for file order) and its position.
struct RecordPosition {
    KeyValue key;
    std::int64_t position = 0;
    bool operator==(const RecordPosition&) const = default;
};

struct StoredRecord {
    RecordPosition where;
    std::string bytes;  // the record in the buffer's code page, layout.recordSize bytes
};

// Which rows a read may see: an order (0 = the file's own record order, k = the k-th key) and,
// optionally, only the rows whose key equals one value.
struct ReadScope {
    int order = 0;
    KeyValue equals;  // monostate: no range
};

enum class Direction { Forward, Backward };

struct OpenOptions {
    bool create = true;           // create the file when missing
    bool readOnly = false;        // open for reading only
    int lockRecoverSeconds = 10;  // busy time-out
};

class HvnFile {
  public:
    HvnFile(const FileLayout& layout, TextCodec codec);
    ~HvnFile();
    HvnFile(const HvnFile&) = delete;
    HvnFile& operator=(const HvnFile&) = delete;

    // Opens (and when allowed and missing, creates) `path`. Answers Ok, ReadOnly (open, but
    // write access was denied), CreationError, InvalidFile, KeyNotBuilt, Busy or IoError; on any
    // other answer than Ok and ReadOnly the file stays closed.
    FileStatus Open(const std::string& path, const OpenOptions& options);
    void Close();
    [[nodiscard]] bool IsOpen() const { return db_ != nullptr; }
    [[nodiscard]] bool IsReadOnly() const { return readOnly_; }

    // Transactions nest; only the outermost Begin/Commit touch the database. Begin takes the
    // write lock at once (waiting up to the lock recovery time).
    FileStatus Begin();
    FileStatus Commit();
    void Rollback();

    // `record` is layout.recordSize bytes in the buffer's code page.
    FileStatus Insert(const void* record, std::int64_t* position);
    FileStatus Update(std::int64_t position, const void* record);
    FileStatus Delete(std::int64_t position);
    FileStatus Fetch(std::int64_t position, void* record);

    // The key value a record has in key `order` (1-based).
    [[nodiscard]] KeyValue KeyOf(int order, const void* record) const;
    // The key value a field value gives: for text keys the sort key, for numbers the number.
    [[nodiscard]] KeyValue KeyFromText(int order, std::string_view text) const;
    [[nodiscard]] static KeyValue KeyFromNumber(std::int64_t number);

    // Up to `count` records after `from` (before it when backward), in the scope's order.
    // `from` == nullptr starts at the first (last) record; `inclusive` includes `from` itself.
    FileStatus Read(const ReadScope& scope, const RecordPosition* from, bool inclusive,
                    Direction direction, std::size_t count, std::vector<StoredRecord>* out);
    // The first record whose key in the scope's order is at least `key` (a text key's prefix
    // lands on the first record that starts with it).
    FileStatus Locate(const ReadScope& scope, const KeyValue& key, StoredRecord* out);
    FileStatus Count(const ReadScope& scope, std::int64_t* count);

    [[nodiscard]] const FileLayout& Layout() const { return layout_; }
    [[nodiscard]] const std::string& LastError() const { return lastError_; }

  private:
    FileStatus Configure(const OpenOptions& options);
    FileStatus CheckOrCreateSchema(bool mayCreate);
    FileStatus CreateSchema();
    FileStatus VerifySchema();
    sqlite3_stmt* Prepare(const std::string& sql);
    FileStatus Exec(const std::string& sql);
    FileStatus StatusOf(int sqliteCode);
    void BindKeys(sqlite3_stmt* statement, int firstIndex, const void* record) const;
    std::string ToDisk(const void* record) const;
    void FromDisk(std::string* bytes) const;
    std::string OrderColumn(int order) const;

    const FileLayout layout_;
    TextCodec codec_;
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    int transactionDepth_ = 0;
    std::map<std::string, sqlite3_stmt*> statements_;
    std::string lastError_;
};

}  // namespace runtime::data
