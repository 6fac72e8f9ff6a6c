// PdfGenerator: the settings, handed to the report device.
#include "classlib/report/pdf_generator.h"

namespace classlib {

void PdfGenerator::SetDocumentInfo(std::string title, std::string author, std::string program,
                                   std::string subject, std::string keywords,
                                   std::string application) {
    // `program` fills the producer field and `application` the creator field.
    request_.title = std::move(title);
    request_.author = std::move(author);
    request_.producer = std::move(program);
    request_.subject = std::move(subject);
    request_.keywords = std::move(keywords);
    request_.creator = std::move(application);
}

void PdfGenerator::ApplySettings() {
    OutputGenerator::ApplySettings();
    // Each output starts from a default request after the base clears the file name, so scan-copy,
    // compression and document info set earlier are dropped unless an override sets them again
    // after this call.
    request_ = runtime::report::PdfRequest{};
}

bool PdfGenerator::Write(const std::vector<runtime::report::ReportPage>& pages,
                         const ReportAttributeManager&, const std::string& path,
                         std::string* error) {
    runtime::report::ReportDevice* device = runtime::report::InstalledReportDevice();
    if (device == nullptr) {
        *error = "PDF output needs a drawing device, and none is installed.";
        return false;
    }
    // Works on a copy, so the stored request never carries a file path into the next output.
    runtime::report::PdfRequest request = request_;
    request.path = path;
    return device->WritePdf(pages, request, error);
}

}  // namespace classlib
