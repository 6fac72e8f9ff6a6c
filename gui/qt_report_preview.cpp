// The Qt preview backend: queued calls onto the GUI thread, one window per preview.
#include "gui/qt_report_preview.h"

#include <QMetaObject>

#include "gui/preview_window.h"

namespace gui {

QtPreviewBackend::QtPreviewBackend() : context_(std::make_unique<QObject>()) {}

// A window the user has already closed is null in its QPointer and is skipped.
QtPreviewBackend::~QtPreviewBackend() {
    for (auto& [id, window] : windows_) {
        if (window) window->CloseQuietly();
    }
}

void QtPreviewBackend::ShowPreview(runtime::report::PreviewId id,
                                   runtime::report::SharedPages pages,
                                   const runtime::report::PreviewOptions& options,
                                   runtime::report::PreviewChoiceSink sink) {
    // The lambda runs later on the GUI thread that owns context_, where the window can be created.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, id, pages = std::move(pages), options, sink = std::move(sink)] {
            auto* window = new PreviewWindow(pages, options, sink);
            // A second preview with the same id replaces the map entry; the earlier window stays
            // open.
            windows_[id] = window;
            if (options.maximize || (options.placement && options.placement->maximized)) {
                window->showMaximized();
            } else {
                window->show();
            }
        },
        Qt::QueuedConnection);
}

void QtPreviewBackend::ClosePreview(runtime::report::PreviewId id) {
    QMetaObject::invokeMethod(
        context_.get(),
        [this, id] {
            // An id never shown, or already closed, is ignored.
            auto found = windows_.find(id);
            if (found == windows_.end()) return;
            // The entry is erased even when its window is already gone.
            if (found->second) found->second->CloseQuietly();
            windows_.erase(found);
        },
        Qt::QueuedConnection);
}

PreviewWindow* QtPreviewBackend::Window(runtime::report::PreviewId id) const {
    auto found = windows_.find(id);
    // Null also when the entry remains but its window has been deleted.
    return found == windows_.end() ? nullptr : found->second.data();
}

}  // namespace gui
