// The runtime's model of one window built from a structure: the screen values of its controls,
// their properties by number, the chosen tab or row of each control, the focus, the control being
// accepted, and the variables bound to controls (USE).
//
// It is not a widget and knows no UI library: whoever shows the window (a UI backend) registers
// a WindowObserver and is told of every change that the program makes; what the user changes
// comes back through the Apply... calls, which do not echo to the observer.
//
// A Window belongs to the runtime thread that opened it; only that thread calls it. The observer
// is called on that thread, synchronously, and must not call back into the window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/window_structure.h"

namespace runtime {

// Property numbers. Control 0 names the window itself.
namespace prop {
inline constexpr int kText = 0x7C00;     // caption of the window, text of a control
inline constexpr int kXPos = 0x7C02;     // dialog units (window or control)
inline constexpr int kYPos = 0x7C03;     // dialog units
inline constexpr int kWidth = 0x7C04;    // dialog units
inline constexpr int kHeight = 0x7C05;   // dialog units
inline constexpr int kDisable = 0x7C64;  // "1": shown greyed, takes no input
inline constexpr int kHide = 0x7C65;     // "1": hidden
inline constexpr int kTimer = 0x7C86;  // window: hundredths of a second between timer events, 0 off
inline constexpr int kAcceptAll = 0x7C3C;  // window: "1" while every control is being validated
inline constexpr int kMaximize = 0x7C3D;   // window: "1" while maximised
inline constexpr int kIconize = 0x7C3E;    // window: "1" while minimised
inline constexpr int kMinWidth = 0x7C40;   // window: smallest size the user may give it
inline constexpr int kMinHeight = 0x7C41;
inline constexpr int kMaxWidth = 0x7C42;  // window: largest size the user may give it
inline constexpr int kMaxHeight = 0x7C43;
inline constexpr int kMdiTabBar = 0x7900;  // frame: "0" hides the tab bar of its MDI children
// Served by the open window's message window (OpenedWindow::MessageWindow), not by the model:
inline constexpr int kClientHandle = 0x7CAB;   // the handle sockets are selected onto
inline constexpr int kWndProc = 0x7CB4;        // the frame procedure
inline constexpr int kClientWndProc = 0x7CB5;  // the client procedure
}  // namespace prop

// One row of a list as shown: its column texts in format order.
using ListRow = std::vector<std::string>;

// A program variable bound to controls. Values cross as cp1251 texts.
class UseVariable {
  public:
    virtual ~UseVariable() = default;
    [[nodiscard]] virtual std::string Read() const = 0;
    // False when the variable refuses `value` (it then keeps what it held and has told the user
    // why).
    virtual bool Write(std::string_view value) = 0;
};

// Told of every change that the program makes to the window's visible state.
class WindowObserver {
  public:
    virtual ~WindowObserver() = default;
    virtual void PropertyChanged(int control, int property, const std::string& value) = 0;
    virtual void ScreenValueChanged(int control, const std::string& value) = 0;
    // Sheet: the chosen tab (1 for the first); list: the chosen row (1 for the first, 0 none).
    virtual void ChoiceChanged(int control, int choice) = 0;
    virtual void FocusChanged(int control) = 0;
    // A list shows other rows (the visible page, in order).
    virtual void ListRowsChanged(int control, const std::vector<ListRow>& rows) {
        (void)control;
        (void)rows;
    }
};

class Window {
  public:
    explicit Window(std::shared_ptr<const WindowStructure> structure);

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    [[nodiscard]] const WindowStructure& Structure() const { return *structure_; }
    [[nodiscard]] const std::shared_ptr<const WindowStructure>& StructurePointer() const {
        return structure_;
    }
    [[nodiscard]] bool HasControl(int number) const { return structure_->HasControl(number); }

    // Set or clear (null) the observer; the window does not own it.
    void SetObserver(WindowObserver* observer) { observer_ = observer; }

    // --- Properties by number; control 0 is the window. Unknown controls read as "" and
    // ignore writes. Text, Width and Height default to the structure's values.
    [[nodiscard]] std::string Property(int control, int property) const;
    [[nodiscard]] std::int64_t NumericProperty(int control, int property) const;
    void SetProperty(int control, int property, std::string value);
    [[nodiscard]] bool AcceptAll() const { return NumericProperty(0, prop::kAcceptAll) != 0; }
    void SetAcceptAll(bool on) { SetProperty(0, prop::kAcceptAll, on ? "1" : "0"); }

    // --- Variables. Binds `variable` (not owned; it must outlive the window) to every control
    // whose USE names `use`; answers how many controls were bound.
    int Bind(std::string_view use, UseVariable& variable);
    [[nodiscard]] bool IsBound(int control) const { return variables_.contains(control); }

    // --- Screen values (what the control shows, cp1251).
    [[nodiscard]] std::string ScreenValue(int control) const;
    // The program sets what a control shows; the observer is told.
    void SetScreenValue(int control, std::string value);
    // Every bound control shows its variable's value again (DISPLAY).
    void DisplayControls();
    // The user moved, resized, maximised or minimised the window: its placement properties follow
    // without telling the observer.
    void ApplyUserPlacement(const DialogRect& at, bool maximized, bool minimized);
    // The user typed `value` into the control: it becomes the screen value and, when the control
    // is bound, the variable's value. The observer is not told (the screen already shows it).
    // False when the control's variable refused the value; the screen keeps what was typed.
    bool ApplyUserValue(int control, std::string value);

    // --- Choice: the chosen tab of a sheet or row of a list (CHOICE); 0 when none.
    [[nodiscard]] int ControlChoice(int control) const;
    void SetControlChoice(int control, int choice);
    void ApplyUserChoice(int control, int choice);

    // --- Rows a list shows: the page the program filled it with; empty until filled.
    [[nodiscard]] const std::vector<ListRow>& ListRows(int control) const;
    void SetListRows(int control, std::vector<ListRow> rows);

    // --- Focus (SELECT) and the control whose Accepted event is being handled.
    [[nodiscard]] int FocusedControl() const { return focus_; }
    void Select(int control);
    void ApplyUserFocus(int control);
    [[nodiscard]] int AcceptedControl() const { return accepted_; }
    void SetAcceptedControl(int control) { accepted_ = control; }

  private:
    [[nodiscard]] std::string DefaultProperty(int control, int property) const;
    [[nodiscard]] bool Exists(int control) const { return control == 0 || HasControl(control); }

    std::shared_ptr<const WindowStructure> structure_;
    WindowObserver* observer_ = nullptr;
    std::map<std::pair<int, int>, std::string> properties_;
    std::map<int, std::string> screenValues_;
    std::map<int, int> choices_;
    std::map<int, UseVariable*> variables_;
    std::map<int, std::vector<ListRow>> lists_;
    int focus_ = 0;
    int accepted_ = 0;
};

}  // namespace runtime
