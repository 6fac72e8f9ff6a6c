// The leak checker's start and stop, its exception filter and its version flags.
#include "leakcheck/leak_checker.h"

#include <string>

#include "leakcheck/checker_state.h"
#include "leakcheck/hooks.h"
#include "leakcheck/leak_records.h"
#include "oslayer/debug_output.h"
#include "oslayer/thread_local_slots.h"

namespace leakcheck {
namespace {

// The number of module handles the list array holds, and the most that ListLoadedModules asks the
// helper for, so at most 128 lines are written.
constexpr unsigned long kMaxModules = 128;

// Set only by the exception filter: the record and context of the last exception that reached it.
oslayer::ExceptionRecord* lastExceptionRecord = nullptr;
void* lastExceptionContext = nullptr;

// A slot number, or 0 when none is left.
unsigned long NewSlot() {
    // Maps the system's out-of-slots answer to 0, so that 0 means "no slot" for FreeSlot,
    // FreeSlots and the slot getters.
    const unsigned long slot = oslayer::TlsAlloc();
    return slot == oslayer::TLS_OUT_OF_INDEXES ? 0 : slot;
}

// Frees only a set slot and resets it to 0, so a second call, or a call after a failed allocation,
// does nothing.
void FreeSlot(unsigned long& slot) {
    if (slot != 0) oslayer::TlsFree(slot);
    slot = 0;
}

// Writes the module path followed by `parts` as one debugger line, built by the helper's text
// builder.
void WriteBannerLine(gxutil::IGxUtil* utility, std::initializer_list<const char*> parts) {
    // Without a builder, no line is written.
    gxutil::ITextBuilder* builder = utility->CreateTextBuilder();
    if (!builder) return;
    builder->Append(State().modulePath);
    for (const char* part : parts) builder->Append(part);
    oslayer::OutputDebugStringA(builder->Text());
    utility->ReleaseTextBuilder(builder);
}

}  // namespace

// Built on the first call and shared by the checker and the leak records for the rest of the
// process.
CheckerState& State() {
    static CheckerState state;
    return state;
}

// Keeps the record and context and asks for the handler to run; a null block leaves both as they
// were.
long LeakCheckerExceptionFilter(oslayer::ExceptionPointers* pointers) {
    if (!pointers) return oslayer::EXCEPTION_CONTINUE_SEARCH;
    lastExceptionRecord = pointers->record;
    lastExceptionContext = pointers->context;
    return oslayer::EXCEPTION_EXECUTE_HANDLER;
}

void DetectWindowsVersion() {
    CheckerState& state = State();
    const oslayer::OSVERSIONINFOEXA& version = state.version;
    const auto major = version.majorVersion;
    const auto minor = version.minorVersion;
    VersionFlags flags;
    // For example, NT 5.1 sets nt51 and clears the other three NT flags, and Windows 4.10 sets
    // only windows410 of its three; a Windows platform with a major version other than 4 sets none
    // of them.
    if (version.platformId == oslayer::VER_PLATFORM_WIN32_NT) {
        flags.ntBelow4 = major < 4;
        flags.nt4 = major == 4;
        flags.nt50 = major == 5 && minor == 0;
        flags.nt51 = major == 5 && minor == 1;
    } else if (version.platformId == oslayer::VER_PLATFORM_WIN32_WINDOWS && major == 4) {
        flags.windows40 = minor == 0;
        flags.windows410 = minor == 10;
        flags.windows490 = minor == 90;
    } else if (version.platformId == oslayer::VER_PLATFORM_WIN32s) {
        flags.win32s = 1;
    }
    state.versionFlags = flags;
}

// Each step the stop undoes comes first, so a start that returns early still leaves state the stop
// can take down. Every early return leaves the checker inactive, since active is set only in
// StartActive.
void LeakChecker::StartLeakChecker(const CheckerSettings& settings) {
    CheckerState& state = State();
    state.previousFilter = oslayer::SetUnhandledExceptionFilter(LeakCheckerExceptionFilter);
    state.filterInstalled = true;
    oslayer::InitializeCriticalSection(&state.mapSection);
    state.mapSectionReady = true;
    oslayer::InitializeCriticalSection(&state.secondSection);
    state.secondSectionReady = true;
    if (!ReadVersion()) return;
    DetectWindowsVersion();
    if (!ReadModulePath()) return;
    AllocateSlots();
    // A null initialise gives no helper, and the start then ends before the enable word is even
    // stored.
    IUTIL = settings.initialise ? settings.initialise() : nullptr;
    state.utility = IUTIL;
    if (!IUTIL) return;
    state.enableWord = settings.enableWord;
    if (state.enableWord == 0) return;
    StartActive();
}

// Tries the extended structure first; when the system refuses that size, it retries with the plain
// size into the same zeroed buffer.
bool LeakChecker::ReadVersion() {
    oslayer::OSVERSIONINFOEXA& version = State().version;
    version = {};
    version.versionInfoSize = sizeof(oslayer::OSVERSIONINFOEXA);
    if (oslayer::GetVersionExA(&version)) return true;
    version.versionInfoSize = oslayer::kPlainVersionInfoSize;
    return oslayer::GetVersionExA(&version);
}

// The path buffer is zero-filled, and the module handle is looked up by that path. On any failure
// the buffer is freed and the path left null.
bool LeakChecker::ReadModulePath() {
    CheckerState& state = State();
    state.modulePath = static_cast<char*>(
        gxutil::gx_HeapAlloc(state.processHeap, oslayer::HEAP_ZERO_MEMORY, kModulePathSize));
    if (state.modulePath &&
        oslayer::GetModuleFileNameA(nullptr, state.modulePath, kModulePathSize) != 0) {
        state.module = oslayer::GetModuleHandleA(state.modulePath);
        if (state.module) return true;
    }
    gxutil::gx_HeapFree(state.processHeap, 0, state.modulePath);
    state.modulePath = nullptr;
    return false;
}

// The three numbered slots are kept both in members and in the shared state that the leak records
// read; the busy slot is kept only in the state.
void LeakChecker::AllocateSlots() {
    TLSLINENOIDX = NewSlot();
    TLSLINEFILEIDX = NewSlot();
    TLSSILENTASSERTIDX = NewSlot();
    CheckerState& state = State();
    state.lineSlot = TLSLINENOIDX;
    state.fileSlot = TLSLINEFILEIDX;
    state.silentSlot = TLSSILENTASSERTIDX;
    state.busySlot = NewSlot();
}

// The map is created under its section, and active is set only once the map exists, because
// TrackAllocation records only while active and then needs the map. The hooks go in last.
void LeakChecker::StartActive() {
    CheckerState& state = State();
    {
        oslayer::EnterCriticalSection(&state.mapSection);
        state.leakMap = IUTIL->CreateObjectMap(0);
        oslayer::LeaveCriticalSection(&state.mapSection);
    }
    if (!state.leakMap) return;
    state.active = true;
    WriteBannerLine(IUTIL,
                    {" GX : Hemlocke leak checking - Active - Version ", "2", ".", "0", "\r\n"});
    HookRuntimeMemory(1);
    // A module list mode of 0 lists the loaded modules once, at start.
    if (state.moduleListMode == 0) ListLoadedModules(1);
    HookGdiHandles();
    HookOleAllocators();
    HookKernel();
}

void LeakChecker::ListLoadedModules(int listFlag) {
    if (listFlag == 0 || !IUTIL) return;
    CheckerState& state = State();
    // The array lives only for this call; it is freed and the count reset even when listing fails.
    PAMODULES = static_cast<oslayer::HMODULE*>(gxutil::gx_HeapAlloc(
        state.processHeap, oslayer::HEAP_ZERO_MEMORY, kMaxModules * sizeof(oslayer::HMODULE)));
    if (!PAMODULES) return;
    if (IUTIL->ListProcessModules(oslayer::GetCurrentProcessId(), kMaxModules, PAMODULES,
                                  &MODCOUNT)) {
        for (unsigned long i = 0; i < MODCOUNT; ++i) {
            char path[4096];
            char handle[24];
            // A module whose path cannot be read still gets a line, with an empty path.
            if (oslayer::GetModuleFileNameA(PAMODULES[i], path, sizeof(path)) == 0) path[0] = 0;
            IUTIL->NumberToText(reinterpret_cast<std::uintptr_t>(PAMODULES[i]), handle,
                                sizeof(handle), 16);
            oslayer::OutputDebugStringA(std::string(path) + " GX : Loaded at " + handle + "\r\n");
        }
    }
    gxutil::gx_HeapFree(state.processHeap, 0, PAMODULES);
    PAMODULES = nullptr;
    MODCOUNT = 0;
}

void LeakChecker::StopLeakChecker() {
    CheckerState& state = State();
    // The previous filter is put back only when one existed; otherwise the checker's filter stays
    // installed.
    if (state.filterInstalled && state.previousFilter) {
        oslayer::SetUnhandledExceptionFilter(state.previousFilter);
        state.filterInstalled = false;
        state.previousFilter = nullptr;
    }
    gxutil::gx_HeapFree(state.processHeap, 0, PAMODULES);
    PAMODULES = nullptr;
    // Active is cleared first, so TrackAllocation stops recording while the report releases
    // resources. ReportLeaks frees every record and empties the map before the map itself is
    // released.
    if (state.active) {
        state.active = false;
        if (state.leakMap && state.leakMap->Count() > 0) ReportLeaks();
        oslayer::EnterCriticalSection(&state.mapSection);
        IUTIL->ReleaseObject(state.leakMap);
        state.leakMap = nullptr;
        oslayer::LeaveCriticalSection(&state.mapSection);
        WriteBannerLine(IUTIL, {" GX : Hemlocke leak checking - Inactive\r\n"});
    }
    FreeSlots();
    if (IUTIL) gxutil::UnInitialise(IUTIL);
    IUTIL = nullptr;
    state.utility = nullptr;
    state.enableWord = 0;
    // The sections are deleted only after the map they guard has been released.
    oslayer::DeleteCriticalSection(&state.mapSection);
    state.mapSectionReady = false;
    oslayer::DeleteCriticalSection(&state.secondSection);
    state.secondSectionReady = false;
    gxutil::gx_HeapFree(state.processHeap, 0, state.modulePath);
    state.modulePath = nullptr;
    state.module = nullptr;
    // Hooks stay in place until the process ends; inactive, they only pass calls on.
}

// The file slot may still hold the heap copy an assertion left. TlsGetValue gives only the calling
// thread's value, so only the main thread's copy is freed here.
void LeakChecker::FreeSlots() {
    CheckerState& state = State();
    FreeSlot(TLSLINENOIDX);
    if (TLSLINEFILEIDX != 0)
        gxutil::gx_HeapFree(state.processHeap, 0, oslayer::TlsGetValue(TLSLINEFILEIDX));
    FreeSlot(TLSLINEFILEIDX);
    FreeSlot(TLSSILENTASSERTIDX);
    state.lineSlot = state.fileSlot = state.silentSlot = 0;
}

LeakChecker& TheLeakChecker() {
    static LeakChecker checker;
    return checker;
}

void LeakCheckerModuleInit(const CheckerSettings& settings) {
    TheLeakChecker().StartLeakChecker(settings);
}

void LeakCheckerModuleTerm() {
    TheLeakChecker().StopLeakChecker();
}

bool LeakChecker::Active() const {
    return State().active;
}

unsigned long LeakChecker::BusySlot() const {
    return State().busySlot;
}

}  // namespace leakcheck
