// PdfGenerator: writes a report as a PDF file through the installed report device
// (runtime/report/report_device.h; the Qt device of gui/ in the program), with the document
// information the settings give (title, author, subject, keywords, creator, producer), text and
// images compressed as set, and in scan-copy mode each page as one image of the scan-copy
// resolution. Without a device it fails with a reason. One report run, one thread.
#pragma once

#include "classlib/report/output_generator.h"
#include "runtime/report/report_device.h"

namespace classlib {

class PdfGenerator : public OutputGenerator {
  public:
    PdfGenerator() = default;
    [[nodiscard]] std::string Name() const override { return "PDF"; }
    [[nodiscard]] std::string Extension() const override { return "pdf"; }

    // Document information: the title, the author, the program (producer) and subject, the
    // keywords and the application (creator).
    void SetDocumentInfo(std::string title, std::string author, std::string program,
                         std::string subject, std::string keywords, std::string application);
    void SetScanCopyMode(bool on) { request_.scanCopy = on; }
    void SetScanCopyResolution(int dotsPerInch) { request_.scanResolution = dotsPerInch; }
    void SetCompressText(bool on) { request_.compressText = on; }
    void SetCompressImages(bool on) { request_.compressImages = on; }
    void SetPagesAsParentBookmark(bool on) { request_.pagesAsParentBookmark = on; }

    // The request the next Write sends to the device (path aside).
    [[nodiscard]] const runtime::report::PdfRequest& Request() const { return request_; }

  protected:
    void ApplySettings() override;
    bool Write(const std::vector<runtime::report::ReportPage>& pages,
               const ReportAttributeManager& attributes, const std::string& path,
               std::string* error) override;

  private:
    runtime::report::PdfRequest request_;
};

}  // namespace classlib
