// The replacement functions and their installation through the helper library's HookImport.
#include "leakcheck/hooks.h"

#include <cstdint>

#include "leakcheck/checker_state.h"
#include "leakcheck/leak_records.h"
#include "oslayer/debug_output.h"
#include "oslayer/imports.h"
#include "oslayer/thread_local_slots.h"

namespace leakcheck {
namespace {

// Every tracked kind, whether blocks, heaps, graphics handles or BSTRs, is keyed by its integer
// address in the same map.
std::uintptr_t KeyOf(const void* resource) {
    return reinterpret_cast<std::uintptr_t>(resource);
}

// The busy marker makes the calling thread's next tracked operation skip its record keeping.
bool TakeBusyMarker() {
    // Slot 0 means no slot was set up, so no call is ever treated as busy. Clearing the value
    // makes the marker last for exactly one tracked call on this thread.
    const unsigned long slot = State().busySlot;
    if (slot == 0 || !oslayer::TlsGetValue(slot)) return false;
    oslayer::TlsSetValue(slot, nullptr);
    return true;
}

// Runs `release` and, when it succeeds, removes the record, both under the map's section, so
// that no other thread can take the freed address and record it in between.
template <typename Release>
auto ReleaseAndUntrack(const void* resource, Release release) {
    // Before the map section is ready, the release and untracking run without a lock. The result
    // may be a bool or an int; any non-zero result counts as success and removes the record.
    CheckerState& state = State();
    const bool locked = state.mapSectionReady;
    if (locked) oslayer::EnterCriticalSection(&state.mapSection);
    auto result = release();
    if (result && state.active) UntrackAllocation(KeyOf(resource));
    if (locked) oslayer::LeaveCriticalSection(&state.mapSection);
    return result;
}

// A null block, meaning a failed allocation, is not recorded, and nothing is recorded while the
// checker is inactive.
void TrackBlock(void* block, std::size_t size, void* caller, LeakType type,
                oslayer::HeapHandle heap) {
    if (block && State().active) TrackAllocation(KeyOf(block), size, caller, type, 0, heap);
}

// A resize succeeded (`result` non-null) or freed the block (null result for size 0): the
// records follow the block.
void FollowResize(void* block, void* result, std::size_t size, void* caller, LeakType type,
                  oslayer::HeapHandle heap) {
    // Example: a resize of p to 100 bytes that gives q drops p's record and records q with 100
    // bytes. A resize of p to 0 that gives null only drops p. A resize from a null block adds a
    // record without dropping any. A null result for a non-zero size keeps p's record, since p is
    // still allocated.
    if (!State().active) return;
    if (block && (result || size == 0)) UntrackAllocation(KeyOf(block));
    TrackBlock(result, size, caller, type, heap);
}

// The runtime's memory functions.

template <void* (*Allocate)(std::size_t)>
void* RuntimeAllocation(std::size_t bytes) {
    // The return address is read first, so the record names the program code that called the
    // replacement. The busy marker is taken before the allocation so that the skipped record
    // belongs to this very call. Each Allocate argument yields a separate replacement function.
    void* caller = __builtin_return_address(0);
    const bool busy = TakeBusyMarker();
    void* block = Allocate(bytes);
    if (!busy) TrackBlock(block, bytes, caller, LeakType::MemoryBlock, oslayer::GetProcessHeap());
    return block;
}

void* RuntimeCalloc(std::size_t count, std::size_t size) {
    void* caller = __builtin_return_address(0);
    const bool busy = TakeBusyMarker();
    void* block = oslayer::MemCalloc(count, size);
    if (!busy)
        TrackBlock(block, count * size, caller, LeakType::MemoryBlock, oslayer::GetProcessHeap());
    return block;
}

void* RuntimeRealloc(void* block, std::size_t bytes) {
    void* caller = __builtin_return_address(0);
    const bool busy = TakeBusyMarker();
    void* result = oslayer::MemRealloc(block, bytes);
    if (!busy)
        FollowResize(block, result, bytes, caller, LeakType::MemoryBlock,
                     oslayer::GetProcessHeap());
    return result;
}

void RuntimeFree(void* block) {
    // Under the busy marker the block is freed without touching its record. A null block makes the
    // lambda answer false, so nothing is freed or untracked.
    if (TakeBusyMarker()) return oslayer::MemFree(block);
    ReleaseAndUntrack(block, [&] {
        if (!block) return false;
        oslayer::MemFree(block);
        return true;
    });
}

void RuntimeDispose(void* block, oslayer::ReleaseRoutine release) {
    // Handled the same way as RuntimeFree, with the release routine passed through to the real
    // dispose.
    if (TakeBusyMarker()) return oslayer::MemDispose(block, release);
    ReleaseAndUntrack(block, [&] {
        if (!block) return false;
        oslayer::MemDispose(block, release);
        return true;
    });
}

void RuntimeDisposeVirtual(void* object, int index) {
    // Handled the same way as RuntimeFree; the index is passed through unchanged.
    if (TakeBusyMarker()) return oslayer::MemDisposeVirtual(object, index);
    ReleaseAndUntrack(object, [&] {
        if (!object) return false;
        oslayer::MemDisposeVirtual(object, index);
        return true;
    });
}

// The kernel's heap and thread functions.

oslayer::HeapHandle HeapCreateHook(unsigned long options, std::size_t initial,
                                   std::size_t maximum) {
    void* caller = __builtin_return_address(0);
    oslayer::HeapHandle heap = gxutil::gx_HeapCreate(options, initial, maximum);
    // Heaps are recorded with size 0 and never consult the busy marker.
    if (heap && State().active) TrackAllocation(KeyOf(heap), 0, caller, LeakType::Heap);
    return heap;
}

bool HeapDestroyHook(oslayer::HeapHandle heap) {
    // On success, the records of the heap's blocks are dropped first, and then the heap's own
    // record through ReleaseAndUntrack, all while the map section is held.
    return ReleaseAndUntrack(heap, [&] {
        const bool destroyed = gxutil::gx_HeapDestroy(heap);
        if (destroyed && State().active) UntrackBlocksOf(heap);
        return destroyed;
    });
}

void* HeapAllocHook(oslayer::HeapHandle heap, unsigned long flags, std::size_t bytes) {
    void* caller = __builtin_return_address(0);
    const bool busy = TakeBusyMarker();
    void* block = gxutil::gx_HeapAlloc(heap, flags, bytes);
    // The heap goes with the block's record, which lets HeapDestroyHook find and drop the heap's
    // blocks later.
    if (!busy) TrackBlock(block, bytes, caller, LeakType::MemoryBlock, heap);
    return block;
}

bool HeapFreeHook(oslayer::HeapHandle heap, unsigned long flags, void* block) {
    if (TakeBusyMarker()) return gxutil::gx_HeapFree(heap, flags, block);
    // Under the busy marker the block is freed while its record stays; otherwise the record is
    // dropped only when HeapFree succeeds.
    return ReleaseAndUntrack(block, [&] { return gxutil::gx_HeapFree(heap, flags, block); });
}

void* HeapReAllocHook(oslayer::HeapHandle heap, unsigned long flags, void* block,
                      std::size_t bytes) {
    void* caller = __builtin_return_address(0);
    const bool busy = TakeBusyMarker();
    void* result = gxutil::gx_HeapReAlloc(heap, flags, block, bytes);
    // Records change only when the resize gives a block; a failed resize leaves the old block's
    // record as it was.
    if (!busy && result) FollowResize(block, result, bytes, caller, LeakType::MemoryBlock, heap);
    return result;
}

oslayer::ThreadHandle CreateThreadHook(std::size_t stackSize, oslayer::ThreadStartRoutine start,
                                       void* parameter, unsigned long* threadId) {
    // Threads are passed straight through to the real function and are not recorded.
    return gxutil::gx_CreateThread(stackSize, start, parameter, threadId);
}

void ExitThreadHook(unsigned long exitCode) {
    // Writes a debug line before the thread ends so the debug output shows each exit.
    oslayer::OutputDebugStringA(" GX Exiting Thread");
    gxutil::gx_ExitThread(exitCode);
}

// Graphics objects, device contexts, task memory and BSTRs: creation functions of any signature.

template <auto Create, LeakType Type>
struct CreationHook;

// The partial specialisation deduces the result and argument types from the creation function's
// pointer. Each instantiation is a separate static function with exactly the hooked signature, so
// its address can replace the import. A null handle is not recorded.
template <typename Result, typename... Arguments, Result (*Create)(Arguments...), LeakType Type>
struct CreationHook<Create, Type> {
    static Result Replacement(Arguments... arguments) {
        void* caller = __builtin_return_address(0);
        Result handle = Create(arguments...);
        if (handle && State().active) TrackAllocation(KeyOf(handle), 0, caller, Type);
        return handle;
    }
};

template <auto Release>
struct ReleaseHook;

// Matches release functions that take one handle; a non-zero result removes the handle's record.
template <typename Result, typename Handle, Result (*Release)(Handle)>
struct ReleaseHook<Release> {
    static Result Replacement(Handle handle) {
        return ReleaseAndUntrack(handle, [&] { return Release(handle); });
    }
};

oslayer::HDC GetDCHook(oslayer::HWND window) {
    void* caller = __builtin_return_address(0);
    // A null or invalid window answers null without calling the real GetDC. The window handle is
    // stored with the device context's record.
    if (!window || !oslayer::IsWindow(window)) return nullptr;
    oslayer::HDC dc = gxutil::gx_GetDC(window);
    if (dc && State().active)
        TrackAllocation(KeyOf(dc), 0, caller, LeakType::WindowDeviceContext,
                        static_cast<std::uintptr_t>(window));
    return dc;
}

int ReleaseDCHook(oslayer::HWND window, oslayer::HDC dc) {
    // A null window or device context answers 0 without releasing anything. The real result is
    // turned into 1 or 0 for ReleaseAndUntrack.
    if (!window || !dc) return 0;
    return ReleaseAndUntrack(dc, [&] { return gxutil::gx_ReleaseDC(window, dc) ? 1 : 0; });
}

void* TaskMemAllocHook(std::size_t bytes) {
    void* caller = __builtin_return_address(0);
    void* block = gxutil::gx_CoTaskMemAlloc(bytes);
    // Task memory ignores the busy marker and is recorded without a heap.
    TrackBlock(block, bytes, caller, LeakType::TaskMemory, nullptr);
    return block;
}

void TaskMemFreeHook(void* block) {
    ReleaseAndUntrack(block, [&] {
        if (!block) return false;
        gxutil::gx_CoTaskMemFree(block);
        return true;
    });
}

void* TaskMemReallocHook(void* block, std::size_t bytes) {
    void* caller = __builtin_return_address(0);
    void* result = gxutil::gx_CoTaskMemRealloc(block, bytes);
    // Follows the same record rules as FollowResize: a resize to 0 that answers null only drops
    // the old record.
    FollowResize(block, result, bytes, caller, LeakType::TaskMemory, nullptr);
    return result;
}

oslayer::BSTR SysAllocStringHook(const oslayer::OLECHAR* text) {
    void* caller = __builtin_return_address(0);
    oslayer::BSTR result = gxutil::gx_SysAllocString(text);
    if (result && State().active) TrackAllocation(KeyOf(result), 0, caller, LeakType::Bstr);
    return result;
}

void SysFreeStringHook(oslayer::BSTR text) {
    // A null BSTR is neither freed nor untracked.
    ReleaseAndUntrack(text, [&] {
        if (!text) return false;
        gxutil::gx_SysFreeString(text);
        return true;
    });
}

// Without a helper interface nothing is installed. The previous import entry is not kept, and
// HookImport's answer is ignored, so a function the module does not import is skipped without
// notice.
template <typename Function>
void Hook(const char* dll, const char* function, Function* replacement) {
    CheckerState& state = State();
    if (!state.utility) return;
    state.utility->HookImport(state.module, dll, function, reinterpret_cast<void*>(replacement),
                              nullptr);
}

constexpr const char* kRuntime = "v60runx.dll";
constexpr const char* kKernel = "kernel32.dll";
constexpr const char* kGraphics = "gdi32.dll";
constexpr const char* kUser = "user32.dll";

}  // namespace

void HookRuntimeMemory(int install) {
    // With install 0, nothing is hooked and runtimeHooksInstalled is left unset.
    if (install == 0) return;
    Hook(kRuntime, "Vlt$NewMemZ", RuntimeAllocation<oslayer::MemAllocZeroed>);
    Hook(kRuntime, "Vlt$NewMemB", RuntimeAllocation<oslayer::MemAllocBlank>);
    Hook(kRuntime, "Vlt$NewMemT", RuntimeAllocation<oslayer::MemAllocTyped>);
    Hook(kRuntime, "_malloc", RuntimeAllocation<oslayer::MemAlloc>);
    Hook(kRuntime, "_calloc", RuntimeCalloc);
    Hook(kRuntime, "_realloc", RuntimeRealloc);
    Hook(kRuntime, "Vlt$DISPOSEref", RuntimeDispose);
    Hook(kRuntime, "Vlt$DISPOSEvref", RuntimeDisposeVirtual);
    Hook(kRuntime, "_free", RuntimeFree);
    // memset and storecstr are pointed directly at the oslayer functions, so they get no record
    // keeping.
    Hook(kRuntime, "_memset", oslayer::MemSet);
    Hook(kRuntime, "Vlt$storecstr", oslayer::StoreCString);
    Hook(kRuntime, "Vlt$AssertFailed", AssertFailedHook);
    State().runtimeHooksInstalled = true;
}

void HookGdiHandles() {
    Hook(kGraphics, "CreateBitmap",
         CreationHook<gxutil::gx_CreateBitmap, LeakType::Bitmap>::Replacement);
    Hook(kGraphics, "CreateBitmapIndirect",
         CreationHook<gxutil::gx_CreateBitmapIndirect, LeakType::Bitmap>::Replacement);
    Hook(kGraphics, "CreateCompatibleBitmap",
         CreationHook<gxutil::gx_CreateCompatibleBitmap, LeakType::Bitmap>::Replacement);
    Hook(kGraphics, "CreateDiscardableBitmap",
         CreationHook<gxutil::gx_CreateDiscardableBitmap, LeakType::Bitmap>::Replacement);
    Hook(kGraphics, "CreateDIBitmap",
         CreationHook<gxutil::gx_CreateDIBitmap, LeakType::Bitmap>::Replacement);
    Hook(kGraphics, "CreateDIBSection",
         CreationHook<gxutil::gx_CreateDIBSection, LeakType::Bitmap>::Replacement);
    Hook(kGraphics, "CreatePalette",
         CreationHook<gxutil::gx_CreatePalette, LeakType::Palette>::Replacement);
    Hook(kGraphics, "CreateHalftonePalette",
         CreationHook<gxutil::gx_CreateHalftonePalette, LeakType::Palette>::Replacement);
    Hook(kGraphics, "CreateFontA",
         CreationHook<gxutil::gx_CreateFontA, LeakType::Font>::Replacement);
    Hook(kGraphics, "CreateFontW",
         CreationHook<gxutil::gx_CreateFontW, LeakType::Font>::Replacement);
    Hook(kGraphics, "CreateFontIndirectA",
         CreationHook<gxutil::gx_CreateFontIndirectA, LeakType::Font>::Replacement);
    Hook(kGraphics, "CreateFontIndirectW",
         CreationHook<gxutil::gx_CreateFontIndirectW, LeakType::Font>::Replacement);
    Hook(kGraphics, "CreatePen", CreationHook<gxutil::gx_CreatePen, LeakType::Pen>::Replacement);
    Hook(kGraphics, "CreatePenIndirect",
         CreationHook<gxutil::gx_CreatePenIndirect, LeakType::Pen>::Replacement);
    Hook(kGraphics, "DeleteObject", ReleaseHook<gxutil::gx_DeleteObject>::Replacement);
    Hook(kGraphics, "CreateCompatibleDC",
         CreationHook<gxutil::gx_CreateCompatibleDC, LeakType::DeviceContext>::Replacement);
    Hook(kGraphics, "CreateDCA",
         CreationHook<gxutil::gx_CreateDCA, LeakType::DeviceContext>::Replacement);
    Hook(kGraphics, "CreateDCW",
         CreationHook<gxutil::gx_CreateDCW, LeakType::DeviceContext>::Replacement);
    Hook(kGraphics, "DeleteDC", ReleaseHook<gxutil::gx_DeleteDC>::Replacement);
    Hook(kUser, "GetDC", GetDCHook);
    Hook(kUser, "ReleaseDC", ReleaseDCHook);
}

void HookOleAllocators() {
    // The "oi" prefix of these names is stripped by the helper library's HookImport before the
    // import is looked up.
    Hook("ole32.dll", "oiCoTaskMemAlloc", TaskMemAllocHook);
    Hook("ole32.dll", "oiCoTaskMemFree", TaskMemFreeHook);
    Hook("ole32.dll", "oiCoTaskMemRealloc", TaskMemReallocHook);
    Hook("oleaut32.dll", "oiSysAllocString", SysAllocStringHook);
    Hook("oleaut32.dll", "oiSysFreeString", SysFreeStringHook);
}

void HookKernel() {
    Hook(kKernel, "ExitThread", ExitThreadHook);
    Hook(kKernel, "HeapCreate", HeapCreateHook);
    Hook(kKernel, "HeapDestroy", HeapDestroyHook);
    Hook(kKernel, "HeapAlloc", HeapAllocHook);
    Hook(kKernel, "HeapFree", HeapFreeHook);
    Hook(kKernel, "HeapReAlloc", HeapReAllocHook);
    Hook(kKernel, "CreateThread", CreateThreadHook);
    // The flag is set after all seven hook attempts, whether or not each of them found its import.
    State().kernelHooksInstalled = true;
}

}  // namespace leakcheck
