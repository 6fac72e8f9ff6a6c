// Connects the file managers' messages to an ErrorManager: each FileMessage is thrown as the
// error manager's message of the same number with the file's name as %File. A fatal one (12,
// 26, 32) ends the program after OK, as the error manager does.
// Thread-safe as the ErrorManager is; one object may serve every thread.
#pragma once

#include "classlib/error_manager.h"
#include "classlib/file_errors.h"

namespace classlib {

class FileErrorManager final : public FileErrorReporter {
  public:
    explicit FileErrorManager(ErrorManager& errors) : errors_(errors) {}
    void Report(FileMessage message, const std::string& fileName,
                const runtime::data::DriverError& error) override {
        errors_.SetErrors(error.code, error.text);
        errors_.ThrowFile(static_cast<ErrorId>(static_cast<int>(message)), fileName);
    }

  private:
    ErrorManager& errors_;
};

}  // namespace classlib
