// The seam between the report outputs that need a drawing device (PDF, the printer) and whoever
// draws (the Qt device in gui/). The classlib's PDF generator and print preview call the
// installed device; without one they report that the output is not available.
//
// A device's calls run on the calling runtime thread, may take a while (a 400 dpi page is a
// large image) and never wait on the user. Install before the first report runs and uninstall
// only after the last has ended. Install/Installed are thread-safe.
#pragma once

#include <string>
#include <vector>

#include "runtime/report/report_page.h"

namespace runtime::report {

// What a PDF file says about itself, and how its pages are written.
struct PdfRequest {
    std::string path;  // a file name of the system (not a cp1251 text)
    // Document information (cp1251).
    std::string title;
    std::string author;
    std::string subject;
    std::string keywords;
    std::string creator;   // the application
    std::string producer;  // the program
    bool compressText = true;
    bool compressImages = true;
    // Scan-copy mode: each page becomes one image of `scanResolution` dots per inch.
    bool scanCopy = false;
    int scanResolution = 400;
    // A bookmark per page, under one parent bookmark. The Qt device writes no bookmarks and
    // refuses a request for them.
    bool pagesAsParentBookmark = false;
};

class ReportDevice {
  public:
    virtual ~ReportDevice() = default;
    // Writes `pages` as a PDF file; answers false with a reason in `error`.
    virtual bool WritePdf(const std::vector<ReportPage>& pages, const PdfRequest& request,
                          std::string* error) = 0;
    // Prints pages `first` to `last` (1-based, inclusive) on the printer the user chose last
    // (the system's default before any choice); answers false with a reason in `error`.
    virtual bool Print(const std::vector<ReportPage>& pages, int first, int last,
                       const std::string& jobName, std::string* error) = 0;
};

void InstallReportDevice(ReportDevice* device);
[[nodiscard]] ReportDevice* InstalledReportDevice();

}  // namespace runtime::report
