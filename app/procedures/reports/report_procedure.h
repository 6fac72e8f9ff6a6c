// The common shape of the seven report procedures: a report manager with the procedures'
// overrides (initialise, open, attributes, shut down), the progress window, the view over the
// report's file, the record hook that prints the detail band, the preview and the four outputs.
// Each procedure (report_procedures.h) runs one ReportProcedure with its ReportDefinition on
// its own thread.
//
// The crew list numbers its lines with a counter of its own run (bound as "N"), so that two crew
// lists printed at once on two threads each number from 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/dictionary/files.h"
#include "app/procedures/reports/report_outputs.h"
#include "classlib/report/print_preview.h"
#include "classlib/report/report_manager.h"
#include "classlib/view.h"

namespace app::procedures {

struct ReportDefinition {
    std::string selfName;  // the name the report gives itself: error procedure name, PDF subject
    std::string module;
    dictionary::FileId file;
    std::string key;         // "" : the file's own record order, read by count
    std::string valueField;  // the key's first field (progress estimate)
    int detailBand = 1;
    std::vector<std::string> projected;  // empty: every field
    bool crewList = false;
};

class ReportProcedure : public classlib::ReportManager {
  public:
    explicit ReportProcedure(const ReportDefinition& definition);
    ~ReportProcedure() override;

    int Initialise() override;
    // Prints in the runtime's print mode and, once the report is open, numbers its pages.
    int OpenReport() override;
    void SetReportAttributes() override;
    int HandleRecord() override;
    int ShutDown() override;

    [[nodiscard]] classlib::PrintPreview& Preview() { return preview_; }

  private:
    class DetailPrinter;

    const ReportDefinition& definition_;
    classlib::View view_;
    std::unique_ptr<DetailPrinter> process_;
    classlib::TextStep step_;
    classlib::PrintPreview preview_;
    classlib::OutputTargetSelector selector_;
    ReportXml xml_;
    ReportText text_;
    ReportPdf pdf_;
    ReportHtml html_;
    std::unique_ptr<runtime::WindowObject> progressWindow_;
    std::uint8_t progress_ = 0;
    std::int16_t lineNumber_ = 0;  // the crew list's N
};

// Declares the view that `definition` reads on `view` (projections and the crew list's joins).
void BuildReportView(const ReportDefinition& definition, classlib::View* view);

// Runs the report of `definition` on the calling runtime thread and answers its response
// (1 processed, 2 not); also left in ThreadResponse.
int RunReport(const ReportDefinition& definition);

}  // namespace app::procedures
