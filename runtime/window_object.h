// A window object: a window structure found by module and structure name, with the program
// variables bound to its controls, that can be opened on the calling thread and closed again.
// Creating it shows nothing; Open() shows it (runtime/opened_window.h); Close() or the
// destructor takes it off the screen.
//
// Not the window manager (classlib/window_manager.h), which drives one of these.
// Threads: created, opened, used and closed on one runtime thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/opened_window.h"

namespace runtime {

class WindowObject {
  public:
    struct Binding {
        std::string use;                  // the USE name of the controls
        UseVariable* variable = nullptr;  // not owned; must outlive the window object
    };

    // Null when no structure is registered under (module, name).
    [[nodiscard]] static std::unique_ptr<WindowObject> Create(std::string_view module,
                                                              std::string_view name,
                                                              std::vector<Binding> bindings = {});

    [[nodiscard]] const WindowStructure& Structure() const { return *structure_; }

    // Binds the variables, shows their values and opens the window on the calling thread, which
    // makes it the thread's current window; `adjust` may change the window before it is shown.
    // Opening an open window does nothing.
    OpenedWindow& Open(const std::function<void(Window&)>& adjust = {});
    [[nodiscard]] bool IsOpen() const { return opened_ != nullptr; }
    // Precondition: IsOpen().
    [[nodiscard]] OpenedWindow& Opened() { return *opened_; }
    void Close() { opened_.reset(); }

  private:
    WindowObject(std::shared_ptr<const WindowStructure> structure, std::vector<Binding> bindings)
        : structure_(std::move(structure)), bindings_(std::move(bindings)) {}

    std::shared_ptr<const WindowStructure> structure_;
    std::vector<Binding> bindings_;
    std::unique_ptr<OpenedWindow> opened_;
};

}  // namespace runtime
