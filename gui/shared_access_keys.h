// Access keys that several menus of one menu bar share ("&Отчет" and "&Окно" both mark О): the
// first press opens the first menu that marks the letter, each further press the next one, round
// again after the last. A press is the letter (in either case: Shift does not count) with Alt
// held anywhere in the bar's window or its menus; or the letter alone where the bar has the
// keyboard (after Alt was tapped, or after Escape closed a menu of it), where the menu the bar
// marks counts as the open one; or the letter alone in an open menu of the bar when none of its
// items takes it. On that last road a letter that one menu alone marks opens that menu as well
// (Qt leaves such a letter unused there). Qt's own menu bar takes a shared letter as ambiguous
// and opens nothing, or only marks a menu; a letter that one menu alone marks is otherwise left
// to Qt, as is every other key.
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
    // The way by which `key`, sent to `receiver`, asks for a menu of the bar (see above).
    enum class Road { None, AltHeld, BarHasKeyboard, InOpenMenu };
    [[nodiscard]] Road RoadOf(QObject* receiver, const QKeyEvent& key) const;
    // The menus of the bar whose access key is the letter `key`.
    [[nodiscard]] QList<QAction*> MenusMarking(int key) const;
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
