// Gives a finished PDF file the document information a report asks for (title, author,
// subject, keywords, creator, producer), as an incremental update appended to the file: a new
// information dictionary, a cross-reference section for it, and a trailer that points to it and
// to the previous cross-reference. Readers take the newest trailer, so the file keeps everything
// else as its writer made it. Texts are cp1251; they are written as UTF-16 strings.
// Works on files with a classic cross-reference table and trailer (what the Qt PDF writer makes).
// Any thread; one call per file.
#pragma once

#include <string>

#include "runtime/report/report_device.h"

namespace gui {

// Answers false with a reason when the file cannot be read, has no trailer that names its
// size and root, or cannot be written.
bool SetPdfInformation(const std::string& path, const runtime::report::PdfRequest& request,
                       std::string* error);

}  // namespace gui
