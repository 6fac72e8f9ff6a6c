// The error manager's message table: every numbered message with its level, title and text.
//
// Only the table: the ErrorManager (error_manager.h) loads it, substitutes the % fields of a text
// (%File, %Procedure, %ErrorCode, %ErrorText) and shows it. Texts are ASCII, so they are the same
// bytes in cp1251.
// Constant data: any thread may read it.
#pragma once

#include <span>
#include <string_view>

namespace classlib {

// How a message is shown and what follows it.
enum class ErrorLevel : int {
    Silent = 0,          // not shown; the caller goes on
    Question = 1,        // Yes or No
    ProgramError = 2,    // OK; the operation failed through a fault of the program
    Fatal = 3,           // OK, then the program ends with a non-zero exit status
    CancelQuestion = 4,  // Yes or No, where No cancels what was asked for
    Notice = 5,          // OK; the caller goes on as the text says
};

// Message numbers. 2 to 45 are the file-opening messages; 60 and on the record and list messages.
enum class ErrorId : int {
    AccessDenied = 2,
    CreateError = 12,
    InvalidFile = 26,
    KeyNotBuilt = 32,
    InvalidKey = 33,
    FileNotOpen = 45,
    ConfirmDelete = 60,
    InsertError = 61,
    UpdateError = 62,  // asks whether to try the save again
    DeleteError = 63,
    ChangesLost = 64,
    SaveRecord = 65,
    NoRecords = 66,
    RecordNotFound = 67,  // a list's row whose record was deleted elsewhere
    RecordChanged = 68,   // asks whether to load the record as another writer left it
    RecordDeleted = 69,
};

struct ErrorMessage {
    ErrorId id;
    ErrorLevel level;
    std::string_view title;  // the box's caption
    std::string_view text;   // may hold % fields
};

[[nodiscard]] std::span<const ErrorMessage> DefaultErrorMessages();

}  // namespace classlib
