// The shape every window procedure of the application shares: a window manager whose Initialise
// and ShutDown run the common steps in their fixed order, with hooks where a kind of window
// (frame, browse, selection list, form) does its own part.
//
// Initialise: the procedure's name is pushed on the error manager; REQUEST := ThreadRequest;
// the class library's Initialise (a non-zero result is answered at once); FIRSTFIELD, VCRREQUEST,
// ERRORS and the toolbar; ThreadRequest and ThreadResponse cleared; RegisterCloseControls;
// OpenFiles (then FILESOPENED); BeforeOpen; the window opens; AfterWindowOpened; the resizer
// (windows that have one); the placement restored under the procedure's name; the resize;
// BeforeAfterOpen; AfterOpen; AfterInitialised; 0. A non-zero OpenFiles or BeforeOpen ends the
// initialisation with that result: the window never opens.
// ShutDown: the class library's ShutDown (a non-zero result is answered at once); CloseFiles when
// FILESOPENED; the placement saved when the window was opened; BeforeNamePopped; the name popped.
//
// RunWindowProcedure is the body of a procedure: window object by module and structure name,
// the manager's Run, ThreadResponse := its result, everything released.
// Not thread-safe: one call of a procedure lives on one runtime thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "classlib/toolbar_manager.h"
#include "classlib/window_manager.h"
#include "classlib/window_resizer.h"
#include "runtime/window_object.h"

namespace app::procedures {

enum class Resizing { None, Proportional };

class WindowProcedure : public classlib::WindowManager {
  public:
    WindowProcedure(std::string name, runtime::WindowObject& window, Resizing resizing);

    int Initialise() override;
    int ShutDown() override;

    [[nodiscard]] const std::string& Name() const { return name_; }
    [[nodiscard]] runtime::WindowObject& Object() { return window_; }

  protected:
    virtual void RegisterCloseControls() {}
    virtual int OpenFiles() { return 0; }
    virtual void CloseFiles() {}
    virtual int BeforeOpen() { return 0; }
    virtual void AfterWindowOpened() {}
    virtual void BeforeAfterOpen() {}
    virtual void AfterInitialised() {}
    virtual void BeforeNamePopped() {}

    classlib::ToolbarManager toolbar_;

  private:
    std::string name_;
    runtime::WindowObject& window_;
    Resizing resizing_;
    classlib::WindowResizer resizer_;
};

// Makes the window object of (module, structure) with `bindings`, builds the procedure's manager
// with `makeManager`, runs it and leaves its result in ThreadResponse. A structure that is not
// registered runs nothing and leaves ThreadResponse 2.
void RunWindowProcedure(
    std::string_view module, std::string_view structure,
    std::vector<runtime::WindowObject::Binding> bindings,
    const std::function<std::unique_ptr<WindowProcedure>(runtime::WindowObject&)>& makeManager);

}  // namespace app::procedures
