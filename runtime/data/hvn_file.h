// The "HALVORNE" file driver: one data file kept in one SQLite database ("DOL.hvn").
//
// A record lives in one row: its bytes (texts in the file's disk code page), and one column per
// key holding the key value as the key compares it (the no-case sort key of a text, the number
// of a code; NULL when the text is blank or the code 0, so that the record is left out). Each
// key has a partial index ordered by (key value, position); a record's position is its row id,
// which only grows, so records with equal keys come in the order they were added. Every read is
// an indexed query: a page from a position, a count, a locate by prefix.
//
// The database runs in rollback-journal mode; a handle that meets another handle's lock waits for
// it up to the lock recovery time (telling the open options' LockWaitObserver as it waits), so
// that several threads and processes (and workstations on a shared folder) can use the file at
// once. A write to a file that was deleted, moved or replaced since it was opened fails with a
// LastError that names the file and says so.
//
// One HvnFile is one connection: it belongs to the thread that opened it and must not be used
// from two threads at once. Each thread opens its own HvnFile on the shared file.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/data/file_driver.h"
#include "runtime/data/file_layout.h"

struct sqlite3;
struct sqlite3_stmt;

namespace runtime::data {

// SQLite keeps at most 512 bytes of a database's full path, and it names the journal by adding
// "-journal": a data file's own full path may have at most this many bytes.
inline constexpr std::size_t kLongestHvnPath = 512 - std::string_view("-journal").size();

// Why `path` (made absolute against the working folder) is too long for a data file, or nullopt
// when it fits.
[[nodiscard]] std::optional<std::string> HvnPathTooLong(const std::string& path);

class HvnFile final : public FileDriver {
  public:
    HvnFile(const FileLayout& layout, TextCodec codec);
    ~HvnFile();
    HvnFile(const HvnFile&) = delete;
    HvnFile& operator=(const HvnFile&) = delete;

    // Opens (and when allowed and missing, creates) `path`. Answers Ok, ReadOnly (open, but
    // write access was denied), CreationError, InvalidFile, KeyNotBuilt, Busy or IoError; on any
    // other answer than Ok and ReadOnly the file stays closed, LastError() says why, and a file
    // that this call created is removed again. A file that is not a data file of this layout
    // is refused before anything is written to it.
    FileStatus Open(const std::string& path, const OpenOptions& options) override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override { return db_ != nullptr; }
    [[nodiscard]] bool IsReadOnly() const override { return readOnly_; }

    // Transactions nest; only the outermost Begin/Commit touch the database. Begin takes the
    // write lock at once (waiting up to the lock recovery time).
    FileStatus Begin() override;
    FileStatus Commit() override;
    void Rollback() override;
    FileStatus BeginRead() override;
    void EndRead() override;

    // `record` is layout.recordSize bytes in the buffer's code page.
    FileStatus Insert(const void* record, std::int64_t* position) override;
    FileStatus Update(std::int64_t position, const void* record) override;
    FileStatus Delete(std::int64_t position) override;
    FileStatus Fetch(std::int64_t position, void* record) override;

    // The key value a record has in key `order` (1-based).
    [[nodiscard]] KeyValue KeyOf(int order, const void* record) const override;
    // The key value a field value gives: for text keys the sort key, for numbers the number.
    [[nodiscard]] KeyValue KeyFromText(int order, std::string_view text) const override;

    // Up to `count` records after `from` (before it when backward), in the scope's order.
    // `from` == nullptr starts at the first (last) record; `inclusive` includes `from` itself.
    FileStatus Read(const ReadScope& scope, const RecordPosition* from, bool inclusive,
                    Direction direction, std::size_t count,
                    std::vector<StoredRecord>* out) override;
    // Looks the keys up a batch at a time, each batch one indexed query.
    FileStatus ReadKeys(int order, const std::vector<KeyValue>& keys, bool firstOnly,
                        std::vector<StoredRecord>* out) override;
    // The first record whose key in the scope's order is at least `key` (a text key's prefix
    // lands on the first record that starts with it).
    FileStatus Locate(const ReadScope& scope, const KeyValue& key, StoredRecord* out) override;
    FileStatus Count(const ReadScope& scope, std::int64_t* count) override;

    [[nodiscard]] const FileLayout& Layout() const { return layout_; }
    [[nodiscard]] DriverError LastError() const override { return lastError_; }

  private:
    FileStatus Configure(const OpenOptions& options);
    FileStatus CheckOrCreateSchema(bool mayCreate);
    FileStatus CreateSchema();
    FileStatus VerifySchema();
    FileStatus VerifyColumns();
    sqlite3_stmt* Prepare(const std::string& sql);
    FileStatus Exec(const std::string& sql);
    // Runs a statement without parameters or rows through the prepared-statement cache (the
    // read transactions around every page, which would otherwise be parsed each time).
    FileStatus RunPrepared(const char* sql);
    FileStatus StatusOf(int sqliteCode);
    // A write refused on a handle opened for reading only, with its cause kept as LastError.
    FileStatus WriteRefused();
    void Remember(int sqliteCode);
    // What LastError says of a file no longer at its path.
    [[nodiscard]] std::string MovedText() const;
    // SQLite's busy handler: waits a little more for another handle's lock, or gives up.
    static int OnBusy(void* handle, int count);
    bool WaitForLock();
    void EndLockWait();

    // Ends, as the operation that made it returns, any lock wait its statements began.
    class LockWaitScope {
      public:
        explicit LockWaitScope(HvnFile& file) : file_(file) {}
        ~LockWaitScope() { file_.EndLockWait(); }
        LockWaitScope(const LockWaitScope&) = delete;
        LockWaitScope& operator=(const LockWaitScope&) = delete;

      private:
        HvnFile& file_;
    };
    void BindKeys(sqlite3_stmt* statement, int firstIndex, const void* record) const;
    std::string ToDisk(const void* record) const;
    void FromDisk(std::string* bytes) const;
    std::string OrderColumn(int order) const;
    sqlite3_stmt* ReadStatement(int order, bool ranged, bool hasFrom, bool inclusive, bool forward);
    sqlite3_stmt* KeysStatement(int order);
    // The record of the row a read statement stands on (position, data and, when `keyed`, key).
    StoredRecord RowRecord(sqlite3_stmt* statement, bool keyed) const;

    // Bytes of text fields that lie side by side: what the codec converts.
    struct TextRun {
        std::size_t offset;
        std::size_t size;
    };

    const FileLayout layout_;
    TextCodec codec_;
    std::vector<TextRun> textRuns_;
    sqlite3* db_ = nullptr;
    std::string path_;  // absolute, as opened
    bool readOnly_ = false;
    std::chrono::milliseconds lockRecover_{0};
    LockWaitObserver* lockWait_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> waitStart_;  // while waiting for a lock
    int transactionDepth_ = 0;
    int readDepth_ = 0;
    std::map<std::string, sqlite3_stmt*> statements_;
    std::unordered_map<int, sqlite3_stmt*> readStatements_;  // page reads by their shape
    DriverError lastError_;
};

}  // namespace runtime::data
