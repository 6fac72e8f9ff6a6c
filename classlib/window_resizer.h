// WindowResizer: keeps a window's controls in proportion when the user resizes the window.
// With strategy kResize every control's place and size grow and shrink with the window's size
// against the size it was designed at, but controls of one line of text (entries, buttons,
// prompts) keep their height and buttons their width; any other strategy leaves the controls
// where they are.
// The options can keep the user from making the window smaller (or larger) than designed.
// It works on the window's properties (runtime/window.h); the backend moves the widgets.
// Not thread-safe: it lives on the thread of its window.
#pragma once

#include <map>

#include "classlib/window_manager.h"

namespace classlib {

class WindowResizer final : public WindowComponent {
  public:
    static constexpr int kResize = 2;

    // Takes the window's design size and its controls' places as the reference; with
    // setMinSize (setMaxSize) non-zero the design size is the smallest (largest) allowed.
    void Initialise(runtime::OpenedWindow& window, int strategy, int setMinSize, int setMaxSize);
    // Places every control for the window's present size.
    void Resize();
    // Puts every control back at its designed place.
    void ResetControls();

    int TakeEvent(WindowManager& manager, const runtime::Event& event) override;
    void Kill() override { window_ = nullptr; }

  private:
    void PlaceControl(int control, const runtime::DialogRect& at);

    runtime::OpenedWindow* window_ = nullptr;
    int strategy_ = 0;
    int designWidth_ = 0;
    int designHeight_ = 0;
    std::map<int, runtime::DialogRect> designed_;
};

}  // namespace classlib
