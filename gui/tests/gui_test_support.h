// Helpers of the Qt tests that drive the real widgets from the test's own thread while the GUI
// thread pumps: run work on the GUI thread, wait for a state, find a menu action.
// Not for the program itself.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <thread>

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

}  // namespace gui::tests
