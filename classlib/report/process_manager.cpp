// ProcessManager: sequential reading with a progress estimate.
#include "classlib/report/process_manager.h"

#include <algorithm>

#include "runtime/data/collation.h"

namespace classlib {

void ProcessManager::SetUp(View* view, RelationManager* primary, int progressControl,
                           std::uint8_t* progress, Step* step, const std::string& valueField) {
    view_ = view;
    manager_.Init(view, primary);
    progressControl_ = progressControl;
    progress_ = progress;
    step_ = step;
    valueField_ = valueField;
}

void ProcessManager::SetUpByCount(View* view, RelationManager* primary, int progressControl,
                                  std::uint8_t* progress, std::int64_t recordsToProcess) {
    view_ = view;
    manager_.Init(view, primary);
    progressControl_ = progressControl;
    progress_ = progress;
    // Clearing the step switches Open and UpdateProgress to counting rows.
    step_ = nullptr;
    toProcess_ = recordsToProcess;
}

Outcome ProcessManager::Open() {
    // Reset comes before reading so that Next starts from the first row, and the percentage drops
    // to 0 at once.
    manager_.Reset();
    processed_ = 0;
    if (progress_ != nullptr) *progress_ = 0;
    // In count mode a zero count is filled from the manager's count, and that call's outcome
    // becomes Open's; a given count is kept as it is.
    if (step_ == nullptr) return toProcess_ == 0 ? manager_.Count(&toProcess_) : Outcome::Ok;
    // The step measures each row's key between the order's first and last.
    std::vector<ViewRow> first, last;
    using runtime::data::Direction;
    // Reading one row forward and one backward from no position fetches the order's first and last
    // rows; if either comes back empty, the step's limits stay unchanged.
    if (manager_.ReadPage(nullptr, false, Direction::Forward, 1, &first) == Outcome::Failed ||
        manager_.ReadPage(nullptr, false, Direction::Backward, 1, &last) == Outcome::Failed) {
        return Outcome::Failed;
    }
    if (!first.empty() && !last.empty()) {
        step_->SetLimits(ProgressValue(first.front()), ProgressValue(last.front()));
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

// Falls back to the row's primary key when there is no view, no such field or no record. A Short
// field gives its integer, a String field its text without trailing blanks and NULs, and any other
// type gives the key.
runtime::data::KeyValue ProcessManager::ProgressValue(const ViewRow& row) const {
    using runtime::data::FieldType;
    const runtime::data::FieldSpec* field =
        view_ != nullptr ? view_->Primary().Layout().FindField(valueField_) : nullptr;
    if (field == nullptr || row.records.empty()) return row.position.primary.key;
    const std::string& record = row.records.front();
    if (field->type == FieldType::Short) {
        return std::int64_t{runtime::data::ReadShort(record.data(), field->offset)};
    }
    if (field->type != FieldType::String) return row.position.primary.key;
    std::string_view text(record.data() + field->offset, field->size);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    // With caseSensitiveValue off, the text becomes its case-blind sort key, so it compares the
    // way the order sorts.
    return caseSensitiveValue ? std::string(text) : runtime::data::NoCaseSortKey(text);
}

void ProcessManager::UpdateProgress() {
    if (progress_ == nullptr) return;
    int percent = 0;
    if (step_ != nullptr) {
        percent = step_->Thumb(ProgressValue(row_));
    } else if (toProcess_ > 0) {
        // Count mode: 37 of 150 rows gives 3700 / 150 = 24 percent; a count past the total is
        // capped at 100.
        percent = static_cast<int>(std::min<std::int64_t>(processed_ * 100 / toProcess_, 100));
    }
    *progress_ = static_cast<std::uint8_t>(std::clamp(percent, 0, 100));
}

}  // namespace classlib
