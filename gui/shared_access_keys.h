// Access keys that several menus of one menu bar share ("&Отчет" and "&Окно" both mark О): the
// first press opens the first menu that marks the letter, each further press the next one, round
// again after the last. A press is the letter (in either case: Shift does not count) with Alt
// held anywhere in the bar's window or its menus, or the letter alone where the bar has the
// keyboard (after Alt was tapped, or after Escape closed a menu of it); there the menu the bar
// marks counts as the open one. A letter typed alone into an open menu is that menu's, for its
// items. Qt's own menu bar takes a shared letter as ambiguous and opens nothing, or only marks a
// menu. A letter that one menu alone marks, and every other key, is left to Qt.
//
// Watches the application's key events for the bar's window and for the menus the bar opens;
// lives as long as the bar (its child). GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QMenuBar;

namespace gui {

class SharedAccessKeys final : public QObject {
  public:
    explicit SharedAccessKeys(QMenuBar* bar);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Whether `key`, sent to `receiver`, asks for a menu of the bar by its letter (see above).
    [[nodiscard]] bool AsksForAMenu(QObject* receiver, const QKeyEvent& key) const;
    // The menus of the bar whose access key is the letter `key`, when more than one; else none.
    [[nodiscard]] QList<QAction*> MenusSharing(int key) const;
    // Whether `receiver` is in the bar's window or is one of the bar's open menus.
    [[nodiscard]] bool ForThisBar(QObject* receiver) const;
    // The bar's menu that is open now, null when none is.
    [[nodiscard]] QAction* OpenMenu() const;
    // Opens the menu after the open one among `menus` (or the one the Alt of this key closed, or
    // the one the bar marks where it has the keyboard), or the first when none of them is open.
    void OpenNext(const QList<QAction*>& menus);

    QPointer<QMenuBar> bar_;
    QPointer<QAction> closedByAlt_;  // the menu open when Alt was last pressed
};

}  // namespace gui
