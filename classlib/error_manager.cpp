// ErrorManager: table look-up, field substitution, the box and what its level asks for.
#include "classlib/error_manager.h"

#include <array>
#include <utility>

#include "runtime/halt.h"
#include "runtime/message_box.h"

namespace classlib {
namespace {

// Fallback status, one per thread, living as long as its thread. It is used while Initialise has
// given no status function.
ErrorStatus& OwnStatusOfThread() {
    thread_local ErrorStatus status;
    return status;
}

struct Field {
    std::string_view name;
    std::string (*value)(const ErrorStatus&);
};

// No name here is a prefix of another, so at most one entry matches at any position.
const std::array<Field, 4> kFields = {{
    {"%File", [](const ErrorStatus& s) { return s.File(); }},
    {"%Procedure", [](const ErrorStatus& s) { return std::string(s.CurrentProcedure()); }},
    {"%ErrorCode", [](const ErrorStatus& s) { return std::to_string(s.ErrorCode()); }},
    {"%ErrorText", [](const ErrorStatus& s) { return s.ErrorText(); }},
}};

ErrorReply ShowQuestion(const ErrorMessage& message, const std::string& text) {
    using enum runtime::MessageButton;
    // Yes is the default button. Any answer but Yes gives Cancel.
    const runtime::MessageButton answer = runtime::MESSAGE(
        text, std::string(message.title), runtime::MessageIcon::Question, Yes | No, Yes);
    return answer == Yes ? ErrorReply::GoOn : ErrorReply::Cancel;
}

void ShowAcknowledged(const ErrorMessage& message, const std::string& text,
                      runtime::MessageIcon icon) {
    runtime::MESSAGE(text, std::string(message.title), icon);
}

}  // namespace

// One pass: "%File lost: %Foo" with file "a.dat" becomes "a.dat lost: %Foo". The position jumps
// past the whole name, so a value that itself contains "%File" is copied as it is, not scanned
// again.
std::string SubstituteErrorFields(std::string_view text, const ErrorStatus& status) {
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const Field* match = nullptr;
        if (text[position] == '%') {
            for (const Field& field : kFields) {
                if (text.substr(position).starts_with(field.name)) match = &field;
            }
        }
        if (match) {
            result += match->value(status);
            position += match->name.size();
        } else {
            result += text[position++];
        }
    }
    return result;
}

void ErrorManager::Initialise(StatusOfThread statusOfThread) {
    // The default table is built before the lock is taken. Reassigning it also undoes earlier
    // SetFatality changes.
    const auto messages = DefaultErrorMessages();
    std::lock_guard guard(lock_);
    table_.assign(messages.begin(), messages.end());
    statusOfThread_ = statusOfThread;
}

ErrorStatus& ErrorManager::Status() const {
    StatusOfThread statusOfThread = nullptr;
    {
        std::lock_guard guard(lock_);
        statusOfThread = statusOfThread_;
    }
    // The pointer is copied under the lock and called after it is released, so a status function
    // never runs with lock_ held.
    return statusOfThread ? statusOfThread() : OwnStatusOfThread();
}

void ErrorManager::SetProcedureName(std::string_view name, int flag) {
    // Flag 0 pushes the name; any other flag pops, ignoring the name.
    if (flag == 0) {
        Status().PushProcedure(name);
    } else {
        Status().PopProcedure();
    }
}

std::string ErrorManager::ProcedureName() const {
    return std::string(Status().CurrentProcedure());
}

void ErrorManager::SetErrors(long code, std::string_view text) {
    Status().SetError(code, text);
}

void ErrorManager::SetFatality(ErrorId id, ErrorLevel level) {
    std::lock_guard guard(lock_);
    // Every entry with this id changes. With none, the table stays as it is.
    for (ErrorMessage& message : table_) {
        if (message.id == id) message.level = level;
    }
}

ErrorMessage ErrorManager::Lookup(ErrorId id) const {
    {
        std::lock_guard guard(lock_);
        for (const ErrorMessage& message : table_) {
            // The first entry with the id wins. A copy is answered, so the caller never touches
            // the table after the lock is released.
            if (message.id == id) return message;
        }
    }
    // An unknown id, or any id while the table is still empty before Initialise, gets empty text.
    // Throw turns that into its "not in the message table" text and shows it as a program error.
    return {id, ErrorLevel::ProgramError, "Unknown Error", {}};
}

ErrorReply ErrorManager::ThrowFile(ErrorId id, std::string_view fileName) {
    Status().SetFile(fileName);
    return Throw(id);
}

ErrorReply ErrorManager::Throw(ErrorId id) {
    const ErrorMessage message = Lookup(id);
    // The text is built before the level is looked at, so even a silent message is substituted.
    const std::string text =
        message.text.empty()
            ? "Message " + std::to_string(static_cast<int>(id)) + " is not in the message table."
            : SubstituteErrorFields(message.text, Status());
    switch (message.level) {
        case ErrorLevel::Silent:
            return ErrorReply::GoOn;
        case ErrorLevel::Question:
        // A cancel question is asked exactly like a plain question: Yes or No.
        case ErrorLevel::CancelQuestion:
            return ShowQuestion(message, text);
        case ErrorLevel::Notice:
            ShowAcknowledged(message, text, runtime::MessageIcon::Warning);
            return ErrorReply::GoOn;
        case ErrorLevel::Fatal:
            ShowAcknowledged(message, text, runtime::MessageIcon::Error);
            // The program ends only after the box has been acknowledged.
            runtime::HALT(runtime::kFatalExitCode,
                          "Fatal error: " + std::string(message.title) + ": " + text);
        case ErrorLevel::ProgramError:
            break;
    }
    // A program error, like an unknown id, ends here: the error box, then Failed.
    ShowAcknowledged(message, text, runtime::MessageIcon::Error);
    return ErrorReply::Failed;
}

}  // namespace classlib
