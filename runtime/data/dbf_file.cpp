// The dBase table format: header, column descriptors, fixed-size rows; locking and undo.
#include "runtime/data/dbf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace runtime::data {
namespace {

constexpr unsigned char kVersionDbase3 = 0x03;
// Versions of tables with a memo file, which is never read.
constexpr unsigned char kVersionsWithMemo[] = {0x83, 0x30, 0xF5};
constexpr unsigned char kLanguageRussianWindows = 0xC9;
constexpr unsigned char kHeaderEnd = 0x0D;
constexpr unsigned char kFileEnd = 0x1A;
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kDescriptorBytes = 32;
constexpr std::size_t kNameBytes = 11;
constexpr int kShortWidth = 6;
constexpr int kDateWidth = 8;
constexpr char kLive = ' ';
constexpr char kDeleted = '*';
// Pause between attempts to take a file lock held by another process.
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Handles of one process are serialised here; POSIX record locks only tell processes apart.
std::recursive_mutex& ProcessLock() {
    // Recursive because a thread enters it again: Lock holds it until Unlock, Open calls Close
    // while holding it, and Change's Lock nests inside Begin's.
    static std::recursive_mutex lock;
    return lock;
}

void PutLittle(std::string* bytes, std::size_t at, std::uint32_t value, int size) {
    // Writes the low `size` bytes, least significant first: 321 with size 2 becomes 0x41, 0x01.
    // The string must already be long enough.
    for (int i = 0; i < size; ++i) (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetLittle(const unsigned char* bytes, int size) {
    std::uint32_t value = 0;
    // Builds the value from the highest byte down: 0x41, 0x01 gives 321.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

bool FullWrite(int fd, const void* data, std::size_t size, off_t offset) {
    // A short write counts as a failure and is not retried.
    return ::pwrite(fd, data, size, offset) == static_cast<ssize_t>(size);
}

bool KnownVersion(unsigned char version) {
    return version == kVersionDbase3 ||
           std::find(std::begin(kVersionsWithMemo), std::end(kVersionsWithMemo), version) !=
               std::end(kVersionsWithMemo);
}

std::string Trimmed(std::string_view text) {
    // An all-blank text gives an empty string; otherwise only leading and trailing blanks are
    // removed.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

DbfFile::DbfFile(const FileLayout& layout, TextCodec codec)
    : layout_(layout), codec_(std::move(codec)) {
    for (const FieldSpec& field : layout_.fields) {
        // The name is the label text after the first ':', or the whole label when there is none,
        // since npos + 1 wraps to 0: "ORD:NAME" gives "NAME".
        Column column{field.label.substr(field.label.find(':') + 1), 'C',
                      static_cast<int>(field.size), 0};
        // Non-text types replace the width: Short is always N(6,0) and Date is D(8).
        if (field.type == FieldType::Real) column = {column.name, 'N', field.width, field.decimals};
        if (field.type == FieldType::Date) column = {column.name, 'D', kDateWidth, 0};
        if (field.type == FieldType::Short) column = {column.name, 'N', kShortWidth, 0};
        columns_.push_back(column);
    }
}

DbfFile::~DbfFile() {
    Close();
}

std::string DbfFile::Header(std::uint32_t records) const {
    // One descriptor per column plus a terminator byte: 3 columns give 32 + 96 + 1 = 129.
    const std::size_t headerSize = kHeaderBytes + kDescriptorBytes * columns_.size() + 1;
    // Each row starts with a one-byte flag: widths 10 and 8 give a row of 19.
    std::size_t rowSize = 1;
    for (const Column& column : columns_) rowSize += static_cast<std::size_t>(column.width);
    std::string header(headerSize, '\0');
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    header[0] = static_cast<char>(kVersionDbase3);
    // tm_year counts from 1900 and is stored in a single byte.
    header[1] = static_cast<char>(today.tm_year);
    header[2] = static_cast<char>(today.tm_mon + 1);
    header[3] = static_cast<char>(today.tm_mday);
    // The record count is at byte 4, the header length at 8 and the row length at 10, all
    // little-endian.
    PutLittle(&header, 4, records, 4);
    PutLittle(&header, 8, static_cast<std::uint32_t>(headerSize), 2);
    PutLittle(&header, 10, static_cast<std::uint32_t>(rowSize), 2);
    header[29] = static_cast<char>(kLanguageRussianWindows);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const std::size_t at = kHeaderBytes + kDescriptorBytes * i;
        // The name is written unpadded; the rest of its 11-byte field keeps the zeros the header
        // string was built with.
        header.replace(at, columns_[i].name.size(), columns_[i].name);
        header[at + kNameBytes] = columns_[i].type;
        header[at + 16] = static_cast<char>(columns_[i].width);
        header[at + 17] = static_cast<char>(columns_[i].decimals);
    }
    // Ends the descriptor list; CheckHeader requires this byte.
    header[headerSize - 1] = static_cast<char>(kHeaderEnd);
    return header;
}

FileStatus DbfFile::Open(const std::string& path, const OpenOptions& options) {
    // Closing first drops the previous file's transaction, locks and descriptor before anything
    // new is opened.
    Close();
    std::lock_guard<std::recursive_mutex> guard(ProcessLock());
    lockRecoverSeconds_ = options.lockRecoverSeconds;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A missing file is created only when creation is asked for and the handle is writable;
        // the errno from stat is recorded.
        if (!options.create || options.readOnly) return SystemError(FileStatus::CreationError);
        const FileStatus created = CreateTable(path);
        if (created != FileStatus::Ok) return created;
    }
    readOnly_ = options.readOnly;
    fd_ = ::open(path.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    // On a permission failure for read-write, the file is opened read-only instead, and Open then
    // returns ReadOnly with a usable handle.
    if (fd_ < 0 && !readOnly_ && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        readOnly_ = true;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd_ < 0) return SystemError(FileStatus::IoError);
    const FileStatus status = CheckHeader();
    if (status != FileStatus::Ok) {
        // A bad header closes the file, so fd_ is never left open on an unchecked layout.
        Close();
        return status;
    }
    // ReadOnly is returned only when read-write was asked for and the open was downgraded.
    return readOnly_ && !options.readOnly ? FileStatus::ReadOnly : FileStatus::Ok;
}

FileStatus DbfFile::CreateTable(const std::string& path) {
    // O_EXCL: when two handles create the table at once, the second one opens the first's.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // EEXIST counts as success; Open then opens and checks the table the other handle created.
    if (fd < 0) return errno == EEXIST ? FileStatus::Ok : SystemError(FileStatus::CreationError);
    std::string bytes = Header(0);
    bytes += static_cast<char>(kFileEnd);
    // The table starts with a count of 0 and the end marker, and is flushed with fsync before it
    // is closed.
    const bool written = FullWrite(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0;
    const FileStatus status = written ? FileStatus::Ok : SystemError(FileStatus::CreationError);
    ::close(fd);
    return status;
}

FileStatus DbfFile::SystemError(FileStatus status) {
    // Must run right after the failing call, before anything else can change errno.
    lastError_ = {errno, std::strerror(errno)};
    return status;
}

FileStatus DbfFile::CheckHeader() {
    // Set first so that each InvalidFile return below carries a message; it is cleared on success.
    lastError_ = {0, "not a dBase table"};
    unsigned char start[kHeaderBytes];
    if (::pread(fd_, start, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes)) {
        return FileStatus::InvalidFile;
    }
    const std::size_t headerSize = GetLittle(start + 8, 2);
    const std::size_t rowSize = GetLittle(start + 10, 2);
    // The header must be longer than its fixed part, leaving room for at least the terminator.
    if (!KnownVersion(start[0]) || headerSize <= kHeaderBytes) return FileStatus::InvalidFile;
    std::string header(headerSize, '\0');
    if (::pread(fd_, header.data(), headerSize, 0) != static_cast<ssize_t>(headerSize)) {
        return FileStatus::InvalidFile;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
    std::vector<Column> table;
    std::size_t at = kHeaderBytes;
    std::size_t widths = 1;
    // Stops at the terminator or when no full descriptor fits in the header.
    for (; at + kDescriptorBytes <= headerSize && bytes[at] != kHeaderEnd; at += kDescriptorBytes) {
        const char* name = reinterpret_cast<const char*>(bytes + at);
        Column column{std::string(name, strnlen(name, kNameBytes)),
                      static_cast<char>(bytes[at + kNameBytes]), bytes[at + 16], bytes[at + 17]};
        // A text column keeps a width past 255 in its decimals byte.
        if (column.type == 'C') {
            // A width byte of 44 with a decimals byte of 1 gives 44 + 256 = 300.
            column = {column.name, 'C', column.width + 256 * column.decimals, 0};
        }
        widths += static_cast<std::size_t>(column.width);
        table.push_back(std::move(column));
    }
    // The terminator must lie inside the header, and the column widths plus the flag byte must add
    // up to the header's row size.
    if (at >= headerSize || bytes[at] != kHeaderEnd || widths != rowSize) {
        return FileStatus::InvalidFile;
    }
    // Bind fills blankRow_ and offsets_; the sizes are stored only once it succeeds.
    if (!Bind(table)) return FileStatus::InvalidFile;
    headerSize_ = headerSize;
    rowSize_ = rowSize;
    lastError_ = {};
    return FileStatus::Ok;
}

namespace {

// Columns whose bytes are binary: integers, currency, date-times, null flags, and memo pointers
// of four bytes. A new row holds zeros there, and blanks elsewhere.
bool BinaryColumn(char type, int width) {
    return std::string_view("IBYT0@+O").find(type) != std::string_view::npos ||
           (std::string_view("MGPW").find(type) != std::string_view::npos && width == 4);
}

std::string Described(char type, int width, int decimals) {
    // ('N', 10, 2) gives "N(10,2)" and ('C', 20, 0) gives "C(20)".
    return std::string(1, type) + "(" + std::to_string(width) +
           (decimals != 0 ? "," + std::to_string(decimals) : "") + ")";
}

}  // namespace

bool DbfFile::Bind(const std::vector<Column>& table) {
    std::vector<std::size_t> starts;
    // Follows the file's own columns, including any the layout does not name, so appended rows
    // fill those with blanks or zeros.
    blankRow_.assign(1, kLive);
    for (const Column& column : table) {
        // starts[i] is the byte offset of file column i within the row, after the flag byte.
        starts.push_back(blankRow_.size());
        blankRow_.append(static_cast<std::size_t>(column.width),
                         BinaryColumn(column.type, column.width) ? '\0' : ' ');
    }
    offsets_.clear();
    // Each layout column must match exactly one file column by name, ignoring case, with the same
    // type, width and decimals; offsets_[i] then lines up with columns_[i] and layout_.fields[i].
    for (const Column& wanted : columns_) {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (strcasecmp(table[i].name.c_str(), wanted.name.c_str()) != 0) continue;
            // A second match is an error; the first match does not win.
            if (found) {
                lastError_ = {0, layout_.label + ": two columns named " + wanted.name};
                return false;
            }
            found = i;
        }
        const std::string needed = Described(wanted.type, wanted.width, wanted.decimals);
        if (!found) {
            lastError_ = {0, layout_.label + ": no column " + wanted.name + " " + needed};
            return false;
        }
        const Column& column = table[*found];
        if (column.type != wanted.type || column.width != wanted.width ||
            column.decimals != wanted.decimals) {
            lastError_ = {0, layout_.label + ": column " + wanted.name + " is " +
                                 Described(column.type, column.width, column.decimals) + ", not " +
                                 needed};
            return false;
        }
        offsets_.push_back(starts[*found]);
    }
    return true;
}

void DbfFile::Close() {
    std::lock_guard<std::recursive_mutex> guard(ProcessLock());
    // The rollback runs before the locks are released, so the undo is written while the write lock
    // is still held.
    if (transactionDepth_ > 0) Rollback();
    while (lockDepth_ > 0) Unlock();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    readOnly_ = false;
}

FileStatus DbfFile::Lock(bool write) {
    if (fd_ < 0) return FileStatus::IoError;
    // The mutex is taken before the depth check and held until the matching Unlock, so only one
    // thread of the process is inside a locked section at a time.
    ProcessLock().lock();
    // Only the outermost Lock places the file lock; inner calls only count.
    if (lockDepth_++ > 0) return FileStatus::Ok;
    struct flock lock {};
    // A descriptor opened read-only can hold only a read lock, so a write request on it gets a
    // read lock. Zero start and length lock the whole file.
    lock.l_type = static_cast<short>(write && !readOnly_ ? F_WRLCK : F_RDLCK);
    lock.l_whence = SEEK_SET;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(lockRecoverSeconds_);
    // F_SETLK does not block, so the loop retries every kLockRetry until the deadline; with
    // lockRecoverSeconds_ at 0 there is a single attempt.
    while (::fcntl(fd_, F_SETLK, &lock) != 0) {
        if ((errno != EACCES && errno != EAGAIN) || std::chrono::steady_clock::now() >= deadline) {
            // On failure the depth and the mutex are given back, leaving the state as it was
            // before the call.
            --lockDepth_;
            ProcessLock().unlock();
            return FileStatus::Busy;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
    return FileStatus::Ok;
}

void DbfFile::Unlock() {
    // Without a matching Lock there is nothing to release, and the mutex is not touched.
    if (lockDepth_ == 0) return;
    // The file lock is dropped only when the last level goes.
    if (--lockDepth_ == 0) {
        struct flock lock {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd_, F_SETLK, &lock);
    }
    ProcessLock().unlock();
}

std::int64_t DbfFile::RecordCount() const {
    unsigned char count[4];
    if (::pread(fd_, count, 4, 4) != 4) return 0;
    struct stat info {};
    ::fstat(fd_, &info);
    const auto stored = static_cast<std::int64_t>(GetLittle(count, 4));
    const auto present =
        (static_cast<std::int64_t>(info.st_size) - static_cast<std::int64_t>(headerSize_)) /
        static_cast<std::int64_t>(rowSize_);
    // Clamps the stored count to the whole rows present: a header count of 10 with room for 8 rows
    // gives 8, and a negative count gives 0.
    return std::clamp<std::int64_t>(stored, 0, std::max<std::int64_t>(present, 0));
}

FileStatus DbfFile::ReadRow(std::int64_t position, std::string* row) const {
    // The row is prefilled with blanks; a short read gives IoError.
    row->assign(rowSize_, ' ');
    // Positions count from 1: header 129, row 19 and position 3 give an offset of 129 + 38 = 167.
    const off_t offset = static_cast<off_t>(headerSize_ + rowSize_ * (position - 1));
    return ::pread(fd_, row->data(), rowSize_, offset) == static_cast<ssize_t>(rowSize_)
               ? FileStatus::Ok
               : FileStatus::IoError;
}

FileStatus DbfFile::WriteRow(std::int64_t position, const std::string& row) {
    const off_t offset = static_cast<off_t>(headerSize_ + rowSize_ * (position - 1));
    return FullWrite(fd_, row.data(), rowSize_, offset) ? FileStatus::Ok : FileStatus::IoError;
}

FileStatus DbfFile::WriteCount(std::int64_t count) {
    std::string bytes(4, '\0');
    PutLittle(&bytes, 0, static_cast<std::uint32_t>(count), 4);
    const char end = static_cast<char>(kFileEnd);
    // The end marker goes right after the last row: count 5, header 129 and row 19 put it at 224,
    // for a file length of 225.
    const off_t endOffset = static_cast<off_t>(headerSize_ + rowSize_ * count);
    // The marker is written before the count, and ftruncate then cuts off any rows past the
    // marker.
    if (!FullWrite(fd_, &end, 1, endOffset) || !FullWrite(fd_, bytes.data(), 4, 4)) {
        return FileStatus::IoError;
    }
    return ::ftruncate(fd_, endOffset + 1) == 0 ? FileStatus::Ok : FileStatus::IoError;
}

std::string DbfFile::Encode(const void* record, std::string row) const {
    const auto* bytes = static_cast<const char*>(record);
    // The incoming row is either the old row or blankRow_, so file columns outside the layout keep
    // their bytes; the flag is set to live.
    row[0] = kLive;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const FieldSpec& field = layout_.fields[i];
        const Column& column = columns_[i];
        std::string text;
        if (field.type == FieldType::String) {
            // Copies field.size raw bytes, and the codec converts them in place when it has a
            // toDisk function.
            text.assign(bytes + field.offset, field.size);
            if (codec_.toDisk) codec_.toDisk(text.data(), text.size());
        } else if (field.type == FieldType::Date) {
            const auto* date = reinterpret_cast<const unsigned char*>(bytes + field.offset);
            // A record date is a day byte, a month byte and a two-byte little-endian year; year 0
            // means no date and gives blanks, anything else YYYYMMDD.
            const unsigned year = GetLittle(date + 2, 2);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%04u%02u%02u", year, date[1], date[0]);
            text = year == 0 ? std::string(kDateWidth, ' ') : std::string(buffer, kDateWidth);
        } else {
            // A Short value is read into a double and formatted the same way as a Real.
            double value = field.type == FieldType::Short ? ReadShort(bytes, field.offset) : 0.0;
            if (field.type == FieldType::Real)
                std::memcpy(&value, bytes + field.offset, sizeof value);
            char buffer[64];
            const int length =
                std::snprintf(buffer, sizeof buffer, "%*.*f", column.width, column.decimals, value);
            text = length == column.width ? std::string(buffer, length)
                                          : std::string(static_cast<size_t>(column.width), '*');
        }
        // Pads or cuts the text to exactly the column width before it is placed at the column's
        // offset.
        text.resize(static_cast<std::size_t>(column.width), ' ');
        row.replace(offsets_[i], text.size(), text);
    }
    return row;
}

void DbfFile::Decode(const std::string& row, void* record) const {
    auto* bytes = static_cast<char*>(record);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const FieldSpec& field = layout_.fields[i];
        const std::string text =
            row.substr(offsets_[i], static_cast<std::size_t>(columns_[i].width));
        if (field.type == FieldType::String) {
            std::memcpy(bytes + field.offset, text.data(), field.size);
            if (codec_.fromDisk) codec_.fromDisk(bytes + field.offset, field.size);
        } else if (field.type == FieldType::Date) {
            // The date is taken only when there are exactly 8 non-blank characters; otherwise ymd
            // is 0 and all four bytes become zero.
            const std::string digits = Trimmed(text);
            const int ymd = digits.size() == kDateWidth ? std::atoi(digits.c_str()) : 0;
            auto* date = reinterpret_cast<unsigned char*>(bytes + field.offset);
            // The last two digits are the day, the next two the month, and the rest the year,
            // split into its low and high bytes.
            date[0] = static_cast<unsigned char>(ymd % 100);
            date[1] = static_cast<unsigned char>(ymd / 100 % 100);
            date[2] = static_cast<unsigned char>((ymd / 10000) & 0xFF);
            date[3] = static_cast<unsigned char>((ymd / 10000) >> 8);
        } else {
            // strtod runs on the trimmed text; blank or unparsable text gives 0.
            const double value = std::strtod(Trimmed(text).c_str(), nullptr);
            if (field.type == FieldType::Real) {
                std::memcpy(bytes + field.offset, &value, sizeof value);
            } else {
                // The fractional part is dropped when the value is stored as a Short.
                WriteShort(bytes, field.offset, static_cast<std::int16_t>(value));
            }
        }
    }
}

FileStatus DbfFile::Begin() {
    if (fd_ < 0) return FileStatus::IoError;
    if (readOnly_) return FileStatus::WriteDenied;
    // The write lock is held from Begin until the matching Commit or Rollback.
    const FileStatus status = Lock(true);
    if (status != FileStatus::Ok) return status;
    // Only the outermost Begin takes the count snapshot and clears the undo; a nested Begin only
    // adds depth.
    if (transactionDepth_++ == 0) {
        countAtBegin_ = RecordCount();
        undo_.clear();
    }
    return FileStatus::Ok;
}

FileStatus DbfFile::Commit() {
    if (transactionDepth_ == 0) return FileStatus::IoError;
    if (--transactionDepth_ == 0) {
        // The undo is dropped only when the outermost transaction commits, so rolling back an
        // outer transaction still undoes work that inner ones committed.
        undo_.clear();
        ::fdatasync(fd_);
    }
    // Each Commit releases the one lock level its Begin took.
    Unlock();
    return FileStatus::Ok;
}

void DbfFile::Rollback() {
    if (transactionDepth_ == 0) return;
    // Writes the before-images back first; the count write then cuts off the rows appended since
    // Begin.
    for (const auto& [position, row] : undo_) WriteRow(position, row);
    WriteCount(countAtBegin_);
    undo_.clear();
    // Releases every transaction level, nested ones included; the Lock and Unlock inside each
    // Change are already paired.
    while (transactionDepth_ > 0) {
        --transactionDepth_;
        Unlock();
    }
}

void DbfFile::Remember(std::int64_t position) {
    // Saves only inside a transaction and only for rows that existed at Begin, keeping the first
    // image per row, so Rollback restores the table as it was at Begin.
    if (transactionDepth_ == 0 || position > countAtBegin_ || undo_.count(position) != 0) return;
    std::string row;
    if (ReadRow(position, &row) == FileStatus::Ok) undo_.emplace(position, row);
}

FileStatus DbfFile::Change(std::int64_t position,
                           const std::function<std::string(std::string)>& rowFrom, bool appending,
                           std::int64_t* written) {
    if (fd_ < 0) return FileStatus::IoError;
    if (readOnly_) return FileStatus::WriteDenied;
    FileStatus status = Lock(true);
    if (status != FileStatus::Ok) return status;
    const std::int64_t count = RecordCount();
    // Appending writes just past the last row, starting from blankRow_.
    if (appending) position = count + 1;
    std::string old = blankRow_;
    // Positions outside 1..count, or 1..count+1 when appending, give NotFound.
    if (position < 1 || position > count + (appending ? 1 : 0)) {
        status = FileStatus::NotFound;
    } else if (!appending) {
        status = ReadRow(position, &old);
        // A deleted row cannot be changed, and that includes deleting it again.
        if (status == FileStatus::Ok && old[0] == kDeleted) status = FileStatus::NotFound;
    }
    if (status == FileStatus::Ok) {
        // The before-image is saved before the row is overwritten.
        Remember(position);
        status = WriteRow(position, rowFrom(std::move(old)));
        // The count is updated only after the row is written, so a failed row write leaves the
        // count unchanged.
        if (status == FileStatus::Ok && appending) status = WriteCount(count + 1);
        if (status == FileStatus::Ok && written != nullptr) *written = position;
    }
    // Every path that got past Lock ends with exactly one Unlock.
    Unlock();
    return status;
}

FileStatus DbfFile::Insert(const void* record, std::int64_t* position) {
    return Change(
        0, [&](std::string row) { return Encode(record, std::move(row)); }, true, position);
}

FileStatus DbfFile::Update(std::int64_t position, const void* record) {
    return Change(
        position, [&](std::string row) { return Encode(record, std::move(row)); }, false, nullptr);
}

FileStatus DbfFile::Delete(std::int64_t position) {
    return Change(
        position,
        [](std::string row) {
            // Delete only sets the flag; the row stays in the file and the count does not change.
            row[0] = kDeleted;
            return row;
        },
        false, nullptr);
}

FileStatus DbfFile::Fetch(std::int64_t position, void* record) {
    // A read lock is held only for the read itself; Decode runs after it is released, on the local
    // copy.
    FileStatus status = Lock(false);
    if (status != FileStatus::Ok) return status;
    std::string row;
    status =
        position >= 1 && position <= RecordCount() ? ReadRow(position, &row) : FileStatus::NotFound;
    Unlock();
    if (status != FileStatus::Ok) return status;
    // A deleted row gives NotFound, the same as a position out of range.
    if (row[0] == kDeleted) return FileStatus::NotFound;
    Decode(row, record);
    return FileStatus::Ok;
}

KeyValue DbfFile::KeyOf(int order, const void* record) const {
    // Key orders count from 1; at() throws std::out_of_range for an order outside the key list.
    const KeySpec& key = layout_.keys.at(static_cast<std::size_t>(order - 1));
    // Every record gets the same key "D" under a deleted-records key, so Read orders those records
    // by position alone.
    if (key.deletedRecords) return std::string("D");
    const auto* bytes = static_cast<const char*>(record) + key.component.offset;
    if (key.component.type == FieldType::Short) {
        // A Short component is keyed as the integer alternative of the key value.
        return std::int64_t{ReadShort(record, key.component.offset)};
    }
    return TextKey(key, std::string_view(bytes, key.component.size));
}

KeyValue DbfFile::KeyFromText(int order, std::string_view text) const {
    const KeySpec& key = layout_.keys.at(static_cast<std::size_t>(order - 1));
    return TextKey(key, text);
}

FileStatus DbfFile::LoadRows(std::vector<Row>* rows) {
    FileStatus status = Lock(false);
    if (status != FileStatus::Ok) return status;
    const std::int64_t count = RecordCount();
    // Reads all counted rows with a single read starting where the header ends.
    std::string all(rowSize_ * static_cast<std::size_t>(count), ' ');
    const bool read = ::pread(fd_, all.data(), all.size(), static_cast<off_t>(headerSize_)) ==
                      static_cast<ssize_t>(all.size());
    Unlock();
    // Decoding happens after Unlock, on the copy that was read.
    if (!read) return FileStatus::IoError;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string row = all.substr(rowSize_ * static_cast<std::size_t>(i), rowSize_);
        // Positions count from 1, the deleted flag comes from the row's first byte, and the record
        // bytes start zeroed before Decode fills in the fields.
        Row decoded{i + 1, row[0] == kDeleted, std::string(layout_.recordSize, '\0')};
        Decode(row, decoded.bytes.data());
        rows->push_back(std::move(decoded));
    }
    return FileStatus::Ok;
}

FileStatus DbfFile::Read(const ReadScope& scope, const RecordPosition* from, bool inclusive,
                         Direction direction, std::size_t count, std::vector<StoredRecord>* out) {
    out->clear();
    std::vector<Row> rows;
    const FileStatus status = LoadRows(&rows);
    if (status != FileStatus::Ok) return status;
    // A deleted-records key covers only deleted rows; every other scope covers only live rows.
    const bool deletedOnly =
        scope.order > 0 && layout_.keys[static_cast<std::size_t>(scope.order - 1)].deletedRecords;
    std::vector<StoredRecord> ordered;
    for (Row& row : rows) {
        if (row.deleted != deletedOnly) continue;
        // With order 0 the key stays monostate, so rows sort by position alone.
        StoredRecord record{{std::monostate{}, row.position}, std::move(row.bytes)};
        if (scope.order > 0) {
            record.where.key = KeyOf(scope.order, record.bytes.data());
            // The equality filter applies only when scope.equals holds a value.
            if (!std::holds_alternative<std::monostate>(scope.equals) &&
                record.where.key != scope.equals) {
                continue;
            }
        }
        ordered.push_back(std::move(record));
    }
    const auto before = [](const StoredRecord& a, const StoredRecord& b) {
        // Variants compare by alternative index first and then by value; records with equal keys
        // fall back to position.
        return std::tie(a.where.key, a.where.position) < std::tie(b.where.key, b.where.position);
    };
    std::stable_sort(ordered.begin(), ordered.end(), before);
    // A backward walk reverses the full order, so it starts from the largest key.
    if (direction == Direction::Backward) std::reverse(ordered.begin(), ordered.end());
    for (StoredRecord& record : ordered) {
        if (out->size() == count) break;
        if (from != nullptr) {
            const bool same =
                record.where.key == from->key && record.where.position == from->position;
            // A cursor keeps only records strictly past `from` in the walk direction, plus the
            // record equal to it when `inclusive` is set.
            const bool after = direction == Direction::Forward
                                   ? std::tie(from->key, from->position) <
                                         std::tie(record.where.key, record.where.position)
                                   : std::tie(record.where.key, record.where.position) <
                                         std::tie(from->key, from->position);
            if (!after && !(inclusive && same)) continue;
        }
        out->push_back(std::move(record));
    }
    // An empty result gives NotFound, including when `count` is 0.
    return out->empty() ? FileStatus::NotFound : FileStatus::Ok;
}

FileStatus DbfFile::Locate(const ReadScope& scope, const KeyValue& key, StoredRecord* out) {
    // Position 0 is below every real position, so this finds the first record whose key is at
    // least `key`: a search for "K" lands on the first "K" record or on the next larger key.
    const RecordPosition from{key, 0};
    std::vector<StoredRecord> found;
    const FileStatus status = Read(scope, &from, true, Direction::Forward, 1, &found);
    if (status == FileStatus::Ok) *out = std::move(found.front());
    return status;
}

FileStatus DbfFile::Count(const ReadScope& scope, std::int64_t* count) {
    std::vector<StoredRecord> all;
    // size_t(-1) sets no limit, so the whole scope is read.
    const FileStatus status =
        Read(scope, nullptr, false, Direction::Forward, static_cast<std::size_t>(-1), &all);
    // NotFound only means the scope is empty, which is counted as 0 with Ok.
    if (status != FileStatus::Ok && status != FileStatus::NotFound) return status;
    *count = static_cast<std::int64_t>(all.size());
    return FileStatus::Ok;
}

}  // namespace runtime::data
