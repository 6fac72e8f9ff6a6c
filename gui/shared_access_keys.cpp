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

namespace {

// The letter that `text` marks with "&" as its access key (Qt's key code); 0 when none.
int AccessKeyOf(const QString& text) {
    const QKeySequence mnemonic = QKeySequence::mnemonic(text);
    return mnemonic.isEmpty() ? 0 : mnemonic[0].key();
}

bool HasItemMarking(const QMenu& menu, int key) {
    const QList<QAction*> items = menu.actions();
    return std::any_of(items.begin(), items.end(),
                       [key](QAction* item) { return AccessKeyOf(item->text()) == key; });
}

}  // namespace

bool SharedAccessKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool shortcut = type == QEvent::ShortcutOverride;
    if (!bar_ || (!shortcut && type != QEvent::KeyPress && type != QEvent::KeyRelease) ||
        !ForThisBar(watched)) {
        return false;
    }
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (key.key() == Qt::Key_Alt) {
        // Alt closes an open menu before the letter pressed with it arrives; Alt released with
        // no letter was a tap of its own.
        if (type == QEvent::KeyPress) closedByAlt_ = OpenMenu();
        if (type == QEvent::KeyRelease) closedByAlt_ = nullptr;
        return false;
    }
    if (type == QEvent::KeyRelease) return false;
    const Road road = RoadOf(watched, key);
    if (road == Road::None) return false;
    const QList<QAction*> menus = MenusMarking(key.key());
    // Qt itself opens a menu whose letter no other shares, though not from an open menu.
    if (menus.size() < (road == Road::InOpenMenu ? 1 : 2)) return false;
    // Taken as a key, so that no shortcut is looked for; the press itself opens the menu.
    event->accept();
    if (!shortcut) OpenNext(menus);
    return true;
}

SharedAccessKeys::Road SharedAccessKeys::RoadOf(QObject* receiver, const QKeyEvent& key) const {
    // A letter is the same key whatever its case, on the keypad or in another keyboard group.
    const Qt::KeyboardModifiers held =
        key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (held == Qt::AltModifier) return Road::AltHeld;
    if (held != Qt::NoModifier) return Road::None;
    // An open menu hands on to the bar the letters that it leaves: they were seen in the menu.
    if (receiver == bar_) return OpenMenu() ? Road::None : Road::BarHasKeyboard;
    const auto* menu = qobject_cast<QMenu*>(receiver);
    return menu && !HasItemMarking(*menu, key.key()) ? Road::InOpenMenu : Road::None;
}

QList<QAction*> SharedAccessKeys::MenusMarking(int key) const {
    QList<QAction*> menus;
    for (QAction* action : bar_->actions()) {
        if (action->menu() && action->isVisible() && action->isEnabled() &&
            AccessKeyOf(action->text()) == key) {
            menus.append(action);
        }
    }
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
    // Where the bar has the keyboard, the menu it marks stands for the open one.
    if (!open && bar_->hasFocus()) open = bar_->activeAction();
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
