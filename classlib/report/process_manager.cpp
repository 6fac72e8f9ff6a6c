// ProcessManager: sequential reading with a progress estimate.
#include "classlib/report/process_manager.h"

#include <algorithm>

namespace classlib {

void ProcessManager::SetUp(View* view, RelationManager* primary, int progressControl,
                           std::uint8_t* progress, Step* step, const std::string&) {
    view_ = view;
    manager_.Init(view, primary);
    progressControl_ = progressControl;
    progress_ = progress;
    step_ = step;
}

void ProcessManager::SetUpByCount(View* view, RelationManager* primary, int progressControl,
                                  std::uint8_t* progress, std::int64_t recordsToProcess) {
    view_ = view;
    manager_.Init(view, primary);
    progressControl_ = progressControl;
    progress_ = progress;
    step_ = nullptr;
    toProcess_ = recordsToProcess;
}

Outcome ProcessManager::Open() {
    manager_.Reset();
    processed_ = 0;
    if (progress_ != nullptr) *progress_ = 0;
    if (step_ == nullptr) return toProcess_ == 0 ? manager_.Count(&toProcess_) : Outcome::Ok;
    // The step measures each row's key between the order's first and last.
    std::vector<ViewRow> first, last;
    using runtime::data::Direction;
    if (manager_.ReadPage(nullptr, false, Direction::Forward, 1, &first) == Outcome::Failed ||
        manager_.ReadPage(nullptr, false, Direction::Backward, 1, &last) == Outcome::Failed) {
        return Outcome::Failed;
    }
    if (!first.empty() && !last.empty()) {
        step_->SetLimits(first.front().position.primary.key, last.front().position.primary.key);
    }
    return Outcome::Ok;
}

Outcome ProcessManager::Next() {
    const Outcome outcome = manager_.Next(&row_);
    if (outcome == Outcome::Ok) {
        ++processed_;
        UpdateProgress();
    }
    return outcome;
}

int ProcessManager::HandleRecord(int) {
    return 0;
}

void ProcessManager::UpdateProgress() {
    if (progress_ == nullptr) return;
    int percent = 0;
    if (step_ != nullptr) {
        percent = step_->Thumb(row_.position.primary.key);
    } else if (toProcess_ > 0) {
        percent = static_cast<int>(std::min<std::int64_t>(processed_ * 100 / toProcess_, 100));
    }
    *progress_ = static_cast<std::uint8_t>(std::clamp(percent, 0, 100));
}

}  // namespace classlib
