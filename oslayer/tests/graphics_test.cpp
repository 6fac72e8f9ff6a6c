/*
 * Checks the graphics handle table. Each creator yields a handle of its own kind, DeleteObject
 * ends it, and a second delete is refused. Device contexts end only through their own call:
 * ReleaseDC with the owning window for a window DC, and DeleteDC for a created one. Each kind's
 * ending call refuses the other kind. Zero or out-of-range sizes, counts and widths, and null
 * descriptions or drivers, make the creators return null.
 */
#include "oslayer/graphics.h"

#include <gtest/gtest.h>

#include <functional>

namespace oslayer {
namespace {

TEST(GraphicsObjects, EachCreatorMakesItsKindAndDeleteObjectEndsIt) {
    const LOGFONTA fontA{12, "Arial"};
    const LOGFONTW fontW{12, u"Arial"};
    const LOGPEN pen{0, 1, 0};
    const BITMAP bitmap{8, 8, 24};
    struct Case {
        const char* name;
        // std::function lets capturing and non-capturing lambdas share one table.
        std::function<HGDIOBJ()> create;
        GraphicsKind kind;
    } cases[] = {
        {"CreateBitmap", [] { return CreateBitmap(4, 4, 1, 32, nullptr); }, GraphicsKind::Bitmap},
        {"CreateBitmapIndirect", [&] { return CreateBitmapIndirect(&bitmap); },
         GraphicsKind::Bitmap},
        {"CreateCompatibleBitmap", [] { return CreateCompatibleBitmap(nullptr, 2, 2); },
         GraphicsKind::Bitmap},
        {"CreateDIBSection", [] { return CreateDIBSection(nullptr, 2, 2); }, GraphicsKind::Bitmap},
        {"CreatePalette", [] { return CreatePalette(16); }, GraphicsKind::Palette},
        {"CreateFontA", [] { return CreateFontA(10, "Arial"); }, GraphicsKind::Font},
        {"CreateFontIndirectA", [&] { return CreateFontIndirectA(&fontA); }, GraphicsKind::Font},
        {"CreateFontIndirectW", [&] { return CreateFontIndirectW(&fontW); }, GraphicsKind::Font},
        {"CreatePenIndirect", [&] { return CreatePenIndirect(&pen); }, GraphicsKind::Pen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGDIOBJ object = c.create();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(KindOf(object), c.kind);
        // DeleteDC refuses a handle that is not a device context and leaves it alive for
        // DeleteObject.
        EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(object)));
        EXPECT_TRUE(DeleteObject(object));
        // Once the object is deleted, its handle resolves to no kind.
        EXPECT_EQ(KindOf(object), GraphicsKind::None);
        EXPECT_FALSE(DeleteObject(object)) << "a stale handle is refused";
    }
}

TEST(GraphicsObjects, InvalidDescriptionsCreateNothing) {
    EXPECT_EQ(CreateBitmap(0, 4, 1, 32, nullptr), nullptr);
    // A plane count of 2 is refused as well as a zero width.
    EXPECT_EQ(CreateBitmap(4, 4, 2, 32, nullptr), nullptr);
    EXPECT_EQ(CreateBitmapIndirect(nullptr), nullptr);
    EXPECT_EQ(CreatePalette(0), nullptr);
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
    // A negative pen width creates nothing.
    EXPECT_EQ(CreatePen(0, -1, 0), nullptr);
    EXPECT_EQ(CreateDCA(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(DeviceContexts, GetDCBelongsToItsWindowAndEndsOnlyWithReleaseDC) {
    HWND window = CreateWindowHandle();
    HWND otherWindow = CreateWindowHandle();
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(KindOf(dc), GraphicsKind::WindowDC);
    EXPECT_FALSE(DeleteDC(dc));
    // The wrong window gets 0 and the DC stays alive. The owner gets 1, and a repeat release of
    // the same DC gets 0.
    EXPECT_EQ(ReleaseDC(otherWindow, dc), 0);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(ReleaseDC(window, dc), 0);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    // A destroyed window, like window 0, hands out no DC.
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_EQ(GetDC(0), nullptr);
    DestroyWindow(otherWindow);
}

TEST(DeviceContexts, CreatedOnesEndWithDeleteDC) {
    HDC memory = CreateCompatibleDC(nullptr);
    HDC printer = CreateDCA("WINSPOOL", "Printer", nullptr, nullptr);
    for (HDC dc : {memory, printer}) {
        ASSERT_NE(dc, nullptr);
        // DeleteObject refuses a DC, just as DeleteDC refused plain objects above.
        EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(dc)));
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_FALSE(DeleteDC(dc));
    }
}

}  // namespace
}  // namespace oslayer
