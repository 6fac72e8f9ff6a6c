// The runtime's window model; see window.h.
#include "runtime/window.h"

#include <charconv>

namespace runtime {

// Each Sheet control starts on its first tab (choice 1); every other control has no entry, so
// ControlChoice answers 0 for it.
Window::Window(std::shared_ptr<const WindowStructure> structure)
    : structure_(std::move(structure)) {
    for (int number = 1; number <= structure_->ControlCount(); ++number) {
        if (structure_->Control(number).kind == ControlKind::Sheet) choices_[number] = 1;
    }
}

// Fallback for properties never set: Text comes from the structure's caption or control text, the
// four placement properties from the structure's rectangle as decimal text (width 200 gives
// "200"), and any other property reads as "".
std::string Window::DefaultProperty(int control, int property) const {
    const DialogRect& at = control == 0 ? structure_->at : structure_->Control(control).at;
    switch (property) {
        case prop::kText:
            return control == 0 ? structure_->caption : structure_->Control(control).text;
        case prop::kXPos:
            return std::to_string(at.x);
        case prop::kYPos:
            return std::to_string(at.y);
        case prop::kWidth:
            return std::to_string(at.width);
        case prop::kHeight:
            return std::to_string(at.height);
        default:
            return {};
    }
}

std::string Window::Property(int control, int property) const {
    // Unknown controls answer "" before DefaultProperty runs, which looks the control up in the
    // structure; a stored value, even "", wins over the default.
    if (!Exists(control)) return {};
    auto where = properties_.find({control, property});
    if (where != properties_.end()) return where->second;
    return DefaultProperty(control, property);
}

std::int64_t Window::NumericProperty(int control, int property) const {
    const std::string text = Property(control, property);
    std::int64_t value = 0;
    // from_chars reads leading decimal digits with an optional minus and stops at the first other
    // character: "12px" gives 12, while "", " 5" or "on" leave value at 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void Window::SetProperty(int control, int property, std::string value) {
    if (!Exists(control)) return;
    // The value is moved into the map, so the observer gets the stored copy; it is told on every
    // set, also when nothing changed.
    const std::string& stored = properties_[{control, property}] = std::move(value);
    if (observer_) observer_->PropertyChanged(control, property, stored);
}

int Window::Bind(std::string_view use, UseVariable& variable) {
    int bound = 0;
    for (int number = 1; number <= structure_->ControlCount(); ++number) {
        // An empty use binds nothing; a control already bound is rebound to this variable, and two
        // controls whose USE is Name answer 2.
        if (!use.empty() && structure_->Control(number).use == use) {
            variables_[number] = &variable;
            ++bound;
        }
    }
    return bound;
}

std::string Window::ScreenValue(int control) const {
    auto where = screenValues_.find(control);
    return where == screenValues_.end() ? std::string() : where->second;
}

void Window::SetScreenValue(int control, std::string value) {
    if (!HasControl(control)) return;
    const std::string& stored = screenValues_[control] = std::move(value);
    if (observer_) observer_->ScreenValueChanged(control, stored);
}

void Window::DisplayControls() {
    // Goes through SetScreenValue, so the observer hears of each bound control, in ascending
    // control number.
    for (const auto& [control, variable] : variables_) SetScreenValue(control, variable->Read());
}

void Window::ApplyUserPlacement(const DialogRect& at, bool maximized, bool minimized) {
    // Writes properties_ directly instead of SetProperty so the observer, which already shows this
    // placement, is not told.
    properties_[{0, prop::kXPos}] = std::to_string(at.x);
    properties_[{0, prop::kYPos}] = std::to_string(at.y);
    properties_[{0, prop::kWidth}] = std::to_string(at.width);
    properties_[{0, prop::kHeight}] = std::to_string(at.height);
    properties_[{0, prop::kMaximize}] = maximized ? "1" : "0";
    properties_[{0, prop::kIconize}] = minimized ? "1" : "0";
}

bool Window::ApplyUserValue(int control, std::string value) {
    if (!HasControl(control)) return false;
    auto variable = variables_.find(control);
    // Write must see value before it is moved into the map below, or it would get an emptied
    // string; an unbound control always counts as taken, and the screen value is stored either
    // way.
    const bool taken = variable == variables_.end() || variable->second->Write(value);
    screenValues_[control] = std::move(value);
    return taken;
}

int Window::ControlChoice(int control) const {
    auto where = choices_.find(control);
    return where == choices_.end() ? 0 : where->second;
}

void Window::SetControlChoice(int control, int choice) {
    if (!HasControl(control)) return;
    choices_[control] = choice;
    if (observer_) observer_->ChoiceChanged(control, choice);
}

void Window::ApplyUserChoice(int control, int choice) {
    if (HasControl(control)) choices_[control] = choice;
}

const std::vector<ListRow>& Window::ListRows(int control) const {
    // A static empty vector lets unfilled lists answer a reference too; a reference into lists_
    // stays valid until SetListRows replaces that control's rows.
    static const std::vector<ListRow> kNone;
    auto where = lists_.find(control);
    return where == lists_.end() ? kNone : where->second;
}

void Window::SetListRows(int control, std::vector<ListRow> rows) {
    if (!HasControl(control)) return;
    const std::vector<ListRow>& stored = lists_[control] = std::move(rows);
    if (observer_) observer_->ListRowsChanged(control, stored);
}

void Window::Select(int control) {
    if (!HasControl(control)) return;
    focus_ = control;
    if (observer_) observer_->FocusChanged(control);
}

void Window::ApplyUserFocus(int control) {
    if (HasControl(control)) focus_ = control;
}

}  // namespace runtime
