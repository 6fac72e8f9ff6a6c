// The information dictionary of a PDF file, by incremental update.
#include "gui/pdf_information.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "oslayer/codepage.h"

namespace gui {
namespace {

// A PDF text string: <FEFF...> in UTF-16BE.
std::string PdfText(const std::string& cp1251) {
    // The cp1251 text becomes UTF-16 code units first. Each unit is then written as four
    // upper-case hex digits after FEFF, so "AB" gives <FEFF00410042>.
    const std::u16string wide = oslayer::FindCodePage(oslayer::kCodePageAnsi)->ToUtf16(cp1251);
    std::string hex = "<FEFF";
    // Five bytes hold the four hex digits and the null that snprintf writes after them.
    char unit[5];
    for (char16_t c : wide) {
        std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
        hex += unit;
    }
    return hex + ">";
}

// What the newest trailer says: the object count, the root reference, and the offset of the
// cross-reference section it closes.
struct Trailer {
    long size = 0;
    std::string root;
    long previousXref = 0;
};

bool ReadTrailer(const std::string& pdf, Trailer* trailer) {
    // rfind takes the last trailer and the last startxref, which belong to the newest section. The
    // dictionary is the text between them.
    const auto at = pdf.rfind("trailer");
    const auto startxref = pdf.rfind("startxref");
    if (at == std::string::npos || startxref == std::string::npos) return false;
    const std::string dictionary = pdf.substr(at, startxref - at);
    std::smatch size, root;
    if (!std::regex_search(dictionary, size, std::regex(R"(/Size\s+(\d+))")) ||
        !std::regex_search(dictionary, root, std::regex(R"(/Root\s+(\d+\s+\d+\s+R))"))) {
        return false;
    }
    trailer->size = std::stol(size[1]);
    trailer->root = root[1];
    // The offset is the number after the 9 letters of "startxref"; strtol skips the newline before
    // it. An offset of 0 counts as failure.
    trailer->previousXref = std::strtol(pdf.c_str() + startxref + 9, nullptr, 10);
    return trailer->previousXref > 0;
}

}  // namespace

bool SetPdfInformation(const std::string& path, const runtime::report::PdfRequest& request,
                       std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string pdf = all.str();
    Trailer trailer;
    if (!in || !ReadTrailer(pdf, &trailer)) {
        *error = "Cannot read the PDF trailer of " + path;
        return false;
    }
    // The new information object takes the old /Size as its number, which is the first unused one,
    // and the new /Size is one more.
    const long number = trailer.size;
    std::string update = pdf.back() == '\n' ? "" : "\n";
    // Offsets count from the start of the file: the old length plus the newline added, if any. So
    // the xref entry points at the object's first byte.
    const std::size_t objectAt = pdf.size() + update.size();
    update += std::to_string(number) + " 0 obj\n<<\n/Title " + PdfText(request.title) +
              "\n/Author " + PdfText(request.author) + "\n/Subject " + PdfText(request.subject) +
              "\n/Keywords " + PdfText(request.keywords) + "\n/Creator " +
              PdfText(request.creator) + "\n/Producer " + PdfText(request.producer) +
              "\n>>\nendobj\n";
    const std::size_t xrefAt = pdf.size() + update.size();
    char entry[32];
    // Each xref entry is exactly 20 bytes: a 10-digit offset, a space, the 5-digit generation, a
    // space, n, a space and a newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objectAt);
    // The section holds the free head entry 0 and a one-entry subsection for the new object. /Prev
    // links to the older section, so readers still find every other object.
    update += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(number) + " 1\n" + entry +
              "trailer\n<<\n/Size " + std::to_string(number + 1) + "\n/Root " + trailer.root +
              "\n/Info " + std::to_string(number) + " 0 R\n/Prev " +
              std::to_string(trailer.previousXref) + "\n>>\nstartxref\n" + std::to_string(xrefAt) +
              "\n%%EOF\n";
    // Appending leaves the existing bytes in place. A failed write shows in the stream state after
    // close.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << update;
    out.close();
    if (!out) {
        *error = "Cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace gui
