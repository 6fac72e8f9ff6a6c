// The preview seam: the installed backend, the runtime thread's session and the headless preview.
#include "runtime/report/report_preview.h"

#include <atomic>

namespace runtime::report {
namespace {
// Atomic so that one thread can install while runtime threads read it without a lock; each session
// keeps the backend it read at construction.
std::atomic<PreviewBackend*> installed{nullptr};
// Pre-incremented by each session, so ids start at 1 and no two sessions share one.
std::atomic<PreviewId> lastId{0};

// Where a choice reaches a session's thread; every live session's is listed for CloseAll.
void Deliver(const std::shared_ptr<PreviewSession::Inbox>& inbox, const PreviewChoice& choice) {
    std::lock_guard guard(inbox->lock);
    inbox->choices.push_back(choice);
    inbox->arrived.notify_all();
}

struct OpenSessions {
    std::mutex lock;
    std::map<PreviewId, std::weak_ptr<PreviewSession::Inbox>> inboxes;
};

OpenSessions& TheOpenSessions() {
    static OpenSessions sessions;
    return sessions;
}
}  // namespace

void InstallPreviewBackend(PreviewBackend* backend) {
    installed.store(backend);
}
PreviewBackend* InstalledPreviewBackend() {
    return installed.load();
}

PreviewSession::PreviewSession(SharedPages pages, const PreviewOptions& options)
    : id_(++lastId), backend_(InstalledPreviewBackend()), inbox_(std::make_shared<Inbox>()) {
    if (backend_ == nullptr) {
        // Without a backend a Close choice is queued at once, so the first WaitChoice returns
        // Close without waiting, and nothing is registered for CloseAll.
        inbox_->choices.push_back(PreviewChoice{});
        return;
    }
    // Only weak pointers leave the session: once it is destroyed, a choice the backend sends late
    // finds no inbox and is dropped.
    std::weak_ptr<Inbox> weak = inbox_;
    {
        OpenSessions& open = TheOpenSessions();
        std::lock_guard guard(open.lock);
        open.inboxes[id_] = weak;
    }
    backend_->ShowPreview(id_, std::move(pages), options, [weak](const PreviewChoice& choice) {
        if (auto inbox = weak.lock()) Deliver(inbox, choice);
    });
}

PreviewSession::~PreviewSession() {
    if (backend_ == nullptr) return;
    {
        OpenSessions& open = TheOpenSessions();
        std::lock_guard guard(open.lock);
        // Removed before ClosePreview, so CloseAll no longer reaches this session once the window
        // starts closing.
        open.inboxes.erase(id_);
    }
    backend_->ClosePreview(id_);
}

void PreviewSession::CloseAll() {
    OpenSessions& open = TheOpenSessions();
    std::lock_guard guard(open.lock);
    for (const auto& [id, weak] : open.inboxes) {
        // Each inbox still alive gets one Close, queued behind any choice already waiting, so its
        // next WaitChoice may return those first.
        if (auto inbox = weak.lock()) Deliver(inbox, PreviewChoice{});
    }
}

PreviewChoice PreviewSession::WaitChoice() {
    std::unique_lock guard(inbox_->lock);
    // Blocks until a choice is queued; choices come out first in, first out, one per call.
    inbox_->arrived.wait(guard, [this] { return !inbox_->choices.empty(); });
    PreviewChoice choice = inbox_->choices.front();
    inbox_->choices.pop_front();
    return choice;
}

void HeadlessPreviewBackend::ShowPreview(PreviewId id, SharedPages pages,
                                         const PreviewOptions& options, PreviewChoiceSink sink) {
    std::lock_guard guard(lock_);
    shown_[id] = Shown{std::move(pages), options, std::move(sink)};
    changed_.notify_all();
}

void HeadlessPreviewBackend::ClosePreview(PreviewId id) {
    std::lock_guard guard(lock_);
    shown_.erase(id);
    changed_.notify_all();
}

std::optional<PreviewId> HeadlessPreviewBackend::WaitForPreview(const std::string& caption,
                                                                std::chrono::milliseconds timeout) {
    // Asks for one match; the last id in the map's ascending order is the newest matching preview.
    const std::vector<PreviewId> found = WaitForPreviews(caption, 1, timeout);
    if (found.empty()) return std::nullopt;
    return found.back();
}

std::vector<PreviewId> HeadlessPreviewBackend::WaitForPreviews(const std::string& caption,
                                                               std::size_t count,
                                                               std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    std::vector<PreviewId> found;
    // The predicate rebuilds `found` on each wake-up, so after a timeout it holds the matches of
    // the last check, possibly fewer than `count`.
    changed_.wait_for(guard, timeout, [&] {
        found.clear();
        for (const auto& [id, shown] : shown_) {
            if (shown.options.caption == caption) found.push_back(id);
        }
        return found.size() >= count;
    });
    return found;
}

SharedPages HeadlessPreviewBackend::PagesOf(PreviewId id) {
    std::lock_guard guard(lock_);
    auto found = shown_.find(id);
    // Null when the preview is not, or no longer, shown.
    return found == shown_.end() ? nullptr : found->second.pages;
}

PreviewOptions HeadlessPreviewBackend::OptionsOf(PreviewId id) {
    std::lock_guard guard(lock_);
    auto found = shown_.find(id);
    return found == shown_.end() ? PreviewOptions{} : found->second.options;
}

bool HeadlessPreviewBackend::Choose(PreviewId id, const PreviewChoice& choice) {
    PreviewChoiceSink sink;
    {
        std::lock_guard guard(lock_);
        auto found = shown_.find(id);
        if (found == shown_.end()) return false;
        // The sink is copied under the lock and called after the lock is released, so delivery
        // runs without holding `lock_` and still works if a ClosePreview erases the entry
        // meanwhile.
        sink = found->second.sink;
    }
    sink(choice);
    return true;
}

}  // namespace runtime::report
