// Message boxes of the runtime (runtime/message_box.h) shown as Qt message boxes.
// The runtime thread that shows a box waits for the answer; the box itself is built and shown on
// the GUI thread without a nested event loop, so the GUI thread never waits for anyone.
// A box closed without a button (close box, Alt+F4, Escape) answers its escape button. Notices
// are shown without a modal hold on any window.
// Create on the GUI thread; Answer() and Notify() are called on runtime threads.
#pragma once

#include <QObject>
#include <memory>

#include "runtime/message_box.h"

namespace gui {

class QtMessageBoxes final : public runtime::MessageBoxBackend {
  public:
    QtMessageBoxes();
    ~QtMessageBoxes() override;
    runtime::MessageButton Answer(const runtime::MessageBoxRequest& request) override;
    void Notify(const runtime::MessageBoxRequest& request) override;

  private:
    std::unique_ptr<QObject> context_;  // lives on the GUI thread
};

}  // namespace gui
