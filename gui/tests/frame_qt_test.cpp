// The application's frame through the real widgets: the program runs as main() runs it, the
// test's own thread acts as the user on the GUI thread. With TESSIK_SCREENSHOT naming a file
// (a run under a real X server, e.g. xvfb-run with QT_QPA_PLATFORM=xcb), the frame's top-level
// window, found by its title, is saved there with a child open.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/procedures/main_frame.h"
#include "app/procedures/window_procedure.h"
#include "app/program/program_module.h"
#include "gui/qt_backend.h"
#include "gui/qt_message_boxes.h"
#include "gui/tests/gui_test_support.h"
#include "runtime/opened_window.h"

namespace gui {
namespace {

using tests::Eventually;
using tests::OnGui;

constexpr const char* kModule = "test$qtframe";

void RegisterTestWindows() {
    if (runtime::FindWindowStructure(kModule, "LIST")) return;
    runtime::WindowStructure list;
    list.caption = "\xD1\xEF\xE8\xF1\xEE\xEA";  // "Список" in cp1251
    list.at = {10, 10, 220, 110};
    runtime::ControlSpec button;
    button.kind = runtime::ControlKind::Button;
    button.text = "&Form";
    button.at = {10, 10, 50, 14};
    list.controls = {button};
    ASSERT_EQ(runtime::RegisterWindowStructure(kModule, "LIST", list), "");
    runtime::WindowStructure form;
    form.caption = "Form";
    form.at = {30, 30, 150, 60};
    runtime::ControlSpec entry;
    entry.kind = runtime::ControlKind::Entry;
    entry.at = {10, 10, 60, 12};
    form.controls = {entry};
    ASSERT_EQ(runtime::RegisterWindowStructure(kModule, "FORM", form), "");
}

class NestedForm final : public app::procedures::WindowProcedure {
  public:
    explicit NestedForm(runtime::WindowObject& window)
        : WindowProcedure("UpdateTest", window, app::procedures::Resizing::Proportional) {}
};

class TestList final : public app::procedures::WindowProcedure {
  public:
    explicit TestList(runtime::WindowObject& window)
        : WindowProcedure("TestList", window, app::procedures::Resizing::Proportional) {}
    int HandleAccepted() override {
        if (Window()->Model().AcceptedControl() == 1) {
            app::procedures::RunWindowProcedure(kModule, "FORM", {}, [](auto& window) {
                return std::make_unique<NestedForm>(window);
            });
        }
        return WindowManager::HandleAccepted();
    }
};

QWidget* TopLevelTitled(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title) return widget;
    }
    return nullptr;
}

class QtFrame : public tests::QtProgramTest {
  protected:
    QtFrame() : QtProgramTest("tessik-qt-frame") {}
    void SetUp() override {
        QtProgramTest::SetUp();
        RegisterTestWindows();
        app::procedures::SetMenuStarter("BrowseDol", [] {
            app::procedures::RunWindowProcedure(kModule, "LIST", {}, [](auto& window) {
                return std::make_unique<TestList>(window);
            });
        });
    }
    void TearDown() override {
        app::procedures::SetMenuStarter("BrowseDol", {});
        QtProgramTest::TearDown();
    }
};

TEST_F(QtFrame, FrameAndNestedChildOpenAndCloseThroughTheWidgets) {
    const QString caption = QString::fromUtf8("Приложение \"Судовая роль\"");
    std::thread user([&] {
        ASSERT_TRUE(Eventually([&] { return backend_.Frame() != nullptr; }));
        QStringList menus = OnGui([&] {
            QStringList texts;
            for (QAction* action : backend_.Frame()->menuBar()->actions()) {
                texts << action->text();
            }
            return texts;
        });
        EXPECT_EQ(
            menus,
            QString::fromUtf8("&Файл|&Правка|&Список|Судовая роль|&Отчет|&Окно|&?").split('|'));
        EXPECT_TRUE(OnGui([&] { return TopLevelTitled(caption) == backend_.Frame(); }));

        ASSERT_TRUE(ChooseFromMenu(QString::fromUtf8("Список Должность")));
        ASSERT_TRUE(Eventually([&] { return FrameArea()->subWindowList().size() == 1; }));
        EXPECT_EQ(OnGui([&] { return FrameArea()->subWindowList().front()->windowTitle(); }),
                  QString::fromUtf8("Список"));
        ASSERT_TRUE(OnGui([&] {
            auto* button = FrameArea()->subWindowList().front()->findChild<QAbstractButton*>();
            if (button) button->click();
            return button != nullptr;
        }));
        ASSERT_TRUE(Eventually([&] { return FrameArea()->subWindowList().size() == 2; }));

        if (const QByteArray file = qgetenv("TESSIK_SCREENSHOT"); !file.isEmpty()) {
            EXPECT_TRUE(Eventually([&] {
                QWidget* frame = TopLevelTitled(caption);
                if (!frame || !frame->screen()) return false;
                const QPixmap shot = frame->screen()->grabWindow(frame->winId());
                return !shot.isNull() && shot.save(QString::fromLocal8Bit(file), "PNG");
            }));
        }

        OnGui([&] { return FrameArea()->subWindowList(QMdiArea::StackingOrder).back()->close(); });
        ASSERT_TRUE(Eventually([&] { return FrameArea()->subWindowList().size() == 1; }));
        ChooseExit();
    });
    EXPECT_EQ(RunProgramWhile(user), 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(backend_.OpenWindowCount(), 0u) << "the list closed through CloseDown";
}

// The menu the frame has open now ("" when none). GUI thread.
QString OpenMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu ? menu->title() : QString();
}

// How a key is typed.
enum class Road {
    AltHeld,    // the letter with Alt held
    AltShift,   // the capital letter with Alt and Shift held
    Alone,      // the letter alone, into the open menu or the bar that has the keyboard
    AltTapped,  // Alt pressed and released, then the letter: the bar takes the keyboard first
    Escape,     // Escape, which closes an open menu
};

// The xdotool command that types `key` on `road`: keys a moment apart, as fingers press them.
std::string XdotoolKeys(Road road, const std::string& key) {
    switch (road) {
        case Road::AltHeld:
            return "xdotool keydown alt sleep 0.1 key " + key + " sleep 0.1 keyup alt";
        case Road::AltShift:
            return "xdotool keydown alt sleep 0.1 key shift+" + key + " sleep 0.1 keyup alt";
        case Road::AltTapped:
            return "xdotool key alt sleep 0.3 key " + key;
        case Road::Alone:
        case Road::Escape:
            break;
    }
    return "xdotool key " + key;
}

// Types `letter` (or Escape) on `road` through Qt's own key path, into the open menu or else the
// part of the window that has the keyboard. GUI thread.
void TypeOffscreen(Road road, char16_t letter) {
    const auto target = [] {
        QWidget* popup = QApplication::activePopupWidget();
        return popup ? popup : QApplication::focusWidget();
    };
    if (road == Road::Escape) {
        QTest::keyClick(target(), Qt::Key_Escape);
        return;
    }
    if (road == Road::AltTapped) QTest::keyClick(target(), Qt::Key_Alt);
    const bool shift = road == Road::AltShift;
    const Qt::KeyboardModifiers modifiers =
        shift ? Qt::AltModifier | Qt::ShiftModifier
              : (road == Road::AltHeld ? Qt::AltModifier : Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, target(), static_cast<Qt::Key>(letter),
                        shift ? QString(QChar(letter)) : QString(QChar(letter).toLower()),
                        modifiers);
}

// A letter that two menus share ("&Отчет" and "&Окно") opens the first, then the next on each
// further press, round again after the last, on every road a letter takes to the menu bar; the
// menu opens on its first item, whichever window has the focus. On an X server (under openbox
// through scripts/with-window-manager.sh, or bare) the keys go through the X server as the clerk
// types them, on a Russian layout; offscreen through Qt's own key path.
TEST_F(QtFrame, SharedAccessKeyOpensEachMenuInTurn) {
    const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
    const struct {
        Road road;
        const char* xdotool;  // the letter as the X server knows it
        char16_t letter;
        const char* opens;  // "" for none
    } presses[] = {
        {Road::AltHeld, "Cyrillic_o", u'О', "&Отчет"},
        {Road::AltHeld, "Cyrillic_o", u'О', "&Окно"},
        {Road::AltHeld, "Cyrillic_o", u'О', "&Отчет"},
        // Another menu's own letter, and after it the shared one from the start.
        {Road::AltHeld, "Cyrillic_ef", u'Ф', "&Файл"},
        // Alone in an open menu, a letter its items take stays with them ("&Выбор принтера ...",
        // "&Выход")...
        {Road::Alone, "Cyrillic_ve", u'В', "&Файл"},
        {Road::AltHeld, "Cyrillic_o", u'О', "&Отчет"},
        // ... and one they leave goes on to the menus: the next that shares it, or its own.
        {Road::Alone, "Cyrillic_o", u'О', "&Окно"},
        {Road::Alone, "Cyrillic_es", u'С', "&Список"},
        {Road::Escape, "Escape", 0, ""},
        {Road::Escape, "Escape", 0, ""},
        {Road::AltTapped, "Cyrillic_o", u'О', "&Отчет"},
        {Road::Alone, "Cyrillic_o", u'О', "&Окно"},
        // Escape goes back to the bar, which marks the menu closed; alone the letter goes on.
        {Road::Escape, "Escape", 0, ""},
        {Road::Alone, "Cyrillic_o", u'О', "&Отчет"},
        // Shift makes the same letter.
        {Road::AltShift, "Cyrillic_o", u'О', "&Окно"},
        {Road::AltShift, "Cyrillic_o", u'О', "&Отчет"},
    };
    if (x11) {
        ASSERT_EQ(std::system("setxkbmap -layout ru"), 0);
    }
    std::thread user([&] {
        // The frame takes the keyboard (without a window manager nobody gives it).
        ASSERT_TRUE(Eventually([&] {
            if (backend_.Frame() && !backend_.Frame()->isActiveWindow()) {
                backend_.Frame()->activateWindow();
            }
            return backend_.Frame() && backend_.Frame()->isActiveWindow();
        }));
        // A list open, its button holding the focus: there Qt's menu bar lost the shared key.
        ASSERT_TRUE(ChooseFromMenu(QString::fromUtf8("Список Должность")));
        ASSERT_TRUE(Eventually([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && FrameArea()->subWindowList().size() == 1 &&
                   FrameArea()->subWindowList().front()->isAncestorOf(focus);
        }));
        int step = 0;
        QString before;  // the menu open before the press
        for (const auto& press : presses) {
            SCOPED_TRACE("step " + std::to_string(++step) + ": " + press.xdotool + " to open " +
                         press.opens);
            if (x11) {
                ASSERT_EQ(std::system(XdotoolKeys(press.road, press.xdotool).c_str()), 0);
            } else {
                OnGui([&] {
                    TypeOffscreen(press.road, press.letter);
                    return true;
                });
            }
            // A moment for the key to be taken: some presses leave the open menu as it was.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const QString wanted = QString::fromUtf8(press.opens);
            EXPECT_TRUE(Eventually([&] { return OpenMenu() == wanted; }))
                << "open: " << OnGui([] { return OpenMenu(); }).toStdString();
            // A menu that opens does so on its first item.
            const bool opened = !wanted.isEmpty() && wanted != before;
            before = wanted;
            if (!opened) continue;
            EXPECT_TRUE(OnGui([&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->activeAction() == menu->actions().value(0);
            })) << "on its first item";
        }
        OnGui([] {
            if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
            return true;
        });
        ChooseExit();
    });
    EXPECT_EQ(RunProgramWhile(user), 0);
    if (x11) {
        EXPECT_EQ(std::system("setxkbmap -layout us"), 0);
    }
}

}  // namespace
}  // namespace gui
