// The widgets of one runtime window on the desktop: the frame (QMainWindow + QMdiArea with its
// menu bar and status bar), an MDI child (QMdiSubWindow in the frame's area), a plain window,
// with one widget or menu action per control of its structure, placed in dialog units, or a
// popup menu (QMenu at the mouse) whose items are the rows of its list.
//
// It shows what the runtime tells it and reports what the user does to the sink as UserActions
// (with the control's new screen value; a key that windows listen for, such as the history key,
// as a Key action naming the control that has the focus); it never decides anything itself. Closing
// by the user only asks (CloseRequest); the widgets go when the runtime closes the window (the
// destructor). GUI thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/dialog_units.h"
#include "runtime/ui_backend.h"

class QAction;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace gui {

class QtWindow {
  public:
    // Builds and shows the window. `frameArea` is the MDI area of the open frame (null when
    // none); an MDI child without a frame is shown as a plain window.
    QtWindow(const runtime::WindowSnapshot& snapshot, QMdiArea* frameArea,
             runtime::UserActionSink sink);
    ~QtWindow();

    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;

    // The frame's main window, the MDI sub-window or the plain window; null once Qt destroyed it
    // (MDI children go with their frame).
    [[nodiscard]] QWidget* TopWidget() const { return top_; }
    // The frame's MDI area; null for other windows.
    [[nodiscard]] QMdiArea* MdiArea() const { return mdiArea_; }
    // The widget of a control (null for menu parts and unknown numbers).
    [[nodiscard]] QWidget* ControlWidget(int control) const;
    // The action of a menu, item or separator (null for other controls).
    [[nodiscard]] QAction* ControlAction(int control) const;

    void SetProperty(int control, int property, const std::string& value);
    void SetScreenValue(int control, const std::string& value);
    void SetChoice(int control, int choice);
    void SetListRows(int control, const std::vector<runtime::ListRow>& rows);
    // Focuses the control, or the first one after it that takes the focus, bringing forward the
    // page of a sheet that holds it.
    void Focus(int control);
    // While a window nested in this one is open (this window's thread waits inside it), this one
    // takes no input, and whenever the user brings it forward `bringNestedForward` is called to
    // bring the nested one in front instead. An empty function uncovers it.
    void CoverWith(std::function<void()> bringNestedForward);

  private:
    void BuildTop(QMdiArea* frameArea);
    void BuildControls();
    void BuildMenuPart(int number);
    void BuildWidget(int number);
    [[nodiscard]] QWidget* HolderOf(int number);
    [[nodiscard]] QRect PlaceOf(int number, QWidget* widget) const;
    // Where the page of `tab` starts in the client area.
    [[nodiscard]] QPoint PageOrigin(int tab) const;
    // Places the controls held by tabs again, once their sheets have their layout.
    void PlaceTabbedControls();
    void Report(runtime::UserAction::Kind kind, int control, std::string value = {},
                int choice = 0) const;
    void Trigger(int number);
    void SetControlText(int control, const QString& text);
    // Shows `choice` (1 for the first row, 0 for none) as the list's current, selected row.
    static void ShowListChoice(QTreeWidget& list, int choice);
    void SetWindowProperty(int property, int value);
    void SetControlPlace(int control, int property, int value);
    void ReportPlacement();
    // The size of the window's own area (without title bar, menu bar and status bar).
    [[nodiscard]] QSize ClientSize() const;
    // Puts the window where it is wanted, moved and shrunk as far as needed to lie inside what
    // can be seen: the frame's area for its windows, the screen for the others.
    void KeepInSight();
    // The program has placed a top-level window: until the window manager has decorated it and
    // answered what was asked before, the window is put back where it is wanted every 20 ms (a
    // window moved before it was decorated stands with its own area, not its frame, at the
    // corner asked for; a late answer can bring back an earlier size). Without a window manager
    // the window is never decorated: it is let go after 2 s. A window the program never placed
    // is left where the manager puts it.
    void HoldPlaceWhileTheManagerSettles();
    // Shows the tab pages that hold `control`.
    void BringPageForward(int control);
    // A child standing exactly where another one stands steps down and right off it (a second
    // copy of a list must not hide the first).
    void StepOffOtherChildren();
    // The user tried to bring this window forward.
    void WhenBroughtForward();
    void ReportFocus(QObject* control);
    // The user pressed the key `keyCode` (key_codes.h) in `control`.
    void ReportKey(QObject* control, int keyCode);

    runtime::WindowId id_;
    std::shared_ptr<const runtime::WindowStructure> structure_;
    runtime::UserActionSink sink_;
    QFont font_;
    DialogUnits units_;
    QPointer<QWidget> top_;
    QPointer<QWidget> client_;  // where the window's own controls sit
    // An MDI child's client sits in it: squeezed below its least size (into a tile, or onto a
    // small area), the window scrolls its controls instead of cutting them off.
    QPointer<QScrollArea> view_;
    QPointer<QMdiArea> frameArea_;
    QPointer<QMdiSubWindow> opener_;  // the MDI child that was active when this one opened
    QMdiArea* mdiArea_ = nullptr;     // owned by top_ when this is the frame
    std::map<int, QPointer<QWidget>> widgets_;
    std::map<int, QPointer<QAction>> actions_;
    std::map<int, QPointer<QMenu>> menus_;
    std::map<int, int> listChoices_;  // the chosen row of each list, 1 for the first
    int popupList_ = 0;               // a popup menu's list, whose rows are its items
    std::unique_ptr<QObject> watcher_;
    runtime::DialogRect
        normalPlace_;  // where the window stands when neither maximised nor minimised
    std::function<void()> bringNestedForward_;  // set while covered by a nested window
    // Where the program or the user last put the window when neither maximised nor minimised
    // (its outer corner and its own area's size), before it was kept in sight.
    QRect wanted_;
    bool placing_ = false;  // the window is being kept in sight: its moves are not the user's
    // Moves while the window manager settles a placed window are the manager's, not the user's.
    bool holdingPlace_ = false;
};

}  // namespace gui
