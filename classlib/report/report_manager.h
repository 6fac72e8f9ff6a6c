// ReportManager: runs one report. Run() calls Initialise, then handles the progress window's
// events (on each Timer event it reads and prints rows for a short time slice; Cancel or closing
// the window ends the run with response 2), and at the end of the view closes the pages, shows
// the preview (unless skipped) and calls ShutDown. The first Timer event opens the report
// (OpenReport): a view without a first row gives the "No Records" message and ends the run.
//
// For each row the manager handles the group break, then calls the process manager's record
// hook, which prints the detail band through PrintReportBand. Band values come from the current
// row's projected fields, found by their labels, and from the variables the procedure binds.
//
// The virtual operations are the procedure's overrides; each override calls its parent.
// One report run on one runtime thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/error_manager.h"
#include "classlib/report/output_target_selector.h"
#include "classlib/report/print_preview.h"
#include "classlib/report/process_manager.h"
#include "classlib/report/report_attribute_manager.h"
#include "runtime/opened_window.h"
#include "runtime/report/report_engine.h"

namespace classlib {

// The progress window of a report: "Процесс..." with a thermometer (1), a user text (2), a
// percent text (3) and the Cancel button (4).
[[nodiscard]] runtime::WindowStructure ProgressWindowStructure();

class ReportManager {
  public:
    enum Response { kCompleted = 1, kCancelled = 2 };

    ReportManager() = default;
    virtual ~ReportManager();
    ReportManager(const ReportManager&) = delete;
    ReportManager& operator=(const ReportManager&) = delete;

    // Answers kCompleted when the records were processed, kCancelled otherwise.
    int Run();

    virtual int Initialise() { return 0; }
    // Opens the report: reads the first row; none gives "No Records" and a non-zero answer.
    virtual int OpenReport();
    virtual void SetReportAttributes() {}
    // Handles the current row: the group break, then the process manager's record hook; then
    // reads the next row.
    virtual int HandleRecord();
    // Ends the pages and, unless skipped, shows the preview; answers 0.
    virtual int ShutDown();

    void SetUp(ProcessManager* process,
               std::shared_ptr<const runtime::report::ReportStructure> report,
               PrintPreview* preview);
    void SetTargetSelector(OutputTargetSelector* selector) { selector_ = selector; }
    void SetErrors(ErrorManager* errors) { errors_ = errors; }
    // Opens the progress window on the calling thread.
    void OpenProgressWindow(std::shared_ptr<const runtime::WindowStructure> structure);
    [[nodiscard]] runtime::OpenedWindow* ProgressWindow() { return progressWindow_.get(); }
    // A button of the progress window that ends the run with `response`.
    void RegisterCloseControl(int control, int response);
    // Makes `name` a value that bands can print (BIND).
    void Bind(const std::string& name, std::function<runtime::PictureValue()> value);

    // Prints a flowing band of the report with the current row's values.
    bool PrintReportBand(int band);

    [[nodiscard]] ReportAttributeManager& Attributes() { return attributes_; }
    [[nodiscard]] const runtime::report::ReportStructure& Report() const { return *report_; }
    // The finished pages (after the run; while it runs, those closed so far).
    [[nodiscard]] const std::vector<runtime::report::ReportPage>& Pages() const;
    [[nodiscard]] bool Opened() const { return progressWindow_ != nullptr; }

    std::string caption;  // the preview's caption
    int zoom = 0;         // ZOOM
    bool skipPreview = false;
    std::chrono::milliseconds timeSlice{50};

  private:
    // The value of `name` in the current row; nothing when neither bound nor projected.
    [[nodiscard]] std::optional<runtime::PictureValue> ValueOf(const std::string& name) const;
    [[nodiscard]] runtime::report::ValueSource Values() const;
    // Reads and prints rows for one time slice; false at the end of the view (or an error).
    bool ProcessSlice();
    void LoopOverEvents();

    ProcessManager* process_ = nullptr;
    std::shared_ptr<const runtime::report::ReportStructure> report_;
    std::unique_ptr<runtime::report::ReportEngine> engine_;
    PrintPreview* preview_ = nullptr;
    OutputTargetSelector* selector_ = nullptr;
    ErrorManager* errors_ = nullptr;
    ReportAttributeManager attributes_;
    std::unique_ptr<runtime::OpenedWindow> progressWindow_;
    std::map<int, int> closeControls_;
    std::map<std::string, std::function<runtime::PictureValue()>> bound_;
    std::vector<runtime::report::ReportPage> pages_;
    bool reportOpen_ = false;
    bool haveRow_ = false;
    bool ended_ = false;  // the view was read to its end
    int response_ = kCancelled;
};

}  // namespace classlib
