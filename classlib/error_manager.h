// ErrorManager: the one object through which the application reports file and record problems.
//
// It shows the numbered messages of its table (error_messages.h) through the runtime's message
// box, with %File, %Procedure, %ErrorCode and %ErrorText replaced from the calling thread's
// ErrorStatus, and acts on the message's level: a question answers Yes or No, a notice or a
// program error waits for OK, a fatal message ends the program after OK (runtime/halt.h, exit
// status kFatalExitCode). It also keeps each thread's stack of procedure names (%Procedure).
// Not a logger and not the networking library's error box.
// Thread-safe: one object is shared by all threads. Its own lock guards the table; it is never
// held while a box is open, so a box on one thread does not stop the others. Per-thread state
// lives in each thread's ErrorStatus.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/error_messages.h"
#include "classlib/error_status.h"

namespace classlib {

// What the caller does after a message.
enum class ErrorReply {
    GoOn,    // the message was silent or a notice, or the question was answered Yes
    Cancel,  // the question was answered No
    Failed,  // a program error was acknowledged: the operation failed
};

class ErrorManager {
  public:
    // Answers the calling thread's ErrorStatus.
    using StatusOfThread = ErrorStatus& (*)();

    // Loads the message table (levels changed by SetFatality go back to the table's). The
    // program passes its per-thread status here; without one the manager uses a status of its own
    // per thread, which is also what it uses before Initialise; so call it before any thread
    // names a procedure.
    void Initialise(StatusOfThread statusOfThread = nullptr);

    // Flag 0 pushes `name` on the calling thread's stack of procedure names; any other flag
    // removes the thread's innermost name (the name is then ignored; an empty stack stays empty).
    void SetProcedureName(std::string_view name, int flag = 0);
    void RemoveProcedureName() { SetProcedureName({}, 1); }
    // The calling thread's innermost procedure name, "" when none.
    [[nodiscard]] std::string ProcedureName() const;

    // The runtime's error code and text of the operation that failed, for the calling thread's
    // next messages (%ErrorCode, %ErrorText).
    void SetErrors(long code, std::string_view text);

    // Shows message `id` for the calling thread. Does not return for a fatal message. An id that
    // is not in the table (or a call before Initialise) shows a program error that says so.
    ErrorReply Throw(ErrorId id);
    // Names `fileName` as the thread's %File, then Throw(id).
    ErrorReply ThrowFile(ErrorId id, std::string_view fileName);

    // Changes the level of message `id` for every thread; unknown ids are ignored.
    void SetFatality(ErrorId id, ErrorLevel level);

    // The calling thread's status.
    [[nodiscard]] ErrorStatus& Status() const;

  private:
    [[nodiscard]] ErrorMessage Lookup(ErrorId id) const;

    mutable std::mutex lock_;
    std::vector<ErrorMessage> table_;          // guarded by lock_
    StatusOfThread statusOfThread_ = nullptr;  // guarded by lock_
};

// Replaces %File, %Procedure, %ErrorCode and %ErrorText in `text` from `status`, in one pass:
// a substituted value is never scanned again. Other % texts stay as they are.
[[nodiscard]] std::string SubstituteErrorFields(std::string_view text, const ErrorStatus& status);

}  // namespace classlib
