// UpdateFormManager: the window manager of an update form, which inserts, changes, deletes or
// only shows one record of one file. It adds to WindowManager what forms need: the record's
// history copy and the history key, the registered file buffers, the priming of a new record,
// the immediate delete after the "Confirm Delete" question, and the completion of the request
// through the primary file's relation manager (PRIMARY).
//
// Completion by REQUEST: insert -> CompleteInsert (success closes with response 1; failure shows
// "Record Insert Error" and puts the focus on FIRSTFIELD, the form stays open); change ->
// CompleteChange (failure asks "Record Update Error"; Yes saves again, No keeps the form open);
// a change never overwrites a record that another handle changed or deleted after the form read
// it: under the file's write lock the record on disk is compared with the copy saved when the
// request was prepared; "Record Changed" offers to load the record as it is now (Yes) or go back
// to the form (No), "Record Deleted" tells that it is gone; the form stays open either way;
// a delete never opens the window (PrepareRequest does it at once with DELETEACTION 2; a record
// deleted elsewhere meanwhile gives "Record Not Found", not a failure without a cause). A cancel
// (close control or close box) asks "Changes will be lost!" when CANCELACTION is 3 and the record
// differs from the one the form started with; No keeps the form open. A view sets the four
// actions to 1, 1, 1 and 0 and completes nothing.
//
// In accept-all mode an entry bound to a BoundField passes only when its picture takes what the
// entry shows, so refused input can never be saved.
//
// Not thread-safe: it lives on its window's thread. The record buffers it touches are shared;
// every access holds the buffer's lock, and the registered ones are held for the form while its
// thread runs (runtime/data/held_record.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classlib/bound_field.h"
#include "classlib/relation_manager.h"
#include "classlib/window_manager.h"
#include "runtime/data/held_record.h"

namespace classlib {

class UpdateFormManager : public WindowManager {
  public:
    ~UpdateFormManager() override { ReleaseBuffers(); }
    // Sets the actions to their defaults: INSERTACTION, CHANGEACTION, DELETEACTION 2 and
    // CANCELACTION 3; forgets the history fields and file buffers of a former run.
    int Initialise() override;
    // Releases the saved copies of the file buffers without putting them back.
    int ShutDown() override;
    // Insert: primes a new record, answers kLeaveLoop (finished) when that failed. Delete: asks
    // "Confirm Delete" and deletes at once; answers kLeaveLoop with RESPONSE set. Otherwise 0.
    int PrepareRequest() override;
    // Clears the primary file's buffer; non-zero when the file cannot be used.
    virtual int PrimeNewRecord();
    // Puts back the value `control`'s field had in the history copy.
    virtual void RestoreFieldFromHistory(int control);
    // The history key on a history field restores it.
    int HandleEvent() override;
    // Copies the history, then completes the request.
    int HandleCompleted() override;
    int HandleCloseRequest() override;
    // Sets the accept-all check of the bound fields.
    void AfterOpen() override;
    virtual int CompleteInsert();
    virtual int CompleteChange();
    virtual int CompleteDelete();

    // --- Registration.
    // The primary record buffer and its history copy (same size); neither owned.
    void RegisterHistoryBuffer(const runtime::data::FileStructure& file, void* history);
    // The entry `control` shows field number `field` (1-based, in record order).
    void AddHistoryField(int control, int field);
    // From now until the shut-down the form holds its own record of `file` (HeldRecord): for a
    // change, delete or view the record this thread's manager last read (as the caller put it
    // in the buffer), for an insert what the buffer holds; nothing other windows do to the
    // shared buffer meanwhile reaches it. Its bytes as prepared are saved when the request is
    // prepared. Call after REQUEST is set.
    void RegisterFileBuffer(FileManager* file);
    // An entry's bound field, for the accept-all picture check; not owned.
    void RegisterBoundField(int control, BoundField& field) { bound_[control] = &field; }
    // The history copy := the record buffer.
    void CopyHistory();

    int HISTORYKEY = 0;
    int INSERTACTION = 0;
    int CHANGEACTION = 0;
    int DELETEACTION = 0;
    int CANCELACTION = 0;
    int BATCHPROCESSING = 0;
    RelationManager* PRIMARY = nullptr;

  private:
    struct SavedBuffer {
        FileManager* file = nullptr;
        std::string saved;
        std::unique_ptr<runtime::data::HeldRecord> held;
    };
    [[nodiscard]] bool RecordChanged() const;
    // The change written only while the record on disk is still the one the form read.
    Outcome SaveChange();
    // The record was deleted (NotFound) or changed (Changed) elsewhere: says so, and for a
    // change loads the record as it is now when the user asks for it.
    void TellWrittenElsewhere(Outcome outcome);
    // The primary record as it is on disk now, in the buffer and as the form's copy of it.
    void ReadRecordAgain();
    [[nodiscard]] std::string PrimaryName() const;
    // Shows `id` for the primary file with the cause of its last failure (%ErrorCode,
    // %ErrorText), never one left from an earlier message; Cancel without an error manager.
    ErrorReply ThrowFailure(ErrorId id) const;
    void SaveBuffers();
    // Lets the held records go, the record of each left in its buffer.
    void ReleaseBuffers();
    static void Save(SavedBuffer& buffer);
    // The saved copy of `file`'s buffer; nullptr when it is not registered or not saved yet.
    SavedBuffer* SavedOf(const FileManager* file);

    const runtime::data::FileStructure* historyFile_ = nullptr;
    void* history_ = nullptr;
    std::map<int, int> historyFields_;
    std::vector<SavedBuffer> buffers_;
    std::map<int, BoundField*> bound_;
};

}  // namespace classlib
