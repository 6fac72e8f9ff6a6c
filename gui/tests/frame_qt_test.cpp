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
#include <chrono>
#include <functional>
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

}  // namespace
}  // namespace gui
