// ProcessManager: reads a report's view row by row and keeps the progress variable up to date,
// either from where the row's value of the value field lies between the order's first and last
// rows' (SetUp with a step of the browses, browse_steps.h) or from a count of the rows to process
// (SetUpByCount; 0 counts the primary file's records). A text value is measured as it sorts
// without regard to case unless caseSensitiveValue is set, when its bytes as they stand count;
// without a value field the row's key value is measured. Its record hook,
// HandleRecord, is what a report procedure overrides to print its detail band.
// One report run, one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "classlib/browse_steps.h"
#include "classlib/view_manager.h"

namespace classlib {

class ProcessManager {
  public:
    ProcessManager() = default;
    virtual ~ProcessManager() = default;
    ProcessManager(const ProcessManager&) = delete;
    ProcessManager& operator=(const ProcessManager&) = delete;

    // `valueField` is the order key's first field, whose value the order's key value carries.
    void SetUp(View* view, RelationManager* primary, int progressControl, std::uint8_t* progress,
               Step* step, const std::string& valueField);
    void SetUpByCount(View* view, RelationManager* primary, int progressControl,
                      std::uint8_t* progress, std::int64_t recordsToProcess);

    // Goes before the first row; counts the rows when set up by count with 0.
    Outcome Open();
    // Reads the next row: Ok, NotFound at the end, Failed on a file error.
    Outcome Next();
    [[nodiscard]] const ViewRow& Row() const { return row_; }

    // The record hook, called for every row read; the base answers 0 (go on).
    virtual int HandleRecord(int flag = 0);

    [[nodiscard]] ViewManager& Manager() { return manager_; }
    [[nodiscard]] View* GetView() const { return view_; }
    [[nodiscard]] int ProgressControl() const { return progressControl_; }
    [[nodiscard]] int Percent() const { return progress_ != nullptr ? *progress_ : 0; }

    bool caseSensitiveValue = true;  // CASESENSITIVEVALUE

  private:
    void UpdateProgress();
    // What the step measures of `row`.
    [[nodiscard]] runtime::data::KeyValue ProgressValue(const ViewRow& row) const;

    ViewManager manager_;
    View* view_ = nullptr;
    int progressControl_ = 0;
    std::uint8_t* progress_ = nullptr;
    Step* step_ = nullptr;
    std::string valueField_;
    std::int64_t toProcess_ = 0;
    std::int64_t processed_ = 0;
    ViewRow row_;
};

}  // namespace classlib
