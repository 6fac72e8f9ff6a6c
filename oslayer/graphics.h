// Graphics objects and device contexts as handles in one process-wide table, and the windows
// that device contexts may belong to.
//
// A stand-in for the Windows graphics interface as far as creating and releasing its objects
// goes: nothing is drawn, and the creation functions take only the arguments that describe the
// object (sizes, a face name, a pen style). Handles are never 0 and never reused while the
// process runs, so a stale handle is refused, not mistaken for a new object.
// Thread-safe.
#pragma once

#include <cstdint>

#include "oslayer/window_handle.h"

namespace oslayer {

struct GraphicsObject;
using HGDIOBJ = GraphicsObject*;
using HBITMAP = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HFONT = HGDIOBJ;
using HPEN = HGDIOBJ;
struct DeviceContext;
using HDC = DeviceContext*;
using COLORREF = std::uint32_t;

enum class GraphicsKind { Bitmap, Palette, Font, Pen, DeviceContext, WindowDC, None };

struct BITMAP {
    int width;
    int height;
    unsigned bitsPerPixel;
};
struct LOGFONTA {
    int height;
    char faceName[32];
};
struct LOGFONTW {
    int height;
    char16_t faceName[32];
};
struct LOGPEN {
    unsigned style;
    int width;
    COLORREF colour;
};

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                     const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bitmap);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateDiscardableBitmap(HDC dc, int width, int height);
HBITMAP CreateDIBitmap(HDC dc, int width, int height);
HBITMAP CreateDIBSection(HDC dc, int width, int height);
HPALETTE CreatePalette(unsigned entries);
HPALETTE CreateHalftonePalette(HDC dc);
HFONT CreateFontA(int height, const char* faceName);
HFONT CreateFontW(int height, const char16_t* faceName);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontIndirectW(const LOGFONTW* font);
HPEN CreatePen(unsigned style, int width, COLORREF colour);
HPEN CreatePenIndirect(const LOGPEN* pen);
// Deletes a bitmap, palette, font or pen; false for anything else.
bool DeleteObject(HGDIOBJ object);

// Device contexts. The Compatible/DC ones end with DeleteDC, those of GetDC with ReleaseDC.
HDC CreateCompatibleDC(HDC dc);
HDC CreateDCA(const char* driver, const char* device, const char* output, const void* mode);
HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* output,
              const void* mode);
bool DeleteDC(HDC dc);
// The device context of a live window; null for a null or destroyed window.
HDC GetDC(HWND window);
// Releases a device context taken with GetDC for that window: 1 on success, else 0.
int ReleaseDC(HWND window, HDC dc);

// Windows, only as far as device contexts need them.
HWND CreateWindowHandle();
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// What a handle is, for checks and tests: GraphicsKind::None once it is deleted or released.
[[nodiscard]] GraphicsKind KindOf(const void* handle);

}  // namespace oslayer
