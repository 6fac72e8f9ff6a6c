// An open window of a runtime thread and its event loop (ACCEPT): the window model
// (runtime/window.h) joined to the thread's posted events (runtime/events.h) and to the installed
// UI backend (runtime/ui_backend.h).
//
// Dispatch order of Accept(), written once:
//   1. the window's first event is OpenWindow;
//   2. in accept-all mode, the next control's Accepted (or Rejected, which ends the mode) and,
//      after the last control, Completed;
//   3. the next posted event of the window (user actions arrive as posted events too);
//   4. Timer, when the window's Timer property is set and its interval has passed with nothing
//      else (counted from the first wait after the previous tick, so ticks never pile up).
// The loop ends (Accept answers nothing) after CloseWindow or CloseDown was answered and the
// program did not Cycle() it.
//
// A value typed into an entry that its variable refuses is not accepted: the variable has told
// the user why, the entry keeps the focus, and what the user did to the window before the
// refusal could be seen (the actions delivered before the box that told it was answered: an OK
// pressed at once, say) is dropped, so that a refusal is told once.
//
// While a thread waits for its next event, the records its forms hold are let go
// (runtime/data/held_record.h).
//
// Nested windows: a thread's current window is the latest one it opened that is still open;
// events posted meanwhile go to it and are dropped with it. When it closes, the window under it
// is current again and its next event is GainFocus.
//
// Closing the application frame: once the program has let the frame's CloseWindow or CloseDown
// pass, the frame first asks the other threads that show a window to close down, one thread at a
// time (the next once the one before shows no window), innermost window first: the thread's
// current window gets CloseDown, and each window that closes hands CloseDown on to the window
// under it. While they close, the frame's loop goes on. When a window refuses (the program
// Cycle()s its CloseDown), its thread stops closing down, the threads not yet asked are left as
// they are, and the frame stays open: its loop goes on as before. Once no other thread shows a
// window, the frame's loop ends; when the frame has closed, CloseDown goes to every thread that
// still has a (hidden) window.
//
// Threads: an OpenedWindow is made, used and destroyed on one runtime thread (one with a runtime
// number: only those can be woken for the user's actions). DeliverUserAction
// may be called from any thread and never blocks on a runtime thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "oslayer/message_window.h"
#include "runtime/events.h"
#include "runtime/ui_backend.h"
#include "runtime/window.h"

namespace runtime {

// Field events of our runtime (the shared window events are in runtime/event_numbers.h).
namespace event {
inline constexpr int kNewSelection = 2;  // another row or tab was chosen
inline constexpr int kSelected = 257;    // a control took the focus
inline constexpr int kAlertKey = 259;    // a key the window asked to hear (KeyCode())
inline constexpr int kRejected = 260;    // a control failed its validation in accept-all mode
inline constexpr int kSized = 530;       // the user moved, resized, maximised or minimised it
// Internal: wakes the loop for a user action waiting in the window's inbox.
inline constexpr int kUserAction = 0x5F00;
// Internal: a thread the closing frame asked to close down has closed its windows or refused.
inline constexpr int kCloseDownAnswered = 0x5F01;
}  // namespace event

// The history key: recalls a field's value from the form's history buffer.
inline constexpr int kHistoryKey = 734;

// Key codes of the Key user action. A typed character is its cp1251 byte (32 to 255); the keys
// that move in a list or end an entry have codes above that range.
namespace key {
inline constexpr int kBackspace = 0x108;
inline constexpr int kEnter = 0x10D;
inline constexpr int kPageUp = 0x121;
inline constexpr int kPageDown = 0x122;
inline constexpr int kEnd = 0x123;
inline constexpr int kHome = 0x124;
inline constexpr int kUp = 0x126;
inline constexpr int kDown = 0x128;
inline constexpr int kInsert = 0x12D;
inline constexpr int kDelete = 0x12E;
inline constexpr int kMouseRight = 0x102;  // the right mouse button on the control
// Whether `code` is a typed character.
[[nodiscard]] constexpr bool IsCharacter(int code) {
    return code >= 32 && code <= 255;
}
}  // namespace key

class OpenedWindow {
  public:
    // Opens `structure` on the calling thread: it becomes the thread's current window and is
    // shown by the installed backend (when one is installed) with the state the program set.
    // `prepare` runs on the model before the window is shown.
    explicit OpenedWindow(std::shared_ptr<const WindowStructure> structure,
                          const std::function<void(Window&)>& prepare = {});
    // Closes the window: the backend takes it off the screen, pending events are dropped.
    ~OpenedWindow();

    OpenedWindow(const OpenedWindow&) = delete;
    OpenedWindow& operator=(const OpenedWindow&) = delete;

    [[nodiscard]] Window& Model() { return model_; }
    [[nodiscard]] WindowId Id() const { return id_; }

    // The next event to handle, as dispatched above; nothing when the loop is over.
    [[nodiscard]] std::optional<Event> Accept();
    // The current event is handled without its default action (the loop goes on after a
    // CloseWindow or CloseDown).
    void Cycle() { cycled_ = true; }

    // Starts accept-all mode: every entry and list is validated in structure order.
    void StartAcceptAll();
    // Decides whether a control passes in accept-all mode. Without one, an entry passes when
    // what it shows reads back under its picture (runtime/picture.h), and the rest pass.
    void SetValidator(std::function<bool(const Window&, int control)> validator) {
        validator_ = std::move(validator);
    }
    // SELECT: gives the control the focus; in accept-all mode this ends the mode.
    void Select(int control);

    // The window as Windows sees it, made on first use: the handle sockets are selected onto
    // (prop::kClientHandle) and the frame and client procedures (prop::kWndProc,
    // prop::kClientWndProc). Once a thread has one, it waits for its events inside its reactor,
    // and socket notifications reach the client procedure between events.
    [[nodiscard]] oslayer::MessageWindow& MessageWindow();

    // The key code of the last AlertKey event of this window.
    [[nodiscard]] int KeyCode() const { return keyCode_; }

    struct Inbox;

  private:
    std::optional<Event> NextAcceptAllStep();
    std::optional<Event> NextPostedEvent();
    std::optional<Event> TakeUserAction();
    std::optional<Event> Deliver(Event event);
    // After the program let a close pass: true while the frame waits for the other threads.
    [[nodiscard]] bool WaitsForOtherThreads();
    // The frame heard from a thread it asked to close down: true when its loop ends now.
    [[nodiscard]] bool OtherThreadsClosed();
    void EndAcceptAll();
    [[nodiscard]] std::optional<std::chrono::milliseconds> UntilTimer();

    WindowId id_;
    Window model_;
    std::unique_ptr<WindowEvents> events_;
    std::shared_ptr<Inbox> inbox_;
    std::unique_ptr<BackendWindowObserver> observer_;
    UiBackend* backend_;
    bool opened_ = false;
    bool cycled_ = false;
    bool ended_ = false;
    bool closingOthers_ = false;  // the frame waits for the other threads to close down
    Event last_;
    int acceptAllNext_ = 0;  // next control to validate; 0 when not in accept-all mode
    int keyCode_ = 0;
    std::function<bool(const Window&, int)> validator_;
    std::chrono::steady_clock::time_point nextTimer_;
    std::unique_ptr<oslayer::MessageWindow> messageWindow_;
};

// The runtime's side of the backends' UserActionSink: queues the action for its window and
// wakes the window's thread. An action for a window that is not its thread's current window is
// dropped (only the current window of a thread takes input). Any thread; never blocks.
void DeliverUserAction(const UserAction& action);

// How many user actions DeliverUserAction has taken so far, for every window together. Any thread.
[[nodiscard]] std::uint64_t UserActionsDelivered();

// Runtime thread number of the thread that owns the open window `id`; 0 when it is not open.
[[nodiscard]] int ThreadOfWindow(WindowId id);

}  // namespace runtime
