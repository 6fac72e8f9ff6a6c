// Window objects; see window_object.h.
#include "runtime/window_object.h"

namespace runtime {

std::unique_ptr<WindowObject> WindowObject::Create(std::string_view module, std::string_view name,
                                                   std::vector<Binding> bindings) {
    std::shared_ptr<const WindowStructure> structure = FindWindowStructure(module, name);
    if (!structure) return nullptr;
    return std::unique_ptr<WindowObject>(
        new WindowObject(std::move(structure), std::move(bindings)));
}

OpenedWindow& WindowObject::Open(const std::function<void(Window&)>& adjust) {
    if (!opened_) {
        // Only the first call builds the window and runs adjust; later calls return the same
        // OpenedWindow. Bindings without a variable are skipped, binding precedes DisplayControls
        // so bound controls show their variables, and adjust runs last so its changes stand.
        opened_ = std::make_unique<OpenedWindow>(structure_, [this, &adjust](Window& model) {
            for (const Binding& binding : bindings_) {
                if (binding.variable) model.Bind(binding.use, *binding.variable);
            }
            model.DisplayControls();
            if (adjust) adjust(model);
        });
    }
    return *opened_;
}

}  // namespace runtime
