// The Qt print preview: one window per report preview, with the pages drawn at a zoom, page
// navigation (first, prior, next, last, and a page number to go to), the zoom choice when the
// report allows it, printing of all pages or of the current page, and saving through one of the
// report's output targets (the save dialog asks for the file's name). The user's choices go back
// to the report's thread through the sink; closing the window is the Close choice.
//
// Calls from runtime threads are queued onto the GUI thread. Create, use and destroy the
// backend on the GUI thread, after the QApplication exists; its windows live on that thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

#include "runtime/report/report_preview.h"

namespace gui {

class PreviewWindow;

class QtPreviewBackend final : public runtime::report::PreviewBackend {
  public:
    QtPreviewBackend();
    ~QtPreviewBackend() override;

    // --- Any thread: queued onto the GUI thread.
    void ShowPreview(runtime::report::PreviewId id, runtime::report::SharedPages pages,
                     const runtime::report::PreviewOptions& options,
                     runtime::report::PreviewChoiceSink sink) override;
    void ClosePreview(runtime::report::PreviewId id) override;

    // --- GUI thread only: the open preview window of `id`, null when none.
    [[nodiscard]] PreviewWindow* Window(runtime::report::PreviewId id) const;

  private:
    std::unique_ptr<QObject> context_;
    std::map<runtime::report::PreviewId, QPointer<PreviewWindow>> windows_;
};

}  // namespace gui
