// The seam between the runtime's windows and whatever shows them to the user (a UI backend:
// the headless one for tests, the Qt one in gui/).
//
// The runtime calls a UiBackend from the runtime thread that owns the window; a backend must
// accept calls from any runtime thread at once, must not call back into the runtime from inside
// them, and must never make a runtime thread wait on the user. What the user does comes back as
// UserActions handed to the UserActionSink that the runtime gives the backend; the backend may
// call the sink from any thread, and the sink never blocks on a runtime thread.
//
// This file holds no state of its own beyond the one installed backend.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/window.h"
#include "runtime/window_structure.h"

namespace runtime {

// Names one open window for its whole life; never reused within a process.
using WindowId = std::uint64_t;
// Names one wait of a runtime thread on something outside the program (UserWait).
using WaitId = std::uint64_t;

// What a window looks like when it is shown: its structure and the state the program set
// before opening it (properties, screen values and choices that differ from the structure's).
struct WindowSnapshot {
    WindowId id = 0;
    // The window of the same thread under this one (0: none): its thread waits inside this one,
    // so it takes no input until this one closes.
    WindowId nestedIn = 0;
    std::shared_ptr<const WindowStructure> structure;
    std::string caption;                        // the window's Text property
    bool hidden = false;                        // its Hide property was set before it opened
    std::vector<std::string> screenValues;      // by control number - 1
    std::vector<std::string> controlTexts;      // Text property by control number - 1
    std::vector<int> choices;                   // by control number - 1
    std::map<int, std::vector<ListRow>> lists;  // rows of the filled lists, by control number
};

// True when the program set `window`'s Hide property.
[[nodiscard]] bool IsHidden(const Window& window);

// Takes the snapshot of `window` under `id`.
[[nodiscard]] WindowSnapshot SnapshotOf(WindowId id, const Window& window);

struct UserAction {
    enum class Kind {
        Accepted,      // a button was pressed, a menu item chosen, or an entry's text changed
        NewSelection,  // another row of a list or another tab of a sheet was chosen
        Selected,      // a control took the focus
        CloseRequest,  // the user asked to close the window (close box, system menu)
        Key,           // the user pressed a key the window listens for (keyCode)
        Placement,     // the user moved, resized, maximised or minimised the window
    };
    WindowId window = 0;
    Kind kind = Kind::Accepted;
    int control = 0;         // 0 for the window itself
    std::string value;       // Accepted entries: the new screen value (cp1251)
    int choice = 0;          // NewSelection: the chosen row or tab, 1 for the first
    int keyCode = 0;         // Key: the key's code
    DialogRect at;           // Placement: where the window now stands (restored size), dialog units
    bool maximized = false;  // Placement
    bool minimized = false;  // Placement
};

using UserActionSink = std::function<void(const UserAction&)>;

class UiBackend {
  public:
    virtual ~UiBackend() = default;

    // Shows a window. An application frame becomes the frame of the MDI children shown after it.
    virtual void ShowWindow(WindowSnapshot snapshot) = 0;
    // Takes the window off the screen for good; later calls naming it are ignored.
    virtual void CloseWindow(WindowId id) = 0;

    virtual void PropertyChanged(WindowId id, int control, int property, std::string value) = 0;
    virtual void ScreenValueChanged(WindowId id, int control, std::string value) = 0;
    virtual void ChoiceChanged(WindowId id, int control, int choice) = 0;
    virtual void FocusChanged(WindowId id, int control) = 0;
    // A list shows other rows; a backend that shows no lists ignores it.
    virtual void ListRowsChanged(WindowId id, int control, std::vector<ListRow> rows) {
        (void)id;
        (void)control;
        (void)rows;
    }
    // A runtime thread waits on something outside the program: the busy cursor shows from the
    // first call for `wait` until WaitEnded; `text` says what it waits for ("" while it need not
    // say yet). Waits of several threads may overlap, each under its own id.
    virtual void WaitChanged(WaitId wait, std::string text) {
        (void)wait;
        (void)text;
    }
    virtual void WaitEnded(WaitId wait) { (void)wait; }
};

// Forwards a Window's changes to the backend under the window's id.
class BackendWindowObserver final : public WindowObserver {
  public:
    BackendWindowObserver(UiBackend& backend, WindowId id) : backend_(backend), id_(id) {}
    void PropertyChanged(int control, int property, const std::string& value) override {
        backend_.PropertyChanged(id_, control, property, value);
    }
    void ScreenValueChanged(int control, const std::string& value) override {
        backend_.ScreenValueChanged(id_, control, value);
    }
    void ChoiceChanged(int control, int choice) override {
        backend_.ChoiceChanged(id_, control, choice);
    }
    void FocusChanged(int control) override { backend_.FocusChanged(id_, control); }
    void ListRowsChanged(int control, const std::vector<ListRow>& rows) override {
        backend_.ListRowsChanged(id_, control, rows);
    }

  private:
    UiBackend& backend_;
    WindowId id_;
};

// The process's backend; null until one is installed. Install before the first window opens and
// uninstall only after the last has closed. Thread-safe.
void InstallUiBackend(UiBackend* backend);
[[nodiscard]] UiBackend* InstalledUiBackend();

// A new window id, unique for the process. Thread-safe.
[[nodiscard]] WindowId NewWindowId();

}  // namespace runtime
