// The Qt desktop backend of the runtime's windows (runtime/ui_backend.h).
//
// Runtime threads call it; it never touches a widget on their thread: every call is queued onto
// the GUI thread (the thread that created the backend, which runs Qt's event loop) and returns at
// once. Calls from one runtime thread are carried out in the order they were made. What the user
// does goes to the sink on the GUI thread; the sink must not block.
//
// Create, use the GUI-thread accessors, and destroy on the GUI thread, after the QApplication
// exists. Calls queued but not yet carried out when the backend is destroyed are dropped.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <map>
#include <memory>

#include "gui/qt_window.h"
#include "runtime/ui_backend.h"

namespace gui {

class QtBackend final : public runtime::UiBackend {
  public:
    explicit QtBackend(runtime::UserActionSink sink);
    ~QtBackend() override;

    // --- Any thread: queued onto the GUI thread.
    void ShowWindow(runtime::WindowSnapshot snapshot) override;
    void CloseWindow(runtime::WindowId id) override;
    void PropertyChanged(runtime::WindowId id, int control, int property,
                         std::string value) override;
    void ScreenValueChanged(runtime::WindowId id, int control, std::string value) override;
    void ChoiceChanged(runtime::WindowId id, int control, int choice) override;
    void FocusChanged(runtime::WindowId id, int control) override;
    void ListRowsChanged(runtime::WindowId id, int control,
                         std::vector<runtime::ListRow> rows) override;
    // The busy cursor while any thread waits; what the newest wait says in the frame's status bar.
    void WaitChanged(runtime::WaitId wait, std::string text) override;
    void WaitEnded(runtime::WaitId wait) override;

    // --- GUI thread only.
    // The widgets of an open window; null when the id names none.
    [[nodiscard]] QtWindow* Find(runtime::WindowId id) const;
    // The open frame's main window, null when no frame is open.
    [[nodiscard]] QMainWindow* Frame() const;
    [[nodiscard]] std::size_t OpenWindowCount() const { return windows_.size(); }

  private:
    template <typename Work>
    void OnGuiThread(Work work);
    void Show(const runtime::WindowSnapshot& snapshot);
    void Close(runtime::WindowId id);
    // Brings forward the innermost window nested in `id` (see QtWindow::CoverWith).
    void BringNestedForward(runtime::WindowId id);
    void ShowWaits();

    runtime::UserActionSink sink_;
    std::unique_ptr<QObject> context_;  // lives on the GUI thread; queued calls target it
    std::map<runtime::WindowId, std::unique_ptr<QtWindow>> windows_;
    std::map<runtime::WindowId, runtime::WindowId> nested_;  // covered window -> the one over it
    runtime::WindowId frameId_ = 0;
    std::map<runtime::WaitId, QString> waits_;  // what each wait says; the cursor is busy while any
    QString waitShown_;                         // the waiting line now in the status bar
};

}  // namespace gui
