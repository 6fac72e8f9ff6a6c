// Helpers of the Qt tests that drive the real widgets from the test's own thread while the GUI
// thread pumps: run work on the GUI thread, wait for a state, find a menu action, and the fixture
// that runs the real program's frame through the Qt backend in a working folder of its own.
// Not for the program itself.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/procedures/main_frame.h"
#include "app/program/process.h"
#include "app/program/program_module.h"
#include "gui/qt_backend.h"
#include "gui/qt_message_boxes.h"
#include "runtime/opened_window.h"
#include "testsupport/scoped_folders.h"

namespace gui::tests {

// Runs `work` on the GUI thread and answers its result; the GUI thread is pumping meanwhile.
template <typename Work>
auto OnGui(Work work) {
    decltype(work()) result{};
    QMetaObject::invokeMethod(
        qApp, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Asks `onGui` on the GUI thread until it answers true; false after 20 seconds.
inline bool Eventually(const std::function<bool()>& onGui) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!OnGui(onGui)) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The action with the text `text` in `holder`'s actions or their menus, at any depth.
inline QAction* FindAction(QWidget* holder, const QString& text) {
    for (QAction* action : holder->actions()) {
        if (action->text() == text) return action;
        if (action->menu()) {
            if (QAction* inner = FindAction(action->menu(), text)) return inner;
        }
    }
    return nullptr;
}

// Clicks the first button with the text `text` among `holder`'s widgets; false when it has none.
inline bool ClickButton(QWidget* holder, const QString& text) {
    for (auto* button : holder->findChildren<QAbstractButton*>()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

// The Qt backend and its message boxes installed for the runtime, the frame registered as the
// program's Main, and a working folder of the test's own for the data files and tessik.INI.
// A derived fixture registers its starters after SetUp and takes them out before TearDown.
class QtProgramTest : public ::testing::Test {
  protected:
    explicit QtProgramTest(std::string_view folderPrefix) : folder_(folderPrefix) {}
    void SetUp() override {
        runtime::InstallUiBackend(&backend_);
        runtime::SetMessageBoxBackend(boxes_);
        app::procedures::RegisterMainFrame();
    }
    void TearDown() override {
        app::RegisterMain({});
        runtime::SetMessageBoxBackend(nullptr);
        runtime::InstallUiBackend(nullptr);
    }
    [[nodiscard]] const std::filesystem::path& Folder() const { return folder_.Path(); }

    // The frame's MDI area; GUI thread, once the frame is open.
    [[nodiscard]] QMdiArea* FrameArea() const {
        return qobject_cast<QMdiArea*>(backend_.Frame()->centralWidget());
    }
    // The frame's child window titled `title`; null while there is none. GUI thread.
    [[nodiscard]] QMdiSubWindow* ChildTitled(const QString& title) const {
        for (QMdiSubWindow* window : FrameArea()->subWindowList()) {
            if (window->windowTitle() == title) return window;
        }
        return nullptr;
    }
    // From the user's thread: chooses `item` in the frame's menu; false when it has none.
    bool ChooseFromMenu(const QString& item) {
        return OnGui([&] {
            QAction* action = FindAction(backend_.Frame()->menuBar(), item);
            if (action) action->trigger();
            return action != nullptr;
        });
    }
    // From the user's thread: chooses "Выход" in the frame's menu.
    void ChooseExit() {
        OnGui([&] {
            FindAction(backend_.Frame()->menuBar(), QString::fromUtf8("&Выход"))->trigger();
            return true;
        });
    }
    // Runs the program to its end on this, the GUI, thread while `user` acts; then joins `user`
    // and answers the program's exit status.
    static int RunProgramWhile(std::thread& user) {
        const int status = app::RunProgramProcess([] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        user.join();
        return status;
    }

    testsupport::ScopedWorkingFolder folder_;
    QtBackend backend_{runtime::DeliverUserAction};
    std::shared_ptr<QtMessageBoxes> boxes_ = std::make_shared<QtMessageBoxes>();
};

}  // namespace gui::tests
