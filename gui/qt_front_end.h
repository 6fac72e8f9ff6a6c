// The desktop front end's start and end, for main(): while a QtFrontEnd lives, the process has
// its QApplication, the Qt backend is the runtime's UI backend, message boxes are Qt's, and
// reports preview, print and write PDF through Qt.
//
// The OS main thread is the GUI thread. It makes the QtFrontEnd, then runs the program (which
// starts runtime thread 1 and waits for it) with Pump() as the wait's pump, so that the GUI
// keeps answering while the runtime threads work; the GUI thread never waits on them otherwise.
//
// Make, pump and destroy on the OS main thread, once; destroy only after every runtime thread
// has ended.
#pragma once

#include <memory>

#include "runtime/threads.h"

class QApplication;
class QObject;

namespace gui {

class QtBackend;
class QtMessageBoxes;
class QtPreviewBackend;
class QtReportDevice;

class QtFrontEnd {
  public:
    QtFrontEnd(int& argc, char** argv);
    ~QtFrontEnd();
    QtFrontEnd(const QtFrontEnd&) = delete;
    QtFrontEnd& operator=(const QtFrontEnd&) = delete;

    // Lets the GUI do what is waiting for it: calls from runtime threads, the user's input,
    // deferred deletions. Returns promptly.
    [[nodiscard]] runtime::WaitPump Pump() const;

    [[nodiscard]] QtBackend& Backend() { return *backend_; }

  private:
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<QtBackend> backend_;
    std::shared_ptr<QtMessageBoxes> boxes_;
    std::unique_ptr<QtReportDevice> reportDevice_;
    std::unique_ptr<QtPreviewBackend> previews_;
};

// Makes Qt's own texts (standard buttons, the file and printer dialogs) Russian, as the program's
// are: loads Qt's Russian translations, owned by `owner`. False when they are not installed.
bool InstallQtTranslations(QObject& owner);

}  // namespace gui
