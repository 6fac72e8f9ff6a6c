// PDF and printing of report pages with Qt.
#include "gui/qt_report_device.h"

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include "gui/pdf_information.h"
#include "gui/report_painter.h"
#include "gui/standard_actions.h"
#include "gui/text_codec.h"

namespace gui {
namespace {

// Turns report pages into a PDF through QPdfWriter, or prints a range of them through a QPrinter
// set up like ChosenPrinter(). Each page gets its own layout from LayoutOf and is drawn by
// PaintReportPage: as vectors at kVectorResolution dots per inch, or, for a scan copy, as a
// greyscale image at the requested scan resolution. For a PDF, the document information is added
// by SetPdfInformation only after the writer has finished the file.
constexpr int kVectorResolution = 1200;

// Page sizes are in thousandths of an inch (a width of 8500 gives 8.5 in), and ExactMatch keeps
// that size rather than the nearest standard paper size.
QPageLayout LayoutOf(const runtime::report::ReportPage& page) {
    const QPageSize size(QSizeF(page.width / 1000.0, page.height / 1000.0), QPageSize::Inch,
                         QString(), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

// One page as a greyscale image of `dotsPerInch`.
QImage Scanned(const runtime::report::ReportPage& page, int dotsPerInch) {
    // Integer pixel size: an 8500 by 11000 page at 300 dpi gives 2550 by 3300 pixels.
    QImage image(page.width * dotsPerInch / 1000, page.height * dotsPerInch / 1000,
                 QImage::Format_Grayscale8);
    // The image records its resolution per metre, rounded to the nearest whole number: 300 dpi
    // gives 11811.
    const int dotsPerMetre = static_cast<int>(dotsPerInch / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    // A new QImage holds undefined pixels, so the page starts white before it is painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPage(painter, page, dotsPerInch);
    return image;
}

}  // namespace

bool QtReportDevice::WritePdf(const std::vector<runtime::report::ReportPage>& pages,
                              const runtime::report::PdfRequest& request, std::string* error) {
    if (pages.empty()) {
        *error = "The report has no pages.";
        return false;
    }
    // Requests for a bookmark per page are refused rather than written without one.
    if (request.pagesAsParentBookmark) {
        *error = "This PDF output cannot write a bookmark per page.";
        return false;
    }
    {
        QPdfWriter writer(QFile::decodeName(request.path.c_str()));
        const int resolution = request.scanCopy ? request.scanResolution : kVectorResolution;
        writer.setResolution(resolution);
        writer.setTitle(FromRuntimeText(request.title));
        writer.setCreator(FromRuntimeText(request.creator));
        // The first page's layout is set before painting begins; later pages change it only when
        // their size differs.
        writer.setPageLayout(LayoutOf(pages.front()));
        QPainter painter;
        if (!painter.begin(&writer)) {
            *error = "Cannot write " + request.path;
            return false;
        }
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0) {
                if (pages[i].width != pages[i - 1].width ||
                    pages[i].height != pages[i - 1].height) {
                    // A new layout must be set before newPage() so that the page being started
                    // takes it.
                    writer.setPageLayout(LayoutOf(pages[i]));
                }
                writer.newPage();
            }
            if (request.scanCopy) {
                // The writer's resolution equals the image's, so each image pixel fills one device
                // dot and the image covers the page.
                painter.drawImage(QPoint(0, 0), Scanned(pages[i], resolution));
            } else {
                PaintReportPage(painter, pages[i], resolution);
            }
        }
        painter.end();
    }
    return SetPdfInformation(request.path, request, error);
}

bool QtReportDevice::Print(const std::vector<runtime::report::ReportPage>& pages, int first,
                           int last, const std::string& jobName, std::string* error) {
    // first and last are 1-based and inclusive: with 3 pages, first 2 and last 3 prints pages[1]
    // and pages[2].
    if (first < 1 || last > static_cast<int>(pages.size()) || first > last) {
        *error = "No such pages to print.";
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    const QPrinter& chosen = ChosenPrinter();
    printer.setOutputFormat(chosen.outputFormat());
    // PDF output keeps the chosen file name; otherwise the chosen printer's name is used.
    if (chosen.outputFormat() == QPrinter::PdfFormat) {
        printer.setOutputFileName(chosen.outputFileName());
    } else {
        printer.setPrinterName(chosen.printerName());
    }
    printer.setDocName(FromRuntimeText(jobName));
    // Full-page mode puts the origin at the paper's corner, matching the zero margins of LayoutOf.
    printer.setFullPage(true);
    printer.setPageLayout(LayoutOf(pages[static_cast<std::size_t>(first - 1)]));
    QPainter painter;
    if (!painter.begin(&printer)) {
        *error = "The printer cannot print.";
        return false;
    }
    for (int number = first; number <= last; ++number) {
        const auto& page = pages[static_cast<std::size_t>(number - 1)];
        if (number > first) {
            printer.setPageLayout(LayoutOf(page));
            printer.newPage();
        }
        PaintReportPage(painter, page, printer.resolution());
    }
    painter.end();
    return true;
}

}  // namespace gui
