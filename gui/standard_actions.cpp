// Standard actions of menu items and buttons; see standard_actions.h.
#include "gui/standard_actions.h"

#include <QApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QStyle>

#include "gui/window_placement.h"

namespace gui {

namespace {

void ShowHelpNotice(QWidget* parent, const QString& title) {
    // The program ships without a help file; the help items say so instead of failing silently.
    auto* box = new QMessageBox(QMessageBox::Information, title,
                                QStringLiteral("Справочная система к программе не поставляется."),
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void OpenPrinterSetUp(QWidget* parent) {
    auto* dialog = new QPrintDialog(&ChosenPrinter(), parent);
    dialog->setWindowTitle(QStringLiteral("Выбор принтера"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void ToFocusedField(const char* slot) {
    if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, slot);
}

}  // namespace

void ArrangeMinimisedWindows(QMdiArea& area) {
    int x = 0;
    for (QMdiSubWindow* child : area.subWindowList(QMdiArea::CreationOrder)) {
        if (!child->isMinimized()) continue;
        const QSize size = child->size();
        child->move(x, area.viewport()->height() - size.height());
        x += size.width();
    }
}

void TileWindows(QMdiArea& area) {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* child : area.subWindowList(QMdiArea::CreationOrder)) {
        if (child->isVisible() && !child->isMinimized()) windows.push_back(child);
    }
    const QRect visible = area.viewport()->rect();
    const std::vector<QRect> tiles = TilesOf(static_cast<int>(windows.size()), visible);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        QMdiSubWindow* child = windows[static_cast<qsizetype>(i)];
        if (child->isMaximized()) child->showNormal();
        if (child->minimumSize() == child->maximumSize()) {
            // A window of fixed size keeps it, inside the area, even where that covers others.
            const QSize size = QLayout::closestAcceptableSize(child, tiles[i].size());
            child->setGeometry(KeptInside(QRect(tiles[i].topLeft(), size), visible));
            continue;
        }
        // Any other takes its tile even where the tile is smaller than its least size: its
        // contents scroll (their view, the child's widget, gives way; they keep their size),
        // but it covers none of its neighbours.
        const QSize tile = tiles[i].size();
        if (QWidget* view = child->widget()) {
            const QSize room = (tile - ChromeOf(*child)).expandedTo(QSize(0, 0));
            view->setMinimumSize(view->minimumSize().boundedTo(room));
        }
        child->setMinimumSize(child->minimumSize().boundedTo(tile));
        child->setGeometry(tiles[i]);
    }
}

void PerformStandardAction(runtime::StandardAction action, QMdiArea* area, QWidget* parent) {
    using A = runtime::StandardAction;
    switch (action) {
        case A::PrintSetup:
            OpenPrinterSetUp(parent);
            break;
        case A::Cut:
            ToFocusedField("cut");
            break;
        case A::Copy:
            ToFocusedField("copy");
            break;
        case A::Paste:
            ToFocusedField("paste");
            break;
        case A::TileWindows:
            if (area) TileWindows(*area);
            break;
        case A::CascadeWindows:
            if (area) area->cascadeSubWindows();
            break;
        case A::ArrangeIcons:
            if (area) ArrangeMinimisedWindows(*area);
            break;
        case A::HelpContents:
        case A::HelpSearch:
        case A::HelpOnHelp:
            ShowHelpNotice(parent, QStringLiteral("Справка"));
            break;
        case A::None:
        case A::Close:
            break;
    }
}

QPrinter& ChosenPrinter() {
    static QPrinter printer;
    return printer;
}

}  // namespace gui
