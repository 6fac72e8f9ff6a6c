// Process id, modules from the dynamic loader's list, version from uname.
#include "oslayer/process_info.h"

#include <link.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace oslayer {
namespace {

// The handle is the address of the module's first loadable segment, and the path is the module's
// file.
struct LoadedModule {
    HMODULE handle;
    std::string path;
};

std::string ProgramPath() {
    char path[4096];
    // readlink does not terminate its output, so the string is built from the returned length. A
    // failure gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The start of a module is its first loaded segment; the program itself has no name in the
// loader's list.
int CollectModule(dl_phdr_info* info, std::size_t, void* data) {
    auto& modules = *static_cast<std::vector<LoadedModule>*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
        auto* start = reinterpret_cast<void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        // The first entry reported is taken as the program, because its loader name is empty; its
        // path comes from /proc instead. Entries that still have an empty path are skipped.
        const bool isProgram = modules.empty();
        std::string path = isProgram ? ProgramPath() : std::string(info->dlpi_name);
        if (!path.empty()) modules.push_back({start, std::move(path)});
        // Only the first PT_LOAD segment is used, so each module yields at most one entry.
        break;
    }
    // Returning 0 keeps dl_iterate_phdr going through every module.
    return 0;
}

std::vector<LoadedModule> LoadedModules() {
    std::vector<LoadedModule> modules;
    dl_iterate_phdr(CollectModule, &modules);
    return modules;
}

}  // namespace

unsigned long GetCurrentProcessId() {
    return static_cast<unsigned long>(getpid());
}

unsigned long GetModuleFileNameA(HMODULE module, char* buffer, unsigned long size) {
    // A null buffer or a zero size answers 0 before any module is looked up.
    if (!buffer || size == 0) return 0;
    for (const LoadedModule& loaded : LoadedModules()) {
        // A null module matches the first entry, which is the program.
        if (module && loaded.handle != module) continue;
        // With a size of 10 and a path of 20 bytes, 9 bytes are copied, buffer[9] is set to zero,
        // and the call answers 9.
        const std::size_t length = std::min<std::size_t>(loaded.path.size(), size - 1);
        std::memcpy(buffer, loaded.path.data(), length);
        buffer[length] = '\0';
        return static_cast<unsigned long>(length);
    }
    return 0;
}

HMODULE GetModuleHandleA(const char* path) {
    const std::vector<LoadedModule> modules = LoadedModules();
    if (modules.empty()) return nullptr;
    if (!path) return modules.front().handle;
    for (const LoadedModule& loaded : modules)
        if (loaded.path == path) return loaded.handle;
    return nullptr;
}

bool EnumProcessModules(unsigned long processId, HMODULE* modules, unsigned long capacity,
                        unsigned long* count) {
    // Only the calling process is served; a null count also answers false.
    if (processId != GetCurrentProcessId() || !count) return false;
    const std::vector<LoadedModule> loaded = LoadedModules();
    for (unsigned long i = 0; i < capacity && i < loaded.size(); ++i) modules[i] = loaded[i].handle;
    *count = static_cast<unsigned long>(loaded.size());
    return true;
}

bool GetVersionExA(OSVERSIONINFOEXA* info) {
    if (!info || (info->versionInfoSize != sizeof(OSVERSIONINFOEXA) &&
                  info->versionInfoSize != kPlainVersionInfoSize))
        return false;
    const std::uint32_t size = info->versionInfoSize;
    // Only the stated size is cleared, so a block of the plain 148-byte form is never written past
    // its end.
    std::memset(info, 0, size);
    info->versionInfoSize = size;
    info->platformId = VER_PLATFORM_WIN32_NT;
    utsname names{};
    if (uname(&names) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        // A release such as "6.1.0-x" gives 6, 1 and 0. Any field that does not parse stays 0.
        std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
        info->majorVersion = major;
        info->minorVersion = minor;
        info->buildNumber = build;
    }
    return true;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    // 2^47 bytes is the total used when no address-space limit applies.
    constexpr std::uint64_t kUserAddressSpace = std::uint64_t{1} << 47;
    rlimit limit{};
    // If getrlimit fails or the limit is unlimited, the default total is used.
    const bool limited = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    status->dwTotalVirtual = limited ? limit.rlim_cur : kUserAddressSpace;
    unsigned long pages = 0;
    // The first field of statm is the process's total size in pages; if the file is unreadable,
    // this counts as 0.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const std::uint64_t used =
        std::uint64_t{pages} * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // The result is clamped at 0, so usage at or above the total cannot wrap the unsigned
    // subtraction.
    status->dwAvailVirtual = status->dwTotalVirtual > used ? status->dwTotalVirtual - used : 0;
}

}  // namespace oslayer
