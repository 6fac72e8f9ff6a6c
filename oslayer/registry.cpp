// The registry store: folders per key, one values file per key, a flock per root.
#include "oslayer/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace oslayer {
namespace {

struct StoredValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;
};

struct RootState {
    std::recursive_mutex mutex;
    int lockFd = -1;
    int depth = 0;
    bool writesRefused = false;
};

// Any handle other than HKEY_LOCAL_MACHINE maps to the user state. The public calls check IsRoot
// first, and RegistryStoreLock folds other values to HKEY_CURRENT_USER the same way, so both roots
// always have exactly one RootState each.
RootState& StateOf(HKEY root) {
    static RootState user;
    static RootState machine;
    return root == HKEY_LOCAL_MACHINE ? machine : user;
}

bool IsRoot(HKEY key) {
    return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

std::string RootFolder(HKEY root) {
    const char* rootName = root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    // A non-empty TESSIK_REGISTRY_DIR moves both roots below it; for example "/t" gives
    // "/t/HKEY_LOCAL_MACHINE" and "/t/HKEY_CURRENT_USER". An empty value counts as unset.
    if (const char* moved = std::getenv("TESSIK_REGISTRY_DIR"); moved && *moved) {
        return std::string(moved) + "/" + rootName;
    }
    if (root == HKEY_LOCAL_MACHINE) return "/var/lib/tessik/registry";
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        return std::string(config) + "/tessik/registry";
    }
    const char* home = std::getenv("HOME");
    // With neither XDG_CONFIG_HOME nor HOME set, the user root falls under "/tmp".
    return std::string(home && *home ? home : "/tmp") + "/.config/tessik/registry";
}

// Key names compare without case; anything but plain characters is escaped so that a key name
// can never leave its root folder.
std::string FolderName(std::string_view component) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : component) {
        // A dot is kept only when something is already in `out`, so "." becomes "%2e" and ".."
        // becomes "%2e.", and neither names the folder itself or its parent. Letters are
        // lowercased, so "Foo" and "FOO" share one folder.
        if (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || (c == '.' && !out.empty())) {
            out += static_cast<char>(std::tolower(c));
        } else {
            out += '%';
            // High nibble, then low nibble; for example '/' (0x2F) becomes "%2f", so a slash never
            // splits a component.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string KeyFolder(HKEY root, std::string_view path) {
    std::string folder = RootFolder(root);
    // Splits on backslashes and skips empty components, so "A\\\\B\\" and "A\\B" name the same
    // folder, and an empty path names the root folder itself.
    while (!path.empty()) {
        const std::size_t cut = path.find('\\');
        const std::string_view component = path.substr(0, cut);
        if (!component.empty()) folder += "/" + FolderName(component);
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return folder;
}

// Only missing-path errors become ERROR_FILE_NOT_FOUND; every other errno is reported as
// ERROR_ACCESS_DENIED.
std::int32_t ErrorOfErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// Creates the folder and those above it; 0 or a registry error.
std::int32_t MakeFolders(const std::string& folder) {
    std::size_t slash = 0;
    do {
        // Searching from index 1 skips the leading '/' of an absolute path. Each pass makes one
        // more prefix, and the last pass (npos) makes the whole folder; for example "/a/b" tries
        // "/a", then "/a/b".
        slash = folder.find('/', slash + 1);
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return ErrorOfErrno(errno);
    } while (slash != std::string::npos);
    struct stat info {};
    // A prefix that exists as a plain file passes mkdir with EEXIST, so this stat is what rejects
    // a path that is not a folder.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// Opens something to flock in the root folder: its lock file, or the folder itself when the
// lock file cannot be created (a read-only store is still read under the lock).
int OpenLockTarget(HKEY root) {
    const std::string folder = RootFolder(root);
    // The result is ignored because the opens below fall back on their own. While writes are
    // refused, no folder is created.
    if (!StateOf(root).writesRefused) MakeFolders(folder);
    const std::string lockFile = folder + "/.lock";
    // The fallbacks run in order: create or open the lock file for writing, then open it
    // read-only, then open the root folder itself. flock works on read-only descriptors; -1 means
    // no target could be opened.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

void AcquireRootLock(HKEY root) {
    RootState& state = StateOf(root);
    state.mutex.lock();
    // A nested acquire by the thread that already holds the recursive mutex only raises depth, so
    // the outermost acquire alone opens the target and takes the flock.
    if (state.depth++ > 0) return;
    state.lockFd = OpenLockTarget(root);
    // Retries only when a signal interrupts the wait. With no descriptor, the call goes on under
    // the in-process mutex alone.
    while (state.lockFd >= 0 && ::flock(state.lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void ReleaseRootLock(HKEY root) {
    RootState& state = StateOf(root);
    // Closing the descriptor drops the flock; only the outermost release does this. The mutex is
    // unlocked last, so no other thread can open a new lock while this one is being closed.
    if (--state.depth == 0 && state.lockFd >= 0) {
        ::close(state.lockFd);
        state.lockFd = -1;
    }
    state.mutex.unlock();
}

class RootLockGuard {
  public:
    explicit RootLockGuard(HKEY root) : root_(root) { AcquireRootLock(root_); }
    ~RootLockGuard() { ReleaseRootLock(root_); }
    RootLockGuard(const RootLockGuard&) = delete;
    RootLockGuard& operator=(const RootLockGuard&) = delete;

  private:
    HKEY root_;
};

// What a handle stands for: its root, used to pick the lock, and its folder, resolved once when
// the key is opened.
struct OpenKey {
    HKEY root = 0;
    std::string folder;
};

std::mutex& HandleLock() {
    static std::mutex lock;
    return lock;
}

std::map<HKEY, OpenKey>& OpenKeys() {
    static std::map<HKEY, OpenKey> keys;
    return keys;
}

HKEY AddHandle(HKEY root, std::string folder) {
    // Handles count up from 0x1000 and are never reused within the process. `next` is only read
    // and advanced under HandleLock.
    static HKEY next = 0x1000;
    std::lock_guard guard(HandleLock());
    const HKEY handle = next++;
    OpenKeys()[handle] = OpenKey{root, std::move(folder)};
    return handle;
}

// Returns a copy, so the caller can still use the key after HandleLock is released, even if
// another thread closes the handle meanwhile.
std::optional<OpenKey> FindHandle(HKEY key) {
    std::lock_guard guard(HandleLock());
    const auto it = OpenKeys().find(key);
    if (it == OpenKeys().end()) return std::nullopt;
    return it->second;
}

enum class ReadOutcome { Read, Missing, Failed };

// Appends to `contents`. Missing is reported only for ENOENT when opening; any later read error is
// Failed.
ReadOutcome ReadWhole(const std::string& path, std::string* contents) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    char buffer[4096];
    ssize_t got = 0;
    // The loop retries EINTR and stops when read returns 0 (end of file, which means Read) or on
    // another error (Failed).
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) contents->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return got == 0 ? ReadOutcome::Read : ReadOutcome::Failed;
}

// Reads in host byte order, matching PutU32.
bool TakeU32(std::string_view* in, std::uint32_t* value) {
    if (in->size() < 4) return false;
    std::memcpy(value, in->data(), 4);
    in->remove_prefix(4);
    return true;
}

bool TakeBytes(std::string_view* in, std::string* out) {
    std::uint32_t size = 0;
    // A stated size larger than the bytes left fails instead of reading past the end.
    if (!TakeU32(in, &size) || in->size() < size) return false;
    out->assign(in->data(), size);
    in->remove_prefix(size);
    return true;
}

// A file that does not start with this header is treated as not written by this code.
constexpr std::string_view kMagic = "TREG1\n";

// The values of one key. A damaged values file (cut short, unreadable, not ours) still gives
// every value before the damage, so that one torn value does not lose the others; `whole` tells
// a writer that the file must be kept before it is replaced.
struct LoadedValues {
    std::vector<StoredValue> values;
    bool whole = true;
};

LoadedValues LoadValues(const std::string& folder) {
    LoadedValues loaded;
    std::string contents;
    const ReadOutcome outcome = ReadWhole(folder + "/values", &contents);
    if (outcome != ReadOutcome::Read) {
        // A missing file is a key with no values and counts as whole; a read error gives no values
        // and marks the file as needing to be kept.
        loaded.whole = outcome == ReadOutcome::Missing;
        return loaded;
    }
    std::string_view in = contents;
    if (!in.starts_with(kMagic)) {
        loaded.whole = false;
        return loaded;
    }
    in.remove_prefix(kMagic.size());
    // After the header, each record is name size, name, type, data size, data. For example, name
    // "A", type 4 and four data bytes take 4+1+4+4+4 = 17 bytes.
    while (!in.empty()) {
        StoredValue value;
        if (!TakeBytes(&in, &value.name) || !TakeU32(&in, &value.type) ||
            !TakeBytes(&in, &value.data)) {
            // Values parsed before the torn record stay in `loaded.values`.
            loaded.whole = false;
            return loaded;
        }
        loaded.values.push_back(std::move(value));
    }
    return loaded;
}

// Keeps a damaged values file beside the key as "values.damaged" (".damaged-2", ... when earlier
// ones are there). A hard link rather than a rename: until the new file replaces "values", a
// crash still leaves the damaged file in place to be read.
std::int32_t KeepDamagedValues(const std::string& folder) {
    const std::string values = folder + "/values";
    // Tries "values.damaged", then "values.damaged-2", "-3" and so on; link fails with EEXIST on
    // names already taken.
    for (int copy = 1;; ++copy) {
        const std::string kept =
            values + ".damaged" + (copy == 1 ? std::string() : "-" + std::to_string(copy));
        if (::link(values.c_str(), kept.c_str()) == 0) return ERROR_SUCCESS;
        // ENOENT means the values file is gone, so there is nothing to keep.
        if (errno == ENOENT) return ERROR_SUCCESS;
        if (errno != EEXIST) return ErrorOfErrno(errno);
    }
}

void PutU32(std::string* out, std::uint32_t value) {
    out->append(reinterpret_cast<const char*>(&value), 4);
}

// Makes a rename in the folder durable; a failure only weakens that after a crash.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes the whole file beside the old one, syncs it and renames it over "values": a crash
// leaves the old file or the new one, never a part.
std::int32_t SaveValues(const std::string& folder, const std::vector<StoredValue>& values) {
    // Records are written in the order they were loaded, so existing values keep their places.
    std::string contents(kMagic);
    for (const StoredValue& value : values) {
        PutU32(&contents, static_cast<std::uint32_t>(value.name.size()));
        contents += value.name;
        PutU32(&contents, value.type);
        PutU32(&contents, static_cast<std::uint32_t>(value.data.size()));
        contents += value.data;
    }
    // The process id in the name keeps the temporary files of different processes apart.
    const std::string temporary = folder + "/values.tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return ErrorOfErrno(errno);
    std::string_view rest = contents;
    // write may take only part of the buffer, so the loop goes on with the rest. Zero or an error
    // removes the temporary file and leaves "values" untouched.
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return ERROR_ACCESS_DENIED;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // The data is synced before the rename, so the renamed file never lacks its contents after a
    // crash.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temporary.c_str(), (folder + "/values").c_str()) != 0) {
        ::unlink(temporary.c_str());
        return ERROR_ACCESS_DENIED;
    }
    SyncFolder(folder);
    return ERROR_SUCCESS;
}

// Case folding is per byte through tolower, so only single-byte letters match without case; names
// of different byte length never match.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsFolder(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::int32_t RegOpenKeyA(HKEY root, std::string_view path, HKEY* result) {
    *result = 0;
    // Only the two root constants are accepted; a handle from RegOpenKeyA cannot serve as a
    // parent.
    if (!IsRoot(root)) return ERROR_INVALID_HANDLE;
    RootLockGuard lock(root);
    std::string folder = KeyFolder(root, path);
    if (!IsFolder(folder)) return ERROR_FILE_NOT_FOUND;
    *result = AddHandle(root, std::move(folder));
    return ERROR_SUCCESS;
}

std::int32_t RegCreateKeyA(HKEY root, std::string_view path, HKEY* result) {
    *result = 0;
    if (!IsRoot(root)) return ERROR_INVALID_HANDLE;
    RootLockGuard lock(root);
    std::string folder = KeyFolder(root, path);
    if (!IsFolder(folder)) {
        // While writes are refused, a missing key fails, but an existing one still opens.
        if (StateOf(root).writesRefused) return ERROR_ACCESS_DENIED;
        if (const std::int32_t error = MakeFolders(folder); error != ERROR_SUCCESS) return error;
    }
    *result = AddHandle(root, std::move(folder));
    return ERROR_SUCCESS;
}

std::int32_t RegQueryValueExA(HKEY key, std::string_view name, std::uint32_t* type, void* data,
                              std::uint32_t* size) {
    // A buffer without a size could not be bounds-checked.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    // The handle is looked up before the root lock is taken, so HandleLock is never held together
    // with a root lock here.
    const std::optional<OpenKey> open = FindHandle(key);
    if (!open) return ERROR_INVALID_HANDLE;
    RootLockGuard lock(open->root);
    // The file is reread on every call, and the first name that matches wins. A damaged file still
    // answers the values stored before the damage.
    for (const StoredValue& value : LoadValues(open->folder).values) {
        if (!SameName(value.name, name)) continue;
        if (type) *type = value.type;
        const auto needed = static_cast<std::uint32_t>(value.data.size());
        // For example, a 10-byte value with *size 4 sets *size to 10 and answers ERROR_MORE_DATA.
        // Nothing is copied, but *type has already been filled.
        if (data && *size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (data) std::memcpy(data, value.data.data(), needed);
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

std::int32_t RegSetValueExA(HKEY key, std::string_view name, std::uint32_t type, const void* data,
                            std::uint32_t size) {
    const std::optional<OpenKey> open = FindHandle(key);
    if (!open) return ERROR_INVALID_HANDLE;
    RootLockGuard lock(open->root);
    // The flag is checked under the root lock, so a refusal set by another thread is seen.
    if (StateOf(open->root).writesRefused) return ERROR_ACCESS_DENIED;
    LoadedValues loaded = LoadValues(open->folder);
    // The damaged file is hard-linked aside before it is replaced; if that fails, nothing is
    // written.
    if (!loaded.whole) {
        if (const std::int32_t error = KeepDamagedValues(open->folder); error != ERROR_SUCCESS)
            return error;
    }
    std::vector<StoredValue>& values = loaded.values;
    StoredValue fresh{std::string(name), type, std::string(static_cast<const char*>(data), size)};
    bool replaced = false;
    // The loop does not stop at the first match: every entry whose name matches without case gets
    // the new value, and the stored name takes this call's spelling.
    for (StoredValue& value : values) {
        if (SameName(value.name, name)) {
            value = fresh;
            replaced = true;
        }
    }
    // A new name is appended after the existing values.
    if (!replaced) values.push_back(std::move(fresh));
    return SaveValues(open->folder, values);
}

// Only forgets the handle; nothing on disk changes. An unknown handle or a root constant answers
// ERROR_INVALID_HANDLE.
std::int32_t RegCloseKey(HKEY key) {
    std::lock_guard guard(HandleLock());
    return OpenKeys().erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

RegistryStoreLock::RegistryStoreLock(HKEY root)
    : root_(root == HKEY_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER) {
    AcquireRootLock(root_);
}

RegistryStoreLock::~RegistryStoreLock() {
    ReleaseRootLock(root_);
}

// The flag is changed under the root lock, so it never flips halfway through another thread's
// call.
ScopedRegistryWritesRefused::ScopedRegistryWritesRefused(HKEY root) : root_(root) {
    RootLockGuard lock(root_);
    StateOf(root_).writesRefused = true;
}

ScopedRegistryWritesRefused::~ScopedRegistryWritesRefused() {
    RootLockGuard lock(root_);
    // Sets the flag back to false when the scope ends.
    StateOf(root_).writesRefused = false;
}

}  // namespace oslayer
