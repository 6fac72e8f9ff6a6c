// The program's import table: the one way the project's own code reaches the runtime's memory
// functions and the kernel, graphics and COM functions that a debugging layer may take over.
//
// Callers write `oslayer::Imports().MemAlloc(n)`. Each entry starts as the real function and can
// be exchanged by library and function name (ExchangeImport), the way a Windows program's
// imports are patched; nothing else in the process (the C library, other shared libraries) is
// affected.
// Entries are exchanged only at the start of the process, on the main thread, before other
// threads run; reading them is safe from any thread afterwards.
#pragma once

#include <cstddef>
#include <string_view>

#include "oslayer/com.h"
#include "oslayer/graphics.h"
#include "oslayer/heap.h"
#include "oslayer/process_info.h"
#include "oslayer/runtime_memory.h"
#include "oslayer/threads.h"

namespace oslayer {

struct ImportTable {
    // "v60runx.dll": the runtime's memory functions.
    void* (*MemAllocZeroed)(std::size_t);
    void* (*MemAllocBlank)(std::size_t);
    void* (*MemAllocTyped)(std::size_t);
    void* (*MemAlloc)(std::size_t);
    void* (*MemCalloc)(std::size_t, std::size_t);
    void* (*MemRealloc)(void*, std::size_t);
    void (*MemDispose)(void*, ReleaseRoutine);
    void (*MemDisposeVirtual)(void*, int);
    void (*MemFree)(void*);
    void* (*MemSet)(void*, int, std::size_t);
    void (*StoreCString)(char*, std::size_t, const char*);
    long (*AssertFailed)(long, const char*);
    // "kernel32.dll"
    HeapHandle (*HeapCreate)(unsigned long, std::size_t, std::size_t);
    bool (*HeapDestroy)(HeapHandle);
    void* (*HeapAlloc)(HeapHandle, unsigned long, std::size_t);
    bool (*HeapFree)(HeapHandle, unsigned long, void*);
    void* (*HeapReAlloc)(HeapHandle, unsigned long, void*, std::size_t);
    ThreadHandle (*CreateThread)(std::size_t, ThreadStartRoutine, void*, unsigned long*);
    void (*ExitThread)(unsigned long);
    // "gdi32.dll"
    HBITMAP (*CreateBitmap)(int, int, unsigned, unsigned, const void*);
    HBITMAP (*CreateBitmapIndirect)(const BITMAP*);
    HBITMAP (*CreateCompatibleBitmap)(HDC, int, int);
    HBITMAP (*CreateDiscardableBitmap)(HDC, int, int);
    HBITMAP (*CreateDIBitmap)(HDC, int, int);
    HBITMAP (*CreateDIBSection)(HDC, int, int);
    HPALETTE (*CreatePalette)(unsigned);
    HPALETTE (*CreateHalftonePalette)(HDC);
    HFONT (*CreateFontA)(int, const char*);
    HFONT (*CreateFontW)(int, const char16_t*);
    HFONT (*CreateFontIndirectA)(const LOGFONTA*);
    HFONT (*CreateFontIndirectW)(const LOGFONTW*);
    HPEN (*CreatePen)(unsigned, int, COLORREF);
    HPEN (*CreatePenIndirect)(const LOGPEN*);
    bool (*DeleteObject)(HGDIOBJ);
    HDC (*CreateCompatibleDC)(HDC);
    HDC (*CreateDCA)(const char*, const char*, const char*, const void*);
    HDC (*CreateDCW)(const char16_t*, const char16_t*, const char16_t*, const void*);
    bool (*DeleteDC)(HDC);
    // "user32.dll"
    HDC (*GetDC)(HWND);
    int (*ReleaseDC)(HWND, HDC);
    // "ole32.dll"
    void* (*CoTaskMemAlloc)(std::size_t);
    void (*CoTaskMemFree)(void*);
    void* (*CoTaskMemRealloc)(void*, std::size_t);
    // "oleaut32.dll"
    BSTR (*SysAllocString)(const OLECHAR*);
    void (*SysFreeString)(BSTR);
};

// The program's import table.
[[nodiscard]] ImportTable& Imports();

// Replaces the program's import of `function` from `dll` (library names ignore case, as on
// Windows) with `replacement`; `previous` (optional) receives the entry it held. False, with
// nothing changed, when `module` is not the program or the program imports no such function.
bool ExchangeImport(HMODULE module, std::string_view dll, std::string_view function,
                    void* replacement, void** previous);

}  // namespace oslayer
