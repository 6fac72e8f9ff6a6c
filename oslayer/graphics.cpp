// The handle table of graphics objects, device contexts and windows.
#include "oslayer/graphics.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace oslayer {
namespace {

// One live handle: its kind and, for a device context taken with GetDC, the window it belongs to;
// every other entry keeps window at 0.
struct Entry {
    GraphicsKind kind;
    HWND window = 0;
};

// Graphics handles and window handles draw from one counter, so a value sits in at most one of the
// two containers and a window handle never equals a graphics handle.
struct HandleTable {
    std::mutex lock;
    std::uintptr_t nextValue = 0x10;
    std::unordered_map<std::uintptr_t, Entry> entries;
    std::unordered_set<std::uintptr_t> windows;

    // Increments before returning, so from the start value 0x10 the first handle is 0x20, then
    // 0x30 and so on; no handle is 0 and none is handed out twice. Callers hold the lock.
    std::uintptr_t NewValue() {
        nextValue += 0x10;
        return nextValue;
    }
};

// A function-local static, so the table is built on first use whatever the order of static
// initialization.
HandleTable& Table() {
    static HandleTable table;
    return table;
}

std::uintptr_t ValueOf(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

std::uintptr_t Add(Entry entry) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    const std::uintptr_t value = table.NewValue();
    table.entries.emplace(value, std::move(entry));
    return value;
}

HGDIOBJ AddObject(GraphicsKind kind) {
    return reinterpret_cast<HGDIOBJ>(Add({kind}));
}

HDC AddDeviceContext(GraphicsKind kind, HWND window = 0) {
    return reinterpret_cast<HDC>(Add({kind, window}));
}

// Removes the entry when `accepts` says it may; answers whether it did.
template <typename Accepts>
bool RemoveIf(const void* handle, Accepts accepts) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.entries.find(ValueOf(handle));
    // A missing handle and a handle of the wrong kind both answer false and leave the table
    // unchanged; this is how a stale or twice-deleted handle is refused.
    if (found == table.entries.end() || !accepts(found->second)) return false;
    table.entries.erase(found);
    return true;
}

bool ValidSize(int width, int height) {
    return width > 0 && height > 0;
}

// A zero or negative side gives null without taking a handle value: 0 x 10 fails, 1 x 1 succeeds.
HBITMAP BitmapIfValid(int width, int height) {
    return ValidSize(width, height) ? AddObject(GraphicsKind::Bitmap) : nullptr;
}

}  // namespace

// Only a single plane is accepted; bitsPerPixel and bits are ignored, as no pixels are kept.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned, const void*) {
    return planes == 1 ? BitmapIfValid(width, height) : nullptr;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bitmap) {
    return bitmap ? BitmapIfValid(bitmap->width, bitmap->height) : nullptr;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return BitmapIfValid(width, height);
}

HBITMAP CreateDiscardableBitmap(HDC, int width, int height) {
    return BitmapIfValid(width, height);
}

HBITMAP CreateDIBitmap(HDC, int width, int height) {
    return BitmapIfValid(width, height);
}

HBITMAP CreateDIBSection(HDC, int width, int height) {
    return BitmapIfValid(width, height);
}

HPALETTE CreatePalette(unsigned entries) {
    return entries > 0 ? AddObject(GraphicsKind::Palette) : nullptr;
}

HPALETTE CreateHalftonePalette(HDC) {
    return AddObject(GraphicsKind::Palette);
}

HFONT CreateFontA(int, const char*) {
    return AddObject(GraphicsKind::Font);
}

HFONT CreateFontW(int, const char16_t*) {
    return AddObject(GraphicsKind::Font);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    return font ? AddObject(GraphicsKind::Font) : nullptr;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    return font ? AddObject(GraphicsKind::Font) : nullptr;
}

HPEN CreatePen(unsigned, int width, COLORREF) {
    // A width of 0 is accepted; only a negative width gives null.
    return width >= 0 ? AddObject(GraphicsKind::Pen) : nullptr;
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    return pen ? CreatePen(pen->style, pen->width, pen->colour) : nullptr;
}

bool DeleteObject(HGDIOBJ object) {
    // Device contexts of either kind are refused here; they end through DeleteDC or ReleaseDC.
    return RemoveIf(object, [](const Entry& entry) {
        return entry.kind != GraphicsKind::DeviceContext && entry.kind != GraphicsKind::WindowDC;
    });
}

HDC CreateCompatibleDC(HDC) {
    return AddDeviceContext(GraphicsKind::DeviceContext);
}

HDC CreateDCA(const char* driver, const char* device, const char*, const void*) {
    return driver || device ? AddDeviceContext(GraphicsKind::DeviceContext) : nullptr;
}

HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t*, const void*) {
    return driver || device ? AddDeviceContext(GraphicsKind::DeviceContext) : nullptr;
}

bool DeleteDC(HDC dc) {
    // A WindowDC is refused here, since it must go back through ReleaseDC.
    return RemoveIf(dc,
                    [](const Entry& entry) { return entry.kind == GraphicsKind::DeviceContext; });
}

HDC GetDC(HWND window) {
    // IsWindow and AddDeviceContext each take the lock in turn, one after the other, so the lock
    // is never held twice by this thread.
    return IsWindow(window) ? AddDeviceContext(GraphicsKind::WindowDC, window) : nullptr;
}

int ReleaseDC(HWND window, HDC dc) {
    // Both the kind and the owning window must match: releasing a GetDC context with another
    // window's handle answers 0 and keeps it. The bool result converts to 1 or 0.
    return RemoveIf(dc, [&](const Entry& entry) {
        return entry.kind == GraphicsKind::WindowDC && entry.window == window;
    });
}

HWND CreateWindowHandle() {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    const std::uintptr_t value = table.NewValue();
    table.windows.insert(value);
    // The value comes from the same counter as graphics handles, so KindOf on a window answers
    // GraphicsKind::None.
    return static_cast<HWND>(value);
}

bool DestroyWindow(HWND window) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    // erase answers the count removed, so a window destroyed twice answers false the second time.
    return table.windows.erase(static_cast<std::uintptr_t>(window)) == 1;
}

bool IsWindow(HWND window) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    return window && table.windows.contains(static_cast<std::uintptr_t>(window));
}

GraphicsKind KindOf(const void* handle) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.entries.find(ValueOf(handle));
    return found == table.entries.end() ? GraphicsKind::None : found->second.kind;
}

}  // namespace oslayer
