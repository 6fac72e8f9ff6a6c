// The operations every file driver offers the file managers: the "HALVORNE" driver (HvnFile)
// and the dBase driver (DbfFile). One driver object is one handle on one file, owned by one
// thread; the shared file itself may have many handles in many threads and processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/data/file_layout.h"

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

// The key value of a code: none for 0, which leaves the record out of the key.
[[nodiscard]] inline KeyValue NumberKey(std::int64_t number) {
    if (number == 0) return std::monostate{};
    return number;
}

// The key value of a text in a text key: its no-case sort key or its bytes without trailing
// blanks; none for a blank text in an optional key.
[[nodiscard]] KeyValue TextKey(const KeySpec& key, std::string_view text);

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

// The driver's own code and text of its last failure, for the messages that report it.
struct DriverError {
    int code = 0;
    std::string text;
};

// Told, on the waiting handle's thread, while the handle waits for another handle's lock.
class LockWaitObserver {
  public:
    virtual ~LockWaitObserver() = default;
    // The handle has waited `waited` so far and waits on: called as a wait starts (with 0) and
    // then every few milliseconds.
    virtual void StillWaiting(std::chrono::milliseconds waited) = 0;
    // The wait is over, the lock taken or the lock recovery time passed; once per wait.
    virtual void WaitEnded() = 0;
};

struct OpenOptions {
    bool create = true;                    // create the file when missing
    bool readOnly = false;                 // open for reading only
    int lockRecoverSeconds = 10;           // how long to wait for another handle's lock
    LockWaitObserver* lockWait = nullptr;  // not owned; lives as long as the handle is open
};

class FileDriver {
  public:
    virtual ~FileDriver() = default;

    // Opens (and when allowed and missing, creates) `path`. Answers Ok, ReadOnly (open, but
    // write access was denied), CreationError, InvalidFile, KeyNotBuilt, Busy or IoError; on any
    // other answer than Ok and ReadOnly the file stays closed.
    virtual FileStatus Open(const std::string& path, const OpenOptions& options) = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsOpen() const = 0;
    [[nodiscard]] virtual bool IsReadOnly() const = 0;

    // Transactions nest; only the outermost Begin/Commit touch the file.
    virtual FileStatus Begin() = 0;
    virtual FileStatus Commit() = 0;
    virtual void Rollback() = 0;
    // A run of reads seen as one (a page of a view with its joins): writers of other handles
    // wait until EndRead. Nests; no write may start inside it.
    virtual FileStatus BeginRead() = 0;
    virtual void EndRead() = 0;

    // `record` is layout.recordSize bytes in the buffer's code page.
    virtual FileStatus Insert(const void* record, std::int64_t* position) = 0;
    virtual FileStatus Update(std::int64_t position, const void* record) = 0;
    virtual FileStatus Delete(std::int64_t position) = 0;
    virtual FileStatus Fetch(std::int64_t position, void* record) = 0;

    // The key value a record has in key `order` (1-based).
    [[nodiscard]] virtual KeyValue KeyOf(int order, const void* record) const = 0;
    // The key value that a typed text gives (a locator's text, a linking field's value).
    [[nodiscard]] virtual KeyValue KeyFromText(int order, std::string_view text) const = 0;

    // Up to `count` records after `from` (before it when backward), in the scope's order.
    // `from` == nullptr starts at the first (last) record; `inclusive` includes `from` itself.
    // NotFound when there is none.
    virtual FileStatus Read(const ReadScope& scope, const RecordPosition* from, bool inclusive,
                            Direction direction, std::size_t count,
                            std::vector<StoredRecord>* out) = 0;
    // The records of each of the distinct `keys` in key `order` (only the first of each when
    // `firstOnly`), each key's in position order; keys without records are left out. Ok also
    // when none is found. The base reads key by key; a driver may look many keys up at once.
    virtual FileStatus ReadKeys(int order, const std::vector<KeyValue>& keys, bool firstOnly,
                                std::vector<StoredRecord>* out);
    // The first record whose key in the scope's order is at least `key`.
    virtual FileStatus Locate(const ReadScope& scope, const KeyValue& key, StoredRecord* out) = 0;
    virtual FileStatus Count(const ReadScope& scope, std::int64_t* count) = 0;

    [[nodiscard]] virtual DriverError LastError() const = 0;
};

}  // namespace runtime::data
