// WindowManager; see window_manager.h.
#include "classlib/window_manager.h"

#include "runtime/event_numbers.h"

namespace classlib {

// Answers the opened window only while a window object has been given and that window is open.
// Before OpenWindow, or once the window has closed, callers get null and skip their window work.
runtime::OpenedWindow* WindowManager::Window() const {
    return window_ && window_->IsOpen() ? &window_->Opened() : nullptr;
}

// The loop ends when Accept answers false or a handler answers kLeaveLoop. kNextEvent calls Cycle,
// so the event's default action is dropped; kGoOn lets that action go ahead.
void WindowManager::AcceptLoop() {
    runtime::OpenedWindow* window = Window();
    if (!window) return;
    while (window->Accept()) {
        const int result = HandleEvent();
        if (result == kLeaveLoop) break;
        if (result == kNextEvent) window->Cycle();
    }
}

// Clearing components, close controls and firstOpenDone_ lets one manager run again from a clean
// state. OnFirstOpen then fires again on the next call's first OpenWindow event.
int WindowManager::Initialise() {
    ORIGINALREQUEST = REQUEST;
    components_.clear();
    closeControls_.clear();
    RESPONSE = 0;
    dead_ = false;
    firstOpenDone_ = false;
    return 0;
}

int WindowManager::ShutDown() {
    // The dead_ guard means a second ShutDown kills no component twice and answers kNextEvent
    // instead of 0.
    if (dead_) return kNextEvent;
    for (WindowComponent* component : components_) component->Kill();
    dead_ = true;
    return 0;
}

void WindowManager::OnFirstOpen() {
    // A FIRSTFIELD of 0 means no field is to get the focus, so nothing is selected.
    if (runtime::OpenedWindow* window = Window(); window && FIRSTFIELD != 0) {
        window->Select(FIRSTFIELD);
    }
}

void WindowManager::OpenWindow(runtime::WindowObject& window) {
    window_ = &window;
    window.Open();
    OPENED = 1;
}

int WindowManager::PrepareRequest() {
    return 0;
}

void WindowManager::Reset(int force) {
    runtime::OpenedWindow* window = Window();
    // In accept-all mode this returns before FORCEDRESET is touched, so a forced reset asked for
    // now waits for HandleEvent once the mode ends.
    if (window && window->Model().AcceptAll()) return;
    // Example: Reset(0) with FORCEDRESET at 2 resets every component with force 1 and sets
    // FORCEDRESET back to 0.
    if (force == 0 && FORCEDRESET != 0) force = 1;
    FORCEDRESET = 0;
    for (WindowComponent* component : components_) component->Reset(force);
    if (window) window->Model().DisplayControls();
}

int WindowManager::Run() {
    // When Initialise answers non-zero the loop is skipped, but ShutDown still runs; a RESPONSE
    // still 0 comes back as kRequestCancelled.
    if (Initialise() == 0) AcceptLoop();
    ShutDown();
    return RESPONSE != 0 ? RESPONSE : kRequestCancelled;
}

int WindowManager::RunUpdateForm(int request) {
    (void)request;
    return kRequestCancelled;
}

void WindowManager::AfterOpen() {
    for (WindowComponent* component : components_) component->AfterOpen();
}

void WindowManager::SetResponse(int response) {
    RESPONSE = response;
    // The posted close reaches HandleCloseRequest, which keeps this non-zero RESPONSE rather than
    // turning it into a cancel.
    runtime::PostEvent(runtime::event::kCloseWindow, 0, 0);
}

int WindowManager::HandleAccepted() {
    runtime::OpenedWindow* window = Window();
    const int control = window ? window->Model().AcceptedControl() : 0;
    // Close controls are looked up before OKCONTROL, so a control registered as both closes the
    // window. A control of 0 never starts accept-all, even when OKCONTROL is 0.
    if (auto close = closeControls_.find(control); close != closeControls_.end()) {
        SetResponse(close->second);
    } else if (control != 0 && control == OKCONTROL && window) {
        window->StartAcceptAll();
    }
    return kGoOn;
}

int WindowManager::HandleCompleted() {
    SetResponse(kRequestCompleted);
    return kGoOn;
}

int WindowManager::HandleCloseRequest() {
    if (RESPONSE == 0) RESPONSE = kRequestCancelled;
    return kGoOn;
}

int WindowManager::HandleEvent() {
    const runtime::Event event = runtime::CurrentEvent();
    // This is where a reset that waited through accept-all mode is done, on the first event after
    // the mode ends.
    if (runtime::OpenedWindow* window = Window();
        FORCEDRESET != 0 && window && !window->Model().AcceptAll()) {
        Reset(0);
    }
    // Components are asked in registration order. The first result other than kGoOn is the event's
    // result, and later components and the dispatch below never see the event.
    for (WindowComponent* component : components_) {
        if (const int result = component->TakeEvent(*this, event); result != kGoOn) return result;
    }
    // A control number of 0 marks an event of the window itself.
    return event.control != 0 ? HandleFieldEvent() : HandleWindowEvent();
}

int WindowManager::HandleFieldEvent() {
    switch (runtime::CurrentEvent().number) {
        case runtime::event::kAccepted:
            return HandleAccepted();
        case runtime::event::kNewSelection:
            return HandleNewSelection();
        case runtime::event::kSelected:
            return HandleSelected();
        case runtime::event::kRejected:
            return HandleRejected();
        default:
            return kGoOn;
    }
}

int WindowManager::HandleNewSelection() {
    return kGoOn;
}

int WindowManager::HandleRejected() {
    return kGoOn;
}

int WindowManager::HandleSelected() {
    return kGoOn;
}

int WindowManager::HandleWindowEvent() {
    switch (runtime::CurrentEvent().number) {
        case runtime::event::kOpenWindow:
            if (!firstOpenDone_) {
                firstOpenDone_ = true;
                OnFirstOpen();
            }
            return kGoOn;
        case runtime::event::kCloseWindow:
        case runtime::event::kCloseDown:
            return HandleCloseRequest();
        case runtime::event::kCompleted:
            return HandleCompleted();
        case runtime::event::kGainFocus:
            // Each time the window gains focus it is refreshed, forced if FORCEDRESET is pending.
            Reset(0);
            return kGoOn;
        default:
            return kGoOn;
    }
}

void WindowManager::UpdateComponents() {
    for (WindowComponent* component : components_) component->Update();
}

void WindowManager::RegisterCloseControl(int control, int response) {
    // Registering the same control again replaces its response.
    closeControls_[control] = response;
}

}  // namespace classlib
