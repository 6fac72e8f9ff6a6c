// The headless UI backend: windows and message boxes without a display, and a driver through
// which a test acts as the user (choose a menu item, type into an entry, press a button, pick a
// list row, choose a tab, press a key, close a window, answer a message box) and waits for what
// the program shows.
//
// It keeps what every open window shows (caption, texts, screen values, choices, focus) as the
// runtime reports it. The driver's actions go to the runtime as user actions (DeliverUserAction),
// exactly as the desktop's would. Standard actions without a screen (tiling, printer set-up,
// clipboard, help) are only recorded.
//
// Install with ScopedHeadlessBackend. Thread-safe: the runtime threads call the backend side,
// the test's own thread (never a runtime thread that the test waits for) calls the driver side.
// Waits give up after a generous bound and say so in their result; they are not timings.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/message_box.h"
#include "runtime/ui_backend.h"

namespace runtime {

class HeadlessBackend final : public UiBackend, public MessageBoxBackend {
  public:
    static constexpr std::chrono::seconds kPatience{20};

    // --- Backend side (runtime threads).
    void ShowWindow(WindowSnapshot snapshot) override;
    void CloseWindow(WindowId id) override;
    void PropertyChanged(WindowId id, int control, int property, std::string value) override;
    void ScreenValueChanged(WindowId id, int control, std::string value) override;
    void ChoiceChanged(WindowId id, int control, int choice) override;
    void FocusChanged(WindowId id, int control) override;
    void ListRowsChanged(WindowId id, int control, std::vector<ListRow> rows) override;
    void WaitChanged(WaitId wait, std::string text) override;
    void WaitEnded(WaitId wait) override;
    // Blocks the calling runtime thread until the driver answers the box; a box left unanswered
    // for kPatience is closed as CloseMessageBox closes it.
    MessageButton Answer(const MessageBoxRequest& request) override;
    // Keeps the notice for WaitForNotice; nobody answers it.
    void Notify(const MessageBoxRequest& request) override;

    // --- Driver side: waiting for what the program shows.
    // The ids of the open windows with this caption (cp1251), in opening order, once at least
    // `count` are open; empty when that never happens.
    [[nodiscard]] std::vector<WindowId> WaitForWindows(std::string_view caption,
                                                       std::size_t count = 1);
    // The newest open window with this caption; 0 when none comes.
    [[nodiscard]] WindowId WaitForWindow(std::string_view caption);
    // True once the window is closed (at once for an id never shown).
    [[nodiscard]] bool WaitUntilClosed(WindowId id);
    // Waits until the rows of the list satisfy `done` and answers them; nothing when that never
    // happens or the window closes.
    [[nodiscard]] std::optional<std::vector<ListRow>> WaitForListRows(
        WindowId id, int list, const std::function<bool(const std::vector<ListRow>&)>& done);
    // True once the window's property (as the program set it) is `value`.
    [[nodiscard]] bool WaitForProperty(WindowId id, int property, std::string_view value);
    // The next message box not answered yet; nothing when none comes.
    [[nodiscard]] std::optional<MessageBoxRequest> WaitForMessageBox();
    // True once some thread's wait shows the busy cursor and says `text` ("": any text, or none).
    [[nodiscard]] bool WaitForUserWait(std::string_view text = {});
    // True once no thread waits (no busy cursor).
    [[nodiscard]] bool WaitUntilNoUserWait();
    // The next notice not handed out yet, in the order they were shown; nothing when none comes.
    [[nodiscard]] std::optional<MessageBoxRequest> WaitForNotice();

    // --- Driver side: acting. Each answers false when the window is not open or has no such
    // control; otherwise the action is on its way to the window's thread.
    // Chooses the menu item whose text (as in the structure, "&" included) is `text`.
    bool ChooseMenuItem(WindowId id, std::string_view text);
    bool TypeInto(WindowId id, int control, std::string value);
    bool PressButton(WindowId id, int control);
    bool PickRow(WindowId id, int list, int row);
    // `tab` is the tab's position in its sheet, 1 for the first.
    bool ChooseTab(WindowId id, int sheet, int tab);
    bool PressKey(WindowId id, int keyCode);
    // The key pressed in `control` (the user clicked into it first).
    bool PressKeyIn(WindowId id, int control, int keyCode);
    // The close box.
    bool RequestClose(WindowId id);
    // Moves or resizes the window (dialog units), or maximises or minimises it.
    bool Place(WindowId id, DialogRect at, bool maximized = false, bool minimized = false);
    // Answers the oldest box waiting, once its thread has the answer (so that what the driver
    // does next comes after it); false when none waits.
    bool AnswerMessageBox(MessageButton button);
    // Closes the oldest box waiting without a button (its close box, Escape): it answers its
    // escape button. False when none waits. Returns as AnswerMessageBox does.
    bool CloseMessageBox();

    // --- Driver side: looking.
    [[nodiscard]] bool IsOpen(WindowId id) const;
    [[nodiscard]] std::string Caption(WindowId id) const;
    [[nodiscard]] std::string ControlText(WindowId id, int control) const;
    [[nodiscard]] std::string ScreenValue(WindowId id, int control) const;
    [[nodiscard]] int Choice(WindowId id, int control) const;
    [[nodiscard]] int Focus(WindowId id) const;
    // The rows the list shows; empty when it shows none.
    [[nodiscard]] std::vector<ListRow> ListRows(WindowId id, int list) const;
    // A window property as the program last set it (Text, placement, ...); "" when never set.
    [[nodiscard]] std::string Property(WindowId id, int property) const;
    // The captions of the windows shown and not hidden.
    [[nodiscard]] std::vector<std::string> OpenCaptions() const;
    [[nodiscard]] std::shared_ptr<const WindowStructure> StructureOf(WindowId id) const;
    // The window of the same thread that `id` was opened over; 0 when none.
    [[nodiscard]] WindowId NestedIn(WindowId id) const;
    [[nodiscard]] std::vector<StandardAction> PerformedStandardActions() const;
    // The message boxes shown and not answered yet, oldest first.
    [[nodiscard]] std::vector<MessageBoxRequest> WaitingBoxes() const;
    // How many message boxes have been shown so far, answered or not.
    [[nodiscard]] std::size_t BoxesShown() const;

  private:
    struct Shown {
        WindowSnapshot snapshot;
        int focus = 0;
        std::map<int, std::string> windowProperties;
    };
    struct PendingBox {
        MessageBoxRequest request;
        std::optional<MessageButton> answer;
        bool taken = false;               // WaitForMessageBox has handed it out
        int thread = 0;                   // the thread that shows it
        std::uint64_t answersBefore = 0;  // AnswersTaken(thread) when it was shown
    };
    template <typename Predicate>
    bool WaitLocked(std::unique_lock<std::mutex>& held, Predicate done);
    [[nodiscard]] const Shown* FindLocked(WindowId id) const;
    bool Act(WindowId id, int control, UserAction action);
    bool Trigger(WindowId id, int control);
    bool AnswerOldestBox(const std::function<MessageButton(const MessageBoxRequest&)>& answerOf);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<WindowId, Shown> windows_;              // guarded by lock_
    std::deque<std::shared_ptr<PendingBox>> boxes_;  // guarded by lock_
    std::size_t boxesShown_ = 0;                     // guarded by lock_
    std::deque<MessageBoxRequest> notices_;          // guarded by lock_; not handed out yet
    std::vector<StandardAction> performed_;          // guarded by lock_
    std::map<WaitId, std::string> waits_;            // guarded by lock_; what each wait says
};

// Installs a HeadlessBackend as the UI backend and the message-box backend for its lifetime,
// then puts back what was installed before.
class ScopedHeadlessBackend {
  public:
    ScopedHeadlessBackend();
    ~ScopedHeadlessBackend();
    ScopedHeadlessBackend(const ScopedHeadlessBackend&) = delete;
    ScopedHeadlessBackend& operator=(const ScopedHeadlessBackend&) = delete;

    HeadlessBackend& operator*() { return *backend_; }
    HeadlessBackend* operator->() { return backend_.get(); }

  private:
    std::shared_ptr<HeadlessBackend> backend_;
    UiBackend* previousUi_;
    std::shared_ptr<MessageBoxBackend> previousBoxes_;
};

}  // namespace runtime
