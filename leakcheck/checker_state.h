// The leak checker's process-wide state, shared by its start and stop, its records and its hooks.
//
// Internal to leakcheck/: nothing outside this folder includes it. Written by the start and the
// stop on the main thread; read by the hooks on any thread (the leak map only under
// `mapSection`).
#pragma once

#include <cstdint>

#include "leakcheck/gxutil/gxutil.h"
#include "oslayer/critical_section.h"
#include "oslayer/exception_filter.h"
#include "oslayer/heap.h"
#include "oslayer/process_info.h"

namespace leakcheck {

struct VersionFlags {
    std::uint16_t ntBelow4 = 0;
    std::uint16_t nt4 = 0;
    std::uint16_t nt50 = 0;
    std::uint16_t nt51 = 0;
    std::uint16_t windows40 = 0;
    std::uint16_t windows410 = 0;
    std::uint16_t windows490 = 0;
    std::uint16_t win32s = 0;
};

struct CheckerState {
    oslayer::HeapHandle processHeap = nullptr;
    oslayer::TopLevelExceptionFilter previousFilter = nullptr;
    bool filterInstalled = false;
    oslayer::CriticalSection mapSection;
    bool mapSectionReady = false;
    oslayer::CriticalSection secondSection;
    bool secondSectionReady = false;
    oslayer::OSVERSIONINFOEXA version{};
    VersionFlags versionFlags;
    char* modulePath = nullptr;  // 260 bytes from the process heap
    oslayer::HMODULE module = nullptr;
    unsigned long lineSlot = 0;
    unsigned long fileSlot = 0;
    unsigned long silentSlot = 0;
    unsigned long busySlot = 0;
    std::uint16_t enableWord = 0;
    bool active = false;
    gxutil::IGxUtil* utility = nullptr;  // the checker's helper interface, for the hooks
    gxutil::IObjectMap* leakMap = nullptr;
    bool kernelHooksInstalled = false;
    bool runtimeHooksInstalled = false;
    std::uint16_t moduleListMode = 0;  // 0 writes the module list
};

CheckerState& State();

inline constexpr std::size_t kModulePathSize = 260;

}  // namespace leakcheck
