// The message table. Questions are worded so that Yes goes on with what was asked for.
#include "classlib/error_messages.h"

namespace classlib {
namespace {

using enum ErrorLevel;

// One row per ErrorId, sixteen in all, in rising number order and each number once. Five rows are
// Questions, three are Fatal (CreateError, InvalidFile, KeyNotBuilt), one is a ProgramError and
// the other seven are Notices; no row uses Silent or CancelQuestion. The numbers 2 to 45 equal
// FileMessage's values, because FileErrorManager turns a FileMessage into the ErrorId of the same
// value. The % fields stay in the texts for the error manager to fill.
constexpr ErrorMessage kMessages[] = {
    {ErrorId::AccessDenied, Notice, "Access Denied",
     "Could not get write access to %File so trying read-only."},
    {ErrorId::CreateError, Fatal, "File Creation Error",
     "Could not create %File (error %ErrorCode: %ErrorText) in %Procedure. The program must end."},
    {ErrorId::InvalidFile, Fatal, "Invalid File",
     "%File is not a valid data file (error %ErrorCode: %ErrorText) in %Procedure. The program "
     "must end."},
    {ErrorId::KeyNotBuilt, Fatal, "Key was not built",
     "Could not build a key of %File (error %ErrorCode: %ErrorText) in %Procedure. The program "
     "must end."},
    {ErrorId::InvalidKey, Notice, "Invalid Key",
     "A key of %File is not valid (error %ErrorCode: %ErrorText)."},
    {ErrorId::FileNotOpen, ProgramError, "File Usage Error",
     "Attempt to use file (%File) before it was opened"},
    {ErrorId::ConfirmDelete, Question, "Confirm Delete", "Delete this record from %File?"},
    {ErrorId::InsertError, Notice, "Record Insert Error",
     "Could not add the record to %File (error %ErrorCode: %ErrorText)."},
    {ErrorId::UpdateError, Question, "Record Update Error",
     "Could not save the changes to %File (error %ErrorCode: %ErrorText). Try again?"},
    {ErrorId::DeleteError, Notice, "Record Delete Error",
     "Could not delete the record from %File (error %ErrorCode: %ErrorText)."},
    {ErrorId::ChangesLost, Question, "Changes will be lost!",
     "The changes made to this record will be lost. Close the form anyway?"},
    {ErrorId::SaveRecord, Question, "Save Record", "Save the changes to %File?"},
    {ErrorId::NoRecords, Notice, "No Records", "There are no records for %Procedure."},
    {ErrorId::RecordNotFound, Notice, "Record Not Found",
     "This record is no longer in %File: it was deleted elsewhere. The list is read again."},
    {ErrorId::RecordChanged, Question, "Record Changed",
     "This record of %File was changed elsewhere after this form read it, so your changes were "
     "not saved. Load the record as it is now? No goes back to your changes."},
    {ErrorId::RecordDeleted, Notice, "Record Deleted",
     "This record was deleted from %File elsewhere after this form read it, so your changes were "
     "not saved."},
};

}  // namespace

// Hands out a view of the constant table itself, not a copy; the table has static storage, so the
// span stays valid for the whole run.
std::span<const ErrorMessage> DefaultErrorMessages() {
    return kMessages;
}

}  // namespace classlib
