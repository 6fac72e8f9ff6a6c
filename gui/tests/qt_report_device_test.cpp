/*
 * Tests QtReportDevice by writing small generated reports into a per-process temporary folder and
 * checking the files with pdfinfo, pdftotext, pdfimages and grep, run through CommandOutput. Pages
 * builds the same layout on each page: a grey box, a bold centred title, a page-number text and a
 * rule. Squeezed collapses white space so extracted text can be matched whatever its layout. The
 * cases cover vector PDF metadata and text, the refusal of per-page bookmarks, raster scan copies,
 * and printing a page range to the shared chosen printer set to PDF output.
 */
#include "gui/qt_report_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QPrinter>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "gui/standard_actions.h"
#include "testsupport/command_output.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testsupport::CommandOutput;
using namespace runtime::report;

// The text with every run of white space made one blank.
std::string Squeezed(const std::string& text) {
    // Only space, newline, form feed and carriage return count as blanks, so tabs pass through. A
    // leading run is dropped because out is still empty, and a trailing run leaves one space:
    // "Page\n\f2 " becomes "Page 2 ".
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\f' || c == '\r';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// Pages are numbered from 1. For landscape the default ReportPage width and height are swapped, so
// the same item coordinates land on turned paper.
std::vector<ReportPage> Pages(int count, bool landscape) {
    std::vector<ReportPage> pages;
    for (int i = 1; i <= count; ++i) {
        ReportPage page;
        page.number = i;
        if (landscape) std::swap(page.width, page.height);
        page.items.emplace_back(std::in_place_type<BoxItem>,
                                BoxItem{{1000, 1000, 6000, 500}, Colour{}, Colour{192, 192, 192}});
        TextItem title;
        title.box = {1000, 1100, 6000, 220};
        title.clip = title.box;
        // The vector PDF test expects pdftotext to give back the title shown in the comment, so
        // the device must render these escaped bytes as that text.
        title.text = "\xd1\xd3\xc4\xce\xc2\xc0\xdf \xd0\xce\xcb\xdc";  // "СУДОВАЯ РОЛЬ"
        title.font = {"Arial Cyr", 18, true};
        title.align = TextAlign::Centre;
        page.items.emplace_back(std::in_place_type<TextItem>, title);
        // Starts from a copy of the title, then overwrites the box, clip, text, font and
        // alignment.
        TextItem number = title;
        number.box = {1000, 3000, 2000, 200};
        number.clip = number.box;
        // There are four spaces before the number. The tests find "Page 2" only after Squeezed has
        // collapsed them.
        number.text = "Page    " + std::to_string(i);
        number.font = {"Arial", 8, false};
        number.align = TextAlign::Left;
        page.items.emplace_back(std::in_place_type<TextItem>, number);
        page.items.emplace_back(std::in_place_type<LineItem>, LineItem{1000, 2000, 7000, 2000});
        pages.push_back(page);
    }
    return pages;
}

class QtReportDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps concurrent runs out of each other's folders. TearDown removes the
        // folder with everything written into it.
        dir_ = fs::temp_directory_path() / ("qt_report_device_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    QtReportDevice device_;
};

TEST_F(QtReportDeviceTest, VectorPdfCarriesTheDocumentInformationAndTheTexts) {
    PdfRequest request;
    request.path = (dir_ / "list.pdf").string();
    request.title = "KZ Report";
    request.subject = "Doljnosti";
    request.producer = "Doljnosti";
    request.creator = "tessik";
    std::string error;
    ASSERT_TRUE(device_.WritePdf(Pages(2, false), request, &error)) << error;
    // pdfinfo pads each label to a fixed column, so the expected lines carry that exact spacing.
    const std::string info = CommandOutput("pdfinfo '" + request.path + "'");
    for (const char* line :
         {"Title:           KZ Report", "Subject:         Doljnosti", "Creator:         tessik",
          "Producer:        Doljnosti", "Pages:           2"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(info.find(line), std::string::npos) << info;
    }
    // A bare Author line shows that the request leaves the author empty.
    EXPECT_NE(info.find("Author:          \n"), std::string::npos);  // empty
    const std::string text = Squeezed(CommandOutput("pdftotext '" + request.path + "' -"));
    EXPECT_NE(text.find("СУДОВАЯ РОЛЬ"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
    // tail drops the two header lines of the listing, so empty output means the vector PDF embeds
    // no images.
    EXPECT_EQ(CommandOutput("pdfimages -list '" + request.path + "' | tail -n +3"), "");
}

TEST_F(QtReportDeviceTest, PdfHasNoBookmarksAndARequestForPageBookmarksIsRefused) {
    PdfRequest request;
    request.path = (dir_ / "list.pdf").string();
    std::string error;
    ASSERT_TRUE(device_.WritePdf(Pages(2, false), request, &error)) << error;
    // grep -c prints the number of matching lines, so "0\n" means /Outlines appears nowhere in the
    // file.
    EXPECT_EQ(CommandOutput("grep -c /Outlines '" + request.path + "'"), "0\n");
    request.path = (dir_ / "bookmarked.pdf").string();
    request.pagesAsParentBookmark = true;
    // The refusal is reported through error, and no file is left at the new path.
    EXPECT_FALSE(device_.WritePdf(Pages(2, false), request, &error));
    EXPECT_EQ(error, "This PDF output cannot write a bookmark per page.");
    EXPECT_FALSE(fs::exists(request.path));
}

TEST_F(QtReportDeviceTest, ScanCopyPdfHoldsOnePageImageAtTheScanResolution) {
    PdfRequest request;
    request.path = (dir_ / "crew.pdf").string();
    request.title = "KZ Report";
    request.scanCopy = true;
    request.scanResolution = 400;
    std::string error;
    ASSERT_TRUE(device_.WritePdf(Pages(2, true), request, &error)) << error;
    const std::string images = CommandOutput("pdfimages -list '" + request.path + "' | tail -n +3");
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    int lines = 0;
    // Each newline ends one image line, so a count of 2 means one page image for each of the two
    // pages.
    for (std::size_t at = 0; (at = images.find('\n', at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2) << images;
    // The image is wider than it is high, matching the landscape pages, and its x-ppi and y-ppi
    // columns must both read 400.
    EXPECT_NE(images.find(" 4677  3307 "), std::string::npos) << images;
    EXPECT_NE(images.find("   400   400 "), std::string::npos) << images;
    EXPECT_NE(CommandOutput("pdfinfo '" + request.path + "'").find("Title:           KZ Report"),
              std::string::npos);
}

TEST_F(QtReportDeviceTest, PrintsTheChosenPagesOnThePdfPrinter) {
    const fs::path printed = dir_ / "printed.pdf";
    // Setting PDF output and a file name on the shared printer makes Print produce a file the test
    // can read.
    ChosenPrinter().setOutputFormat(QPrinter::PdfFormat);
    ChosenPrinter().setOutputFileName(QString::fromStdString(printed.string()));
    std::string error;
    // Prints from page 2 to page 2 of three, so the output has exactly one page, holding "Page 2"
    // and not "Page 1".
    ASSERT_TRUE(device_.Print(Pages(3, false), 2, 2, "Doljnosti", &error)) << error;
    const std::string text = Squeezed(CommandOutput("pdftotext '" + printed.string() + "' -"));
    EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("Page 1"), std::string::npos);
    EXPECT_NE(CommandOutput("pdfinfo '" + printed.string() + "'").find("Pages:           1"),
              std::string::npos);
    // A range of 3 to 4 runs past the three pages, and Print must return false.
    EXPECT_FALSE(device_.Print(Pages(3, false), 3, 4, "Doljnosti", &error));
}

}  // namespace
}  // namespace gui
