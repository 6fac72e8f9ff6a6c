// ReportManager: runs one report as a window procedure of its progress window (WindowManager's
// Run: Initialise, the accept loop, ShutDown). On each Timer event of the progress window it reads
// and prints rows for a short time slice; the first Timer event opens the report (OpenReport),
// and a view without a first row gives the "No Records" message and ends the run. At the end of
// the view the run's response is 1 and the loop ends; Cancel (a close control with response 2)
// or closing the window ends it with 2. ShutDown closes the progress window and the pages and,
// after a completed run, shows the preview (unless skipped). Without a progress window the rows
// are read and printed at once.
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

#include "classlib/report/output_target_selector.h"
#include "classlib/report/print_preview.h"
#include "classlib/report/process_manager.h"
#include "classlib/report/report_attribute_manager.h"
#include "classlib/window_manager.h"
#include "runtime/report/report_engine.h"

namespace classlib {

// The progress window of a report: "Процесс..." with a thermometer (1), a user text (2), a
// percent text (3) and the Cancel button (4).
[[nodiscard]] runtime::WindowStructure ProgressWindowStructure();

class ReportManager : public WindowManager {
  public:
    ReportManager() = default;
    ~ReportManager() override;
    ReportManager(const ReportManager&) = delete;
    ReportManager& operator=(const ReportManager&) = delete;

    // Without a progress window, reads and prints every row at once.
    void AcceptLoop() override;
    // Timer events of the progress window read and print rows; the rest is the window's.
    int HandleEvent() override;
    // Closes the progress window and the pages; after a completed run, shows the preview.
    int ShutDown() override;

    // Opens the report: reads the first row; none gives "No Records" and a non-zero answer.
    virtual int OpenReport();
    virtual void SetReportAttributes() {}
    // Handles the current row: the group break, then the process manager's record hook; then
    // reads the next row.
    virtual int HandleRecord();

    void SetUp(ProcessManager* process,
               std::shared_ptr<const runtime::report::ReportStructure> report,
               PrintPreview* preview);
    void SetTargetSelector(OutputTargetSelector* selector) { selector_ = selector; }
    // Makes `name` a value that bands can print (BIND).
    void Bind(const std::string& name, std::function<runtime::PictureValue()> value);

    // Prints a flowing band of the report with the current row's values.
    bool PrintReportBand(int band);
    // The report's properties for this run (runtime/report/report_engine.h); set after SetUp.
    void SetReportProperty(int property, std::string value);
    [[nodiscard]] std::string ReportProperty(int property) const;

    [[nodiscard]] ReportAttributeManager& Attributes() { return attributes_; }
    [[nodiscard]] const runtime::report::ReportStructure& Report() const { return *report_; }
    // The finished pages (after the run; while it runs, those closed so far).
    [[nodiscard]] const std::vector<runtime::report::ReportPage>& Pages() const;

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
    // The Timer event: opens the report at the first one, then handles a slice of rows.
    int TakeTimer();

    ProcessManager* process_ = nullptr;
    std::shared_ptr<const runtime::report::ReportStructure> report_;
    std::unique_ptr<runtime::report::ReportEngine> engine_;
    PrintPreview* preview_ = nullptr;
    OutputTargetSelector* selector_ = nullptr;
    ReportAttributeManager attributes_;
    std::map<std::string, std::function<runtime::PictureValue()>> bound_;
    std::vector<runtime::report::ReportPage> pages_;
    bool reportOpen_ = false;
    bool haveRow_ = false;
    bool ended_ = false;  // the view was read to its end
};

}  // namespace classlib
