// Whole-file reading and atomic replacing with POSIX calls.
#include "classlib/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace classlib {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = ENOSPC;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

mode_t ModeToKeep(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return status.st_mode & 07777;
    return 0644;
}

// A file its owner made read-only (no owner write bit), or one this process may not write. The
// bit is looked at on its own because the superuser may write any file, and a settings file that
// the user protected is left alone whoever runs the program.
bool WriteProtected(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return (status.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// The file that writing `path` replaces: `path` itself, or the file that its symbolic link (and
// every link after it) points to, so that the links stay. nullopt for a loop of links.
std::optional<std::filesystem::path> FileBehindLinks(std::filesystem::path path) {
    constexpr int kMostLinks = 40;  // as many as the system follows itself
    std::error_code error;
    for (int link = 0; link < kMostLinks; ++link) {
        if (!std::filesystem::is_symlink(path, error)) return path;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
}

// Makes the rename itself durable. A failure here only weakens durability after a crash: the
// new contents are already in place, so it is not reported.
void SyncFolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) ::fsync(fd.Get());
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT) return std::string();
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* failure) {
    const auto fail = [failure](std::string why) {
        if (failure != nullptr) *failure = std::move(why);
        return false;
    };
    const std::optional<std::filesystem::path> file = FileBehindLinks(path);
    if (!file) return fail("its symbolic links make a loop");
    if (WriteProtected(*file)) return fail("the file is read-only");
    std::string temporary = file->string() + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.Get() < 0) return fail(std::strerror(errno));
    const bool written = WriteAll(fd.Get(), bytes) && ::fchmod(fd.Get(), ModeToKeep(*file)) == 0 &&
                         ::fsync(fd.Get()) == 0 && fd.Close() &&
                         ::rename(temporary.c_str(), file->c_str()) == 0;
    if (!written) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        return fail(std::strerror(cause));
    }
    SyncFolderOf(*file);
    return true;
}

}  // namespace classlib
