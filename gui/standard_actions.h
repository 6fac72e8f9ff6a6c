// What the runtime's standard menu items and buttons do on the desktop: the printer set-up,
// the clipboard on the focused field, the arrangements of the frame's MDI children and the help
// items. Also the one printer the program prints on, as the set-up last chose it.
// GUI thread only. None of these waits for the user: dialogs open without a nested loop.
#pragma once

#include <QPrinter>

#include "runtime/window_structure.h"

class QMdiArea;
class QWidget;

namespace gui {

// Performs `action` (not None, not Close: closing is the window's business). `area` is the
// frame's MDI area, null when there is no frame; `parent` owns the dialogs it opens.
void PerformStandardAction(runtime::StandardAction action, QMdiArea* area, QWidget* parent);

// Shares the area among the open MDI children, each at its own tile and inside the area: a child
// that cannot be made as small as its tile keeps its least size and overlaps its neighbours.
void TileWindows(QMdiArea& area);

// Lines up the minimised MDI children along the bottom edge of the area, left to right.
void ArrangeMinimisedWindows(QMdiArea& area);

// The printer that reports print on; the printer set-up changes it.
[[nodiscard]] QPrinter& ChosenPrinter();

}  // namespace gui
