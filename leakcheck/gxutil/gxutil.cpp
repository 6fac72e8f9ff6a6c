// GXUTIL: maps, text builders, number texts, module lists, import hooks and the gx_ wrappers.
#include "leakcheck/gxutil/gxutil.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "oslayer/imports.h"

namespace gxutil {
namespace {

// Declared ahead of the iterator so both classes can share the map's entry type; the iterator only
// keeps a reference to the map's entries, never the map object itself.
class ObjectMap;

// Walks a map's entries by holding a reference to the map's hash table and a position in it; the
// map must outlive the iterator.
class ObjectMapIterator final : public IObjectMapIterator {
  public:
    // The position starts at the end, so Current answers null and Next answers false until First
    // has been called.
    explicit ObjectMapIterator(std::unordered_map<std::uintptr_t, void*>& entries)
        : entries_(entries), position_(entries.end()) {}

    // Iterators come from CreateIterator's nothrow new, so a caller ends one with Release, which
    // deletes it, rather than deleting it directly.
    void Release() override { delete this; }
    bool First() override {
        position_ = entries_.begin();
        return position_ != entries_.end();
    }
    void* Current(std::uintptr_t* key) override {
        if (position_ == entries_.end()) return nullptr;
        if (key) *key = position_->first;
        return position_->second;
    }
    // At the end the position is not moved again, so repeated Next calls past the last entry keep
    // answering false.
    bool Next() override {
        if (position_ != entries_.end()) ++position_;
        return position_ != entries_.end();
    }

  private:
    std::unordered_map<std::uintptr_t, void*>& entries_;
    std::unordered_map<std::uintptr_t, void*>::iterator position_;
};

// Keys are the raw integer values of addresses or handles; records are stored as plain pointers
// and are never freed by the map.
class ObjectMap final : public IObjectMap {
  public:
    std::size_t Count() override { return entries_.size(); }
    // Key 0 is refused so that a null block or handle can never be recorded. operator[] overwrites
    // the record of a key already present. An allocation failure inside the table is caught and
    // answered with false instead of escaping to the caller.
    bool Add(std::uintptr_t key, void* record) override {
        if (key == 0) return false;
        try {
            entries_[key] = record;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // erase returns how many entries were removed, here 0 or 1, so a key that is not present
    // answers false.
    bool Remove(std::uintptr_t key) override { return entries_.erase(key) == 1; }
    void* Lookup(std::uintptr_t key) override {
        auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : found->second;
    }
    void Clear() override { entries_.clear(); }
    // The new iterator refers to this map's entries; adding or removing entries while it exists
    // invalidates its position.
    IObjectMapIterator* CreateIterator() override {
        return new (std::nothrow) ObjectMapIterator(entries_);
    }

  private:
    std::unordered_map<std::uintptr_t, void*> entries_;
};

// Text answers a pointer into the internal string, which may move when a later Append makes the
// string grow.
class TextBuilder final : public ITextBuilder {
  public:
    const char* Text() override { return text_.c_str(); }
    void Append(const char* text) override {
        // A null text is ignored, so appending null leaves the text unchanged.
        if (text) text_ += text;
    }

  private:
    std::string text_;
};

// The leak checker's tables name COM entry points with this prefix.
constexpr std::string_view kComPrefix = "oi";

// Strips the "oi" prefix only for the four COM library spellings tested here. Example:
// ("ole32.dll", "oiCoTaskMemAlloc") gives "CoTaskMemAlloc", while ("kernel32.dll", "oiX") stays
// "oiX". A name such as "Ole32.dll" is not matched because the comparison is case-sensitive.
std::string_view ImportName(std::string_view dll, std::string_view function) {
    const bool comLibrary = dll.starts_with("ole32") || dll.starts_with("oleaut32") ||
                            dll.starts_with("OLE32") || dll.starts_with("OLEAUT32");
    if (comLibrary && function.starts_with(kComPrefix)) function.remove_prefix(kComPrefix.size());
    return function;
}

class GxUtil final : public IGxUtil {
  public:
    // Any flags value other than 0 answers null without allocating anything.
    IObjectMap* CreateObjectMap(unsigned long flags) override {
        return flags == 0 ? new (std::nothrow) ObjectMap : nullptr;
    }
    void ReleaseObject(IObjectMap* map) override { delete map; }
    // A null dll or function name answers false before the import table is touched; otherwise the
    // result of ExchangeImport is returned as it is.
    bool HookImport(oslayer::HMODULE module, const char* dll, const char* function,
                    void* replacement, void** original) override {
        if (!dll || !function) return false;
        return oslayer::ExchangeImport(module, dll, ImportName(dll, function), replacement,
                                       original);
    }
    std::size_t TextLength(const char* text) override { return text ? std::strlen(text) : 0; }
    bool NumberToText(std::uint64_t number, char* buffer, std::size_t size, int radix) override;
    bool ListProcessModules(unsigned long processId, unsigned long capacity,
                            oslayer::HMODULE* modules, unsigned long* count) override {
        // The count written to the caller is clamped to the capacity. Example: loaded 40, capacity
        // 32 gives a count of 32.
        unsigned long loaded = 0;
        if (!count || !oslayer::EnumProcessModules(processId, modules, capacity, &loaded))
            return false;
        *count = loaded < capacity ? loaded : capacity;
        return true;
    }
    ITextBuilder* CreateTextBuilder() override { return new (std::nothrow) TextBuilder; }
    void ReleaseTextBuilder(ITextBuilder* builder) override { delete builder; }
};

// The buffer is emptied before the radix is checked, so every false result after a valid buffer
// leaves an empty text behind.
bool GxUtil::NumberToText(std::uint64_t number, char* buffer, std::size_t size, int radix) {
    if (!buffer || size == 0) return false;
    buffer[0] = '\0';
    if (radix != 10 && radix != 16) return false;
    // 24 places cover the longest case: a 64-bit value has at most 20 decimal or 16 hexadecimal
    // digits.
    char digits[24];
    std::size_t length = 0;
    // Digits are produced least significant first, and the do-loop writes "0" for the value zero.
    // Example: 1234 in radix 10 collects "4321"; 255 in radix 16 collects "FF".
    do {
        digits[length++] = "0123456789ABCDEF"[number % static_cast<unsigned>(radix)];
        number /= static_cast<unsigned>(radix);
    } while (number != 0);
    // The terminator needs one more byte than the digits. Example: "FF" needs a size of at least
    // 3; with size 2 the answer is false and the buffer stays empty.
    if (length + 1 > size) return false;
    // Copies the collected digits back in reverse, so "4321" becomes "1234".
    for (std::size_t i = 0; i < length; ++i) buffer[i] = digits[length - 1 - i];
    buffer[length] = '\0';
    return true;
}

}  // namespace

// Answers null when there is no memory; the object is destroyed through IGxUtil's virtual
// destructor in UnInitialise.
IGxUtil* Initialise() {
    return new (std::nothrow) GxUtil;
}

void UnInitialise(IGxUtil* utility) {
    delete utility;
}

// Each gx_ function passes its arguments unchanged to the oslayer function of the same name and
// answers its result. The hooks in hooks.cpp call these to carry out the real operation around
// their record keeping.
oslayer::HeapHandle gx_HeapCreate(unsigned long options, std::size_t initial, std::size_t maximum) {
    return oslayer::HeapCreate(options, initial, maximum);
}
bool gx_HeapDestroy(oslayer::HeapHandle heap) {
    return oslayer::HeapDestroy(heap);
}
void* gx_HeapAlloc(oslayer::HeapHandle heap, unsigned long flags, std::size_t bytes) {
    return oslayer::HeapAlloc(heap, flags, bytes);
}
bool gx_HeapFree(oslayer::HeapHandle heap, unsigned long flags, void* block) {
    return oslayer::HeapFree(heap, flags, block);
}
void* gx_HeapReAlloc(oslayer::HeapHandle heap, unsigned long flags, void* block,
                     std::size_t bytes) {
    return oslayer::HeapReAlloc(heap, flags, block, bytes);
}
oslayer::ThreadHandle gx_CreateThread(std::size_t stackSize, oslayer::ThreadStartRoutine start,
                                      void* parameter, unsigned long* threadId) {
    return oslayer::CreateThread(stackSize, start, parameter, threadId);
}
void gx_ExitThread(unsigned long exitCode) {
    oslayer::ExitThread(exitCode);
}
void* gx_CoTaskMemAlloc(std::size_t bytes) {
    return oslayer::CoTaskMemAlloc(bytes);
}
void gx_CoTaskMemFree(void* block) {
    oslayer::CoTaskMemFree(block);
}
void* gx_CoTaskMemRealloc(void* block, std::size_t bytes) {
    return oslayer::CoTaskMemRealloc(block, bytes);
}
oslayer::BSTR gx_SysAllocString(const oslayer::OLECHAR* text) {
    return oslayer::SysAllocString(text);
}
void gx_SysFreeString(oslayer::BSTR text) {
    oslayer::SysFreeString(text);
}

oslayer::HBITMAP gx_CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                                 const void* bits) {
    return oslayer::CreateBitmap(width, height, planes, bitsPerPixel, bits);
}
oslayer::HBITMAP gx_CreateBitmapIndirect(const oslayer::BITMAP* bitmap) {
    return oslayer::CreateBitmapIndirect(bitmap);
}
oslayer::HBITMAP gx_CreateCompatibleBitmap(oslayer::HDC dc, int width, int height) {
    return oslayer::CreateCompatibleBitmap(dc, width, height);
}
oslayer::HBITMAP gx_CreateDiscardableBitmap(oslayer::HDC dc, int width, int height) {
    return oslayer::CreateDiscardableBitmap(dc, width, height);
}
oslayer::HBITMAP gx_CreateDIBitmap(oslayer::HDC dc, int width, int height) {
    return oslayer::CreateDIBitmap(dc, width, height);
}
oslayer::HBITMAP gx_CreateDIBSection(oslayer::HDC dc, int width, int height) {
    return oslayer::CreateDIBSection(dc, width, height);
}
oslayer::HPALETTE gx_CreatePalette(unsigned entries) {
    return oslayer::CreatePalette(entries);
}
oslayer::HPALETTE gx_CreateHalftonePalette(oslayer::HDC dc) {
    return oslayer::CreateHalftonePalette(dc);
}
oslayer::HFONT gx_CreateFontA(int height, const char* faceName) {
    return oslayer::CreateFontA(height, faceName);
}
oslayer::HFONT gx_CreateFontW(int height, const char16_t* faceName) {
    return oslayer::CreateFontW(height, faceName);
}
oslayer::HFONT gx_CreateFontIndirectA(const oslayer::LOGFONTA* font) {
    return oslayer::CreateFontIndirectA(font);
}
oslayer::HFONT gx_CreateFontIndirectW(const oslayer::LOGFONTW* font) {
    return oslayer::CreateFontIndirectW(font);
}
oslayer::HPEN gx_CreatePen(unsigned style, int width, oslayer::COLORREF colour) {
    return oslayer::CreatePen(style, width, colour);
}
oslayer::HPEN gx_CreatePenIndirect(const oslayer::LOGPEN* pen) {
    return oslayer::CreatePenIndirect(pen);
}
bool gx_DeleteObject(oslayer::HGDIOBJ object) {
    return oslayer::DeleteObject(object);
}
oslayer::HDC gx_CreateCompatibleDC(oslayer::HDC dc) {
    return oslayer::CreateCompatibleDC(dc);
}
oslayer::HDC gx_CreateDCA(const char* driver, const char* device, const char* output,
                          const void* mode) {
    return oslayer::CreateDCA(driver, device, output, mode);
}
oslayer::HDC gx_CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* output,
                          const void* mode) {
    return oslayer::CreateDCW(driver, device, output, mode);
}
bool gx_DeleteDC(oslayer::HDC dc) {
    return oslayer::DeleteDC(dc);
}
oslayer::HDC gx_GetDC(oslayer::HWND window) {
    return oslayer::GetDC(window);
}
int gx_ReleaseDC(oslayer::HWND window, oslayer::HDC dc) {
    return oslayer::ReleaseDC(window, dc);
}

}  // namespace gxutil
