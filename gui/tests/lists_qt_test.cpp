// The positions list through the real widgets: chosen from the frame's menu, a record added
// through its form, and the new row shown in the list's widget. The program runs as main() runs
// it; the test's own thread acts as the user on the GUI thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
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

using tests::ClickButton;
using tests::Eventually;
using tests::OnGui;

// Shares the Qt program fixture; the prefix given here names the working folder, so this suite's
// data files and INI stay apart from those of other suites.
class QtLists : public tests::QtProgramTest {
  protected:
    QtLists() : QtProgramTest("tessik-qt-lists") {}
    // The base SetUp runs first because it installs the backend and message boxes and registers
    // the frame as Main. The list starters are registered after it, as the fixture's rule asks.
    void SetUp() override {
        QtProgramTest::SetUp();
        app::procedures::RegisterListMenuStarters();
    }
};

TEST_F(QtLists, APositionAddedThroughTheFormIsShownInTheList) {
    const QString listTitle = QString::fromUtf8("Список должностей");
    std::thread user([&] {
        ASSERT_TRUE(Eventually([&] { return backend_.Frame() != nullptr; }));
        ASSERT_TRUE(ChooseFromMenu(QString::fromUtf8("Список Должность")));
        ASSERT_TRUE(Eventually([&] { return ChildTitled(listTitle) != nullptr; }));
        // ClickButton runs on the GUI thread. Its false, when the list shows no "&Добавить", fails
        // the test at once instead of waiting for the button.
        ASSERT_TRUE(OnGui(
            [&] { return ClickButton(ChildTitled(listTitle), QString::fromUtf8("&Добавить")); }));
        const QString formTitle = QString::fromUtf8("Добаление записи в файл Dol .");
        ASSERT_TRUE(Eventually([&] { return ChildTitled(formTitle) != nullptr; }));
        ASSERT_TRUE(OnGui([&] {
            // findChildren returns the entries in the order the form created them. The three texts
            // therefore go to the first, second and third entry in that order.
            const QList<QLineEdit*> entries = ChildTitled(formTitle)->findChildren<QLineEdit*>();
            if (entries.size() != 3) return false;
            const char* const typed[] = {"7", "Боцман", "Boatswain"};
            for (int i = 0; i < 3; ++i) {
                entries[i]->setText(QString::fromUtf8(typed[i]));
                // setText alone neither marks the entry modified nor emits editingFinished. Both
                // lines imitate the user's typing so that the backend reports the value; an
                // unmodified entry reports nothing.
                entries[i]->setModified(true);
                emit entries[i]->editingFinished();
            }
            return ClickButton(ChildTitled(formTitle), "OK");
        }));
        EXPECT_TRUE(Eventually([&] {
            QMdiSubWindow* list = ChildTitled(listTitle);
            auto* rows = list ? list->findChild<QTreeWidget*>() : nullptr;
            // Exactly one row is expected: the one just added. Columns 1 and 2 are compared after
            // trimming because runtime values can arrive padded with blanks to their field width.
            return rows && rows->topLevelItemCount() == 1 &&
                   rows->topLevelItem(0)->text(1).trimmed() == QString::fromUtf8("Боцман") &&
                   rows->topLevelItem(0)->text(2).trimmed() == "Boatswain";
        }));
        ChooseExit();
    });
    // The program runs here, on the GUI thread, until the user thread chooses exit. A regular exit
    // answers status 0.
    EXPECT_EQ(RunProgramWhile(user), 0);
    // Windows the program closed last may still wait for deferred deletion. Flushing them here
    // keeps their widgets from outliving this test in the single QApplication that every test
    // shares.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opened from the menu a list chooses nothing for anyone: its "&Выбрать" is there but greyed.
TEST_F(QtLists, ListsOpenedFromTheMenuOfferNoChoice) {
    struct Case {
        const char* item;
        const char* title;
    };
    const Case cases[] = {{"Список Должность", "Список должностей"},
                          {"Список Порты", "Список портов"}};
    std::thread user([&] {
        ASSERT_TRUE(Eventually([&] { return backend_.Frame() != nullptr; }));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.item);
            const QString title = QString::fromUtf8(c.title);
            ASSERT_TRUE(ChooseFromMenu(QString::fromUtf8(c.item)));
            ASSERT_TRUE(Eventually([&] { return ChildTitled(title) != nullptr; }));
            // A missing button also answers false. The wait therefore lasts both while the button
            // is not yet built and while it is still enabled.
            EXPECT_TRUE(Eventually([&] {
                for (auto* button : ChildTitled(title)->findChildren<QAbstractButton*>()) {
                    if (button->text() == QString::fromUtf8("&Выбрать")) {
                        return !button->isEnabled();
                    }
                }
                return false;
            }));
        }
        ChooseExit();
    });
    EXPECT_EQ(RunProgramWhile(user), 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace gui
