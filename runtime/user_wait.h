// What the user sees while a runtime thread waits on something outside the program, such as
// another program's lock on a data file: the busy cursor at once, and a text saying what it
// waits for once the waiter chooses to say it; both go when the wait ends.
//
// Only the telling: the waiting itself is the caller's. With no UI backend installed nothing is
// shown. A UserWait belongs to the thread that made it; several threads may wait at once.
#pragma once

#include <string>

#include "runtime/ui_backend.h"

namespace runtime {

class UserWait {
  public:
    // Shows the busy cursor.
    UserWait();
    // The wait is over: cursor and text go.
    ~UserWait();
    UserWait(const UserWait&) = delete;
    UserWait& operator=(const UserWait&) = delete;

    // Says what the thread waits for (cp1251), from now until the wait ends.
    void Say(std::string text);

  private:
    const WaitId id_;
};

}  // namespace runtime
