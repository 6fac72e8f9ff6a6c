// The Qt desktop backend; see qt_backend.h.
#include "gui/qt_backend.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QStatusBar>

#include "gui/shared_standard_icons.h"
#include "gui/text_codec.h"

namespace gui {

// context_ is made on the constructing thread, which must be the GUI thread. Queued work runs in
// that thread's event loop.
QtBackend::QtBackend(runtime::UserActionSink sink)
    : sink_(std::move(sink)), context_(std::make_unique<QObject>()) {
    ShareStandardIcons();
}

QtBackend::~QtBackend() {
    // The override cursor was pushed once, when the first wait began, so it is restored once if
    // any wait is still open.
    if (!waits_.empty()) QApplication::restoreOverrideCursor();
    // Children first: the frame's widgets own the MDI children's.
    for (auto& [id, window] : windows_) {
        if (id != frameId_) window.reset();
    }
    // Only the frame's window is left to destroy here.
    windows_.clear();
}

template <typename Work>
void QtBackend::OnGuiThread(Work work) {
    // A queued connection posts the functor to context_'s thread even when the caller is already
    // on it, so the call returns before the work runs. Deleting context_ discards the events still
    // posted to it, so no queued lambda holding this runs after the backend is gone.
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void QtBackend::ShowWindow(runtime::WindowSnapshot snapshot) {
    OnGuiThread([this, snapshot = std::move(snapshot)] { Show(snapshot); });
}

void QtBackend::CloseWindow(runtime::WindowId id) {
    OnGuiThread([this, id] { Close(id); });
}

void QtBackend::PropertyChanged(runtime::WindowId id, int control, int property,
                                std::string value) {
    OnGuiThread([this, id, control, property, value = std::move(value)] {
        // A change for a window that is closed, or was never shown, finds nothing and is dropped.
        if (QtWindow* window = Find(id)) window->SetProperty(control, property, value);
    });
}

void QtBackend::ScreenValueChanged(runtime::WindowId id, int control, std::string value) {
    OnGuiThread([this, id, control, value = std::move(value)] {
        if (QtWindow* window = Find(id)) window->SetScreenValue(control, value);
    });
}

void QtBackend::ChoiceChanged(runtime::WindowId id, int control, int choice) {
    OnGuiThread([this, id, control, choice] {
        if (QtWindow* window = Find(id)) window->SetChoice(control, choice);
    });
}

void QtBackend::ListRowsChanged(runtime::WindowId id, int control,
                                std::vector<runtime::ListRow> rows) {
    OnGuiThread([this, id, control, rows = std::move(rows)] {
        if (QtWindow* window = Find(id)) window->SetListRows(control, rows);
    });
}

void QtBackend::FocusChanged(runtime::WindowId id, int control) {
    OnGuiThread([this, id, control] {
        if (QtWindow* window = Find(id)) window->Focus(control);
    });
}

void QtBackend::WaitChanged(runtime::WaitId wait, std::string text) {
    OnGuiThread([this, wait, text = FromRuntimeText(text)] {
        // The cursor is pushed only for the first wait, to match the single restore when the last
        // one ends.
        if (waits_.empty()) QApplication::setOverrideCursor(Qt::WaitCursor);
        waits_[wait] = text;
        ShowWaits();
    });
}

void QtBackend::WaitEnded(runtime::WaitId wait) {
    OnGuiThread([this, wait] {
        // Ending an unknown wait, or one that has already ended, changes nothing.
        if (waits_.erase(wait) == 0) return;
        if (waits_.empty()) QApplication::restoreOverrideCursor();
        ShowWaits();
    });
}

void QtBackend::ShowWaits() {
    QString text;
    // waits_ is ordered by id, so the non-empty text with the highest id wins. A wait with empty
    // text adds no line of its own.
    for (const auto& [wait, says] : waits_) {
        if (!says.isEmpty()) text = says;
    }
    QMainWindow* frame = Frame();
    // With no frame, or with the same line already shown, the status bar and waitShown_ stay as
    // they are.
    if (!frame || text == waitShown_) return;
    // A line of the program's own (a control's message) is left alone when a wait ends.
    if (!text.isEmpty()) {
        frame->statusBar()->showMessage(text);
    } else if (frame->statusBar()->currentMessage() == waitShown_) {
        frame->statusBar()->clearMessage();
    }
    waitShown_ = text;
}

void QtBackend::Show(const runtime::WindowSnapshot& snapshot) {
    // A snapshot with no structure, or for an id already open, is ignored, so a repeated
    // ShowWindow opens no second window.
    if (!snapshot.structure || windows_.contains(snapshot.id)) return;
    QtWindow* frame = Find(frameId_);
    // Windows shown while a frame is open are built into its MDI area; otherwise they get none.
    QMdiArea* area = frame ? frame->MdiArea() : nullptr;
    auto window = std::make_unique<QtWindow>(snapshot, area, sink_);
    // The first window shown with no frame open that has an MDI area of its own becomes the frame.
    if (!frame && window->MdiArea()) frameId_ = snapshot.id;
    windows_.emplace(snapshot.id, std::move(window));
    // A popup menu takes the mouse and the keys itself while it is open: the window under it
    // stays as it looks.
    const bool menu = snapshot.structure->kind == runtime::WindowKind::PopupMenu;
    if (QtWindow* covered = menu ? nullptr : Find(snapshot.nestedIn)) {
        // Each covered window links to one window over it. A second window nested in the same one
        // replaces the link.
        nested_[snapshot.nestedIn] = snapshot.id;
        const runtime::WindowId coveredId = snapshot.nestedIn;
        // Queued: the activation that asks for it may still be under way.
        covered->CoverWith([this, coveredId] {
            OnGuiThread([this, coveredId] { BringNestedForward(coveredId); });
        });
    }
}

void QtBackend::Close(runtime::WindowId id) {
    // Closing the window that covers another drops that link and clears the covered window's
    // callback. The loop stops at the first match.
    for (auto link = nested_.begin(); link != nested_.end(); ++link) {
        if (link->second != id) continue;
        if (QtWindow* covered = Find(link->first)) covered->CoverWith({});
        nested_.erase(link);
        break;
    }
    // The link from the closed window to a window over it also goes; that window stays open but
    // can no longer be reached through it.
    nested_.erase(id);
    windows_.erase(id);
    // Once the frame closes, the next window shown with an MDI area can become the frame.
    if (id == frameId_) frameId_ = 0;
}

void QtBackend::BringNestedForward(runtime::WindowId id) {
    // The loop follows the links down. With A covered by B and B by C, a call for A brings C
    // forward.
    for (auto link = nested_.find(id); link != nested_.end(); link = nested_.find(id)) {
        id = link->second;
    }
    QtWindow* window = Find(id);
    QWidget* top = window ? window->TopWidget() : nullptr;
    if (!top) return;
    // An MDI child is made the active sub-window of its area; a top-level window is raised and
    // activated.
    if (auto* child = qobject_cast<QMdiSubWindow*>(top); child && child->mdiArea()) {
        child->mdiArea()->setActiveSubWindow(child);
    } else {
        top->raise();
        top->activateWindow();
    }
}

QtWindow* QtBackend::Find(runtime::WindowId id) const {
    auto where = windows_.find(id);
    return where == windows_.end() ? nullptr : where->second.get();
}

QMainWindow* QtBackend::Frame() const {
    QtWindow* frame = Find(frameId_);
    return frame ? qobject_cast<QMainWindow*>(frame->TopWidget()) : nullptr;
}

}  // namespace gui
