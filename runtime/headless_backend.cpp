// The headless UI backend and its driver; see headless_backend.h.
#include "runtime/headless_backend.h"

#include <algorithm>
#include <thread>

#include "runtime/opened_window.h"
#include "runtime/thread_number.h"

namespace runtime {

// Waits at most kPatience and answers the predicate's last result, so false means the condition
// did not hold in time. Every change below notifies changed_, which makes these waits re-check.
template <typename Predicate>
bool HeadlessBackend::WaitLocked(std::unique_lock<std::mutex>& held, Predicate done) {
    return changed_.wait_for(held, kPatience, done);
}

// --- Backend side

void HeadlessBackend::ShowWindow(WindowSnapshot snapshot) {
    {
        std::lock_guard guard(lock_);
        const WindowId id = snapshot.id;
        std::map<int, std::string> properties;
        if (snapshot.hidden) properties.emplace(prop::kHide, "1");
        // A window shown again under the same id replaces the earlier entry, with focus back at 0.
        // A hidden snapshot records kHide "1" so that OpenCaptions leaves it out.
        windows_[id] = Shown{std::move(snapshot), 0, std::move(properties)};
    }
    changed_.notify_all();
}

void HeadlessBackend::CloseWindow(WindowId id) {
    {
        std::lock_guard guard(lock_);
        // Erasing an unknown id does nothing, but the notify still wakes WaitUntilClosed.
        windows_.erase(id);
    }
    changed_.notify_all();
}

void HeadlessBackend::PropertyChanged(WindowId id, int control, int property, std::string value) {
    {
        std::lock_guard guard(lock_);
        auto where = windows_.find(id);
        if (where == windows_.end()) return;
        // Only window-level (control 0) properties are kept for Property and WaitForProperty;
        // kText also updates the caption or the control text at index control - 1.
        if (control == 0) where->second.windowProperties[property] = value;
        if (property != prop::kText) return;
        WindowSnapshot& shown = where->second.snapshot;
        if (control == 0) {
            shown.caption = std::move(value);
        } else if (control <= static_cast<int>(shown.controlTexts.size())) {
            shown.controlTexts[control - 1] = std::move(value);
        }
    }
    changed_.notify_all();
}

void HeadlessBackend::ScreenValueChanged(WindowId id, int control, std::string value) {
    {
        std::lock_guard guard(lock_);
        auto where = windows_.find(id);
        if (where == windows_.end()) return;
        std::vector<std::string>& values = where->second.snapshot.screenValues;
        // Control numbers count from 1; numbers outside the snapshot's values are ignored.
        if (control >= 1 && control <= static_cast<int>(values.size())) {
            values[control - 1] = std::move(value);
        }
    }
    changed_.notify_all();
}

void HeadlessBackend::ChoiceChanged(WindowId id, int control, int choice) {
    {
        std::lock_guard guard(lock_);
        auto where = windows_.find(id);
        if (where == windows_.end()) return;
        std::vector<int>& choices = where->second.snapshot.choices;
        if (control >= 1 && control <= static_cast<int>(choices.size())) {
            choices[control - 1] = choice;
        }
    }
    changed_.notify_all();
}

void HeadlessBackend::FocusChanged(WindowId id, int control) {
    {
        std::lock_guard guard(lock_);
        auto where = windows_.find(id);
        if (where == windows_.end()) return;
        where->second.focus = control;
    }
    changed_.notify_all();
}

void HeadlessBackend::ListRowsChanged(WindowId id, int control, std::vector<ListRow> rows) {
    {
        std::lock_guard guard(lock_);
        auto where = windows_.find(id);
        if (where == windows_.end()) return;
        where->second.snapshot.lists[control] = std::move(rows);
    }
    changed_.notify_all();
}

void HeadlessBackend::WaitChanged(WaitId wait, std::string text) {
    {
        std::lock_guard guard(lock_);
        // Both starts a user wait and updates its text.
        waits_[wait] = std::move(text);
    }
    changed_.notify_all();
}

void HeadlessBackend::WaitEnded(WaitId wait) {
    {
        std::lock_guard guard(lock_);
        waits_.erase(wait);
    }
    changed_.notify_all();
}

// Runs on the program thread. It notes how many answers that thread has taken before this box, so
// AnswerOldestBox can later wait until that count grows.
MessageButton HeadlessBackend::Answer(const MessageBoxRequest& request) {
    auto box = std::make_shared<PendingBox>();
    box->request = request;
    box->thread = CurrentThreadNumber();
    box->answersBefore = AnswersTaken(box->thread);
    std::unique_lock held(lock_);
    boxes_.push_back(box);
    // Counts every box ever shown, including ones closed for lack of an answer.
    ++boxesShown_;
    changed_.notify_all();
    // A test that never answers gets the box closed, not a program that hangs.
    if (!WaitLocked(held, [&box] { return box->answer.has_value(); })) {
        box->answer = request.escapeButton.value_or(MessageButton::Ok);
    }
    // The box leaves boxes_ under lock_ before the answer is returned.
    std::erase(boxes_, box);
    return *box->answer;
}

void HeadlessBackend::Notify(const MessageBoxRequest& request) {
    {
        std::lock_guard guard(lock_);
        notices_.push_back(request);
    }
    changed_.notify_all();
}

// --- Driver side: waiting

std::vector<WindowId> HeadlessBackend::WaitForWindows(std::string_view caption, std::size_t count) {
    std::unique_lock held(lock_);
    std::vector<WindowId> found;
    // found is rebuilt on every check. On a time-out a partial list is cleared, so callers see
    // either count windows or none.
    WaitLocked(held, [&] {
        found.clear();
        for (const auto& [id, shown] : windows_) {
            if (shown.snapshot.caption == caption) found.push_back(id);
        }
        return found.size() >= count;
    });
    if (found.size() < count) found.clear();
    return found;
}

WindowId HeadlessBackend::WaitForWindow(std::string_view caption) {
    const std::vector<WindowId> found = WaitForWindows(caption, 1);
    // 0 when no window with that caption showed up in time.
    return found.empty() ? 0 : found.back();
}

bool HeadlessBackend::WaitUntilClosed(WindowId id) {
    std::unique_lock held(lock_);
    // True when the window closed within the patience time.
    return WaitLocked(held, [&] { return !windows_.contains(id); });
}

std::optional<std::vector<ListRow>> HeadlessBackend::WaitForListRows(
    WindowId id, int list, const std::function<bool(const std::vector<ListRow>&)>& done) {
    std::unique_lock held(lock_);
    std::optional<std::vector<ListRow>> rows;
    WaitLocked(held, [&] {
        const Shown* shown = FindLocked(id);
        // A closed window ends the wait with no rows. A list never shown counts as empty, so
        // `done` may accept an empty list. Rows are copied only once `done` accepts them.
        if (!shown) return true;
        auto where = shown->snapshot.lists.find(list);
        const std::vector<ListRow> none;
        const std::vector<ListRow>& now =
            where == shown->snapshot.lists.end() ? none : where->second;
        if (!done(now)) return false;
        rows = now;
        return true;
    });
    return rows;
}

bool HeadlessBackend::WaitForProperty(WindowId id, int property, std::string_view value) {
    std::unique_lock held(lock_);
    return WaitLocked(held, [&] {
        const Shown* shown = FindLocked(id);
        // A window that is not shown keeps the wait going, so this answers false at the time-out.
        if (!shown) return false;
        auto where = shown->windowProperties.find(property);
        return where != shown->windowProperties.end() && where->second == value;
    });
}

std::optional<MessageBoxRequest> HeadlessBackend::WaitForMessageBox() {
    std::unique_lock held(lock_);
    std::shared_ptr<PendingBox> box;
    WaitLocked(held, [&] {
        for (const auto& pending : boxes_) {
            // Picks the first box that is neither taken nor answered. Marking it taken makes the
            // next call return a later box.
            if (!pending->taken && !pending->answer) box = pending;
            if (box) return true;
        }
        return false;
    });
    if (!box) return std::nullopt;
    box->taken = true;
    return box->request;
}

bool HeadlessBackend::WaitForUserWait(std::string_view text) {
    std::unique_lock held(lock_);
    return WaitLocked(held, [&] {
        // An empty text matches any running user wait.
        return std::any_of(waits_.begin(), waits_.end(),
                           [&](const auto& wait) { return text.empty() || wait.second == text; });
    });
}

bool HeadlessBackend::WaitUntilNoUserWait() {
    std::unique_lock held(lock_);
    return WaitLocked(held, [&] { return waits_.empty(); });
}

std::optional<MessageBoxRequest> HeadlessBackend::WaitForNotice() {
    std::unique_lock held(lock_);
    // Notices come out in the order they were given, each only once.
    if (!WaitLocked(held, [&] { return !notices_.empty(); })) return std::nullopt;
    MessageBoxRequest notice = std::move(notices_.front());
    notices_.pop_front();
    return notice;
}

// --- Driver side: acting

const HeadlessBackend::Shown* HeadlessBackend::FindLocked(WindowId id) const {
    auto where = windows_.find(id);
    return where == windows_.end() ? nullptr : &where->second;
}

bool HeadlessBackend::Act(WindowId id, int control, UserAction action) {
    {
        std::lock_guard guard(lock_);
        const Shown* shown = FindLocked(id);
        // Control 0 stands for the window itself; any other number must exist in the window's
        // structure.
        if (!shown || (control != 0 && !shown->snapshot.structure->HasControl(control))) {
            return false;
        }
    }
    action.window = id;
    action.control = control;
    // Delivered after lock_ is released, so DeliverUserAction runs without it.
    DeliverUserAction(action);
    return true;
}

bool HeadlessBackend::Trigger(WindowId id, int control) {
    StandardAction standard = StandardAction::None;
    {
        std::lock_guard guard(lock_);
        const Shown* shown = FindLocked(id);
        if (!shown || !shown->snapshot.structure->HasControl(control)) return false;
        standard = shown->snapshot.structure->Control(control).action;
        // A standard action other than Close is only recorded in performed_ and delivers nothing.
        // Close becomes a close request, and a control without a standard action gets an Accepted
        // event.
        if (standard != StandardAction::None && standard != StandardAction::Close) {
            performed_.push_back(standard);
            return true;
        }
    }
    if (standard == StandardAction::Close) return RequestClose(id);
    UserAction action;
    action.kind = UserAction::Kind::Accepted;
    return Act(id, control, action);
}

bool HeadlessBackend::ChooseMenuItem(WindowId id, std::string_view text) {
    int item = 0;
    {
        std::lock_guard guard(lock_);
        const Shown* shown = FindLocked(id);
        if (!shown) return false;
        const WindowStructure& structure = *shown->snapshot.structure;
        // Stops at the first Item control whose shown text matches.
        for (int number = 1; number <= structure.ControlCount() && item == 0; ++number) {
            if (structure.Control(number).kind == ControlKind::Item &&
                shown->snapshot.controlTexts[number - 1] == text) {
                item = number;
            }
        }
    }
    return item != 0 && Trigger(id, item);
}

bool HeadlessBackend::TypeInto(WindowId id, int control, std::string value) {
    {
        std::lock_guard guard(lock_);
        auto where = windows_.find(id);
        if (where == windows_.end() || !where->second.snapshot.structure->HasControl(control) ||
            where->second.snapshot.structure->Control(control).kind != ControlKind::Entry) {
            return false;
        }
        where->second.snapshot.screenValues[control - 1] = value;  // the screen shows it at once
    }
    UserAction action;
    action.kind = UserAction::Kind::Accepted;
    action.value = std::move(value);
    return Act(id, control, action);
}

bool HeadlessBackend::PressButton(WindowId id, int control) {
    return Trigger(id, control);
}

bool HeadlessBackend::PickRow(WindowId id, int list, int row) {
    UserAction action;
    action.kind = UserAction::Kind::NewSelection;
    // Both PickRow and ChooseTab send a NewSelection with the number as the choice.
    action.choice = row;
    return Act(id, list, action);
}

bool HeadlessBackend::ChooseTab(WindowId id, int sheet, int tab) {
    UserAction action;
    action.kind = UserAction::Kind::NewSelection;
    action.choice = tab;
    return Act(id, sheet, action);
}

bool HeadlessBackend::PressKey(WindowId id, int keyCode) {
    int focus = 0;
    {
        std::lock_guard guard(lock_);
        const Shown* shown = FindLocked(id);
        if (!shown) return false;
        // The key goes to the control last reported by FocusChanged, or to the window (0) when
        // none was.
        focus = shown->focus;
    }
    return PressKeyIn(id, focus, keyCode);
}

bool HeadlessBackend::PressKeyIn(WindowId id, int control, int keyCode) {
    UserAction action;
    action.kind = UserAction::Kind::Key;
    action.keyCode = keyCode;
    return Act(id, control, action);
}

bool HeadlessBackend::RequestClose(WindowId id) {
    UserAction action;
    action.kind = UserAction::Kind::CloseRequest;
    // Close requests go to the window as control 0.
    return Act(id, 0, action);
}

bool HeadlessBackend::Place(WindowId id, DialogRect at, bool maximized, bool minimized) {
    UserAction action;
    action.kind = UserAction::Kind::Placement;
    action.at = at;
    action.maximized = maximized;
    action.minimized = minimized;
    return Act(id, 0, action);
}

bool HeadlessBackend::AnswerMessageBox(MessageButton button) {
    return AnswerOldestBox([button](const MessageBoxRequest&) { return button; });
}

bool HeadlessBackend::CloseMessageBox() {
    // Answers the way Answer does when a box is left alone.
    return AnswerOldestBox([](const MessageBoxRequest& request) {
        return request.escapeButton.value_or(MessageButton::Ok);
    });
}

bool HeadlessBackend::AnswerOldestBox(
    const std::function<MessageButton(const MessageBoxRequest&)>& answerOf) {
    std::shared_ptr<PendingBox> answered;
    {
        std::lock_guard guard(lock_);
        // The oldest unanswered box in show order, whether or not WaitForMessageBox has taken it.
        // answerOf runs under lock_.
        auto waiting = std::find_if(boxes_.begin(), boxes_.end(),
                                    [](const auto& box) { return !box->answer.has_value(); });
        if (waiting == boxes_.end()) return false;
        answered = *waiting;
        answered->answer = answerOf(answered->request);
    }
    changed_.notify_all();
    const auto until = std::chrono::steady_clock::now() + kPatience;
    // Polls every millisecond until the box's thread has taken more answers than before the box,
    // or kPatience passes. It answers true either way.
    while (AnswersTaken(answered->thread) <= answered->answersBefore &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// --- Driver side: looking

std::vector<MessageBoxRequest> HeadlessBackend::WaitingBoxes() const {
    std::lock_guard guard(lock_);
    std::vector<MessageBoxRequest> waiting;
    for (const auto& box : boxes_) {
        // Unanswered boxes only, taken ones included.
        if (!box->answer) waiting.push_back(box->request);
    }
    return waiting;
}

std::size_t HeadlessBackend::BoxesShown() const {
    std::lock_guard guard(lock_);
    return boxesShown_;
}

bool HeadlessBackend::IsOpen(WindowId id) const {
    std::lock_guard guard(lock_);
    return windows_.contains(id);
}

std::string HeadlessBackend::Caption(WindowId id) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    return shown ? shown->snapshot.caption : std::string();
}

std::string HeadlessBackend::ControlText(WindowId id, int control) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    if (!shown || !shown->snapshot.structure->HasControl(control)) return {};
    // Controls count from 1; an unknown window or control gives an empty text.
    return shown->snapshot.controlTexts[control - 1];
}

std::string HeadlessBackend::ScreenValue(WindowId id, int control) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    if (!shown || !shown->snapshot.structure->HasControl(control)) return {};
    return shown->snapshot.screenValues[control - 1];
}

int HeadlessBackend::Choice(WindowId id, int control) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    if (!shown || !shown->snapshot.structure->HasControl(control)) return 0;
    return shown->snapshot.choices[control - 1];
}

int HeadlessBackend::Focus(WindowId id) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    return shown ? shown->focus : 0;
}

std::vector<ListRow> HeadlessBackend::ListRows(WindowId id, int list) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    if (!shown) return {};
    auto where = shown->snapshot.lists.find(list);
    return where == shown->snapshot.lists.end() ? std::vector<ListRow>() : where->second;
}

std::string HeadlessBackend::Property(WindowId id, int property) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    if (!shown) return {};
    auto where = shown->windowProperties.find(property);
    return where == shown->windowProperties.end() ? std::string() : where->second;
}

std::vector<std::string> HeadlessBackend::OpenCaptions() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> captions;
    for (const auto& [id, shown] : windows_) {
        // Windows whose kHide property is "1", set when shown hidden or later through
        // PropertyChanged, are left out.
        auto hide = shown.windowProperties.find(prop::kHide);
        if (hide == shown.windowProperties.end() || hide->second != "1")
            captions.push_back(shown.snapshot.caption);
    }
    return captions;
}

std::shared_ptr<const WindowStructure> HeadlessBackend::StructureOf(WindowId id) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    // The structure is shared, so it stays usable after the window closes; nullptr for an unknown
    // window.
    return shown ? shown->snapshot.structure : nullptr;
}

WindowId HeadlessBackend::NestedIn(WindowId id) const {
    std::lock_guard guard(lock_);
    const Shown* shown = FindLocked(id);
    return shown ? shown->snapshot.nestedIn : 0;
}

std::vector<StandardAction> HeadlessBackend::PerformedStandardActions() const {
    std::lock_guard guard(lock_);
    // A copy, in the order Trigger recorded them.
    return performed_;
}

// --- Installation

ScopedHeadlessBackend::ScopedHeadlessBackend()
    : backend_(std::make_shared<HeadlessBackend>()), previousUi_(InstalledUiBackend()) {
    // The previous UI and message box backends are saved before being replaced. The destructor
    // puts them back in reverse order.
    InstallUiBackend(backend_.get());
    previousBoxes_ = SetMessageBoxBackend(backend_);
}

ScopedHeadlessBackend::~ScopedHeadlessBackend() {
    SetMessageBoxBackend(previousBoxes_);
    InstallUiBackend(previousUi_);
}

}  // namespace runtime
