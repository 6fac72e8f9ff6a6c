// WindowManager: the shape every window procedure shares. A procedure makes a window object,
// gives it to a WindowManager whose operations it overrides, and calls Run:
//
//   Run: Initialise -> (0) AcceptLoop -> ShutDown -> RESPONSE (2 when none was set)
//                   -> (non-zero) ---------^
//
// The accept loop hands each event to HandleEvent, whose result steers it: kGoOn carries on with
// the event's default action, kLeaveLoop ends the loop, kNextEvent drops the default action and
// takes the next event at once. HandleEvent first offers the event to every registered component
// (browses, the toolbar, the resizer), then dispatches it: events of a control to
// HandleFieldEvent (Accepted, NewSelection, Selected, Rejected), events of the window to
// HandleWindowEvent (OpenWindow, CloseWindow, CloseDown, GainFocus, Completed).
//
// Overriding: every virtual operation is declared in the order of the class table. An override
// that does its own work and then calls the base answers the base's result. Operations that
// belong to update forms and files (priming and completing records, history fields) are added by
// the forms' framework, not here.
//
// Not thread-safe: a window manager lives on the thread of its window, for one call of its
// procedure.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "classlib/error_manager.h"
#include "runtime/window_object.h"

namespace classlib {

// Requests (REQUEST, ThreadRequest) and responses (RESPONSE, ThreadResponse).
inline constexpr int kInsertRecord = 1;
inline constexpr int kChangeRecord = 2;
inline constexpr int kDeleteRecord = 3;
inline constexpr int kSelectRecord = 4;
inline constexpr int kViewRecord = 6;
inline constexpr int kSaveRecord = 7;
inline constexpr int kRequestCompleted = 1;
inline constexpr int kRequestCancelled = 2;

// Results of event handlers.
inline constexpr int kGoOn = 0;
inline constexpr int kLeaveLoop = 3;
inline constexpr int kNextEvent = 5;

class WindowManager;

// A part of a window that takes part in its events and resets: a browse, the toolbar, the
// resizer. Registered components are not owned; they must outlive the window manager's call.
class WindowComponent {
  public:
    virtual ~WindowComponent() = default;
    // Offered every event before the window manager dispatches it; a non-zero result is the
    // event's result and ends its handling.
    virtual int TakeEvent(WindowManager& manager, const runtime::Event& event) = 0;
    // Refresh from the data; a non-zero force reloads.
    virtual void Reset(int force) { (void)force; }
    // Write what the user changed back to the data.
    virtual void Update() {}
    // The window is open and every component registered.
    virtual void AfterOpen() {}
    // The window is shutting down.
    virtual void Kill() {}
};

class WindowManager {
  public:
    virtual ~WindowManager() = default;

    // --- Virtual operations, in the order of the class table.
    virtual void AcceptLoop();
    // Copies REQUEST to ORIGINALREQUEST, forgets components and close controls; answers 0.
    virtual int Initialise();
    // Kills every component, marks the manager dead; answers 0, or kNextEvent when it was dead.
    virtual int ShutDown();
    // The window's first OpenWindow event: FIRSTFIELD gets the focus.
    virtual void OnFirstOpen();
    // Opens the window and sets OPENED.
    virtual void OpenWindow(runtime::WindowObject& window);
    // Answers 0: a window without a record to prepare runs.
    virtual int PrepareRequest();
    // Resets every component and redisplays the window, unless it is in accept-all mode; a
    // reset forced before (FORCEDRESET, which a procedure counts up while the window is in
    // accept-all mode) makes this one forced, and is then done. The first event after the mode
    // ends resets the window when such a reset waits.
    virtual void Reset(int force);
    virtual int Run();
    // The base runs no form: answers kRequestCancelled.
    virtual int RunUpdateForm(int request);
    // Ends the initialisation of every component.
    virtual void AfterOpen();
    // RESPONSE := response, and the window is asked to close.
    virtual void SetResponse(int response);
    // A close control sets its response; OKCONTROL starts accept-all mode.
    virtual int HandleAccepted();
    // Every control passed: the request is completed.
    virtual int HandleCompleted();
    // A close without a response is a cancel.
    virtual int HandleCloseRequest();
    virtual int HandleEvent();
    virtual int HandleFieldEvent();
    virtual int HandleNewSelection();
    virtual int HandleRejected();
    virtual int HandleSelected();
    virtual int HandleWindowEvent();
    // Asks every component to write the user's changes back.
    virtual void UpdateComponents();

    // --- Registration.
    // Pressing `control` closes the window with `response`.
    void RegisterCloseControl(int control, int response);
    void RegisterToolbar(WindowComponent& toolbar) { AddItem(toolbar); }
    void RegisterResizer(WindowComponent& resizer) { AddItem(resizer); }
    void AddItem(WindowComponent& component) { components_.push_back(&component); }

    // --- State.
    [[nodiscard]] bool Dead() const { return dead_; }
    // The open window; null before OpenWindow.
    [[nodiscard]] runtime::OpenedWindow* Window() const;
    [[nodiscard]] runtime::WindowObject* WindowObject() const { return window_; }

    int REQUEST = 0;
    int ORIGINALREQUEST = 0;
    int RESPONSE = 0;
    int FIRSTFIELD = 0;
    int OKCONTROL = 0;
    int FILESOPENED = 0;
    int OPENED = 0;
    int FORCEDRESET = 0;  // forced resets asked for and not yet done
    std::int32_t* VCRREQUEST = nullptr;
    ErrorManager* ERRORS = nullptr;

  private:
    runtime::WindowObject* window_ = nullptr;
    std::vector<WindowComponent*> components_;
    std::map<int, int> closeControls_;
    bool dead_ = false;
    bool firstOpenDone_ = false;
};

}  // namespace classlib
