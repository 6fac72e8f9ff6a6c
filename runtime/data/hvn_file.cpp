// The SQLite side of the "HALVORNE" driver: schema, checks on open, and the indexed queries.
#include "runtime/data/hvn_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "runtime/data/held_record.h"

namespace runtime::data {
namespace {

// How long a handle sleeps between two looks at another handle's lock.
constexpr std::chrono::milliseconds kLockPoll{10};
// Upper bound on what Read reserves up front: a page of 20 reserves 20 places, while a read of a
// million matches reserves 256 and lets the vector grow from there.
constexpr std::size_t kReservedRows = 256;
constexpr int kPageCacheKibibytes = 8 * 1024;
// Number of placeholders in the IN list that KeysStatement builds; ReadKeys splits its keys into
// batches of this size, so 150 keys make batches of 64, 64 and 22.
constexpr std::size_t kKeysPerLookup = 64;

// True when stat succeeds; a stat failure of any kind, not only a missing file, reads as "does not
// exist".
bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A database in write-ahead-log mode is never one of ours (they are kept in rollback-journal
// mode). It is told by its header alone, before SQLite opens it: opening it would make the log's
// side files and could copy the log into the file when the connection closes.
bool IsWriteAheadLogDatabase(const std::string& path) {
    // The 16-byte magic string at the start of every SQLite database, including its closing NUL,
    // which the explicit length keeps.
    constexpr std::string_view kHeader("SQLite format 3\0", 16);
    constexpr std::size_t kWriteVersion = 18;
    constexpr std::size_t kReadVersion = 19;
    constexpr char kWal = 2;
    std::array<char, 20> header{};
    // A file that cannot be opened here is not called a write-ahead-log database; sqlite3_open_v2
    // then reports the real error.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, header.data(), header.size());
    ::close(fd);
    // A file shorter than 20 bytes, such as an empty one, fails the length test and is not taken
    // for a write-ahead-log database; either version byte equal to 2 is enough.
    return got == static_cast<ssize_t>(header.size()) &&
           std::string_view(header.data(), kHeader.size()) == kHeader &&
           (header[kWriteVersion] == kWal || header[kReadVersion] == kWal);
}

// Removes a file that this open created but could not give its tables (a full disk): left
// behind, it would be taken for a new empty data file. Only while it is still empty and no other
// handle is writing it (no journal), so a file another process is creating at once is kept.
void RemoveUnfinishedFile(const std::string& path) {
    struct stat info {};
    // A file that cannot be stat'ed, or that already holds any bytes, is kept.
    if (::stat(path.c_str(), &info) != 0 || info.st_size != 0) return;
    // A journal beside the file means some handle is inside a write transaction on it, so the file
    // is left alone.
    if (FileExists(path + "-journal")) return;
    ::unlink(path.c_str());
}

// Joins the key labels in layout order with commas: keys NAME and CODE give "NAME,CODE", and no
// keys give an empty string. CreateSchema stores this text and VerifySchema compares it, so
// renaming or reordering keys makes existing files invalid.
std::string KeyLabels(const FileLayout& layout) {
    std::string labels;
    for (const KeySpec& key : layout.keys) {
        if (!labels.empty()) labels += ',';
        labels += key.label;
    }
    return labels;
}

// Column of key `order` in the records table: order 1 gives "k1". CreateSchema, VerifyColumns and
// every query build the name here, so a change would orphan existing files.
std::string KeyColumn(int order) {
    return "k" + std::to_string(order);
}
// Name of the partial index of key `order`: order 2 gives "records_k2". It is both created and
// looked up by this name.
std::string KeyIndex(int order) {
    return "records_k" + std::to_string(order);
}

// Numbers bind as integers and strings as blobs, so key comparisons are bytewise; an empty
// KeyValue binds NULL, which equals nothing under = or IN. SQLITE_TRANSIENT makes SQLite copy the
// bytes, so a temporary KeyValue may be passed.
void Bind(sqlite3_stmt* statement, int index, const KeyValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int64(statement, index, *number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        sqlite3_bind_blob(statement, index, text->data(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

// Reverses Bind: an integer column comes back as a number, a blob or text column as a string, and
// NULL or any other type as an empty KeyValue.
KeyValue ColumnKey(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(statement, column);
        case SQLITE_BLOB:
        case SQLITE_TEXT: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
            // sqlite3_column_blob returns a null pointer for a zero-length value, so an empty key
            // becomes "" with length 0.
            return std::string(bytes ? bytes : "", sqlite3_column_bytes(statement, column));
        }
        default:
            return std::monostate{};
    }
}

// Resets a cached statement when the call that used it returns.
class StatementUse {
  public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    // Resetting releases the statement's hold on the database so the surrounding transaction can
    // end. Clearing the bindings returns every parameter to NULL, which ReadKeys relies on for
    // unused places in a short batch.
    ~StatementUse() {
        if (statement_ != nullptr) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    // Copying is not allowed, so one statement is never reset twice by two owners.
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

  private:
    sqlite3_stmt* statement_;
};

}  // namespace

// Adjacent String fields merge into one run. Example: strings at 0 (size 10) and 10 (size 20), a
// Short at 30 and a string at 32 (size 5) give runs {0,30} and {32,5}. Only fields that follow
// each other in the field list and touch each other merge.
HvnFile::HvnFile(const FileLayout& layout, TextCodec codec)
    : layout_(layout), codec_(std::move(codec)) {
    // Text fields that follow each other are converted as one run.
    for (const FieldSpec& field : layout_.fields) {
        if (field.type != FieldType::String) continue;
        if (!textRuns_.empty() && textRuns_.back().offset + textRuns_.back().size == field.offset) {
            textRuns_.back().size += field.size;
        } else {
            textRuns_.push_back({field.offset, field.size});
        }
    }
}

// Close finalizes the cached statements and closes the connection, which rolls back any open
// transaction.
HvnFile::~HvnFile() {
    Close();
}

std::optional<std::string> HvnPathTooLong(const std::string& path) {
    std::error_code ignored;
    // The length is measured on the absolute path, the form SQLite keeps. With kLongestHvnPath at
    // 504, a 505-byte absolute path is refused.
    const std::size_t length = std::filesystem::absolute(path, ignored).string().size();
    if (length <= kLongestHvnPath) return std::nullopt;
    return "the path of the file is " + std::to_string(length) + " bytes long; a data file's " +
           "path may have at most " + std::to_string(kLongestHvnPath) +
           " bytes (512 with \"-journal\")";
}

// Each check that can refuse a file runs before SQLite opens it, because opening with
// SQLITE_OPEN_CREATE makes the file on disk. The handle is closed first, so reopening an open
// HvnFile drops its statements and transactions.
FileStatus HvnFile::Open(const std::string& path, const OpenOptions& options) {
    Close();
    const LockWaitScope waiting(*this);
    lastError_ = {};
    std::error_code ignored;
    // Kept absolute so that MovedText still names the right file if the working folder changes
    // later.
    path_ = std::filesystem::absolute(path, ignored).string();
    // Checked before sqlite3_open_v2, which would create the file; `existed` later decides both
    // the status and whether a failed open deletes the file.
    const bool existed = FileExists(path);
    // A missing file that may not be created, or any missing file on a read-only open, is refused
    // without touching the disk.
    if (!existed && (!options.create || options.readOnly)) {
        lastError_ = {SQLITE_CANTOPEN, "the file does not exist"};
        return FileStatus::CreationError;
    }
    if (std::optional<std::string> tooLong = HvnPathTooLong(path)) {
        lastError_ = {SQLITE_CANTOPEN, std::move(*tooLong)};
        // A path that is too long counts as an I/O error for an existing file and as a creation
        // error for a new one.
        return existed ? FileStatus::IoError : FileStatus::CreationError;
    }
    if (existed && IsWriteAheadLogDatabase(path)) {
        lastError_ = {SQLITE_NOTADB, "the file is in write-ahead-log mode: not a data file"};
        return FileStatus::InvalidFile;
    }
    // A read-only open never passes SQLITE_OPEN_CREATE, so it cannot make a file.
    const int flags =
        options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    FileStatus status = FileStatus::Ok;
    // SQLITE_OPEN_NOMUTEX drops SQLite's per-connection locking; this matches the rule that one
    // HvnFile is used by one thread at a time.
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 usually returns a handle even when it fails, and that handle carries the
        // error; only a failed allocation leaves db_ null, which is reported as SQLITE_NOMEM.
        // Close below releases that handle.
        Remember(db_ ? sqlite3_errcode(db_) : SQLITE_NOMEM);
        status = existed ? FileStatus::IoError : FileStatus::CreationError;
    }
    if (status == FileStatus::Ok) status = Configure(options);
    if (status == FileStatus::Ok) status = CheckOrCreateSchema(options.create);
    // A file this call has just made that then fails its checks counts as a failed creation rather
    // than a foreign file.
    if (status == FileStatus::InvalidFile && !existed) status = FileStatus::CreationError;
    if (status != FileStatus::Ok) {
        Close();
        // A Busy answer means another handle held the write lock while this one tried to create
        // the tables, so the file is most likely being created by someone else and is kept.
        if (!existed && status != FileStatus::Busy) RemoveUnfinishedFile(path);
        return status;
    }
    // ReadOnly is also the answer when write access was asked for but SQLite could only open the
    // file for reading.
    return readOnly_ ? FileStatus::ReadOnly : FileStatus::Ok;
}

FileStatus HvnFile::Configure(const OpenOptions& options) {
    // The recovery time comes in whole seconds and is kept in milliseconds for WaitForLock's
    // arithmetic.
    lockRecover_ = std::chrono::seconds(options.lockRecoverSeconds);
    lockWait_ = options.lockWait;
    // The busy handler receives `this`, so an HvnFile must not move while it is open; copying is
    // deleted for the same reason.
    sqlite3_busy_handler(db_, &HvnFile::OnBusy, this);
    // With extended codes off, sqlite3_errcode gives primary codes; Remember still reads the
    // extended code through sqlite3_extended_errcode.
    sqlite3_extended_result_codes(db_, 0);
    // Views read several files side by side page after page: room for their working sets.
    Exec("PRAGMA cache_size=" + std::to_string(-kPageCacheKibibytes));
    // SQLite opens a write-protected file read-only even when write access is asked for;
    // sqlite3_db_readonly returns 1 in that case.
    readOnly_ = options.readOnly || sqlite3_db_readonly(db_, "main") == 1;
    return FileStatus::Ok;
}

FileStatus HvnFile::CheckOrCreateSchema(bool mayCreate) {
    // A database with no schema objects at all is fresh: just created by this open, or a
    // zero-length file.
    sqlite3_stmt* count = Prepare("SELECT count(*) FROM sqlite_master");
    if (count == nullptr) return StatusOf(sqlite3_errcode(db_));
    std::int64_t objects = 0;
    {
        StatementUse use(count);
        const int rc = sqlite3_step(count);
        // A file that is not a database at all usually fails on this first read, and StatusOf maps
        // its SQLITE_NOTADB to InvalidFile.
        if (rc != SQLITE_ROW) return StatusOf(rc);
        objects = sqlite3_column_int64(count, 0);
    }
    if (objects == 0) {
        // A read-only handle cannot create tables, and callers that did not ask for creation get
        // an error rather than a newly formatted file.
        if (!mayCreate || readOnly_) {
            lastError_ = {SQLITE_CANTOPEN, "the file is empty and may not be given its tables"};
            return FileStatus::CreationError;
        }
        FileStatus status = CreateSchema();
        if (status != FileStatus::Ok) return status;
    }
    // Only a file known to be ours is written to.
    const FileStatus verified = VerifySchema();
    if (verified != FileStatus::Ok) return verified;
    // The journal mode is switched only after verification, so a foreign database is never
    // changed; a read-only handle leaves the mode as it is.
    if (!readOnly_ && Exec("PRAGMA journal_mode=DELETE") != FileStatus::Ok) {
        return FileStatus::IoError;
    }
    return FileStatus::Ok;
}

FileStatus HvnFile::CreateSchema() {
    // Two threads or processes may create the same file at once: the write lock taken by
    // BEGIN IMMEDIATE makes the second one find the first one's tables.
    if (Exec("BEGIN IMMEDIATE") != FileStatus::Ok) {
        // Extended codes are off, so a contended lock shows up as plain SQLITE_BUSY, and Open then
        // keeps the file.
        const int code = sqlite3_errcode(db_);
        return code == SQLITE_BUSY ? FileStatus::Busy : FileStatus::CreationError;
    }
    // One table holds the single header row (label, record size, key labels); AUTOINCREMENT keeps
    // row ids from being reused, even after the last row is deleted, so positions only grow.
    std::string sql =
        "CREATE TABLE IF NOT EXISTS hvn_file(label TEXT NOT NULL, record_size INTEGER NOT NULL, "
        "keys TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS records(pos INTEGER PRIMARY KEY AUTOINCREMENT, "
        "data BLOB NOT NULL";
    // Key columns have no declared type, so each value keeps the type it was bound with: integer
    // or blob.
    for (size_t k = 1; k <= layout_.keys.size(); ++k) sql += ", " + KeyColumn(static_cast<int>(k));
    sql += ");";
    for (size_t k = 1; k <= layout_.keys.size(); ++k) {
        const std::string column = KeyColumn(static_cast<int>(k));
        // Each index covers (key, pos) and only rows whose key is not NULL. The queries repeat the
        // same IS NOT NULL test so the planner can use it. With keys NAME and CODE this makes
        // records_k1 on (k1, pos) and records_k2 on (k2, pos).
        sql += "CREATE INDEX IF NOT EXISTS " + KeyIndex(static_cast<int>(k)) + " ON records(" +
               column + ", pos) WHERE " + column + " IS NOT NULL;";
    }
    // WHERE NOT EXISTS keeps a single header row when this batch runs after another creator's has
    // committed.
    sql += "INSERT INTO hvn_file SELECT '" + layout_.label + "', " +
           std::to_string(layout_.recordSize) + ", '" + KeyLabels(layout_) +
           "' WHERE NOT EXISTS (SELECT 1 FROM hvn_file);";
    // sqlite3_exec runs the whole semicolon-separated batch, stopping at the first statement that
    // fails.
    if (Exec(sql) != FileStatus::Ok || Exec("COMMIT") != FileStatus::Ok) {
        // ROLLBACK's own result would overwrite lastError_, so the first failure is saved and
        // restored.
        const DriverError cause = lastError_;
        Exec("ROLLBACK");
        lastError_ = cause;
        return FileStatus::CreationError;
    }
    return FileStatus::Ok;
}

FileStatus HvnFile::VerifySchema() {
    sqlite3_stmt* header = Prepare("SELECT label, record_size, keys FROM hvn_file");
    // Preparing fails when there is no hvn_file table, which is the case for any database made by
    // other software.
    if (header == nullptr) return FileStatus::InvalidFile;
    {
        StatementUse use(header);
        const int rc = sqlite3_step(header);
        // The table exists but has no row.
        if (rc == SQLITE_DONE) {
            lastError_ = {SQLITE_CORRUPT, "the file's own table (hvn_file) is empty"};
            return FileStatus::InvalidFile;
        }
        // A lock or I/O failure while reading the header is reported as such, not as a foreign
        // file.
        if (rc != SQLITE_ROW) return StatusOf(rc);
        const auto* label = reinterpret_cast<const char*>(sqlite3_column_text(header, 0));
        const auto* keys = reinterpret_cast<const char*>(sqlite3_column_text(header, 2));
        // The label, the record size and the comma-joined key labels must all match; a file made
        // with keys "NAME,CODE" is refused by a layout whose keys are "CODE,NAME". Only the first
        // header row is read.
        if (label == nullptr || keys == nullptr || layout_.label != label ||
            sqlite3_column_int64(header, 1) != static_cast<std::int64_t>(layout_.recordSize) ||
            KeyLabels(layout_) != keys) {
            lastError_ = {SQLITE_MISMATCH,
                          "the file's records or keys are not those of " + layout_.label};
            return FileStatus::InvalidFile;
        }
    }
    const FileStatus columns = VerifyColumns();
    if (columns != FileStatus::Ok) return columns;
    sqlite3_stmt* index =
        Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?1");
    if (index == nullptr) return FileStatus::InvalidFile;
    for (size_t k = 1; k <= layout_.keys.size(); ++k) {
        // Declared inside the loop, so the statement is reset after every key and can be bound
        // again.
        StatementUse use(index);
        const std::string name = KeyIndex(static_cast<int>(k));
        sqlite3_bind_text(index, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(index);
        if (rc != SQLITE_ROW) return StatusOf(rc);
        // A missing index gets its own status, KeyNotBuilt, rather than InvalidFile; Open still
        // closes the file.
        if (sqlite3_column_int64(index, 0) != 1) {
            lastError_ = {SQLITE_CORRUPT,
                          "the index of key " + layout_.keys[k - 1].label + " is missing"};
            return FileStatus::KeyNotBuilt;
        }
    }
    return FileStatus::Ok;
}

// A table that lacks a key's column (a hand-edited file) would answer nothing in that key's
// order while counting every record: such a file is not a data file of this layout.
FileStatus HvnFile::VerifyColumns() {
    sqlite3_stmt* info = Prepare("SELECT name FROM pragma_table_info('records')");
    if (info == nullptr) return FileStatus::InvalidFile;
    std::set<std::string> present;
    {
        StatementUse use(info);
        int rc;
        while ((rc = sqlite3_step(info)) == SQLITE_ROW) {
            present.emplace(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
        }
        if (rc != SQLITE_DONE) return StatusOf(rc);
    }
    // Each needed column is paired with what it holds, for the error message.
    std::vector<std::pair<std::string, std::string>> needed = {{"pos", "the record position"},
                                                               {"data", "the records"}};
    for (size_t k = 1; k <= layout_.keys.size(); ++k) {
        needed.emplace_back(KeyColumn(static_cast<int>(k)), "key " + layout_.keys[k - 1].label);
    }
    // The first missing column ends the check, and only it is named in the message.
    for (const auto& [column, holds] : needed) {
        if (present.count(column) == 0) {
            lastError_ = {SQLITE_CORRUPT,
                          "the file's table has no column " + column + " for " + holds};
            return FileStatus::InvalidFile;
        }
    }
    return FileStatus::Ok;
}

void HvnFile::Close() {
    // ReadStatement and KeysStatement put every statement they make into statements_ as well, so
    // finalizing statements_ covers readStatements_, and the latter is only cleared.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
    readStatements_.clear();
    // sqlite3_close_v2 defers the actual close until any unfinalized statements are finished,
    // rather than failing.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
    // The flags and depths are reset, so the next Open begins with no transactions outstanding.
    readOnly_ = false;
    transactionDepth_ = 0;
    readDepth_ = 0;
}

// Statements are cached by their exact SQL text and owned by the cache until Close. Callers must
// not finalize them and wrap each use in StatementUse. A failed prepare is not cached, so the next
// call tries again.
sqlite3_stmt* HvnFile::Prepare(const std::string& sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    const int rc =
        sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        Remember(rc);
        return nullptr;
    }
    statements_.emplace(sql, statement);
    return statement;
}

// Every failure goes through StatusOf, which records it as LastError.
FileStatus HvnFile::Exec(const std::string& sql) {
    return StatusOf(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
}

void HvnFile::Remember(int sqliteCode) {
    lastError_.code = sqliteCode;
    // Without a connection, only SQLite's generic text for the code is available.
    lastError_.text = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(sqliteCode);
    // SQLITE_READONLY_DBMOVED means the file at the opened path was deleted, moved or replaced
    // since the open; its message is replaced by one that names the file.
    if (db_ != nullptr && sqlite3_extended_errcode(db_) == SQLITE_READONLY_DBMOVED) {
        lastError_ = {SQLITE_READONLY_DBMOVED, MovedText()};
    } else if ((sqliteCode & 0xFF) == SQLITE_BUSY) {
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(lockRecover_);
        lastError_.text = "another program or workstation kept the file locked for " +
                          std::to_string(waited.count()) + " s";
    }
}

std::string HvnFile::MovedText() const {
    // Whether any file now exists at the path tells deleted or moved from replaced.
    if (!FileExists(path_)) {
        return "the data file " + path_ + " is gone: it was deleted or moved while in use";
    }
    return "the data file " + path_ + " was replaced by another file while in use";
}

// A nonzero return makes SQLite try again and zero makes it give up with SQLITE_BUSY. SQLite's
// retry count is ignored; the elapsed time since waitStart_ decides.
int HvnFile::OnBusy(void* handle, int) {
    return static_cast<HvnFile*>(handle)->WaitForLock() ? 1 : 0;
}

bool HvnFile::WaitForLock() {
    const auto now = std::chrono::steady_clock::now();
    // The clock starts at the first busy callback and keeps running across every statement of one
    // operation until LockWaitScope calls EndLockWait.
    if (!waitStart_) waitStart_ = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - *waitStart_);
    // Example with a recovery time of 5 s: after 4995 ms the sleep is min(10, 5) = 5 ms, and the
    // next callback sees 5000 ms and gives up.
    if (waited >= lockRecover_) return false;
    // The observer hears the elapsed time on each poll, about every 10 ms.
    if (lockWait_ != nullptr) lockWait_->StillWaiting(waited);
    // Another program's lock may be held for seconds: the other windows of this program meanwhile
    // work on the files whose records this thread's forms hold.
    const LetGoHeldRecords waiting;
    // The sleep never runs past the recovery time, so giving up happens on time.
    std::this_thread::sleep_for(std::min(kLockPoll, lockRecover_ - waited));
    return true;
}

void HvnFile::EndLockWait() {
    // WaitEnded is sent only when a wait actually began; resetting lets the next operation's wait
    // start from zero.
    if (!waitStart_) return;
    waitStart_.reset();
    if (lockWait_ != nullptr) lockWait_->WaitEnded();
}

FileStatus HvnFile::WriteRefused() {
    // The message is SQLite's own text for SQLITE_READONLY, so it reads like the database's
    // refusal.
    lastError_ = {SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY)};
    return FileStatus::WriteDenied;
}

FileStatus HvnFile::StatusOf(int sqliteCode) {
    // Extended codes are reduced to their primary code: SQLITE_BUSY_SNAPSHOT becomes SQLITE_BUSY
    // and maps to Busy.
    const int primary = sqliteCode & 0xFF;
    // Only failures are remembered, so a success never wipes LastError.
    if (primary != SQLITE_OK && primary != SQLITE_DONE && primary != SQLITE_ROW)
        Remember(sqliteCode);
    switch (primary) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return FileStatus::Ok;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return FileStatus::Busy;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return FileStatus::InvalidFile;
        case SQLITE_READONLY:
            // SQLITE_READONLY_DBMOVED also lands here, carrying MovedText as its message.
            return FileStatus::WriteDenied;
        default:
            return FileStatus::IoError;
    }
}

FileStatus HvnFile::Begin() {
    const LockWaitScope waiting(*this);
    // A write transaction cannot start inside a read transaction on this handle.
    if (db_ == nullptr || readDepth_ > 0) return FileStatus::IoError;
    // Only the outermost Begin issues BEGIN IMMEDIATE, which takes the write lock at once, and the
    // depth grows only on success.
    if (transactionDepth_ == 0) {
        if (readOnly_) return WriteRefused();
        const FileStatus status = Exec("BEGIN IMMEDIATE");
        if (status != FileStatus::Ok) return status;
    }
    ++transactionDepth_;
    return FileStatus::Ok;
}

FileStatus HvnFile::Commit() {
    const LockWaitScope waiting(*this);
    if (transactionDepth_ == 0) return FileStatus::IoError;
    // Inner levels only count down; nothing is written until the outermost Commit.
    if (transactionDepth_ > 1) {
        --transactionDepth_;
        return FileStatus::Ok;
    }
    const FileStatus status = Exec("COMMIT");
    // When COMMIT fails, for example on a lock, the depth stays at 1, so the caller can call
    // Commit again or Rollback.
    if (status == FileStatus::Ok) transactionDepth_ = 0;
    return status;
}

void HvnFile::Rollback() {
    const LockWaitScope waiting(*this);
    // A rollback at any depth undoes the whole outermost transaction.
    if (transactionDepth_ == 0) return;
    // The depth is zeroed before ROLLBACK runs, so the counter is 0 even if the rollback fails.
    transactionDepth_ = 0;
    Exec("ROLLBACK");
}

FileStatus HvnFile::BeginRead() {
    const LockWaitScope waiting(*this);
    if (db_ == nullptr) return FileStatus::IoError;
    // Reads inside a write transaction use that transaction. Otherwise a deferred BEGIN takes its
    // shared lock at the first read, so all reads up to EndRead see one state of the file.
    if (readDepth_ == 0 && transactionDepth_ == 0) {
        const FileStatus status = RunPrepared("BEGIN");
        if (status != FileStatus::Ok) return status;
    }
    ++readDepth_;
    return FileStatus::Ok;
}

void HvnFile::EndRead() {
    const LockWaitScope waiting(*this);
    if (readDepth_ == 0) return;
    // COMMIT is issued only when both depths reach zero; its result is not checked.
    if (--readDepth_ == 0 && transactionDepth_ == 0) RunPrepared("COMMIT");
}

FileStatus HvnFile::RunPrepared(const char* sql) {
    sqlite3_stmt* statement = Prepare(sql);
    if (statement == nullptr) return StatusOf(sqlite3_errcode(db_));
    // The reset on return ends the statement before the transaction it began or closed is used.
    StatementUse use(statement);
    return StatusOf(sqlite3_step(statement));
}

std::string HvnFile::ToDisk(const void* record) const {
    // Exactly recordSize bytes are copied, and the codec converts each text run in place on the
    // copy, leaving the caller's buffer unchanged.
    std::string bytes(static_cast<const char*>(record), layout_.recordSize);
    if (codec_.toDisk) {
        for (const TextRun& run : textRuns_) codec_.toDisk(bytes.data() + run.offset, run.size);
    }
    return bytes;
}

void HvnFile::FromDisk(std::string* bytes) const {
    // A stored row shorter than recordSize is padded with spaces and a longer one is cut, so
    // converting and copying recordSize bytes stays within the buffer: a 90-byte row with a record
    // size of 100 gets 10 spaces.
    bytes->resize(layout_.recordSize, ' ');
    if (!codec_.fromDisk) return;
    for (const TextRun& run : textRuns_) codec_.fromDisk(bytes->data() + run.offset, run.size);
}

KeyValue HvnFile::KeyOf(int order, const void* record) const {
    // `order` is 1-based; 0 or more than the number of keys makes at() throw std::out_of_range.
    const KeySpec& key = layout_.keys.at(static_cast<size_t>(order - 1));
    const FieldSpec& field = key.component;
    if (field.type == FieldType::Short) {
        const std::int64_t number = ReadShort(record, field.offset);
        // Numeric keys marked optional go through NumberKey; the others bind the raw number.
        return key.optional ? NumberKey(number) : KeyValue(number);
    }
    // A text key takes the field's raw bytes and goes through the same path as a typed value.
    return KeyFromText(
        order, std::string_view(static_cast<const char*>(record) + field.offset, field.size));
}

KeyValue HvnFile::KeyFromText(int order, std::string_view text) const {
    const KeySpec& key = layout_.keys.at(static_cast<size_t>(order - 1));
    if (key.component.type == FieldType::Short) {
        std::int64_t number = 0;
        for (char c : text) {
            // Only digits count and everything else is skipped: "1-2a3" gives 123, and a blank
            // text gives 0.
            if (c >= '0' && c <= '9') number = number * 10 + (c - '0');
        }
        return key.optional ? NumberKey(number) : KeyValue(number);
    }
    return TextKey(key, text);
}

void HvnFile::BindKeys(sqlite3_stmt* statement, int firstIndex, const void* record) const {
    for (size_t k = 1; k <= layout_.keys.size(); ++k) {
        // Binds k1..kN to consecutive parameters from firstIndex; Insert and Update pass 2 because
        // ?1 is the data.
        Bind(statement, firstIndex + static_cast<int>(k) - 1, KeyOf(static_cast<int>(k), record));
    }
}

FileStatus HvnFile::Insert(const void* record, std::int64_t* position) {
    const LockWaitScope waiting(*this);
    if (db_ == nullptr) return FileStatus::IoError;
    if (readOnly_) return WriteRefused();
    // With two keys this builds "INSERT INTO records(data, k1, k2) VALUES(?1, ?2, ?3)"; the text
    // is the same on every call, so Prepare returns the cached statement.
    std::string sql = "INSERT INTO records(data";
    std::string values = "?1";
    for (size_t k = 1; k <= layout_.keys.size(); ++k) {
        sql += ", " + KeyColumn(static_cast<int>(k));
        values += ", ?" + std::to_string(k + 1);
    }
    sqlite3_stmt* statement = Prepare(sql + ") VALUES(" + values + ")");
    if (statement == nullptr) return FileStatus::IoError;
    StatementUse use(statement);
    const std::string bytes = ToDisk(record);
    // SQLITE_STATIC does not copy; `bytes` lives until after the step that reads it.
    sqlite3_bind_blob(statement, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    BindKeys(statement, 2, record);
    const FileStatus status = StatusOf(sqlite3_step(statement));
    // The new row id is the record's position; `position` may be null when the caller does not
    // need it.
    if (status == FileStatus::Ok && position != nullptr) *position = sqlite3_last_insert_rowid(db_);
    return status;
}

FileStatus HvnFile::Update(std::int64_t position, const void* record) {
    const LockWaitScope waiting(*this);
    if (db_ == nullptr) return FileStatus::IoError;
    if (readOnly_) return WriteRefused();
    // With two keys this builds "UPDATE records SET data = ?1, k1 = ?2, k2 = ?3 WHERE pos = ?4",
    // so every key column is rewritten along with the data.
    std::string sql = "UPDATE records SET data = ?1";
    for (size_t k = 1; k <= layout_.keys.size(); ++k) {
        sql += ", " + KeyColumn(static_cast<int>(k)) + " = ?" + std::to_string(k + 1);
    }
    sql += " WHERE pos = ?" + std::to_string(layout_.keys.size() + 2);
    sqlite3_stmt* statement = Prepare(sql);
    if (statement == nullptr) return FileStatus::IoError;
    StatementUse use(statement);
    const std::string bytes = ToDisk(record);
    sqlite3_bind_blob(statement, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    BindKeys(statement, 2, record);
    sqlite3_bind_int64(statement, static_cast<int>(layout_.keys.size()) + 2, position);
    const FileStatus status = StatusOf(sqlite3_step(statement));
    // No row changed means no record at that position.
    if (status == FileStatus::Ok && sqlite3_changes(db_) == 0) return FileStatus::NotFound;
    return status;
}

FileStatus HvnFile::Delete(std::int64_t position) {
    const LockWaitScope waiting(*this);
    if (db_ == nullptr) return FileStatus::IoError;
    if (readOnly_) return WriteRefused();
    sqlite3_stmt* statement = Prepare("DELETE FROM records WHERE pos = ?1");
    if (statement == nullptr) return FileStatus::IoError;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, position);
    const FileStatus status = StatusOf(sqlite3_step(statement));
    // Because of AUTOINCREMENT, a deleted position is never given to a later insert.
    if (status == FileStatus::Ok && sqlite3_changes(db_) == 0) return FileStatus::NotFound;
    return status;
}

FileStatus HvnFile::Fetch(std::int64_t position, void* record) {
    const LockWaitScope waiting(*this);
    if (db_ == nullptr) return FileStatus::IoError;
    sqlite3_stmt* statement = Prepare("SELECT data FROM records WHERE pos = ?1");
    if (statement == nullptr) return FileStatus::IoError;
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, position);
    const int rc = sqlite3_step(statement);
    // No row at that position is NotFound, not an error.
    if (rc == SQLITE_DONE) return FileStatus::NotFound;
    if (rc != SQLITE_ROW) return StatusOf(rc);
    std::string bytes(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                      sqlite3_column_bytes(statement, 0));
    FromDisk(&bytes);
    // FromDisk has padded or cut the row to exactly recordSize bytes, which is what the caller's
    // buffer holds.
    std::memcpy(record, bytes.data(), layout_.recordSize);
    return FileStatus::Ok;
}

std::string HvnFile::OrderColumn(int order) const {
    // Order 0 reads in position order over every record; key orders read through their index.
    return order == 0 ? std::string("pos") : KeyColumn(order);
}

sqlite3_stmt* HvnFile::ReadStatement(int order, bool ranged, bool hasFrom, bool inclusive,
                                     bool forward) {
    // The order fills the bits above four flag bits: order 2, ranged, with a start, inclusive,
    // forward gives 32|8|4|2|1 = 47. Page-read shapes are never negative, which leaves negative
    // shapes free for KeysStatement.
    const int shape = (order << 4) | (ranged << 3) | (hasFrom << 2) | (inclusive << 1) | forward;
    const auto cached = readStatements_.find(shape);
    if (cached != readStatements_.end()) return cached->second;
    const bool keyed = order > 0;
    const std::string column = OrderColumn(order);
    std::string sql =
        "SELECT pos, data" + (keyed ? ", " + column : std::string()) + " FROM records WHERE 1";
    // This repeats the partial index's condition, so records whose key is NULL never appear in a
    // key order and the index can be used.
    if (keyed) sql += " AND " + column + " IS NOT NULL";
    // Parameter numbers are fixed for every shape (?1 limit, ?3 equal key, ?4 and ?5 start), so
    // Read binds the same indexes whatever the shape.
    if (ranged) sql += " AND " + column + " = ?3";
    if (hasFrom) {
        // Forward and exclusive give ">", backward and inclusive give "<=".
        const std::string comparison = std::string(forward ? ">" : "<") + (inclusive ? "=" : "");
        // Comparing the (key, position) pair resumes exactly after a page's last record even among
        // equal keys. Starting from ("SMITH", 40) forward and exclusive, the next record is a
        // SMITH with a position above 40 or the next larger key.
        sql += keyed ? " AND (" + column + ", pos) " + comparison + " (?4, ?5)"
                     : " AND pos " + comparison + " ?5";
    }
    const char* sense = forward ? "" : " DESC";
    // Ordering by key and then position, both descending when backward, follows the index, so a
    // page ends after LIMIT rows without sorting.
    sql += " ORDER BY " + (keyed ? column + sense + ", " : std::string()) + "pos" + sense +
           " LIMIT ?1";
    sqlite3_stmt* statement = Prepare(sql);
    // Cached both here and in statements_; Close finalizes it only through statements_.
    if (statement != nullptr) readStatements_.emplace(shape, statement);
    return statement;
}

FileStatus HvnFile::Read(const ReadScope& scope, const RecordPosition* from, bool inclusive,
                         Direction direction, std::size_t count, std::vector<StoredRecord>* out) {
    const LockWaitScope waiting(*this);
    out->clear();
    if (db_ == nullptr) return FileStatus::IoError;
    const bool keyed = scope.order > 0;
    // The equal-key filter applies only in a key order; order 0 ignores scope.equals.
    const bool ranged = keyed && !std::holds_alternative<std::monostate>(scope.equals);
    sqlite3_stmt* statement = ReadStatement(scope.order, ranged, from != nullptr, inclusive,
                                            direction == Direction::Forward);
    if (statement == nullptr) return FileStatus::IoError;
    StatementUse use(statement);
    // The page size becomes the LIMIT; a count of 0 returns no rows and hence NotFound.
    sqlite3_bind_int64(statement, 1, static_cast<std::int64_t>(count));
    if (ranged) Bind(statement, 3, scope.equals);
    if (from != nullptr) {
        // In position order only the position is bound, because the statement has no ?4.
        if (keyed) Bind(statement, 4, from->key);
        sqlite3_bind_int64(statement, 5, from->position);
    }
    // Pages are short; a read of every match grows as it goes.
    out->reserve(std::min<std::size_t>(count, kReservedRows));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        out->push_back(RowRecord(statement, keyed));
    if (rc != SQLITE_DONE) return StatusOf(rc);
    // An empty result is NotFound even though nothing failed.
    return out->empty() ? FileStatus::NotFound : FileStatus::Ok;
}

StoredRecord HvnFile::RowRecord(sqlite3_stmt* statement, bool keyed) const {
    StoredRecord record;
    // Columns follow the statements' select lists: 0 position, 1 data, 2 key.
    record.where.position = sqlite3_column_int64(statement, 0);
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 1));
    // A zero-length blob gives a null pointer, hence the "" fallback.
    record.bytes.assign(bytes ? bytes : "", sqlite3_column_bytes(statement, 1));
    FromDisk(&record.bytes);
    if (keyed) record.where.key = ColumnKey(statement, 2);
    return record;
}

sqlite3_stmt* HvnFile::KeysStatement(int order) {
    // Cached beside the page reads under a shape of their own: theirs are never negative.
    const int shape = -order;
    const auto cached = readStatements_.find(shape);
    if (cached != readStatements_.end()) return cached->second;
    const std::string column = KeyColumn(order);
    std::string sql = "SELECT pos, data, " + column + " FROM records WHERE " + column +
                      " IS NOT NULL AND " + column + " IN (?1";
    // Builds "... IN (?1, ?2, ..., ?64) ORDER BY kN, pos", one statement per key order.
    for (std::size_t i = 2; i <= kKeysPerLookup; ++i) sql += ", ?" + std::to_string(i);
    sql += ") ORDER BY " + column + ", pos";
    sqlite3_stmt* statement = Prepare(sql);
    if (statement != nullptr) readStatements_.emplace(shape, statement);
    return statement;
}

FileStatus HvnFile::ReadKeys(int order, const std::vector<KeyValue>& keys, bool firstOnly,
                             std::vector<StoredRecord>* out) {
    const LockWaitScope waiting(*this);
    out->clear();
    // Order 0 has no key column to look up.
    if (db_ == nullptr || order < 1) return FileStatus::IoError;
    sqlite3_stmt* statement = KeysStatement(order);
    if (statement == nullptr) return FileStatus::IoError;
    // Space for one row per key asked for; keys with several records make it grow.
    out->reserve(keys.size());
    // Output is in key order within each batch, not in the order of `keys`. 150 keys run as
    // batches starting at 0, 64 and 128, of sizes 64, 64 and 22.
    for (std::size_t first = 0; first < keys.size(); first += kKeysPerLookup) {
        // Declared in the loop, so each batch starts reset and with every parameter NULL.
        StatementUse use(statement);
        // Places past the last key stay NULL, which matches nothing.
        const std::size_t batch = std::min(kKeysPerLookup, keys.size() - first);
        for (std::size_t i = 0; i < batch; ++i) {
            Bind(statement, static_cast<int>(i) + 1, keys[first + i]);
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            KeyValue key = ColumnKey(statement, 2);
            // The rows come by key, so a key's first row follows another key's.
            if (firstOnly && !out->empty() && key == out->back().where.key) continue;
            // RowRecord is not asked for the key because the key was already read into `key`
            // above.
            out->push_back(RowRecord(statement, false));
            out->back().where.key = std::move(key);
        }
        if (rc != SQLITE_DONE) return StatusOf(rc);
    }
    return FileStatus::Ok;
}

FileStatus HvnFile::Locate(const ReadScope& scope, const KeyValue& key, StoredRecord* out) {
    // No key value (a blank text) comes before every key: the first record.
    const bool fromStart = scope.order == 0 || std::holds_alternative<std::monostate>(key);
    // Positions start at 1, so an inclusive start at (key, 0) lands on the first record whose key
    // is at least `key`. A prefix "SM" is below "SMITH" bytewise and lands on the first SMITH.
    const RecordPosition from{key, 0};
    std::vector<StoredRecord> found;
    const FileStatus status =
        Read(scope, fromStart ? nullptr : &from, true, Direction::Forward, 1, &found);
    // An Ok from Read means at least one row, so front() exists.
    if (status == FileStatus::Ok) *out = std::move(found.front());
    return status;
}

FileStatus HvnFile::Count(const ReadScope& scope, std::int64_t* count) {
    const LockWaitScope waiting(*this);
    if (db_ == nullptr) return FileStatus::IoError;
    // Order 0 counts every record; a key order counts only records whose key is not NULL, matching
    // what Read returns in that order.
    std::string sql = "SELECT count(*) FROM records";
    const bool ranged = scope.order > 0 && !std::holds_alternative<std::monostate>(scope.equals);
    if (scope.order > 0) sql += " WHERE " + KeyColumn(scope.order) + " IS NOT NULL";
    // With an equal key the count covers only records with that key value, as in a ranged Read.
    if (ranged) sql += " AND " + KeyColumn(scope.order) + " = ?1";
    sqlite3_stmt* statement = Prepare(sql);
    if (statement == nullptr) return FileStatus::IoError;
    StatementUse use(statement);
    if (ranged) Bind(statement, 1, scope.equals);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) return StatusOf(rc);
    *count = sqlite3_column_int64(statement, 0);
    return FileStatus::Ok;
}

}  // namespace runtime::data
