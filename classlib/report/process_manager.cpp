// ProcessManager: sequential reading with a progress estimate.
#include "classlib/report/process_manager.h"

#include <algorithm>

namespace classlib {

void ProcessManager::SetUp(View* view, RelationManager* primary, int progressControl,
                           std::uint8_t* progress, TextStep* step, std::string valueField) {
    view_ = view;
    manager_.Init(view, primary);
    progressControl_ = progressControl;
    progress_ = progress;
    step_ = step;
    valueField_ = std::move(valueField);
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
    if (step_ == nullptr && toProcess_ == 0) return manager_.Count(&toProcess_);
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
        const auto* field = view_->Primary().Layout().FindField(valueField_);
        if (field != nullptr && field->type == runtime::data::FieldType::String) {
            percent = step_->Percent(
                std::string_view(row_.records[0]).substr(field->offset, field->size));
        }
    } else if (toProcess_ > 0) {
        percent = static_cast<int>(std::min<std::int64_t>(processed_ * 100 / toProcess_, 100));
    }
    *progress_ = static_cast<std::uint8_t>(std::clamp(percent, 0, 100));
}

}  // namespace classlib
