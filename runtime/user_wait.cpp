// The busy cursor and the waiting text through the installed backend; see user_wait.h.
#include "runtime/user_wait.h"

#include <atomic>

namespace runtime {
namespace {
std::atomic<WaitId> lastWaitId{0};
}  // namespace

UserWait::UserWait() : id_(++lastWaitId) {
    if (UiBackend* backend = InstalledUiBackend()) backend->WaitChanged(id_, {});
}

UserWait::~UserWait() {
    if (UiBackend* backend = InstalledUiBackend()) backend->WaitEnded(id_);
}

void UserWait::Say(std::string text) {
    if (UiBackend* backend = InstalledUiBackend()) backend->WaitChanged(id_, std::move(text));
}

}  // namespace runtime
