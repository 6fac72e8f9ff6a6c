// The report device of the desktop: PDF files through QPdfWriter (vector pages, or in scan-copy
// mode one greyscale image per page at the scan-copy resolution) with the document information
// set afterwards (pdf_information.h), and printing through Qt PrintSupport on the printer the
// printer set-up chose last (standard_actions.h).
//
// Its calls run on the calling runtime thread (QPainter on a QImage, QPdfWriter or QPrinter of
// that thread); a QGuiApplication must exist. Stateless apart from the printer choice it reads.
#pragma once

#include "runtime/report/report_device.h"

namespace gui {

class QtReportDevice final : public runtime::report::ReportDevice {
  public:
    bool WritePdf(const std::vector<runtime::report::ReportPage>& pages,
                  const runtime::report::PdfRequest& request, std::string* error) override;
    bool Print(const std::vector<runtime::report::ReportPage>& pages, int first, int last,
               const std::string& jobName, std::string* error) override;
};

}  // namespace gui
