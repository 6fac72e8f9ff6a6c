// The report procedures' settings hooks of the four generators.
#include "app/procedures/reports/report_outputs.h"

namespace app::procedures {

// Each hook calls its parent's settings first, so the values set after it override the generator's
// defaults; all four set an empty output file name.
void ReportHtml::ApplySettings() {
    HtmlGenerator::ApplySettings();
    SetOutputFileName("");
    SetDocumentTitle("Veltran Report");
    SetNavigation({"First", "Last", "Next", "Prior", "Select Page", "Page_", "Load Page"});
    SetSubDirectories("_Files", "_Images", true);
    SetSingleFile(false);
}

void ReportPdf::ApplySettings() {
    PdfGenerator::ApplySettings();
    SetOutputFileName("");
    SetDocumentInfo("KZ Report", "", selfName_, selfName_, "", "tessik");
    SetPagesAsParentBookmark(false);
    // Both branches turn text and image compression on; scanCopy_, which the procedure sets from
    // its crew-list flag, only switches scan-copy mode on at resolution 400.
    if (scanCopy_) {
        SetCompressImages(true);
        SetCompressText(true);
        SetScanCopyMode(true);
        SetScanCopyResolution(400);
    } else {
        SetScanCopyMode(false);
        SetCompressText(true);
        SetCompressImages(true);
    }
}

void ReportText::ApplySettings() {
    TextGenerator::ApplySettings();
    SetOutputFileName("");
    SetMargins(0, 0, 0, 0);
    SetCheckBoxTexts("[X]", "[_]");
    SetRadioTexts("(*)", "(_)");
    // Eight frame characters and five fill characters, in the order the generator takes them.
    SetFrameCharacters({'|', '|', '-', '-', '/', '\\', '\\', '/'});
    SetFillCharacters({' ', '\xB0', '\xB1', '\xB2', '\xDB'});
}

void ReportXml::ApplySettings() {
    XmlGenerator::ApplySettings();
    SetOutputFileName("");
    SetRootTag("Veltran_60_XML_Document");
    SetForceXmlHeader(true);
    SetUseCrLf(true);
    SetPagesAsParentTags(false);
}

}  // namespace app::procedures
