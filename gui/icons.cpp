// Icons named by window structures; see icons.h.
#include "gui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace gui {

namespace {

// The program's icon: a ship's hull on a sea-blue square.
QIcon ProgramIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x1f, 0x4e, 0x8c));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath hull;
    hull.moveTo(4, 18);
    hull.lineTo(28, 18);
    hull.lineTo(24, 26);
    hull.lineTo(8, 26);
    hull.closeSubpath();
    painter.fillPath(hull, Qt::white);
    painter.fillRect(QRect(12, 10, 8, 8), Qt::white);
    painter.fillRect(QRect(15, 5, 2, 5), Qt::white);
    return QIcon(pixmap);
}

// The runtime's standard icon code of the "print" button.
constexpr char kPrintIconCode[] = "\xFF\x02\x03\x7F";

}  // namespace

QIcon IconFor(const std::string& icon) {
    if (icon == "CINDRAL.ICO") return ProgramIcon();
    if (icon == kPrintIconCode) return QIcon::fromTheme(QStringLiteral("document-print"));
    return QIcon();
}

}  // namespace gui
