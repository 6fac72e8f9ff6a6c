// GXUTIL: the leak checker's helper library (a shared library of its own, libgxutil.so).
//
// It gives the checker what the checker does not do itself: maps keyed by a block address or
// handle, text building and number formatting that allocate nothing from the hooked functions,
// the list of loaded modules, the redirection of the program's imports (HookImport), and the
// gx_ wrappers, which reach the real kernel, graphics and COM functions of oslayer/ whatever the
// program's import table currently points to.
// The library links no copy of oslayer: its oslayer references are bound to the program's own
// (the program is linked with --export-dynamic, which linking the leakcheck library arranges).
// Not thread-safe by itself: a map, iterator or text builder is used under its owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oslayer/com.h"
#include "oslayer/graphics.h"
#include "oslayer/heap.h"
#include "oslayer/process_info.h"
#include "oslayer/threads.h"

namespace gxutil {

class IObjectMapIterator {
  public:
    virtual ~IObjectMapIterator() = default;
    virtual void Release() = 0;
    // Moves to the first entry; false when the map is empty.
    virtual bool First() = 0;
    // The current entry's record, its key through `key`; null past the end.
    virtual void* Current(std::uintptr_t* key) = 0;
    // Moves on; false past the last entry.
    virtual bool Next() = 0;
};

// A map from a key (a block address or a handle) to a caller's record; it never owns records.
// Iterators stay valid only while no entry is added or removed.
class IObjectMap {
  public:
    virtual ~IObjectMap() = default;
    virtual std::size_t Count() = 0;
    // False when the key is 0 or there is no memory; an existing key gets the new record.
    virtual bool Add(std::uintptr_t key, void* record) = 0;
    // False when the key is not in the map.
    virtual bool Remove(std::uintptr_t key) = 0;
    virtual void* Lookup(std::uintptr_t key) = 0;
    virtual void Clear() = 0;
    // A new iterator (null when there is no memory); the caller releases it.
    virtual IObjectMapIterator* CreateIterator() = 0;
};

class ITextBuilder {
  public:
    virtual ~ITextBuilder() = default;
    // The text built so far, zero-terminated, valid until the next Append.
    virtual const char* Text() = 0;
    virtual void Append(const char* text) = 0;
};

class IGxUtil {
  public:
    virtual ~IGxUtil() = default;
    // A new empty map (`flags` must be 0), or null.
    virtual IObjectMap* CreateObjectMap(unsigned long flags) = 0;
    virtual void ReleaseObject(IObjectMap* map) = 0;
    // Redirects `module`'s import of `function` from `dll` to `replacement`; `original` (optional)
    // receives the previous entry. COM names may carry the prefix "oi" of the leak checker's
    // tables; it is dropped. False when the module does not import the function.
    virtual bool HookImport(oslayer::HMODULE module, const char* dll, const char* function,
                            void* replacement, void** original) = 0;
    // Length of a zero-terminated text; 0 for null.
    virtual std::size_t TextLength(const char* text) = 0;
    // Writes `number` in radix 10 or 16 (upper-case digits, no prefix) into `buffer` of `size`
    // bytes, zero-terminated; false, with an empty text, when it does not fit or the radix is
    // another.
    virtual bool NumberToText(std::uint64_t number, char* buffer, std::size_t size, int radix) = 0;
    // Fills at most `capacity` handles of the process's loaded modules, the program first;
    // false on failure (for another process).
    virtual bool ListProcessModules(unsigned long processId, unsigned long capacity,
                                    oslayer::HMODULE* modules, unsigned long* count) = 0;
    virtual ITextBuilder* CreateTextBuilder() = 0;
    virtual void ReleaseTextBuilder(ITextBuilder* builder) = 0;
};

// A new helper interface (null when there is no memory); pair with UnInitialise.
IGxUtil* Initialise();
void UnInitialise(IGxUtil* utility);

oslayer::HeapHandle gx_HeapCreate(unsigned long options, std::size_t initial, std::size_t maximum);
bool gx_HeapDestroy(oslayer::HeapHandle heap);
void* gx_HeapAlloc(oslayer::HeapHandle heap, unsigned long flags, std::size_t bytes);
bool gx_HeapFree(oslayer::HeapHandle heap, unsigned long flags, void* block);
void* gx_HeapReAlloc(oslayer::HeapHandle heap, unsigned long flags, void* block, std::size_t bytes);
oslayer::ThreadHandle gx_CreateThread(std::size_t stackSize, oslayer::ThreadStartRoutine start,
                                      void* parameter, unsigned long* threadId);
[[noreturn]] void gx_ExitThread(unsigned long exitCode);
void* gx_CoTaskMemAlloc(std::size_t bytes);
void gx_CoTaskMemFree(void* block);
void* gx_CoTaskMemRealloc(void* block, std::size_t bytes);
oslayer::BSTR gx_SysAllocString(const oslayer::OLECHAR* text);
void gx_SysFreeString(oslayer::BSTR text);

oslayer::HBITMAP gx_CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                                 const void* bits);
oslayer::HBITMAP gx_CreateBitmapIndirect(const oslayer::BITMAP* bitmap);
oslayer::HBITMAP gx_CreateCompatibleBitmap(oslayer::HDC dc, int width, int height);
oslayer::HBITMAP gx_CreateDiscardableBitmap(oslayer::HDC dc, int width, int height);
oslayer::HBITMAP gx_CreateDIBitmap(oslayer::HDC dc, int width, int height);
oslayer::HBITMAP gx_CreateDIBSection(oslayer::HDC dc, int width, int height);
oslayer::HPALETTE gx_CreatePalette(unsigned entries);
oslayer::HPALETTE gx_CreateHalftonePalette(oslayer::HDC dc);
oslayer::HFONT gx_CreateFontA(int height, const char* faceName);
oslayer::HFONT gx_CreateFontW(int height, const char16_t* faceName);
oslayer::HFONT gx_CreateFontIndirectA(const oslayer::LOGFONTA* font);
oslayer::HFONT gx_CreateFontIndirectW(const oslayer::LOGFONTW* font);
oslayer::HPEN gx_CreatePen(unsigned style, int width, oslayer::COLORREF colour);
oslayer::HPEN gx_CreatePenIndirect(const oslayer::LOGPEN* pen);
bool gx_DeleteObject(oslayer::HGDIOBJ object);
oslayer::HDC gx_CreateCompatibleDC(oslayer::HDC dc);
oslayer::HDC gx_CreateDCA(const char* driver, const char* device, const char* output,
                          const void* mode);
oslayer::HDC gx_CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* output,
                          const void* mode);
bool gx_DeleteDC(oslayer::HDC dc);
oslayer::HDC gx_GetDC(oslayer::HWND window);
int gx_ReleaseDC(oslayer::HWND window, oslayer::HDC dc);

}  // namespace gxutil
