// Draws report pages (runtime/report/report_page.h) with a QPainter: the one drawing of a report
// that the preview, the printer and the PDF device share. The painter's coordinates are set so
// that one unit is a thousandth of an inch; fonts are sized in those units, so a page looks the
// same on every device at every resolution. "Arial" and "Arial Cyr" resolve through fontconfig
// (metric-compatible fonts on this system).
//
// Any thread may paint on a QImage, QPdfWriter or QPrinter it owns.
#pragma once

#include <QPainter>

#include "runtime/report/report_page.h"

namespace gui {

// Paints `page` onto `painter`, whose device has `dotsPerInch` dots per inch, with the page's
// top-left corner at the device's origin.
void PaintReportPage(QPainter& painter, const runtime::report::ReportPage& page,
                     double dotsPerInch);

}  // namespace gui
