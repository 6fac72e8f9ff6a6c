// What a process can learn about itself: its id, its loaded modules and their file paths, and
// the version of the system it runs on, in the shape of the Windows kernel calls.
//
// A module handle is the address at which a loaded program or shared library starts; null in
// GetModuleHandleA and GetModuleFileNameA means the program itself.
// Not a loader: nothing here loads or unloads modules.
// Thread-safe.
#pragma once

#include <cstdint>

namespace oslayer {

using HMODULE = void*;

[[nodiscard]] unsigned long GetCurrentProcessId();

// Writes the module's path (cut to size - 1 bytes and terminated); answers the bytes written, or
// 0 for an unknown module or a zero size.
unsigned long GetModuleFileNameA(HMODULE module, char* buffer, unsigned long size);
// The handle of the loaded module with this path (null: the program); null when none matches.
[[nodiscard]] HMODULE GetModuleHandleA(const char* path);
// Fills at most `capacity` module handles of the calling process, the program first; `count`
// receives the number of modules loaded (which may exceed `capacity`). False for another process.
bool EnumProcessModules(unsigned long processId, HMODULE* modules, unsigned long capacity,
                        unsigned long* count);

inline constexpr unsigned long VER_PLATFORM_WIN32s = 0;
inline constexpr unsigned long VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr unsigned long VER_PLATFORM_WIN32_NT = 2;

// The version block: callers set `versionInfoSize` to 148 (the plain form, up to `csdVersion`)
// or 156 (the extended form) before the call.
struct OSVERSIONINFOEXA {
    std::uint32_t versionInfoSize;
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    std::uint32_t buildNumber;
    std::uint32_t platformId;
    char csdVersion[128];
    std::uint16_t servicePackMajor;
    std::uint16_t servicePackMinor;
    std::uint16_t suiteMask;
    std::uint8_t productType;
    std::uint8_t reserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);
inline constexpr std::uint32_t kPlainVersionInfoSize = 148;

// Fills the block with the running kernel's version on the NT platform; false when the size
// field names neither form.
bool GetVersionExA(OSVERSIONINFOEXA* info);

// The process's virtual address space: its size and what is not in use.
struct MEMORYSTATUS {
    std::uint64_t dwTotalVirtual = 0;
    std::uint64_t dwAvailVirtual = 0;
};
// Total: the address-space limit, or the user address space when there is none; available:
// total minus the process's mapped size.
void GlobalMemoryStatus(MEMORYSTATUS* status);

}  // namespace oslayer
