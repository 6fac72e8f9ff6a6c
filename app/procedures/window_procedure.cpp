// The common shape of the window procedures; see window_procedure.h.
#include "app/procedures/window_procedure.h"

#include "app/program/program_module.h"
#include "classlib/window_placement.h"

namespace app::procedures {

// The name is pushed on the error manager and is also the key under which the window's placement
// is stored in the INI manager.
WindowProcedure::WindowProcedure(std::string name, runtime::WindowObject& window, Resizing resizing)
    : name_(std::move(name)), window_(window), resizing_(resizing) {}

int WindowProcedure::Initialise() {
    AppErrorManager().SetProcedureName(name_, 0);
    // REQUEST must be copied before ThreadRequest is cleared below, or the request that started
    // the procedure would be lost.
    REQUEST = ThreadRequest;
    if (const int result = WindowManager::Initialise(); result != 0) return result;
    FIRSTFIELD = 1;
    VCRREQUEST = &ThreadVcrRequest;
    ERRORS = &AppErrorManager();
    RegisterToolbar(toolbar_);
    ThreadRequest = 0;
    ThreadResponse = 0;
    RegisterCloseControls();
    // On failure FILESOPENED stays unset, so ShutDown does not call CloseFiles for files that
    // never opened.
    if (const int result = OpenFiles(); result != 0) return result;
    FILESOPENED = 1;
    if (const int result = BeforeOpen(); result != 0) return result;
    OpenWindow(window_);
    AfterWindowOpened();
    runtime::Window& model = window_.Opened().Model();
    // The resizer is set up before the saved placement is restored, and Resize runs after it, so
    // the controls fit the restored size.
    if (resizing_ == Resizing::Proportional) {
        resizer_.Initialise(window_.Opened(), classlib::WindowResizer::kResize, 1, 0);
        RegisterResizer(resizer_);
    }
    classlib::RestoreWindowPlacement(AppIniManager(), name_, model);
    if (resizing_ == Resizing::Proportional) resizer_.Resize();
    BeforeAfterOpen();
    AfterOpen();
    AfterInitialised();
    return 0;
}

int WindowProcedure::ShutDown() {
    // A non-zero result returns before files are closed, the placement saved or the name popped.
    if (const int result = WindowManager::ShutDown(); result != 0) return result;
    if (FILESOPENED) CloseFiles();
    // The placement is saved only if the window both opened and is still open.
    if (OPENED && window_.IsOpen()) {
        classlib::SaveWindowPlacement(AppIniManager(), name_, window_.Opened().Model());
    }
    BeforeNamePopped();
    AppErrorManager().SetProcedureName({}, 1);
    return 0;
}

void RunWindowProcedure(
    std::string_view module, std::string_view structure,
    std::vector<runtime::WindowObject::Binding> bindings,
    const std::function<std::unique_ptr<WindowProcedure>(runtime::WindowObject&)>& makeManager) {
    std::unique_ptr<runtime::WindowObject> window =
        runtime::WindowObject::Create(module, structure, std::move(bindings));
    // ThreadResponse is set to kRequestCancelled, which the header gives as 2.
    if (!window) {
        ThreadResponse = classlib::kRequestCancelled;
        return;
    }
    std::unique_ptr<WindowProcedure> manager = makeManager(*window);
    ThreadResponse = static_cast<std::uint8_t>(manager->Run());
    // The manager holds a reference to the window object, so it is destroyed first. Closing the
    // window afterwards leaves no reference dangling.
    manager.reset();
    window->Close();
}

}  // namespace app::procedures
