// Where windows may stand; see window_placement.h.
#include "gui/window_placement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace gui {

// Shrinking first guarantees that moves alone can fit the rectangle. Example: a 300x200 place at
// (900,0) inside (0,0 1000x800) keeps its size, and moveRight(999) brings its left edge to 700.
// The left and top checks then change nothing.
QRect KeptInside(QRect place, const QRect& visible) {
    place.setWidth(std::min(place.width(), visible.width()));
    place.setHeight(std::min(place.height(), visible.height()));
    if (place.right() > visible.right()) place.moveRight(visible.right());
    if (place.bottom() > visible.bottom()) place.moveBottom(visible.bottom());
    if (place.left() < visible.left()) place.moveLeft(visible.left());
    if (place.top() < visible.top()) place.moveTop(visible.top());
    return place;
}

// Example: with a count of 5, columns = ceil(sqrt 5) = 3 and rows = 2. Row 0 holds 3 tiles and row
// 1 holds 2 tiles, each half the width. Each edge is computed from integer fractions of the span,
// so a tile's right edge is the next tile's left minus one, leaving no gaps.
std::vector<QRect> TilesOf(int count, const QRect& visible) {
    std::vector<QRect> tiles;
    if (count <= 0 || visible.isEmpty()) return tiles;
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int rows = (count + columns - 1) / columns;
    for (int row = 0; row < rows; ++row) {
        const int inRow = std::min(columns, count - row * columns);
        const int top = visible.top() + visible.height() * row / rows;
        const int bottom = visible.top() + visible.height() * (row + 1) / rows;
        for (int column = 0; column < inRow; ++column) {
            const int left = visible.left() + visible.width() * column / inRow;
            const int right = visible.left() + visible.width() * (column + 1) / inRow;
            tiles.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
    }
    return tiles;
}

namespace {

// Gives, side by side, how far the frame reaches beyond the client geometry; all four are zero
// until decorations exist.
QMargins OwnDecorationsOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

}  // namespace

QSize ChromeOf(const QWidget& child) {
    const QMargins margins = child.contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

bool IsDecorated(const QWidget& window) {
    return !OwnDecorationsOf(window).isNull();
}

// A window just shown may not have its frame yet, so the margins of another visible top-level
// window stand in for its own.
QMargins DecorationsOf(const QWidget& window) {
    if (const QMargins own = OwnDecorationsOf(window); !own.isNull()) return own;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible()) continue;
        if (const QMargins theirs = OwnDecorationsOf(*other); !theirs.isNull()) return theirs;
    }
    return {};
}

QRect DecoratedKeptInside(const QRect& geometry, const QMargins& decorations,
                          const QRect& visible) {
    // The rectangle is grown by the decorations, kept inside, and then shrunk back, so the whole
    // frame is what fits.
    return KeptInside(geometry.marginsAdded(decorations), visible).marginsRemoved(decorations);
}

QRect VisibleScreenOf(const QWidget& window) {
    // Uses the primary screen when the window has none, and returns an empty rectangle when there
    // is no screen at all.
    const QScreen* screen = window.screen() ? window.screen() : QApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace gui
