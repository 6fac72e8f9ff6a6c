// One report preview on the desktop (see qt_report_preview.h). GUI thread only.
#pragma once

#include <QWidget>

#include "runtime/report/report_preview.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;

namespace gui {

class PreviewWindow final : public QWidget {
  public:
    PreviewWindow(runtime::report::SharedPages pages, runtime::report::PreviewOptions options,
                  runtime::report::PreviewChoiceSink sink);

    [[nodiscard]] int CurrentPage() const { return page_; }
    [[nodiscard]] int Zoom() const { return zoom_; }
    void GoTo(int page);
    void SetZoom(int percent);
    // Closes without telling the report (it asked for the close).
    void CloseQuietly();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // The "Page" zoom fits the page to the window whenever its size is known anew.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Render();
    // Puts the window at `wanted` (without its decorations), moved and shrunk as far as needed
    // for all of it to be seen on the screen.
    void KeepOnScreen(const QRect& wanted);
    void Choose(runtime::report::PreviewChoice::Kind kind);
    void SaveAs();

    runtime::report::SharedPages pages_;
    runtime::report::PreviewOptions options_;
    runtime::report::PreviewChoiceSink sink_;
    int page_ = 1;
    int zoom_ = 0;
    bool quiet_ = false;
    QLabel* image_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QComboBox* targets_ = nullptr;
};

}  // namespace gui
