// The messages that file and relation managers raise, and the one interface through which they
// raise them. The application connects the interface to its error manager, which shows the
// message with the file's name (%File) and, for fatal ones, ends the program after OK; tests
// connect a recorder.
//
// Report() is called on the thread of the manager that meets the problem; implementations must
// be callable from any thread.
#pragma once

#include <string>

#include "runtime/data/file_driver.h"

namespace classlib {

enum class FileMessage {
    AccessDenied = 2,    // "Access Denied": notice; the file is then used read-only
    CreationError = 12,  // "File Creation Error": fatal
    InvalidFile = 26,    // "Invalid File": fatal
    KeyNotBuilt = 32,    // "Key was not built": fatal
    InvalidKey = 33,     // "Invalid Key": notice
    FileUsage = 45,      // "File Usage Error": a program error
};

class FileErrorReporter {
  public:
    virtual ~FileErrorReporter() = default;
    // `fileName` is the file's label as messages show it ("Dol"); `error` is the driver's own
    // code and text (%ErrorCode, %ErrorText), empty when the driver had none.
    virtual void Report(FileMessage message, const std::string& fileName,
                        const runtime::data::DriverError& error) = 0;
};

}  // namespace classlib
