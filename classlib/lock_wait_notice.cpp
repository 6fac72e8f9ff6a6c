// The busy cursor and the waiting line of a file manager's lock waits; see lock_wait_notice.h.
#include "classlib/lock_wait_notice.h"

namespace classlib {

std::string LockWaitText(const std::string& fileName) {
    return "Waiting for " + fileName + ": another program or workstation is writing to it...";
}

void LockWaitNotice::StillWaiting(std::chrono::milliseconds waited) {
    if (!wait_) wait_.emplace();
    if (!said_ && waited >= kSayAfter) {
        wait_->Say(LockWaitText(fileName_));
        said_ = true;
    }
}

void LockWaitNotice::WaitEnded() {
    wait_.reset();
    said_ = false;
}

}  // namespace classlib
