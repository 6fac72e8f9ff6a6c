// WindowResizer; see window_resizer.h.
#include "classlib/window_resizer.h"

#include <string>

#include "runtime/opened_window.h"

namespace classlib {

namespace {

// Menu bars, menus, items, separators and tabs never enter designed_, so Resize and ResetControls
// never move them.
bool IsPlaced(runtime::ControlKind kind) {
    using K = runtime::ControlKind;
    return kind != K::MenuBar && kind != K::Menu && kind != K::Item && kind != K::Separator &&
           kind != K::Tab;
}

// A control of one line of text keeps its designed height, and a button its width too: a
// larger window gives its lists and sheets the room, it does not make buttons and entries tall.
bool KeepsItsHeight(runtime::ControlKind kind) {
    using K = runtime::ControlKind;
    return kind == K::Entry || kind == K::Button || kind == K::Prompt || kind == K::String ||
           kind == K::ProgressBar;
}

int Scale(int value, int now, int designed) {
    // The product is formed in long long so that large coordinates cannot overflow int, and the
    // result truncates. Example: x 50 in a 400-wide design, window now 600, gives 50*600/400 = 75.
    // A design size of 0 leaves the value as it is.
    return designed > 0 ? static_cast<int>(static_cast<long long>(value) * now / designed) : value;
}

}  // namespace

void WindowResizer::Initialise(runtime::OpenedWindow& window, int strategy, int setMinSize,
                               int setMaxSize) {
    namespace prop = runtime::prop;
    window_ = &window;
    strategy_ = strategy;
    runtime::Window& model = window.Model();
    designWidth_ = model.Structure().at.width;
    designHeight_ = model.Structure().at.height;
    designed_.clear();
    // Controls are numbered from 1 to ControlCount. One with zero width or height is not recorded,
    // so it is never rescaled.
    for (int control = 1; control <= model.Structure().ControlCount(); ++control) {
        const runtime::ControlSpec& spec = model.Structure().Control(control);
        if (IsPlaced(spec.kind) && spec.at.width > 0 && spec.at.height > 0) {
            designed_[control] = spec.at;
        }
    }
    // The limits come from the design size read above, so the design size becomes the minimum or
    // maximum window size.
    if (setMinSize != 0) {
        model.SetProperty(0, prop::kMinWidth, std::to_string(designWidth_));
        model.SetProperty(0, prop::kMinHeight, std::to_string(designHeight_));
    }
    if (setMaxSize != 0) {
        model.SetProperty(0, prop::kMaxWidth, std::to_string(designWidth_));
        model.SetProperty(0, prop::kMaxHeight, std::to_string(designHeight_));
    }
}

void WindowResizer::PlaceControl(int control, const runtime::DialogRect& at) {
    namespace prop = runtime::prop;
    runtime::Window& model = window_->Model();
    model.SetProperty(control, prop::kXPos, std::to_string(at.x));
    model.SetProperty(control, prop::kYPos, std::to_string(at.y));
    model.SetProperty(control, prop::kWidth, std::to_string(at.width));
    model.SetProperty(control, prop::kHeight, std::to_string(at.height));
}

void WindowResizer::Resize() {
    // Does nothing under any strategy but kResize, or after Kill has cleared window_.
    if (!window_ || strategy_ != kResize) return;
    const runtime::Window& model = window_->Model();
    const int width = static_cast<int>(model.NumericProperty(0, runtime::prop::kWidth));
    const int height = static_cast<int>(model.NumericProperty(0, runtime::prop::kHeight));
    for (const auto& [control, at] : designed_) {
        const runtime::ControlKind kind = model.Structure().Control(control).kind;
        const bool keepsHeight = KeepsItsHeight(kind);
        // A button keeps both its designed width and height; entries, prompts, strings and
        // progress bars keep only their height. Example: a button at x 100, width 80, in a
        // 400-wide design, window now 800, lands at x 200 with width 80.
        const bool keepsWidth = kind == runtime::ControlKind::Button;
        PlaceControl(control, {Scale(at.x, width, designWidth_), Scale(at.y, height, designHeight_),
                               keepsWidth ? at.width : Scale(at.width, width, designWidth_),
                               keepsHeight ? at.height : Scale(at.height, height, designHeight_)});
    }
}

void WindowResizer::ResetControls() {
    if (!window_) return;
    // Puts back the designed places whatever the strategy, but only while a window is held.
    for (const auto& [control, at] : designed_) PlaceControl(control, at);
}

int WindowResizer::TakeEvent(WindowManager& manager, const runtime::Event& event) {
    (void)manager;
    // Reacts only to a Sized event of the window itself, control 0. It always answers kGoOn, so
    // the manager's own dispatch carries on.
    if (event.number == runtime::event::kSized && event.control == 0) Resize();
    return kGoOn;
}

}  // namespace classlib
