// ToolbarManager: the window's toolbar and navigation buttons, forwarded to the browse or form
// that is active in the window. A window registers it with its window manager; browses and forms
// add themselves as targets, and the last target added is the active one.
// Not a widget: the buttons are controls of the window structure.
// Not thread-safe: it lives on the thread of its window.
#pragma once

#include <map>
#include <vector>

#include "classlib/window_manager.h"

namespace classlib {

enum class ToolbarAction {
    Insert,
    Change,
    Delete,
    Select,
    Top,
    PageUp,
    Up,
    Down,
    PageDown,
    Bottom
};

// A browse or form that takes toolbar actions.
class ToolbarTarget {
  public:
    virtual ~ToolbarTarget() = default;
    // Answers an event result (window_manager.h) for the Accepted event of the button.
    virtual int TakeToolbarAction(ToolbarAction action) = 0;
};

class ToolbarManager final : public WindowComponent {
  public:
    // Pressing `control` asks the active target for `action`.
    void AddButton(int control, ToolbarAction action) { buttons_[control] = action; }
    // `target` becomes the active target; it must outlive the manager's use or be removed.
    void AddTarget(ToolbarTarget& target) { targets_.push_back(&target); }
    void RemoveTarget(ToolbarTarget& target) { std::erase(targets_, &target); }

    int TakeEvent(WindowManager& manager, const runtime::Event& event) override;
    void Kill() override { targets_.clear(); }

  private:
    std::map<int, ToolbarAction> buttons_;
    std::vector<ToolbarTarget*> targets_;
};

}  // namespace classlib
