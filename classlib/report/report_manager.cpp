// ReportManager: the run of a report from its first row to its preview.
#include "classlib/report/report_manager.h"

#include <cstring>

#include "oslayer/codepage.h"
#include "runtime/event_numbers.h"
#include "runtime/window.h"

namespace classlib {

using runtime::PictureValue;
using runtime::data::FieldSpec;
using runtime::data::FieldType;

// Builds the progress window in dialog units: a thermometer, a user string above it, a percent
// text below it and a button; the caption and the button text are converted from UTF-8 to the ANSI
// code page.
runtime::WindowStructure ProgressWindowStructure() {
    using runtime::ControlKind;
    runtime::WindowStructure window;
    window.kind = runtime::WindowKind::Plain;
    window.caption = oslayer::Utf8ToAnsi("Процесс...");
    window.font = "MS Sans Serif";
    window.at = {0, 0, 142, 59};
    auto control = [](ControlKind kind, std::string label, std::string text,
                      runtime::DialogRect at) {
        runtime::ControlSpec spec;
        spec.kind = kind;
        spec.label = std::move(label);
        spec.text = std::move(text);
        spec.at = at;
        return spec;
    };
    window.controls = {
        control(ControlKind::ProgressBar, "PROGRESS:THERMOMETER", "", {15, 15, 111, 12}),
        control(ControlKind::String, "PROGRESS:USERSTRING", "", {0, 3, 141, 10}),
        control(ControlKind::String, "PROGRESS:PCTTEXT", "", {0, 30, 141, 10}),
        control(ControlKind::Button, "PROGRESS:CANCEL", oslayer::Utf8ToAnsi("Отменить"),
                {45, 42, 50, 15}),
    };
    return window;
}

namespace {

// Reads the bytes at the field's offset: Short as an integer, Date and Real by copying their
// bytes, and any other type as the byte string with its padding.
PictureValue FieldValue(const FieldSpec& field, std::string_view record) {
    const std::string_view bytes = record.substr(field.offset, field.size);
    switch (field.type) {
        case FieldType::Short:
            return std::int64_t{runtime::data::ReadShort(record.data(), field.offset)};
        case FieldType::Date: {
            runtime::Date date;
            std::memcpy(&date, bytes.data(), sizeof date);
            return date;
        }
        case FieldType::Real: {
            double value = 0;
            std::memcpy(&value, bytes.data(), sizeof value);
            return value;
        }
        case FieldType::String:
            break;
    }
    return std::string(bytes);
}

// Case-blind, byte-by-byte label match, so "cus:name" equals "CUS:NAME"; different lengths never
// match.
bool SameLabel(const std::string& left, const std::string& right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

}  // namespace

ReportManager::~ReportManager() = default;

void ReportManager::SetUp(ProcessManager* process,
                          std::shared_ptr<const runtime::report::ReportStructure> report,
                          PrintPreview* preview) {
    process_ = process;
    report_ = std::move(report);
    engine_ = std::make_unique<runtime::report::ReportEngine>(report_);
    preview_ = preview;
}

void ReportManager::Bind(const std::string& name, std::function<PictureValue()> value) {
    bound_[name] = std::move(value);
}

const std::vector<runtime::report::ReportPage>& ReportManager::Pages() const {
    // While pages_ is empty, as it is before ShutDown takes the pages, the engine's own list is
    // returned.
    return engine_ != nullptr && pages_.empty() ? engine_->Pages() : pages_;
}

void ReportManager::AcceptLoop() {
    // With a progress window, timer events drive the run; without one, the whole report is
    // processed here in one go.
    if (Window() != nullptr) {
        WindowManager::AcceptLoop();
        return;
    }
    if (OpenReport() != 0) return;
    while (ProcessSlice()) {
    }
    // Only reaching the end of the rows marks the request completed; a read failure leaves
    // RESPONSE as it was, so ShutDown skips the preview.
    if (ended_) RESPONSE = kRequestCompleted;
}

int ReportManager::HandleEvent() {
    const runtime::Event event = runtime::CurrentEvent();
    if (event.number == runtime::event::kTimer && event.control == 0) return TakeTimer();
    return WindowManager::HandleEvent();
}

int ReportManager::TakeTimer() {
    // The first timer tick opens the report; each tick then handles one time slice and keeps the
    // loop going while rows remain.
    if (!reportOpen_ && OpenReport() != 0) return kLeaveLoop;
    if (ProcessSlice()) return kGoOn;
    if (ended_) RESPONSE = kRequestCompleted;
    return kLeaveLoop;
}

int ReportManager::OpenReport() {
    // The open must succeed and the first row must be read before anything prints; an empty view
    // raises NoRecords when an error handler is set.
    if (process_ == nullptr || engine_ == nullptr || process_->Open() != Outcome::Ok) return 1;
    const Outcome first = process_->Next();
    if (first != Outcome::Ok) {
        if (first == Outcome::NotFound && ERRORS != nullptr) ERRORS->Throw(ErrorId::NoRecords);
        return 1;
    }
    haveRow_ = true;
    reportOpen_ = true;
    SetReportAttributes();
    return 0;
}

bool ReportManager::ProcessSlice() {
    // Handles rows until none remain or the slice's time is used up, at least one row when one is
    // there, and then refreshes the progress controls.
    const auto until = std::chrono::steady_clock::now() + timeSlice;
    while (haveRow_) {
        HandleRecord();
        if (std::chrono::steady_clock::now() >= until) break;
    }
    if (runtime::OpenedWindow* progress = Window()) {
        runtime::Window& window = progress->Model();
        window.SetScreenValue(1, std::to_string(process_->Percent()));
        window.SetProperty(3, runtime::prop::kText, std::to_string(process_->Percent()) + "%");
    }
    return haveRow_;
}

int ReportManager::HandleRecord() {
    // The engine gets the value source before the hook runs, so bands the hook prints see the
    // current row; the next row is read only afterwards.
    engine_->BeginRecord(Values());
    const int result = process_->HandleRecord();
    const Outcome next = process_->Next();
    haveRow_ = next == Outcome::Ok;
    ended_ = next == Outcome::NotFound;
    return result;
}

void ReportManager::SetReportProperty(int property, std::string value) {
    if (engine_ != nullptr) engine_->SetProperty(property, std::move(value));
}

std::string ReportManager::ReportProperty(int property) const {
    return engine_ != nullptr ? engine_->Property(property) : std::string();
}

bool ReportManager::PrintReportBand(int band) {
    return engine_->PrintBand(band, Values());
}

int ReportManager::ShutDown() {
    // A non-zero result from the parent stops here. The engine finishes only for an opened report,
    // and the preview shows only for a completed run that is not skipped.
    if (const int result = WindowManager::ShutDown(); result != 0) return result;
    if (WindowObject() != nullptr) WindowObject()->Close();
    if (engine_ == nullptr || !reportOpen_) return 0;
    engine_->Finish();
    pages_ = engine_->TakePages();
    if (RESPONSE == kRequestCompleted && !skipPreview && preview_ != nullptr) {
        preview_->zoom = zoom;
        preview_->Display(pages_, caption, selector_, attributes_);
    }
    reportOpen_ = false;
    return 0;
}

std::optional<PictureValue> ReportManager::ValueOf(const std::string& name) const {
    // A bound value wins over any field; otherwise each file's projected fields are searched in
    // order, and the first label match returns that file's record value.
    if (auto found = bound_.find(name); found != bound_.end()) return found->second();
    if (process_ == nullptr || process_->GetView() == nullptr || !haveRow_) return std::nullopt;
    const View& view = *process_->GetView();
    const ViewRow& row = process_->Row();
    for (std::size_t file = 0; file < view.FileCount() && file < row.records.size(); ++file) {
        for (const FieldSpec* field : view.ProjectedFields(file)) {
            if (SameLabel(field->label, name)) return FieldValue(*field, row.records[file]);
        }
    }
    return std::nullopt;
}

runtime::report::ValueSource ReportManager::Values() const {
    // The source captures this, so it must not outlive the manager.
    return [this](const std::string& name) { return ValueOf(name); };
}

}  // namespace classlib
