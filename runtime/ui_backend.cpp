// The installed UI backend and window ids; see ui_backend.h.
#include "runtime/ui_backend.h"

#include <atomic>

namespace runtime {

namespace {
// The backend is not owned here; atomic store and load let one thread install it while runtime
// threads read it.
std::atomic<UiBackend*> installedBackend{nullptr};
std::atomic<WindowId> lastWindowId{0};
}  // namespace

bool IsHidden(const Window& window) {
    return window.Property(0, prop::kHide) == "1";
}

WindowSnapshot SnapshotOf(WindowId id, const Window& window) {
    WindowSnapshot snapshot;
    snapshot.id = id;
    snapshot.structure = window.StructurePointer();
    snapshot.caption = window.Property(0, prop::kText);
    snapshot.hidden = IsHidden(window);
    const int count = window.Structure().ControlCount();
    // Entries run from control 1 upward, so vector index i holds control i + 1; lists gets an
    // entry only for controls whose rows are non-empty.
    for (int number = 1; number <= count; ++number) {
        snapshot.screenValues.push_back(window.ScreenValue(number));
        snapshot.controlTexts.push_back(window.Property(number, prop::kText));
        snapshot.choices.push_back(window.ControlChoice(number));
        if (!window.ListRows(number).empty()) snapshot.lists[number] = window.ListRows(number);
    }
    return snapshot;
}

void InstallUiBackend(UiBackend* backend) {
    installedBackend.store(backend);
}

UiBackend* InstalledUiBackend() {
    return installedBackend.load();
}

// Pre-increment on the atomic gives each caller a distinct id and makes the first one 1, so 0
// never names a window and can mean none, as nestedIn does.
WindowId NewWindowId() {
    return ++lastWindowId;
}

}  // namespace runtime
