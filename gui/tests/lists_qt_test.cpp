// The positions list through the real widgets: chosen from the frame's menu, a record added
// through its form, and the new row shown in the list's widget. The program runs as main() runs
// it; the test's own thread acts as the user on the GUI thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <thread>

#include "app/procedures/main_frame.h"
#include "app/procedures/procedures.h"
#include "app/program/program_module.h"
#include "gui/qt_backend.h"
#include "gui/qt_message_boxes.h"
#include "gui/tests/gui_test_support.h"
#include "runtime/opened_window.h"

namespace gui {
namespace {

using tests::Eventually;
using tests::FindAction;
using tests::OnGui;

QMdiSubWindow* SubWindowTitled(QMdiArea* area, const QString& title) {
    for (QMdiSubWindow* window : area->subWindowList()) {
        if (window->windowTitle() == title) return window;
    }
    return nullptr;
}

bool ClickButton(QWidget* holder, const QString& text) {
    for (auto* button : holder->findChildren<QAbstractButton*>()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

class QtLists : public tests::QtProgramTest {
  protected:
    QtLists() : QtProgramTest("tessik-qt-lists") {}
    void SetUp() override {
        QtProgramTest::SetUp();
        app::procedures::RegisterListMenuStarters();
    }
};

TEST_F(QtLists, APositionAddedThroughTheFormIsShownInTheList) {
    const QString listTitle = QString::fromUtf8("Список должностей");
    std::thread user([&] {
        ASSERT_TRUE(Eventually([&] { return backend_.Frame() != nullptr; }));
        auto area = [&] { return qobject_cast<QMdiArea*>(backend_.Frame()->centralWidget()); };
        ASSERT_TRUE(OnGui([&] {
            QAction* item =
                FindAction(backend_.Frame()->menuBar(), QString::fromUtf8("Список Должность"));
            if (item) item->trigger();
            return item != nullptr;
        }));
        ASSERT_TRUE(Eventually([&] { return SubWindowTitled(area(), listTitle) != nullptr; }));
        ASSERT_TRUE(OnGui([&] {
            return ClickButton(SubWindowTitled(area(), listTitle), QString::fromUtf8("&Добавить"));
        }));
        const QString formTitle = QString::fromUtf8("Добаление записи в файл Dol .");
        ASSERT_TRUE(Eventually([&] { return SubWindowTitled(area(), formTitle) != nullptr; }));
        ASSERT_TRUE(OnGui([&] {
            const QList<QLineEdit*> entries =
                SubWindowTitled(area(), formTitle)->findChildren<QLineEdit*>();
            if (entries.size() != 3) return false;
            const char* const typed[] = {"7", "Боцман", "Boatswain"};
            for (int i = 0; i < 3; ++i) {
                entries[i]->setText(QString::fromUtf8(typed[i]));
                entries[i]->setModified(true);
                emit entries[i]->editingFinished();
            }
            return ClickButton(SubWindowTitled(area(), formTitle), "OK");
        }));
        EXPECT_TRUE(Eventually([&] {
            QMdiSubWindow* list = SubWindowTitled(area(), listTitle);
            auto* rows = list ? list->findChild<QTreeWidget*>() : nullptr;
            return rows && rows->topLevelItemCount() == 1 &&
                   rows->topLevelItem(0)->text(1).trimmed() == QString::fromUtf8("Боцман") &&
                   rows->topLevelItem(0)->text(2).trimmed() == "Boatswain";
        }));
        ChooseExit();
    });
    EXPECT_EQ(RunProgramWhile(user), 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace gui
