// The four output generators of the report procedures with the settings the seven reports share
// (each settings hook calls its parent first). Only the PDF's names and the crew list's
// scan-copy mode differ between reports. Objects of one report run.
#pragma once

#include <string>

#include "classlib/report/html_generator.h"
#include "classlib/report/pdf_generator.h"
#include "classlib/report/text_generator.h"
#include "classlib/report/xml_generator.h"

namespace app::procedures {

class ReportHtml final : public classlib::HtmlGenerator {
  protected:
    void ApplySettings() override;
};

class ReportPdf final : public classlib::PdfGenerator {
  public:
    // `selfName` is the program and subject; `scanCopy` writes each page as a 400 dpi image.
    ReportPdf(std::string selfName, bool scanCopy)
        : selfName_(std::move(selfName)), scanCopy_(scanCopy) {}

  protected:
    void ApplySettings() override;

  private:
    std::string selfName_;
    bool scanCopy_;
};

class ReportText final : public classlib::TextGenerator {
  protected:
    void ApplySettings() override;
};

class ReportXml final : public classlib::XmlGenerator {
  protected:
    void ApplySettings() override;
};

}  // namespace app::procedures
