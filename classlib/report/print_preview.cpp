// PrintPreview: the preview's loop of user choices.
#include "classlib/report/print_preview.h"

#include <memory>

#include "oslayer/codepage.h"
#include "runtime/message_box.h"
#include "runtime/report/report_device.h"
#include "runtime/report/report_preview.h"

namespace classlib {
namespace {

using runtime::report::PreviewChoice;

// The suffix keeps the preview's INI section apart from the progress window's: caption "Sales"
// uses section "SalesPrintPreview".
std::string SectionOf(const std::string& caption) {
    return caption + "PrintPreview";
}

// The reasons are the system's texts, file names and all (UTF-8); the box shows cp1251.
void ShowFailure(const std::string& error) {
    runtime::MESSAGE(oslayer::Utf8ToAnsi(error), "Report", runtime::MessageIcon::Error);
}

// `first` and `last` are 1-based page numbers handed straight to the device; with no device the
// call fails with a reason instead of printing nothing.
bool PrintPages(const std::vector<runtime::report::ReportPage>& pages, int first, int last,
                const std::string& caption, std::string* error) {
    runtime::report::ReportDevice* device = runtime::report::InstalledReportDevice();
    if (device == nullptr) {
        *error = "Printing needs a drawing device, and none is installed.";
        return false;
    }
    return device->Print(pages, first, last, caption, error);
}

}  // namespace

void PrintPreview::Display(const std::vector<runtime::report::ReportPage>& pages,
                           const std::string& caption, const OutputTargetSelector* targets,
                           const ReportAttributeManager& attributes) {
    runtime::report::PreviewOptions options;
    options.caption = caption;
    options.zoom = zoom;
    options.allowUserZoom = allowUserZoom;
    options.maximize = maximize;
    options.allowPrintCurrent = allowPrintCurrent;
    // Names and extensions come from two calls to Enabled() in the same order, so index i of each
    // list refers to the same generator.
    if (targets != nullptr) {
        options.targets = targets->EnabledNames();
        for (const OutputGenerator* generator : targets->Enabled()) {
            options.extensions.push_back(generator->Extension());
        }
    }
    if (ini_ != nullptr) {
        if (const auto stored = ini_->FetchWindowPlacement(SectionOf(caption))) {
            options.placement = runtime::report::PreviewPlacement{
                stored->x, stored->y, stored->width, stored->height, stored->maximized};
        }
    }
    // The session gets its own shared copy of the pages, apart from the caller's vector.
    auto shared = std::make_shared<const std::vector<runtime::report::ReportPage>>(pages);
    runtime::report::PreviewSession session(shared, options);
    const int count = static_cast<int>(pages.size());
    // Each pass waits for one user choice; only Close leaves the loop, so a failed print or export
    // keeps the preview open.
    for (;;) {
        const PreviewChoice choice = session.WaitChoice();
        std::string error;
        bool done = true;
        switch (choice.kind) {
            case PreviewChoice::Kind::Close:
                // The placement is saved only when the session reports one, under the same section
                // the opening read from.
                if (ini_ != nullptr && choice.placement) {
                    const auto& placement = *choice.placement;
                    ini_->UpdateWindowPlacement(
                        SectionOf(caption),
                        WindowPlacement{placement.x, placement.y, placement.width, placement.height,
                                        placement.maximized, false});
                }
                return;
            case PreviewChoice::Kind::PrintAll:
                done = PrintPages(pages, 1, count, caption, &error);
                break;
            case PreviewChoice::Kind::PrintCurrent:
                // When printing the current page is not allowed, done is false with an empty
                // error, so no message appears and the loop waits again.
                done = allowPrintCurrent &&
                       PrintPages(pages, choice.page, choice.page, caption, &error);
                break;
            case PreviewChoice::Kind::Export: {
                const auto enabled =
                    targets != nullptr ? targets->Enabled() : std::vector<OutputGenerator*>{};
                // `choice.target` indexes the enabled list in the order of options.targets; an
                // out-of-range index, or any index when there is no selector, gives this error.
                if (choice.target < 0 || choice.target >= static_cast<int>(enabled.size())) {
                    error = "No such output target.";
                    done = false;
                } else {
                    done = enabled[static_cast<std::size_t>(choice.target)]->Generate(
                        pages, attributes, choice.path, &error);
                }
                break;
            }
        }
        if (!done && !error.empty()) ShowFailure(error);
    }
}

}  // namespace classlib
