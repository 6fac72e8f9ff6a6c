// Where windows may stand on the desktop: a window kept inside what can be seen, and the tiles
// that "tile" gives the windows of the frame. Pure geometry, in pixels.
#pragma once

#include <QMargins>
#include <QRect>
#include <vector>

class QWidget;

namespace gui {

// `place` moved, and first shrunk where it is larger, so that it lies wholly inside `visible`.
[[nodiscard]] QRect KeptInside(QRect place, const QRect& visible);

// `count` tiles that share `visible` in rows of equal height, as near to a square grid as the
// count allows, row by row from the top left; the last row's tiles share its whole width.
[[nodiscard]] std::vector<QRect> TilesOf(int count, const QRect& visible);

// The room an MDI child's own title bar and borders take around its contents.
[[nodiscard]] QSize ChromeOf(const QWidget& child);

// Whether the window manager has decorated `window` itself yet.
[[nodiscard]] bool IsDecorated(const QWidget& window);

// The room that the window manager's decorations (title bar, borders) take around a top-level
// window: `window`'s own once it has them, else those of another top-level window already shown;
// none without a window manager.
[[nodiscard]] QMargins DecorationsOf(const QWidget& window);

// The inner `geometry` of a top-level window moved, and first shrunk where it is larger, so that
// with its `decorations` it lies wholly inside `visible`.
[[nodiscard]] QRect DecoratedKeptInside(const QRect& geometry, const QMargins& decorations,
                                        const QRect& visible);

// What can be seen of the screen that shows `window`, without panels and docks.
[[nodiscard]] QRect VisibleScreenOf(const QWidget& window);

}  // namespace gui
