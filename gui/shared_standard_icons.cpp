// The application's style with its standard icons made once; see shared_standard_icons.h.
#include "gui/shared_standard_icons.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

namespace gui {

QIcon SharedStandardIcons::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                        const QWidget* widget) const {
    // Calls that pass a style option skip the cache, so each of them gets a new icon.
    if (option != nullptr) return QProxyStyle::standardIcon(icon, option, widget);
    const Qt::LayoutDirection direction =
        widget != nullptr ? widget->layoutDirection() : QGuiApplication::layoutDirection();
    // The key is the icon and the layout direction; try_emplace adds an empty icon only the first
    // time, and the icon is made then.
    auto [where, added] = icons_.try_emplace({icon, direction});
    if (added) where->second = QProxyStyle::standardIcon(icon, option, widget);
    return where->second;
}

void ShareStandardIcons() {
    QStyle* current = QApplication::style();
    // Returns early when the style is already wrapped, so calling this again adds no second proxy.
    if (dynamic_cast<SharedStandardIcons*>(current) != nullptr) return;
    // The proxy wraps a new copy of the current style made by name. When there is no current
    // style, the base is null and QProxyStyle uses the default style.
    QStyle* base = current != nullptr ? QStyleFactory::create(current->name()) : nullptr;
    QApplication::setStyle(new SharedStandardIcons(base));
}

}  // namespace gui
