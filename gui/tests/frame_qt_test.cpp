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

// Alt+letter opens the first menu whose access key the letter is; where two menus share it
// ("&Отчет" and "&Окно"), each further press opens the next, round again after the last, and
// the menu opens on its first item, whichever window has the focus. Under a window manager
// (scripts/with-window-manager.sh) the keys go through the X server as the clerk types them;
// offscreen through Qt's own key path.
TEST_F(QtFrame, SharedAccessKeyOpensEachMenuInTurn) {
    const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
    const struct {
        const char* xdotool;  // the letter as the X server knows it
        char16_t letter;
        const char* opens;
    } presses[] = {
        {"Cyrillic_o", u'О', "&Отчет"},
        {"Cyrillic_o", u'О', "&Окно"},
        {"Cyrillic_o", u'О', "&Отчет"},
        // Another menu's own letter, and after it the shared one from the start.
        {"Cyrillic_ef", u'Ф', "&Файл"},
        {"Cyrillic_o", u'О', "&Отчет"},
    };
    // The clerk's Russian keyboard layout, so that the X server has the letters to type.
    if (x11) {
        ASSERT_EQ(std::system("setxkbmap -layout ru"), 0);
    }
    std::thread user([&] {
        ASSERT_TRUE(
            Eventually([&] { return backend_.Frame() && backend_.Frame()->isActiveWindow(); }));
        // A list open, its button holding the focus: there Qt's menu bar lost the shared key.
        ASSERT_TRUE(ChooseFromMenu(QString::fromUtf8("Список Должность")));
        ASSERT_TRUE(Eventually([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && FrameArea()->subWindowList().size() == 1 &&
                   FrameArea()->subWindowList().front()->isAncestorOf(focus);
        }));
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string("Alt+") + press.xdotool + " to open " + press.opens);
            if (x11) {
                // Alt first, the letter a moment later, as fingers press them.
                const std::string keys = std::string("xdotool keydown alt sleep 0.1 key ") +
                                         press.xdotool + " sleep 0.1 keyup alt";
                ASSERT_EQ(std::system(keys.c_str()), 0);
            } else {
                OnGui([&] {
                    QWidget* target = QApplication::activePopupWidget();
                    if (!target) target = backend_.Frame()->focusWidget();
                    if (!target) target = backend_.Frame();
                    const QChar letter(press.letter);
                    QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(press.letter),
                                        QString(letter.toLower()), Qt::AltModifier);
                    return true;
                });
            }
            const QString wanted = QString::fromUtf8(press.opens);
            EXPECT_TRUE(Eventually([&] { return OpenMenu() == wanted; }))
                << "open: " << OnGui([] { return OpenMenu(); }).toStdString();
            EXPECT_TRUE(OnGui([&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->activeAction() == menu->actions().value(0);
            })) << "on its first item";
        }
        OnGui([] {
            QApplication::activePopupWidget()->close();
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
