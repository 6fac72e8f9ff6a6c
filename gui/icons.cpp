// Icons named by window structures; see icons.h.
#include "gui/icons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <map>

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

// A printer, for desktops without an icon theme: a sheet going in, the body, a printed sheet out.
QIcon PrinterIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor ink(0x30, 0x30, 0x30);
    painter.setPen(ink);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(4, 1, 7, 5));
    painter.setBrush(QColor(0xa0, 0xa0, 0xa0));
    painter.drawRect(QRect(1, 6, 13, 6));
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(4, 10, 7, 5));
    painter.drawLine(6, 12, 9, 12);
    painter.fillRect(QRect(11, 8, 2, 1), QColor(0x2e, 0x9e, 0x3e));
    return QIcon(pixmap);
}

// The runtime's standard icon code of the "print" button.
constexpr char kPrintIconCode[] = "\xFF\x02\x03\x7F";

QIcon DrawnIconFor(const std::string& icon) {
    if (icon == "CINDRAL.ICO") return ProgramIcon();
    if (icon == kPrintIconCode) {
        return QIcon::fromTheme(QStringLiteral("document-print"), PrinterIcon());
    }
    return QIcon();
}

// The icons drawn so far, by name; a child of the application, so that the pixmaps go before it.
class DrawnIcons final : public QObject {
  public:
    using QObject::QObject;
    std::map<std::string, QIcon> byName;
};

}  // namespace

QIcon IconFor(const std::string& icon) {
    static QPointer<DrawnIcons> drawn;
    if (!drawn) drawn = new DrawnIcons(QCoreApplication::instance());
    auto [where, added] = drawn->byName.try_emplace(icon);
    if (added) where->second = DrawnIconFor(icon);
    return where->second;
}

}  // namespace gui
