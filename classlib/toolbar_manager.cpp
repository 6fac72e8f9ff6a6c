// ToolbarManager; see toolbar_manager.h.
#include "classlib/toolbar_manager.h"

#include "runtime/event_numbers.h"

namespace classlib {

int ToolbarManager::TakeEvent(WindowManager& manager, const runtime::Event& event) {
    (void)manager;
    // Only Accepted events reach the button table, and without targets every event goes by
    // untouched; a mapped button's result is whatever the last target added answers.
    if (event.number != runtime::event::kAccepted || targets_.empty()) return kGoOn;
    auto button = buttons_.find(event.control);
    if (button == buttons_.end()) return kGoOn;
    return targets_.back()->TakeToolbarAction(button->second);
}

}  // namespace classlib
