// Routes the message boxes of the libraries below the runtime (oslayer::MessageBoxA: the string
// class's "Out of Memory?", the leak checker's assertion box, the networking library's error box)
// through the runtime's message-box service, so that the one UI backend answers every box.
// Boxes asked without a user interface still get the safe answer that oslayer gives them.
// The route is process-wide while the guard lives; create it on one thread before others run.
#pragma once

#include "oslayer/message_box.h"

namespace runtime {

class ScopedSystemMessageBoxRoute {
  public:
    ScopedSystemMessageBoxRoute();
    ScopedSystemMessageBoxRoute(const ScopedSystemMessageBoxRoute&) = delete;
    ScopedSystemMessageBoxRoute& operator=(const ScopedSystemMessageBoxRoute&) = delete;

  private:
    oslayer::ScopedMessageBoxPresenter presenter_;
};

}  // namespace runtime
