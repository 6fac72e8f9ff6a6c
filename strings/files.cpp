// Plaitwork's files: LoadFile (a whole file or a slice of it), SaveFile, SaveValueToFile and
// SaveTextToFile.
//
// Files are opened by name with the POSIX calls; a failed call leaves its errno, mapped to the
// Windows error number (strings/win_error.h), in WINERRORCODE. Sizes and offsets are 64-bit, reads
// and writes loop until every byte has moved, and every descriptor is closed on every path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <string>

#include "strings/detail/binary_texts.h"
#include "strings/detail/byte_order_mark.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"
#include "strings/win_error.h"

namespace strings {
namespace {

constexpr std::int32_t kNameTooLongError = 206;

std::string TrimmedName(std::string_view name) {
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(name.substr(first, name.find_last_not_of(' ') - first + 1));
}

bool TooLongForTheSystem(const std::string& path) {
    return path.size() >= PATH_MAX;
}

// Closes the descriptor when the scope ends.
class OpenFile {
  public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    ~OpenFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    [[nodiscard]] int get() const { return descriptor_; }
    // Closes now; false (errno set) when the system reports a failure of the last writes.
    bool Close() {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0;
    }

  private:
    int descriptor_;
};

// Reads up to `count` bytes from `offset` into `into`; the bytes read, or -1 (errno set).
std::int64_t ReadFully(int descriptor, char* into, std::int64_t count, std::int64_t offset) {
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, into + done, static_cast<std::size_t>(count - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Writes all `bytes`; false (errno set) when not every byte could be written.
bool WriteFully(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(descriptor, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Where LoadFile starts and how many bytes it reads; count 0 or less: nothing to read.
struct ReadRange {
    std::int64_t start = 0;
    std::int64_t count = 0;
};

ReadRange ReadRangeOf(std::int64_t size, std::int64_t offset, std::int64_t length) {
    length = std::max<std::int64_t>(length, 0);
    ReadRange slice{0, size};
    if (offset > 0) {
        slice = {offset, size - offset};
    } else if (offset < 0) {
        // -offset of INT64_MIN would overflow; any offset beyond the size is the same case.
        const std::int64_t back = offset < -size ? size + 1 : -offset;
        if (back > size) {
            if (length > 0) return {0, 0};  // the start would lie before the file
            slice = {0, size};
        } else {
            slice = {size - back, back};
        }
    }
    if (length > 0) slice.count = std::min(slice.count, length);
    return slice;
}

}  // namespace

int Plaitwork::LoadFile(std::string_view name, std::int64_t offset, std::int64_t length,
                        bool cutMark) try {
    const detail::OperationScope scope;
    ResetObject();
    const std::string path = TrimmedName(name);
    if (path.empty()) {
        RecordError(detail::kLoadFileMethod, detail::kLoadBlankName);
        return 0;
    }
    if (TooLongForTheSystem(path)) {
        WINERRORCODE = kNameTooLongError;
        RecordError(detail::kLoadFileMethod, detail::kLoadNameTooLong);
        return 0;
    }
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (file.get() >= 0 && ::fstat(file.get(), &status) == 0 && S_ISDIR(status.st_mode)) {
        file.Close();
        errno = EISDIR;
    }
    if (file.get() < 0) {
        WINERRORCODE = WinErrorFromErrno(errno);
        if (errno == ENAMETOOLONG) {
            RecordError(detail::kLoadFileMethod, detail::kLoadNameTooLong);
        } else {
            RecordError(detail::kLoadFileMethod,
                        std::string(detail::kCouldNotOpen).append(path).append("."));
        }
        return 0;
    }
    if (status.st_size == 0) {
        RecordError(detail::kLoadFileMethod,
                    std::string(detail::kSizeZero).append(path).append(detail::kSizeZeroEnd));
        return 0;
    }
    const ReadRange slice = ReadRangeOf(status.st_size, offset, length);
    if (slice.count <= 0) {
        RecordError(detail::kLoadFileMethod, detail::kOffsetTooLarge);
        return 0;
    }
    BASE64 = 0;
    Malloc_(slice.count, false, true);
    if (dataEnd_ != slice.count) return 0;  // no memory: recorded by Malloc_
    const std::int64_t read = ReadFully(file.get(), buffer_, slice.count, slice.start);
    if (read < 0) {
        WINERRORCODE = WinErrorFromErrno(errno);
        ReleaseValue(false, true);
        RecordError(detail::kLoadFileMethod, detail::kReadFailed);
        return 0;
    }
    BYTES = static_cast<std::int32_t>(std::min<std::int64_t>(read, INT32_MAX));
    if (read < slice.count) ResizeValue(read, false);
    file.Close();
    if (const auto mark = detail::DetectByteOrderMark(ValueReference())) {
        ENCODING = mark->encoding;
        ENDIAN = mark->endian;
        if (cutMark) StoreValue(ValueReference().substr(mark->length), false);
    }
    return 1;
} catch (const std::exception& failure) {
    RecordFailure("LoadFile", failure);
    return 0;
}

int Plaitwork::SaveFile(std::string_view name, std::string_view buffer, bool append,
                        std::int64_t count) try {
    const detail::OperationScope scope;
    const std::string path = TrimmedName(name);
    if (path.empty()) {
        WINERRORCODE = 0;
        RecordError(detail::kSaveFileMethod, detail::kSaveBlankName);
        return 0;
    }
    if (TooLongForTheSystem(path)) {
        WINERRORCODE = kNameTooLongError;
        RecordError(detail::kSaveFileMethod, detail::kSaveNameTooLong);
        return 0;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC);
    OpenFile file(::open(path.c_str(), flags, 0666));
    if (file.get() < 0) {
        WINERRORCODE = WinErrorFromErrno(errno);
        RecordError(detail::kSaveFileMethod, std::string(detail::kCreateFailed).append(path));
        return 0;
    }
    const auto size = static_cast<std::int64_t>(buffer.size());
    const std::int64_t toWrite = count < 0 ? 0 : (count == 0 ? size : std::min(count, size));
    if (toWrite == 0) return 1;
    if (append && ::lseek(file.get(), 0, SEEK_END) < 0) {
        WINERRORCODE = WinErrorFromErrno(errno);
        RecordError(detail::kSaveFileMethod, detail::kAppendSeekFailed);
        return 0;
    }
    if (!WriteFully(file.get(), buffer.substr(0, static_cast<std::size_t>(toWrite))) ||
        !file.Close()) {
        WINERRORCODE = WinErrorFromErrno(errno);
        RecordError(detail::kSaveFileMethod, std::string(detail::kWriteFailed).append(path));
        return 0;
    }
    return 1;
} catch (const std::exception& failure) {
    RecordFailure("SaveFile", failure);
    return 0;
}

int Plaitwork::SaveValueToFile(std::string_view name, bool append) {
    return SaveFile(name, ValueReference(), append, 0);
}

int Plaitwork::SaveTextToFile(std::string_view name, std::string_view text, bool append) {
    return SaveFile(name, text, append, 0);
}

}  // namespace strings
