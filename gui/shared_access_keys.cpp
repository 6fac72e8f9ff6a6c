// Access keys that several menus share: opened in turn.
#include "gui/shared_access_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace gui {

SharedAccessKeys::SharedAccessKeys(QMenuBar* bar) : QObject(bar), bar_(bar) {
    qApp->installEventFilter(this);
}

bool SharedAccessKeys::eventFilter(QObject* watched, QEvent* event) {
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if (!bar_ || (!shortcut && event->type() != QEvent::KeyPress) || !ForThisBar(watched)) {
        return false;
    }
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (!shortcut && key.key() == Qt::Key_Alt) {
        // Alt closes an open menu before the letter pressed with it arrives.
        closedByAlt_ = OpenMenu();
        return false;
    }
    if (key.modifiers() != Qt::AltModifier) return false;
    const QList<QAction*> menus = MenusSharing(key);
    if (menus.isEmpty()) return false;
    // Taken as a key, so that no shortcut is looked for; the press itself opens the menu.
    event->accept();
    if (!shortcut) OpenNext(menus);
    return true;
}

QList<QAction*> SharedAccessKeys::MenusSharing(const QKeyEvent& key) const {
    const QKeySequence pressed(key.keyCombination());
    QList<QAction*> menus;
    for (QAction* action : bar_->actions()) {
        if (action->menu() && action->isVisible() && action->isEnabled() &&
            QKeySequence::mnemonic(action->text()) == pressed) {
            menus.append(action);
        }
    }
    if (menus.size() < 2) menus.clear();
    return menus;
}

bool SharedAccessKeys::ForThisBar(QObject* receiver) const {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) return false;
    if (widget->window() == bar_->window()) return true;
    auto* menu = qobject_cast<QMenu*>(widget->window());
    return menu && bar_->actions().contains(menu->menuAction());
}

QAction* SharedAccessKeys::OpenMenu() const {
    const QList<QAction*> actions = bar_->actions();
    const auto open = std::find_if(actions.begin(), actions.end(), [](QAction* action) {
        return action->menu() && action->menu()->isVisible();
    });
    return open == actions.end() ? nullptr : *open;
}

void SharedAccessKeys::OpenNext(const QList<QAction*>& menus) {
    QAction* open = OpenMenu();
    if (!open) open = closedByAlt_;
    closedByAlt_ = nullptr;
    const qsizetype at = menus.indexOf(open);
    QAction* next = menus.at(at < 0 ? 0 : (at + 1) % menus.size());
    bar_->setActiveAction(next);
    // As an access key does, the menu opens on its first item.
    for (QAction* item : next->menu()->actions()) {
        if (!item->isSeparator() && item->isEnabled() && item->isVisible()) {
            next->menu()->setActiveAction(item);
            break;
        }
    }
}

}  // namespace gui
