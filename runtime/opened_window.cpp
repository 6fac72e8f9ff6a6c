// Open windows and their event loop; see opened_window.h.
//
// Every event that Accept() answers passes through the thread's posted-event queue (events made
// here are put at its front and taken back at once), so CurrentEvent() always names it.
// A process-wide table knows, per open window, its thread and its inbox of user actions, per
// thread, its open windows in opening order, and which threads a closing frame asked to close
// down; only the table's mutex guards all of it.
#include "runtime/opened_window.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "runtime/event_numbers.h"
#include "runtime/message_box.h"
#include "runtime/picture.h"
#include "runtime/report/report_preview.h"
#include "runtime/thread_number.h"

namespace runtime {

struct OpenedWindow::Inbox {
    struct Delivered {
        std::uint64_t number;  // the how-manieth action delivered to any window
        UserAction action;
    };
    std::deque<Delivered> actions;  // guarded by the table's mutex
};

namespace {

struct WindowRecord {
    int thread = 0;
    std::shared_ptr<OpenedWindow::Inbox> inbox;
    // Opened hidden: the user still sees, and acts on, the window under it.
    bool hidden = false;
};

struct WindowTable {
    std::mutex lock;
    std::map<WindowId, WindowRecord> windows;
    std::map<int, std::vector<WindowId>> byThread;  // open windows per thread; the last is current
    std::set<int> closingDown;    // threads asked to close every window, innermost first
    int closer = 0;               // the frame's thread that waits for them; 0 when none waits
    bool refused = false;         // a window of theirs refused to close since the frame asked
    std::uint64_t delivered = 0;  // user actions delivered so far, to any window
};

WindowTable& TheTable() {
    static WindowTable table;
    return table;
}

// Makes `id` its thread's current window; answers the one it covers (0: none).
WindowId Enter(WindowId id, const std::shared_ptr<OpenedWindow::Inbox>& inbox, bool hidden) {
    WindowTable& table = TheTable();
    std::lock_guard guard(table.lock);
    const int thread = CurrentThreadNumber();
    table.windows[id] = WindowRecord{thread, inbox, hidden};
    std::vector<WindowId>& open = table.byThread[thread];
    const WindowId covered = open.empty() ? 0 : open.back();
    open.push_back(id);
    return covered;
}

// True when another window of the same thread lies under `id`.
bool Covers(WindowId id) {
    WindowTable& table = TheTable();
    std::lock_guard guard(table.lock);
    return table.byThread[table.windows[id].thread].size() > 1;
}

// True when `id` is its thread's current window or lies under hidden windows only.
bool TakesUserActions(const WindowTable& table, WindowId id, int thread) {
    const std::vector<WindowId>& open = table.byThread.at(thread);
    for (auto above = open.rbegin(); above != open.rend() && *above != id; ++above) {
        if (!table.windows.at(*above).hidden) return false;
    }
    return true;
}

// True when one of the thread's open windows can be seen.
bool ShowsAWindow(const WindowTable& table, const std::vector<WindowId>& open) {
    return std::any_of(open.begin(), open.end(),
                       [&](WindowId id) { return !table.windows.at(id).hidden; });
}

// What the closing window leaves its thread to do.
struct Left {
    std::size_t heldActions = 0;  // user actions the window under it holds and must be woken for
    bool passCloseDown = false;   // the thread closes down: the window under it closes next
    int tellCloser = 0;           // the thread has closed down: the frame's thread to tell
};

// Removes the window; the window under it, if any, becomes current.
Left Leave(WindowId id) {
    WindowTable& table = TheTable();
    std::lock_guard guard(table.lock);
    const WindowRecord leaving = table.windows[id];
    table.windows.erase(id);
    std::vector<WindowId>& open = table.byThread[leaving.thread];
    std::erase(open, id);
    Left left;
    const bool closingDown = table.closingDown.contains(leaving.thread);
    if (open.empty()) {
        table.byThread.erase(leaving.thread);
        if (closingDown) {
            table.closingDown.erase(leaving.thread);
            left.tellCloser = table.closer;
        }
        return left;
    }
    std::deque<OpenedWindow::Inbox::Delivered>& held = table.windows[open.back()].inbox->actions;
    // Whatever the user did to it while a visible window covered it is stale now.
    if (!leaving.hidden) held.clear();
    left.heldActions = held.size();
    left.passCloseDown = closingDown;
    // Its last visible window gone, the thread has done its part: the next one may be asked
    // while its hidden windows close.
    if (closingDown && !leaving.hidden && !ShowsAWindow(table, open))
        left.tellCloser = table.closer;
    return left;
}

// The next thread other than `self` to close down, when none is closing down its visible windows
// yet: one thread at a time, so that the user meets one "Changes will be lost!" at a time and a
// refusal leaves the others unasked. Answers 0 when one is still closing or none is left to ask.
int NextToCloseDown(WindowTable& table, int self) {
    auto shows = [&](int thread) {
        auto open = table.byThread.find(thread);
        return open != table.byThread.end() && ShowsAWindow(table, open->second);
    };
    if (std::any_of(table.closingDown.begin(), table.closingDown.end(), shows)) return 0;
    for (const auto& [thread, open] : table.byThread) {
        if (thread == self || table.closingDown.contains(thread) || !ShowsAWindow(table, open)) {
            continue;
        }
        table.closingDown.insert(thread);
        return thread;
    }
    return 0;
}

// True when a thread other than `self` shows a window.
bool OthersShowAWindow(const WindowTable& table, int self) {
    return std::any_of(table.byThread.begin(), table.byThread.end(), [&](const auto& entry) {
        return entry.first != self && ShowsAWindow(table, entry.second);
    });
}

// Asks the next other thread that shows a window to close down, unless one is closing down
// already; answers whether any other thread shows a window (false: there is nothing to wait for).
bool AskOtherThreadsToClose(int self) {
    int asked = 0;
    bool showing = false;
    {
        WindowTable& table = TheTable();
        std::lock_guard guard(table.lock);
        showing = OthersShowAWindow(table, self);
        table.closer = showing ? self : 0;
        table.refused = false;
        if (showing) asked = NextToCloseDown(table, self);
    }
    if (asked != 0) PostEvent(event::kCloseDown, 0, asked);
    return showing;
}

// A window of the calling thread kept itself open against CloseDown: the thread stops closing
// down, and the frame that asked it hears so.
void RefuseCloseDown() {
    int closer = 0;
    {
        WindowTable& table = TheTable();
        std::lock_guard guard(table.lock);
        if (table.closingDown.erase(CurrentThreadNumber()) == 0) return;
        table.refused = true;
        closer = table.closer;
    }
    if (closer != 0) PostEvent(event::kCloseDownAnswered, 0, closer);
}

enum class CloseDownState { Waiting, Refused, Closed };

// Where the close-down that the frame on thread `self` asked for stands; it is over unless
// Waiting. A thread that has closed down hands the turn to the next one that shows a window.
CloseDownState CloseDownOf(int self) {
    int asked = 0;
    {
        WindowTable& table = TheTable();
        std::lock_guard guard(table.lock);
        if (table.refused) {
            table.refused = false;
            table.closer = 0;
            return CloseDownState::Refused;
        }
        if (!OthersShowAWindow(table, self)) {
            table.closer = 0;
            return CloseDownState::Closed;
        }
        asked = NextToCloseDown(table, self);
    }
    if (asked != 0) PostEvent(event::kCloseDown, 0, asked);
    return CloseDownState::Waiting;
}

std::vector<int> ThreadsWithWindowsBut(int self) {
    WindowTable& table = TheTable();
    std::lock_guard guard(table.lock);
    std::vector<int> threads;
    for (const auto& [thread, open] : table.byThread) {
        if (thread != self) threads.push_back(thread);
    }
    return threads;
}

// Drops the actions delivered up to the `last`-th: made before the user could see a refusal,
// in the belief that the refused value stood. Where the window was put stays true: kept.
void DropDeliveredUpTo(OpenedWindow::Inbox& inbox, std::uint64_t last) {
    std::lock_guard guard(TheTable().lock);
    std::erase_if(inbox.actions, [last](const OpenedWindow::Inbox::Delivered& delivered) {
        return delivered.number <= last && delivered.action.kind != UserAction::Kind::Placement;
    });
}

std::optional<UserAction> PopAction(OpenedWindow::Inbox& inbox) {
    std::lock_guard guard(TheTable().lock);
    if (inbox.actions.empty()) return std::nullopt;
    UserAction action = std::move(inbox.actions.front().action);
    inbox.actions.pop_front();
    return action;
}

// The default check of accept-all mode: what an entry shows must read back under its picture.
bool FitsItsPicture(const Window& model, int control) {
    const ControlSpec& spec = model.Structure().Control(control);
    if (spec.kind != ControlKind::Entry) return true;
    const std::optional<Picture> picture = Picture::Parse(spec.picture);
    if (!picture) return true;
    ValueType target = ValueType::Long;
    if (picture->kind() == Picture::Kind::Text) target = ValueType::Text;
    if (picture->kind() == Picture::Kind::Date) target = ValueType::Date;
    return picture->Deformat(model.ScreenValue(control), target).ok();
}

bool TakesPartInAcceptAll(ControlKind kind) {
    return kind == ControlKind::Entry || kind == ControlKind::List;
}

}  // namespace

OpenedWindow::OpenedWindow(std::shared_ptr<const WindowStructure> structure,
                           const std::function<void(Window&)>& prepare)
    : id_(NewWindowId()),
      model_(std::move(structure)),
      events_(std::make_unique<WindowEvents>()),
      inbox_(std::make_shared<Inbox>()),
      backend_(InstalledUiBackend()) {
    if (prepare) prepare(model_);
    const WindowId covered = Enter(id_, inbox_, IsHidden(model_));
    if (backend_) {
        WindowSnapshot snapshot = SnapshotOf(id_, model_);
        snapshot.nestedIn = covered;
        backend_->ShowWindow(std::move(snapshot));
        observer_ = std::make_unique<BackendWindowObserver>(*backend_, id_);
        model_.SetObserver(observer_.get());
    }
}

OpenedWindow::~OpenedWindow() {
    // Order matters: the window under this one must be current for posted events before the
    // table lets user actions through to it, and both before the screen says this one is gone,
    // so that whatever the user does next reaches the window under it after its GainFocus.
    model_.SetObserver(nullptr);
    messageWindow_.reset();
    const bool covering = Covers(id_);
    events_.reset();
    if (covering) PostEvent(event::kGainFocus, 0, 0);
    const Left left = Leave(id_);
    // The wake-ups of actions held for the window under this one went to this one's queue.
    for (std::size_t held = left.heldActions; held > 0; --held) {
        PostEvent(event::kUserAction, 0, 0);
    }
    if (left.passCloseDown) PostEvent(event::kCloseDown, 0, 0);
    if (left.tellCloser != 0) PostEvent(event::kCloseDownAnswered, 0, left.tellCloser);
    if (backend_) backend_->CloseWindow(id_);
    if (model_.Structure().kind == WindowKind::ApplicationFrame) {
        for (int thread : ThreadsWithWindowsBut(CurrentThreadNumber())) {
            PostEvent(event::kCloseDown, 0, thread);
        }
        report::PreviewSession::CloseAll();
    }
}

std::optional<Event> OpenedWindow::Accept() {
    if (ended_) return std::nullopt;
    const bool closing = last_.number == event::kCloseWindow || last_.number == event::kCloseDown;
    if (closing && cycled_ && last_.number == event::kCloseDown) RefuseCloseDown();
    if (closing && !cycled_ && !WaitsForOtherThreads()) {
        ended_ = true;
        return std::nullopt;
    }
    cycled_ = false;
    if (!opened_) {
        opened_ = true;
        return Deliver({event::kOpenWindow, 0});
    }
    if (acceptAllNext_ != 0) {
        if (std::optional<Event> step = NextAcceptAllStep()) return Deliver(*step);
    }
    if (std::optional<Event> next = NextPostedEvent()) {
        last_ = *next;
        model_.SetAcceptedControl(next->number == event::kAccepted ? next->control : 0);
        return next;
    }
    ended_ = true;
    return std::nullopt;
}

std::optional<Event> OpenedWindow::Deliver(Event made) {
    PostEvent(made.number, made.control, 0, /*front=*/true);
    std::optional<Event> taken = WaitForEvent();
    if (taken) {
        last_ = *taken;
        model_.SetAcceptedControl(taken->number == event::kAccepted ? taken->control : 0);
    }
    return taken;
}

bool OpenedWindow::WaitsForOtherThreads() {
    if (model_.Structure().kind != WindowKind::ApplicationFrame) return false;
    // Asked again on every close that the program lets pass: a thread that refused since the
    // last one is asked once more even before the frame has heard of the refusal.
    closingOthers_ = AskOtherThreadsToClose(CurrentThreadNumber());
    return closingOthers_;
}

bool OpenedWindow::OtherThreadsClosed() {
    if (!closingOthers_) return false;
    switch (CloseDownOf(CurrentThreadNumber())) {
        case CloseDownState::Waiting:
            return false;
        case CloseDownState::Refused:
            closingOthers_ = false;
            return false;
        case CloseDownState::Closed:
            return true;
    }
    return false;
}

std::optional<std::chrono::milliseconds> OpenedWindow::UntilTimer() {
    const std::int64_t hundredths = model_.NumericProperty(0, prop::kTimer);
    if (hundredths <= 0) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (nextTimer_ == std::chrono::steady_clock::time_point{}) {
        nextTimer_ = now + std::chrono::milliseconds(hundredths * 10);
    }
    // Rounded up, so that a tick never comes early.
    return std::chrono::ceil<std::chrono::milliseconds>(
        std::max(nextTimer_ - now, std::chrono::steady_clock::duration::zero()));
}

std::optional<Event> OpenedWindow::NextPostedEvent() {
    for (;;) {
        const std::optional<std::chrono::milliseconds> timer = UntilTimer();
        std::optional<Event> event = timer ? WaitForEvent(*timer) : WaitForEvent();
        if (!event) {
            if (!timer) return std::nullopt;  // the thread has no open window
            // The next period starts when the program next waits: slow handling of a tick
            // delays the next one instead of piling ticks up.
            nextTimer_ = {};
            return Deliver({event::kTimer, 0});
        }
        if (event->number == event::kCloseDownAnswered) {
            if (OtherThreadsClosed()) return std::nullopt;
            continue;
        }
        if (event->number != event::kUserAction) return event;
        if (std::optional<Event> action = TakeUserAction()) {
            PostEvent(action->number, action->control, 0, /*front=*/true);
        }
    }
}

std::optional<Event> OpenedWindow::TakeUserAction() {
    std::optional<UserAction> action = PopAction(*inbox_);
    if (!action || (action->control != 0 && !model_.HasControl(action->control))) {
        return std::nullopt;
    }
    switch (action->kind) {
        case UserAction::Kind::Accepted: {
            if (model_.Structure().Control(action->control).kind != ControlKind::Entry) {
                return Event{event::kAccepted, action->control};
            }
            // A refused entry is not accepted: the user stays in it to correct what was typed.
            const std::uint64_t beforeRefusal = UserActionsDelivered();
            if (!model_.ApplyUserValue(action->control, std::move(action->value))) {
                // Up to the answer to the box that told why, when one did.
                DropDeliveredUpTo(*inbox_, std::max(beforeRefusal, UserActionsBeforeLastAnswer()));
                model_.Select(action->control);
                return std::nullopt;
            }
            return Event{event::kAccepted, action->control};
        }
        case UserAction::Kind::NewSelection:
            model_.ApplyUserChoice(action->control, action->choice);
            return Event{event::kNewSelection, action->control};
        case UserAction::Kind::Selected:
            model_.ApplyUserFocus(action->control);
            return Event{event::kSelected, action->control};
        case UserAction::Kind::CloseRequest:
            return Event{event::kCloseWindow, 0};
        case UserAction::Kind::Key:
            keyCode_ = action->keyCode;
            return Event{event::kAlertKey, action->control};
        case UserAction::Kind::Placement:
            model_.ApplyUserPlacement(action->at, action->maximized, action->minimized);
            return Event{event::kSized, 0};
    }
    return std::nullopt;
}

void OpenedWindow::StartAcceptAll() {
    model_.SetAcceptAll(true);
    acceptAllNext_ = 1;
}

void OpenedWindow::EndAcceptAll() {
    acceptAllNext_ = 0;
    model_.SetAcceptAll(false);
}

std::optional<Event> OpenedWindow::NextAcceptAllStep() {
    while (acceptAllNext_ <= model_.Structure().ControlCount()) {
        const int control = acceptAllNext_++;
        if (!TakesPartInAcceptAll(model_.Structure().Control(control).kind)) continue;
        const bool passes =
            validator_ ? validator_(model_, control) : FitsItsPicture(model_, control);
        if (!passes) {
            EndAcceptAll();
            model_.Select(control);
            return Event{event::kRejected, control};
        }
        return Event{event::kAccepted, control};
    }
    EndAcceptAll();
    return Event{event::kCompleted, 0};
}

void OpenedWindow::Select(int control) {
    if (acceptAllNext_ != 0) EndAcceptAll();
    model_.Select(control);
}

oslayer::MessageWindow& OpenedWindow::MessageWindow() {
    if (!messageWindow_) messageWindow_ = std::make_unique<oslayer::MessageWindow>();
    return *messageWindow_;
}

void DeliverUserAction(const UserAction& action) {
    int thread = 0;
    {
        WindowTable& table = TheTable();
        std::lock_guard guard(table.lock);
        auto record = table.windows.find(action.window);
        if (record == table.windows.end()) return;
        thread = record->second.thread;
        // A window of a thread without a runtime number cannot be woken from another thread.
        if (thread == 0 || !TakesUserActions(table, action.window, thread)) return;
        record->second.inbox->actions.push_back({++table.delivered, action});
    }
    PostEvent(event::kUserAction, 0, thread);
}

std::uint64_t UserActionsDelivered() {
    WindowTable& table = TheTable();
    std::lock_guard guard(table.lock);
    return table.delivered;
}

int ThreadOfWindow(WindowId id) {
    WindowTable& table = TheTable();
    std::lock_guard guard(table.lock);
    auto record = table.windows.find(id);
    return record == table.windows.end() ? 0 : record->second.thread;
}

}  // namespace runtime
