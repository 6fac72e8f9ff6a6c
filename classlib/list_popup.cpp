// The popup menu of a list's actions; see list_popup.h.
#include "classlib/list_popup.h"

#include <memory>

#include "runtime/event_numbers.h"
#include "runtime/opened_window.h"

namespace classlib {
namespace {

// Sizes follow the row count: 3 items give a list 30 high at (2,2) and a window 34 high, leaving a
// margin of 2 on each side; the 84-wide column fits the 86-wide list in the 90-wide window.
std::shared_ptr<const runtime::WindowStructure> PopupStructure(std::size_t items) {
    auto structure = std::make_shared<runtime::WindowStructure>();
    structure->kind = runtime::WindowKind::PopupMenu;
    structure->caption = kListPopupCaption;
    structure->at = {0, 0, 90, static_cast<int>(items) * 10 + 4};
    runtime::ControlSpec list;
    list.kind = runtime::ControlKind::List;
    list.at = {2, 2, 86, static_cast<int>(items) * 10};
    runtime::ListColumn column;
    column.width = 84;
    list.format.columns.push_back(column);
    structure->controls.push_back(list);
    return structure;
}

}  // namespace

int RunListPopup(const std::vector<std::string>& items) {
    // No window opens for an empty list.
    if (items.empty()) return 0;
    constexpr int kList = 1;
    runtime::OpenedWindow popup(PopupStructure(items.size()), [&items](runtime::Window& model) {
        std::vector<runtime::ListRow> rows;
        for (const std::string& item : items) rows.push_back({item});
        model.SetListRows(kList, std::move(rows));
        // The first row is chosen from the start, so Enter at once picks item 1.
        model.SetControlChoice(kList, 1);
    });
    popup.Select(kList);
    // Events other than acceptance and Enter are ignored; when Accept gives nothing the popup was
    // dismissed and 0 is answered.
    while (std::optional<runtime::Event> event = popup.Accept()) {
        const bool chosen =
            (event->number == runtime::event::kAccepted && event->control == kList) ||
            (event->number == runtime::event::kAlertKey && popup.KeyCode() == runtime::key::kEnter);
        // The list's choice is the 1-based row, which equals the item's 1-based number.
        if (chosen) return popup.Model().ControlChoice(kList);
    }
    return 0;
}

}  // namespace classlib
