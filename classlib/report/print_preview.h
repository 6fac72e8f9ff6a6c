// PrintPreview: the settings of a report's preview (zoom, whether the user may zoom, maximised,
// whether the current page alone may be printed) and the preview itself: it shows the finished
// pages through the runtime's preview seam (runtime/report/report_preview.h) and carries out what
// the user chooses there (print all, print the current page, or write the report through one of
// the output targets) until the user closes it. Failures are shown in a message box and the
// preview stays open. With an INI manager the preview's window comes back where it stood when it
// was last closed: its placement is kept in a section of its own, "<caption>PrintPreview", apart
// from the progress window's section under the report's name. One report run, one thread.
#pragma once

#include <string>
#include <vector>

#include "classlib/ini_manager.h"
#include "classlib/report/output_target_selector.h"
#include "classlib/report/report_attribute_manager.h"
#include "runtime/report/report_page.h"

namespace classlib {

class PrintPreview {
  public:
    int zoom = 0;  // percent; 0: the whole page
    bool allowUserZoom = false;
    bool maximize = false;
    bool allowPrintCurrent = false;

    void SetIniManager(IniManager* ini) { ini_ = ini; }

    // Shows `pages` captioned `caption` until the user closes the preview.
    void Display(const std::vector<runtime::report::ReportPage>& pages, const std::string& caption,
                 const OutputTargetSelector* targets, const ReportAttributeManager& attributes);

  private:
    IniManager* ini_ = nullptr;
};

}  // namespace classlib
