// ErrorStatus: one thread's error state, as the error manager uses it.
//
// Holds the thread's stack of procedure names (the innermost running window or report procedure
// on top) and the details of the failing operation that the next message names: the file (%File)
// and the runtime's error code and text (%ErrorCode, %ErrorText).
// Not shared: each thread has its own object (the program keeps one per thread), so it has no lock
// and only its own thread may touch it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace classlib {

class ErrorStatus {
  public:
    void PushProcedure(std::string_view name);
    // Removes the innermost name; does nothing when the stack is empty.
    void PopProcedure();
    // The innermost name, "" when none.
    [[nodiscard]] std::string_view CurrentProcedure() const;
    [[nodiscard]] const std::vector<std::string>& Procedures() const { return procedures_; }

    void SetFile(std::string_view fileName) { file_ = fileName; }
    [[nodiscard]] const std::string& File() const { return file_; }

    void SetError(long code, std::string_view text);
    [[nodiscard]] long ErrorCode() const { return errorCode_; }
    [[nodiscard]] const std::string& ErrorText() const { return errorText_; }

  private:
    std::vector<std::string> procedures_;
    std::string file_;
    long errorCode_ = 0;
    std::string errorText_;
};

}  // namespace classlib
