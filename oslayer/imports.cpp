// The import table, its directory by library and function name, and the exchange of entries.
#include "oslayer/imports.h"

#include <algorithm>
#include <cctype>
#include <type_traits>

namespace oslayer {
namespace {

// One row of the directory: a library and function name, and two accessors that read and overwrite
// the matching ImportTable member.
struct ImportEntry {
    std::string_view dll;
    std::string_view function;
    void* (*get)();
    void (*set)(void*);
};

// Member is a pointer to an ImportTable field; one instantiation per field yields an ordinary
// function pointer that fits in a plain array.
template <auto Member>
void* GetEntry() {
    return reinterpret_cast<void*>(Imports().*Member);
}

// Pointer is the field's own function-pointer type, so the replacement is cast back to exactly
// that type before it is stored.
template <auto Member>
void SetEntry(void* replacement) {
    using Pointer = std::remove_reference_t<decltype(Imports().*Member)>;
    Imports().*Member = reinterpret_cast<Pointer>(replacement);
}

// Keeps each row to one line and ties the get and set accessors to the same member, so the two
// cannot name different fields.
#define TESSIK_IMPORT(dll, function, member)                                          \
    ImportEntry {                                                                     \
        dll, function, GetEntry<&ImportTable::member>, SetEntry<&ImportTable::member> \
    }

constexpr std::string_view kRuntime = "v60runx.dll";
constexpr std::string_view kKernel = "kernel32.dll";
constexpr std::string_view kGraphics = "gdi32.dll";
constexpr std::string_view kUser = "user32.dll";
constexpr std::string_view kOle = "ole32.dll";
constexpr std::string_view kOleAutomation = "oleaut32.dll";

// Searched in order by ExchangeImport; the first row matching both names wins, so each library and
// function pair appears once. Function names are compared exactly, library names ignoring case.
const ImportEntry kDirectory[] = {
    TESSIK_IMPORT(kRuntime, "Vlt$NewMemZ", MemAllocZeroed),
    TESSIK_IMPORT(kRuntime, "Vlt$NewMemB", MemAllocBlank),
    TESSIK_IMPORT(kRuntime, "Vlt$NewMemT", MemAllocTyped),
    TESSIK_IMPORT(kRuntime, "_malloc", MemAlloc),
    TESSIK_IMPORT(kRuntime, "_calloc", MemCalloc),
    TESSIK_IMPORT(kRuntime, "_realloc", MemRealloc),
    TESSIK_IMPORT(kRuntime, "Vlt$DISPOSEref", MemDispose),
    TESSIK_IMPORT(kRuntime, "Vlt$DISPOSEvref", MemDisposeVirtual),
    TESSIK_IMPORT(kRuntime, "_free", MemFree),
    TESSIK_IMPORT(kRuntime, "_memset", MemSet),
    TESSIK_IMPORT(kRuntime, "Vlt$storecstr", StoreCString),
    TESSIK_IMPORT(kRuntime, "Vlt$AssertFailed", AssertFailed),
    TESSIK_IMPORT(kKernel, "HeapCreate", HeapCreate),
    TESSIK_IMPORT(kKernel, "HeapDestroy", HeapDestroy),
    TESSIK_IMPORT(kKernel, "HeapAlloc", HeapAlloc),
    TESSIK_IMPORT(kKernel, "HeapFree", HeapFree),
    TESSIK_IMPORT(kKernel, "HeapReAlloc", HeapReAlloc),
    TESSIK_IMPORT(kKernel, "CreateThread", CreateThread),
    TESSIK_IMPORT(kKernel, "ExitThread", ExitThread),
    TESSIK_IMPORT(kGraphics, "CreateBitmap", CreateBitmap),
    TESSIK_IMPORT(kGraphics, "CreateBitmapIndirect", CreateBitmapIndirect),
    TESSIK_IMPORT(kGraphics, "CreateCompatibleBitmap", CreateCompatibleBitmap),
    TESSIK_IMPORT(kGraphics, "CreateDiscardableBitmap", CreateDiscardableBitmap),
    TESSIK_IMPORT(kGraphics, "CreateDIBitmap", CreateDIBitmap),
    TESSIK_IMPORT(kGraphics, "CreateDIBSection", CreateDIBSection),
    TESSIK_IMPORT(kGraphics, "CreatePalette", CreatePalette),
    TESSIK_IMPORT(kGraphics, "CreateHalftonePalette", CreateHalftonePalette),
    TESSIK_IMPORT(kGraphics, "CreateFontA", CreateFontA),
    TESSIK_IMPORT(kGraphics, "CreateFontW", CreateFontW),
    TESSIK_IMPORT(kGraphics, "CreateFontIndirectA", CreateFontIndirectA),
    TESSIK_IMPORT(kGraphics, "CreateFontIndirectW", CreateFontIndirectW),
    TESSIK_IMPORT(kGraphics, "CreatePen", CreatePen),
    TESSIK_IMPORT(kGraphics, "CreatePenIndirect", CreatePenIndirect),
    TESSIK_IMPORT(kGraphics, "DeleteObject", DeleteObject),
    TESSIK_IMPORT(kGraphics, "CreateCompatibleDC", CreateCompatibleDC),
    TESSIK_IMPORT(kGraphics, "CreateDCA", CreateDCA),
    TESSIK_IMPORT(kGraphics, "CreateDCW", CreateDCW),
    TESSIK_IMPORT(kGraphics, "DeleteDC", DeleteDC),
    TESSIK_IMPORT(kUser, "GetDC", GetDC),
    TESSIK_IMPORT(kUser, "ReleaseDC", ReleaseDC),
    TESSIK_IMPORT(kOle, "CoTaskMemAlloc", CoTaskMemAlloc),
    TESSIK_IMPORT(kOle, "CoTaskMemFree", CoTaskMemFree),
    TESSIK_IMPORT(kOle, "CoTaskMemRealloc", CoTaskMemRealloc),
    TESSIK_IMPORT(kOleAutomation, "SysAllocString", SysAllocString),
    TESSIK_IMPORT(kOleAutomation, "SysFreeString", SysFreeString),
};

#undef TESSIK_IMPORT

bool SameLibrary(std::string_view left, std::string_view right) {
    // ranges::equal also compares lengths, so a prefix does not match; the unsigned char cast
    // keeps tolower defined for bytes above 127. Example: KERNEL32.DLL matches kernel32.dll, while
    // kernel32 does not.
    return std::ranges::equal(left, right, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

ImportTable& Imports() {
    // Aggregate initialization fills fields in declaration order, so this list must follow the
    // member order of ImportTable; built on first call, each entry starts as the oslayer function
    // of the same name.
    static ImportTable table = {
        oslayer::MemAllocZeroed,
        oslayer::MemAllocBlank,
        oslayer::MemAllocTyped,
        oslayer::MemAlloc,
        oslayer::MemCalloc,
        oslayer::MemRealloc,
        oslayer::MemDispose,
        oslayer::MemDisposeVirtual,
        oslayer::MemFree,
        oslayer::MemSet,
        oslayer::StoreCString,
        oslayer::AssertFailed,
        oslayer::HeapCreate,
        oslayer::HeapDestroy,
        oslayer::HeapAlloc,
        oslayer::HeapFree,
        oslayer::HeapReAlloc,
        oslayer::CreateThread,
        oslayer::ExitThread,
        oslayer::CreateBitmap,
        oslayer::CreateBitmapIndirect,
        oslayer::CreateCompatibleBitmap,
        oslayer::CreateDiscardableBitmap,
        oslayer::CreateDIBitmap,
        oslayer::CreateDIBSection,
        oslayer::CreatePalette,
        oslayer::CreateHalftonePalette,
        oslayer::CreateFontA,
        oslayer::CreateFontW,
        oslayer::CreateFontIndirectA,
        oslayer::CreateFontIndirectW,
        oslayer::CreatePen,
        oslayer::CreatePenIndirect,
        oslayer::DeleteObject,
        oslayer::CreateCompatibleDC,
        oslayer::CreateDCA,
        oslayer::CreateDCW,
        oslayer::DeleteDC,
        oslayer::GetDC,
        oslayer::ReleaseDC,
        oslayer::CoTaskMemAlloc,
        oslayer::CoTaskMemFree,
        oslayer::CoTaskMemRealloc,
        oslayer::SysAllocString,
        oslayer::SysFreeString,
    };
    return table;
}

bool ExchangeImport(HMODULE module, std::string_view dll, std::string_view function,
                    void* replacement, void** previous) {
    // Only the program's own module is accepted, compared with the handle GetModuleHandleA gives
    // for nullptr; a null replacement is refused so an entry never becomes null.
    if (!module || module != GetModuleHandleA(nullptr) || !replacement) return false;
    for (const ImportEntry& entry : kDirectory) {
        if (entry.function != function || !SameLibrary(entry.dll, dll)) continue;
        // The old entry is read before it is overwritten, so a hook can keep and call what it
        // replaced; exchanging twice hands back the first replacement.
        if (previous) *previous = entry.get();
        entry.set(replacement);
        return true;
    }
    // Unknown names reach here with the table untouched and previous not written.
    return false;
}

}  // namespace oslayer
