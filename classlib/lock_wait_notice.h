// What the clerk sees while a file manager's handle waits for another program's (or another
// workstation's) lock on its data file: the busy cursor as the wait starts and, once it has
// lasted kSayAfter, a line that names the file and says the program is waiting for it.
// A LockWaitObserver (runtime/data/file_driver.h) for the handle of one FileManager; it lives on
// that manager's thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "runtime/data/file_driver.h"
#include "runtime/user_wait.h"

namespace classlib {

class LockWaitNotice final : public runtime::data::LockWaitObserver {
  public:
    static constexpr std::chrono::seconds kSayAfter{1};

    // `fileName` is the file's name as messages show it ("Dol").
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }

    void StillWaiting(std::chrono::milliseconds waited) override;
    void WaitEnded() override;

  private:
    std::string fileName_;
    std::optional<runtime::UserWait> wait_;
    bool said_ = false;
};

// The line said while waiting for `fileName`.
[[nodiscard]] std::string LockWaitText(const std::string& fileName);

}  // namespace classlib
