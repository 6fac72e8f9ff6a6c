// The seam between a report's print preview, which runs on the report's runtime thread, and
// whoever shows it to the user: the Qt preview in gui/, or the headless preview that tests
// drive as the user.
//
// The runtime thread shows the pages through a PreviewSession and waits in it for what the user
// chooses: close, print all, print the current page, or write the report to a file through one
// of the output targets (the backend asks for the file's name as part of that choice). A backend
// must accept its calls from any runtime thread at once and never make them wait on the user;
// the user's choices come back through the sink it was given, from any thread. Install before the
// first preview opens and uninstall after the last has closed (thread-safe).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/report/report_page.h"

namespace runtime::report {

using PreviewId = std::uint64_t;
using SharedPages = std::shared_ptr<const std::vector<ReportPage>>;

// Where a preview window stands on the screen (pixels), and whether it is maximised.
struct PreviewPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const PreviewPlacement&) const = default;
};

struct PreviewOptions {
    std::string caption;  // cp1251
    int zoom = 0;         // percent; 0: the whole page
    bool allowUserZoom = false;
    bool maximize = false;
    bool allowPrintCurrent = false;
    std::vector<std::string> targets;           // the output targets the user may choose, by name
    std::vector<std::string> extensions;        // each target's file extension, without the dot
    std::optional<PreviewPlacement> placement;  // none: the backend's own choice
};

struct PreviewChoice {
    enum class Kind { Close, PrintAll, PrintCurrent, Export };
    Kind kind = Kind::Close;
    int page = 1;                               // the page shown when the choice was made (1-based)
    int target = 0;                             // Export: index into PreviewOptions::targets
    std::string path;                           // Export: the file the user named
    std::optional<PreviewPlacement> placement;  // Close: where the window stood
};

using PreviewChoiceSink = std::function<void(const PreviewChoice&)>;

class PreviewBackend {
  public:
    virtual ~PreviewBackend() = default;
    virtual void ShowPreview(PreviewId id, SharedPages pages, const PreviewOptions& options,
                             PreviewChoiceSink sink) = 0;
    // Takes the preview off the screen; later choices of it are dropped.
    virtual void ClosePreview(PreviewId id) = 0;
};

void InstallPreviewBackend(PreviewBackend* backend);
[[nodiscard]] PreviewBackend* InstalledPreviewBackend();

// One shown preview, on the runtime thread that made it. Without a backend the preview is never
// shown and the first choice is Close.
class PreviewSession {
  public:
    PreviewSession(SharedPages pages, const PreviewOptions& options);
    ~PreviewSession();
    PreviewSession(const PreviewSession&) = delete;
    PreviewSession& operator=(const PreviewSession&) = delete;

    // Waits for the user's next choice.
    [[nodiscard]] PreviewChoice WaitChoice();

    // The program is quitting: every open session's next choice is Close, as if the user had
    // closed its window, so that no report thread outlives the frame waiting on a preview.
    static void CloseAll();

    // The choices on their way to the session's thread.
    struct Inbox {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<PreviewChoice> choices;
    };

  private:
    PreviewId id_;
    PreviewBackend* backend_;
    std::shared_ptr<Inbox> inbox_;
};

// A preview backend without a screen: it keeps what it was asked to show, and a test acts as
// the user through it. Thread-safe.
class HeadlessPreviewBackend final : public PreviewBackend {
  public:
    void ShowPreview(PreviewId id, SharedPages pages, const PreviewOptions& options,
                     PreviewChoiceSink sink) override;
    void ClosePreview(PreviewId id) override;

    // Waits until a preview with `caption` is shown; its id, or nothing after `timeout`.
    std::optional<PreviewId> WaitForPreview(const std::string& caption,
                                            std::chrono::milliseconds timeout);
    // Waits until `count` previews with `caption` are shown at once; their ids in showing
    // order, or fewer after `timeout`.
    std::vector<PreviewId> WaitForPreviews(const std::string& caption, std::size_t count,
                                           std::chrono::milliseconds timeout);
    [[nodiscard]] SharedPages PagesOf(PreviewId id);
    [[nodiscard]] PreviewOptions OptionsOf(PreviewId id);
    // Acts as the user in preview `id`; false when it is not shown.
    bool Choose(PreviewId id, const PreviewChoice& choice);

  private:
    struct Shown {
        SharedPages pages;
        PreviewOptions options;
        PreviewChoiceSink sink;
    };
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<PreviewId, Shown> shown_;
};

}  // namespace runtime::report
