// The registry: a small persistent store of typed values under keys, with the Windows call face
// that the networking core uses (RegOpenKeyA, RegCreateKeyA, RegQueryValueExA, RegSetValueExA,
// RegCloseKey).
//
// Two roots: HKEY_CURRENT_USER lives in the user's own folder ($XDG_CONFIG_HOME/tessik/registry,
// else ~/.config/tessik/registry) and HKEY_LOCAL_MACHINE in /var/lib/tessik/registry. When the
// environment variable TESSIK_REGISTRY_DIR is set, both move below it (subfolders
// "HKEY_CURRENT_USER" and "HKEY_LOCAL_MACHINE"); tests use that. Each key is a folder (key names
// compare without case), its values one file written whole, synced and renamed into place, so a
// reader never sees half a write and a crash leaves the old file or the new one. A damaged values
// file still answers the values stored before the damage, and the first write after it keeps the
// damaged file beside the new one ("values.damaged") instead of dropping what it could not read.
// It is not the operating system's configuration: nothing here reads or changes system settings.
// Thread-safe and process-safe: every call holds the root's cross-process lock (flock on the
// root's ".lock" file) for its duration; RegistryStoreLock holds it across several calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oslayer {

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

inline constexpr std::int32_t ERROR_SUCCESS = 0;
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::int32_t ERROR_MORE_DATA = 234;

// Opens an existing key below `root`; *result is the handle, 0 on failure.
// Answers ERROR_FILE_NOT_FOUND when the key does not exist.
[[nodiscard]] std::int32_t RegOpenKeyA(HKEY root, std::string_view path, HKEY* result);
// Opens the key, creating it and the keys above it when missing.
// Answers ERROR_ACCESS_DENIED when the store's folder cannot be written.
[[nodiscard]] std::int32_t RegCreateKeyA(HKEY root, std::string_view path, HKEY* result);
// Reads a value. With `data` null only *type and *size are filled. A buffer smaller than the
// value gives ERROR_MORE_DATA with *size set to the value's size and nothing copied; `data`
// without `size` gives ERROR_INVALID_PARAMETER.
[[nodiscard]] std::int32_t RegQueryValueExA(HKEY key, std::string_view name, std::uint32_t* type,
                                            void* data, std::uint32_t* size);
// Writes a value (replacing one of the same name, compared without case).
[[nodiscard]] std::int32_t RegSetValueExA(HKEY key, std::string_view name, std::uint32_t type,
                                          const void* data, std::uint32_t size);
[[nodiscard]] std::int32_t RegCloseKey(HKEY key);

// Holds the root's cross-process lock while it lives; re-entrant within the process (the calls
// above take it too). Used where a read, a write and a read-back must not interleave with another
// process doing the same.
class RegistryStoreLock {
  public:
    explicit RegistryStoreLock(HKEY root);
    ~RegistryStoreLock();
    RegistryStoreLock(const RegistryStoreLock&) = delete;
    RegistryStoreLock& operator=(const RegistryStoreLock&) = delete;

  private:
    HKEY root_;
};

// Test seam: while it lives, every write below `root` fails as it does in a read-only folder
// (ERROR_ACCESS_DENIED). Needed because tests may run as root, which ignores permission bits.
class ScopedRegistryWritesRefused {
  public:
    explicit ScopedRegistryWritesRefused(HKEY root);
    ~ScopedRegistryWritesRefused();
    ScopedRegistryWritesRefused(const ScopedRegistryWritesRefused&) = delete;
    ScopedRegistryWritesRefused& operator=(const ScopedRegistryWritesRefused&) = delete;

  private:
    HKEY root_;
};

}  // namespace oslayer
