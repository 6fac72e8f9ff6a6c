// UpdateFormManager; see update_form_manager.h.
#include "classlib/update_form_manager.h"

#include <cstring>

#include "runtime/event_numbers.h"
#include "runtime/opened_window.h"

namespace classlib {

// An action value of 2 makes PrepareRequest confirm and delete at once, and a CANCELACTION of 3
// turns on the changes-lost question in HandleCloseRequest; history fields, saved buffers and
// bound fields from an earlier run are dropped.
int UpdateFormManager::Initialise() {
    const int result = WindowManager::Initialise();
    INSERTACTION = 2;
    CHANGEACTION = 2;
    DELETEACTION = 2;
    CANCELACTION = 3;
    historyFields_.clear();
    ReleaseBuffers();
    bound_.clear();
    return result;
}

int UpdateFormManager::ShutDown() {
    const int result = WindowManager::ShutDown();
    ReleaseBuffers();
    return result;
}

void UpdateFormManager::ReleaseBuffers() {
    while (!buffers_.empty()) buffers_.pop_back();  // the newest hold first
}

// `history` must hold at least one record of `file`, since CopyHistory copies RecordSize bytes
// into it.
void UpdateFormManager::RegisterHistoryBuffer(const runtime::data::FileStructure& file,
                                              void* history) {
    historyFile_ = &file;
    history_ = history;
}

// A control registered twice keeps the last field; fields are numbered from 1, as
// RestoreFieldFromHistory reads them.
void UpdateFormManager::AddHistoryField(int control, int field) {
    historyFields_[control] = field;
}

// A null file or one without a structure is ignored; for an insert the held record starts from an
// empty record instead of the file's own, and `saved` stays empty until SaveBuffers.
void UpdateFormManager::RegisterFileBuffer(FileManager* file) {
    if (!file || !file->Structure()) return;
    const bool shows = REQUEST != kInsertRecord;
    buffers_.push_back(SavedBuffer{file,
                                   {},
                                   std::make_unique<runtime::data::HeldRecord>(
                                       *file->Structure(), shows ? file->OwnRecord() : "")});
}

// Called at the end of PrepareRequest, so each snapshot is the record as shown before the user
// edits it.
void UpdateFormManager::SaveBuffers() {
    for (SavedBuffer& buffer : buffers_) Save(buffer);
}

void UpdateFormManager::Save(SavedBuffer& buffer) {
    const runtime::data::FileStructure& file = *buffer.file->Structure();
    std::lock_guard guard(file.BufferLock());
    buffer.saved.assign(static_cast<const char*>(file.Buffer()), file.RecordSize());
}

// Buffers not yet saved are skipped, so SaveChange falls back to a plain Update for a file without
// a snapshot.
UpdateFormManager::SavedBuffer* UpdateFormManager::SavedOf(const FileManager* file) {
    for (SavedBuffer& buffer : buffers_) {
        if (buffer.file == file && !buffer.saved.empty()) return &buffer;
    }
    return nullptr;
}

// A buffer whose snapshot is not exactly one record long, such as one never saved (size 0), never
// counts as changed; any byte differing in a full snapshot does.
bool UpdateFormManager::RecordChanged() const {
    for (const SavedBuffer& buffer : buffers_) {
        const runtime::data::FileStructure& file = *buffer.file->Structure();
        std::lock_guard guard(file.BufferLock());
        if (buffer.saved.size() == file.RecordSize() &&
            std::memcmp(buffer.saved.data(), file.Buffer(), file.RecordSize()) != 0) {
            return true;
        }
    }
    return false;
}

std::string UpdateFormManager::PrimaryName() const {
    return PRIMARY && PRIMARY->Me() ? PRIMARY->Me()->Name() : std::string();
}

// Without an error manager the answer is Cancel; otherwise the primary file's last driver error,
// or an empty DriverError when there is no file, is handed over before the error is thrown.
ErrorReply UpdateFormManager::ThrowFailure(ErrorId id) const {
    if (!ERRORS) return ErrorReply::Cancel;
    FileManager* file = PRIMARY ? PRIMARY->Me() : nullptr;
    const runtime::data::DriverError cause =
        file ? file->LastError() : runtime::data::DriverError{};
    ERRORS->SetErrors(cause.code, cause.text);
    return ERRORS->ThrowFile(id, PrimaryName());
}

// Called first in HandleCompleted, so the history holds the record as it was accepted, before
// insert, change or delete runs.
void UpdateFormManager::CopyHistory() {
    if (!historyFile_ || !history_) return;
    std::lock_guard guard(historyFile_->BufferLock());
    std::memcpy(history_, historyFile_->Buffer(), historyFile_->RecordSize());
}

void UpdateFormManager::RestoreFieldFromHistory(int control) {
    auto entry = historyFields_.find(control);
    if (entry == historyFields_.end() || !historyFile_ || !history_) return;
    const auto& fields = historyFile_->Layout().fields;
    // Field numbers out of range are ignored; field 1 is fields[0], and its size bytes at its
    // offset are copied from the history into the live buffer.
    if (entry->second < 1 || entry->second > static_cast<int>(fields.size())) return;
    const runtime::data::FieldSpec& field = fields[static_cast<std::size_t>(entry->second - 1)];
    {
        std::lock_guard guard(historyFile_->BufferLock());
        std::memcpy(static_cast<char*>(historyFile_->Buffer()) + field.offset,
                    static_cast<const char*>(history_) + field.offset, field.size);
    }
    // Redisplaying makes the screen show the restored value.
    if (runtime::OpenedWindow* window = Window()) window->Model().DisplayControls();
}

// Answers 1 when there is no primary file or it cannot be opened for access; otherwise the record
// buffer is cleared under its lock so the new record starts blank.
int UpdateFormManager::PrimeNewRecord() {
    if (!PRIMARY || !PRIMARY->Me() || PRIMARY->Me()->UseFile(kUseForAccess) != Outcome::Ok) {
        return 1;
    }
    const runtime::data::FileStructure& file = *PRIMARY->Me()->Structure();
    std::lock_guard guard(file.BufferLock());
    file.ClearBuffer();
    return 0;
}

// A failed priming cancels the insert and leaves the loop; with DELETEACTION 2 a delete is
// confirmed and done here, leaving before SaveBuffers; every other request snapshots its buffers.
int UpdateFormManager::PrepareRequest() {
    if (const int result = WindowManager::PrepareRequest(); result != 0) return result;
    switch (REQUEST) {
        case kInsertRecord:
            if (PrimeNewRecord() != 0) {
                RESPONSE = kRequestCancelled;
                return kLeaveLoop;
            }
            break;
        case kDeleteRecord:
            if (DELETEACTION == 2) {
                // Without an error manager the delete goes ahead unconfirmed.
                const bool confirmed =
                    !ERRORS ||
                    ERRORS->ThrowFile(ErrorId::ConfirmDelete, PrimaryName()) == ErrorReply::GoOn;
                RESPONSE =
                    confirmed && CompleteDelete() == 0 ? kRequestCompleted : kRequestCancelled;
                return kLeaveLoop;
            }
            break;
        default:
            break;
    }
    SaveBuffers();
    return 0;
}

// On failure the error is thrown and FIRSTFIELD, when set, is selected; the response stays unset.
int UpdateFormManager::CompleteInsert() {
    if (PRIMARY && PRIMARY->Insert() == Outcome::Ok) {
        SetResponse(kRequestCompleted);
        return 0;
    }
    ThrowFailure(ErrorId::InsertError);
    if (runtime::OpenedWindow* window = Window(); window && FIRSTFIELD != 0) {
        window->Select(FIRSTFIELD);
    }
    return 1;
}

// Driver failures are retried for as long as the error answers GoOn; NotFound and Changed are
// reported once and not retried.
int UpdateFormManager::CompleteChange() {
    for (;;) {
        const Outcome outcome = SaveChange();
        if (outcome == Outcome::Ok) {
            SetResponse(kRequestCompleted);
            return 0;
        }
        if (outcome == Outcome::NotFound || outcome == Outcome::Changed) {
            TellWrittenElsewhere(outcome);
            return 1;
        }
        if (ThrowFailure(ErrorId::UpdateError) != ErrorReply::GoOn) return 1;
    }
}

// A deleted record is only reported; for one changed elsewhere a GoOn reply rereads it.
void UpdateFormManager::TellWrittenElsewhere(Outcome outcome) {
    if (!ERRORS) return;
    if (outcome == Outcome::NotFound) {
        ERRORS->ThrowFile(ErrorId::RecordDeleted, PrimaryName());
    } else if (ERRORS->ThrowFile(ErrorId::RecordChanged, PrimaryName()) == ErrorReply::GoOn) {
        ReadRecordAgain();
    }
}

// With a snapshot the update goes through only if the stored record still matches it; without
// PRIMARY the answer is Failed.
Outcome UpdateFormManager::SaveChange() {
    if (!PRIMARY) return Outcome::Failed;
    const SavedBuffer* read = SavedOf(PRIMARY->Me());
    return read ? PRIMARY->UpdateIfUnchanged(read->saved) : PRIMARY->Update();
}

// Taking a new snapshot after the fetch makes the next save compare against the reread record
// instead of the first one.
void UpdateFormManager::ReadRecordAgain() {
    FileManager* file = PRIMARY->Me();
    if (file->Fetch(file->Position()) != Outcome::Ok) return;
    if (SavedBuffer* read = SavedOf(file)) Save(*read);
    if (runtime::OpenedWindow* window = Window()) window->Model().DisplayControls();
}

// Answers 0 on success and leaves the response to the caller; NotFound is reported as
// RecordNotFound only when an error manager exists, and every other failure goes through
// ThrowFailure.
int UpdateFormManager::CompleteDelete() {
    const Outcome outcome = PRIMARY ? PRIMARY->Delete() : Outcome::Failed;
    if (outcome == Outcome::Ok) return 0;
    if (outcome == Outcome::NotFound && ERRORS) {
        ERRORS->ThrowFile(ErrorId::RecordNotFound, PrimaryName());
    } else {
        ThrowFailure(ErrorId::DeleteError);
    }
    return 1;
}

// Always answers kGoOn; the response is set only when the request's completion succeeds.
int UpdateFormManager::HandleCompleted() {
    CopyHistory();
    switch (REQUEST) {
        case kInsertRecord:
            CompleteInsert();
            break;
        case kChangeRecord:
            CompleteChange();
            break;
        case kDeleteRecord:
            if (CompleteDelete() == 0) SetResponse(kRequestCompleted);
            break;
        default:
            break;
    }
    return kGoOn;
}

int UpdateFormManager::HandleCloseRequest() {
    // A close with no response yet or a cancelled one counts as cancelling; with CANCELACTION 3
    // and a changed record, any reply but GoOn clears the response and keeps the window by
    // answering kNextEvent.
    const bool cancelling = RESPONSE == 0 || RESPONSE == kRequestCancelled;
    if (cancelling && CANCELACTION == 3 && RecordChanged() && ERRORS &&
        ERRORS->Throw(ErrorId::ChangesLost) != ErrorReply::GoOn) {
        RESPONSE = 0;
        return kNextEvent;
    }
    return WindowManager::HandleCloseRequest();
}

int UpdateFormManager::HandleEvent() {
    const runtime::Event event = runtime::CurrentEvent();
    runtime::OpenedWindow* window = Window();
    // The history key restores only the controls registered with AddHistoryField, and a HISTORYKEY
    // of 0 turns it off; the event then answers kGoOn without reaching the base handler.
    if (event.number == runtime::event::kAlertKey && window && HISTORYKEY != 0 &&
        window->KeyCode() == HISTORYKEY && historyFields_.contains(event.control)) {
        RestoreFieldFromHistory(event.control);
        return kGoOn;
    }
    return WindowManager::HandleEvent();
}

void UpdateFormManager::AfterOpen() {
    WindowManager::AfterOpen();
    runtime::OpenedWindow* window = Window();
    if (!window) return;
    // The validator captures this manager; controls absent from bound_ are always accepted, and
    // bound ones are checked against their screen value.
    window->SetValidator([this](const runtime::Window& model, int control) {
        auto field = bound_.find(control);
        return field == bound_.end() || field->second->AcceptsOrTells(model.ScreenValue(control));
    });
}

}  // namespace classlib
