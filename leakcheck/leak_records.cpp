// Leak records: tracking, untracking, the leak report and the assertion hook.
#include "leakcheck/leak_records.h"

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "leakcheck/checker_state.h"
#include "oslayer/debug_output.h"
#include "oslayer/message_box.h"
#include "oslayer/thread_local_slots.h"

namespace leakcheck {
namespace {

// Enters the map's section only while it exists, as the start and stop create and delete it.
class MapLock {
  public:
    // The ready flag is read once, so the destructor leaves the section only when the constructor
    // entered it; without the section, the map code runs unguarded.
    MapLock() : ready_(State().mapSectionReady) {
        if (ready_) oslayer::EnterCriticalSection(&State().mapSection);
    }
    ~MapLock() {
        if (ready_) oslayer::LeaveCriticalSection(&State().mapSection);
    }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

  private:
    bool ready_;
};

// The file copy and the record both come from the process heap, and the record owns its file text.
void FreeRecord(LeakRecord* record) {
    if (record->file) gxutil::gx_HeapFree(State().processHeap, 0, record->file);
    gxutil::gx_HeapFree(State().processHeap, 0, record);
}

// Slots hold numbers as pointer-sized values, as AssertFailedHook stores a line; an empty slot
// reads as 0.
std::uintptr_t SlotNumber(unsigned long slot) {
    return reinterpret_cast<std::uintptr_t>(oslayer::TlsGetValue(slot));
}

// Answers an empty string when there is no helper or the conversion fails, so a leak line is still
// built, with that number missing.
std::string NumberText(std::uint64_t number, int radix) {
    char buffer[24];
    gxutil::IGxUtil* utility = State().utility;
    if (!utility || !utility->NumberToText(number, buffer, sizeof(buffer), radix)) return {};
    return buffer;
}

// A leak line is as long as it needs to be, so that file, line and size always show, however
// long the module path is.
std::string LeakLine(const LeakRecord& record) {
    std::string line = " GX ";
    line += State().modulePath ? State().modulePath : "";
    // A file without a line, or a line without a file, counts as unlocated, and the caller's
    // address is shown instead.
    const bool located = record.file && record.line != 0;
    const bool block = record.type == LeakType::MemoryBlock;
    if (located) {
        line += block ? " : Leak detected in file " : " : Resource Leak detected in file ";
        line += record.file;
        line += ", line " + NumberText(static_cast<std::uint64_t>(record.line), 10);
        line += block ? " of " + NumberText(record.size, 10) + " bytes\r\n"
                      : std::string(" of type ") + LeakTypeName(record.type) + "\r\n";
    } else {
        line += block ? " : Leak detected of " + NumberText(record.size, 10) + " bytes at "
                      : std::string(" : Resource Leak detected of type ") +
                            LeakTypeName(record.type) + " at ";
        line += NumberText(reinterpret_cast<std::uintptr_t>(record.caller), 16) + "\r\n";
    }
    return line;
}

// A memory block goes back to its own heap, or to the process heap when none was recorded. The
// five GDI object types are deleted, a GetDC context is released with the window kept in extra,
// and heaps, task memory and BSTRs are left as they are.
void ReleaseResource(const LeakRecord& record) {
    auto* handle = reinterpret_cast<void*>(record.key);
    switch (record.type) {
        case LeakType::MemoryBlock:
            gxutil::gx_HeapFree(record.heap ? record.heap : State().processHeap, 0, handle);
            break;
        case LeakType::Bitmap:
        case LeakType::Palette:
        case LeakType::Font:
        case LeakType::Brush:
        case LeakType::Pen:
            gxutil::gx_DeleteObject(static_cast<oslayer::HGDIOBJ>(handle));
            break;
        case LeakType::DeviceContext:
            gxutil::gx_DeleteDC(static_cast<oslayer::HDC>(handle));
            break;
        case LeakType::WindowDeviceContext:
            gxutil::gx_ReleaseDC(static_cast<oslayer::HWND>(record.extra),
                                 static_cast<oslayer::HDC>(handle));
            break;
        default:
            break;
    }
}

}  // namespace

const char* LeakTypeName(LeakType type) {
    switch (type) {
        case LeakType::Bitmap:
            return "HBITMAP";
        case LeakType::DeviceContext:
            return "HDC";
        case LeakType::WindowDeviceContext:
            return "HDC GetDC()";
        case LeakType::Palette:
            return "HPALETTE";
        case LeakType::Font:
            return "HFONT";
        case LeakType::Brush:
            return "HBRUSH";
        case LeakType::Pen:
            return "HPEN";
        case LeakType::TaskMemory:
            return "oiCoTaskMemAlloc";
        case LeakType::Bstr:
            return "BSTR";
        default:
            return "";
    }
}

// Inactive, nothing is recorded and nothing is taken from the thread's slots. The file pointer
// moves from the slot into the record, so the slot is cleared and the record later frees the text.
bool TrackAllocation(std::uintptr_t key, std::size_t size, void* caller, LeakType type,
                     std::uintptr_t extra, oslayer::HeapHandle heap) {
    CheckerState& state = State();
    if (!state.active) return false;
    auto* record = static_cast<LeakRecord*>(
        gxutil::gx_HeapAlloc(state.processHeap, oslayer::HEAP_ZERO_MEMORY, sizeof(LeakRecord)));
    if (!record) return false;
    *record = {key, size, nullptr, 0, caller, type, extra, heap};
    if (auto* file = static_cast<char*>(oslayer::TlsGetValue(state.fileSlot))) {
        record->file = file;
        oslayer::TlsSetValue(state.fileSlot, nullptr);
    }
    if (const std::uintptr_t line = SlotNumber(state.lineSlot); line != 0) {
        // The line is stored one higher than the slot held: a pending 41 is recorded as 42.
        record->line = static_cast<long>(line) + 1;
        oslayer::TlsSetValue(state.lineSlot, nullptr);
    }
    bool added = false;
    {
        // An older record under the same key is freed before the new one is added. With no map, or
        // when Add fails, the new record and its file copy are freed and false is answered.
        MapLock lock;
        if (state.leakMap) {
            if (auto* replaced = static_cast<LeakRecord*>(state.leakMap->Lookup(key)))
                FreeRecord(replaced);
            added = state.leakMap->Add(key, record);
        }
    }
    if (!added) FreeRecord(record);
    // Cleared on every path past the active check, so a pending line never carries over to a later
    // allocation.
    oslayer::TlsSetValue(state.lineSlot, nullptr);
    return added;
}

// The record is freed before removal; a key that was never recorded frees nothing and answers the
// map's Remove result.
bool UntrackAllocation(std::uintptr_t key) {
    CheckerState& state = State();
    MapLock lock;
    if (!state.leakMap) return false;
    if (auto* record = static_cast<LeakRecord*>(state.leakMap->Lookup(key))) FreeRecord(record);
    return state.leakMap->Remove(key);
}

// Keys are collected first and removed only after the iterator is released, so the map does not
// change during the walk; a null heap removes nothing.
void UntrackBlocksOf(oslayer::HeapHandle heap) {
    CheckerState& state = State();
    MapLock lock;
    if (!state.leakMap || !heap) return;
    std::vector<std::uintptr_t> keys;
    if (gxutil::IObjectMapIterator* iterator = state.leakMap->CreateIterator()) {
        for (bool more = iterator->First(); more; more = iterator->Next()) {
            std::uintptr_t key = 0;
            auto* record = static_cast<LeakRecord*>(iterator->Current(&key));
            if (record && record->type == LeakType::MemoryBlock && record->heap == heap)
                keys.push_back(key);
        }
        iterator->Release();
    }
    for (std::uintptr_t key : keys) {
        FreeRecord(static_cast<LeakRecord*>(state.leakMap->Lookup(key)));
        state.leakMap->Remove(key);
    }
}

// Runs Count steps from First; each record is written, its resource released and the record freed.
// Clear then drops the freed pointers from the map.
void ReportLeaks() {
    CheckerState& state = State();
    MapLock lock;
    if (!state.leakMap) return;
    const std::size_t count = state.leakMap->Count();
    if (gxutil::IObjectMapIterator* iterator = state.leakMap->CreateIterator()) {
        iterator->First();
        for (std::size_t i = 0; i < count; ++i) {
            std::uintptr_t key = 0;
            auto* record = static_cast<LeakRecord*>(iterator->Current(&key));
            ReportLeak(key, record, 1);
            iterator->Next();
        }
        iterator->Release();
    }
    state.leakMap->Clear();
}

void ReportLeak(std::uintptr_t key, LeakRecord* record, int flag) {
    // A null record or a zero key writes nothing and keeps both the record and its resource.
    if (flag != 1 || key == 0 || !record) return;
    oslayer::OutputDebugStringA(LeakLine(*record));
    ReleaseResource(*record);
    FreeRecord(record);
}

// A non-null file replaces any copy still pending, and an empty name leaves no copy. The silent
// marker is cleared when seen, so it silences one assertion only.
long AssertFailedHook(long line, const char* file) {
    CheckerState& state = State();
    oslayer::TlsSetValue(state.lineSlot, reinterpret_cast<void*>(static_cast<std::intptr_t>(line)));
    if (file) {
        gxutil::gx_HeapFree(state.processHeap, 0, oslayer::TlsGetValue(state.fileSlot));
        oslayer::TlsSetValue(state.fileSlot, nullptr);
        const std::size_t length = std::strlen(file);
        if (length > 0) {
            // length + 1 bytes, so the terminator is copied too.
            auto* copy = static_cast<char*>(gxutil::gx_HeapAlloc(state.processHeap, 0, length + 1));
            if (copy) {
                std::memcpy(copy, file, length + 1);
                oslayer::TlsSetValue(state.fileSlot, copy);
            }
        }
    }
    if (oslayer::TlsGetValue(state.silentSlot)) {
        oslayer::TlsSetValue(state.silentSlot, nullptr);
        return line;
    }
    const std::string text = "Assert failed on line " + std::to_string(line) + " of " +
                             (file ? file : "") + ". Press Retry to Debug, Abort to GPF.";
    // Retry raises SIGTRAP and Abort raises SIGSEGV; Ignore, or any other answer, returns the
    // line.
    switch (oslayer::MessageBoxA(nullptr, text, "Assertion failed",
                                 oslayer::MB_ABORTRETRYIGNORE | oslayer::MB_ICONWARNING)) {
        case oslayer::IDRETRY:
            std::raise(SIGTRAP);
            break;
        case oslayer::IDABORT:
            std::raise(SIGSEGV);
            break;
        default:
            break;
    }
    return line;
}

}  // namespace leakcheck
