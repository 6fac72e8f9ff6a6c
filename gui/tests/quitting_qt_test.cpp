// Quitting through the real widgets with a form open over its list: "Выход" or the frame's close
// box asks every window to close, innermost first, and the program ends; "No" to "Changes will be
// lost!" keeps the frame, the list and the form with what was typed. The program runs as main()
// runs it; the test's own thread acts as the user on the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <thread>

#include "app/procedures/procedures.h"
#include "gui/tests/gui_test_support.h"
#include "testsupport/quit_cases.h"

namespace gui {
namespace {

using tests::ClickButton;
using tests::Eventually;
using tests::OnGui;

using testsupport::LostChangesAnswer;
using testsupport::QuitOver;

class QtQuitting : public tests::QtProgramTest,
                   public ::testing::WithParamInterface<testsupport::QuitParam> {
  protected:
    QtQuitting() : QtProgramTest("tessik-qt-quitting") {}
    void SetUp() override {
        QtProgramTest::SetUp();
        app::procedures::RegisterListMenuStarters();
    }

    // The open child whose title starts with `start`; null while there is none. GUI thread.
    QMdiSubWindow* ChildStarting(const QString& start) const {
        for (QMdiSubWindow* window : FrameArea()->subWindowList()) {
            if (window->windowTitle().startsWith(start)) return window;
        }
        return nullptr;
    }
    // From the user's thread: opens the list from the menu and its insert form; answers the
    // form's title, empty when it did not come.
    QString OpenInsertForm(const char* menuItem, const char* listTitle) {
        const QString list = QString::fromUtf8(listTitle);
        if (!ChooseFromMenu(QString::fromUtf8(menuItem))) return {};
        if (!Eventually([&] { return ChildTitled(list) != nullptr; })) return {};
        OnGui([&] { return ClickButton(ChildTitled(list), QString::fromUtf8("&Добавить")); });
        const QString insert = QString::fromUtf8("Добаление записи в файл");
        QString title;
        Eventually([&] {
            if (QMdiSubWindow* form = ChildStarting(insert)) title = form->windowTitle();
            return !title.isEmpty();
        });
        return title;
    }
    // From the user's thread: "Выход" or the frame's close box.
    void Quit(bool closeBox) {
        if (!closeBox) return ChooseExit();
        OnGui([&] { return backend_.Frame()->close(); });
    }
    // From the user's thread: answers the box about lost changes once it shows.
    bool AnswerChangesLost(QMessageBox::StandardButton button) {
        return Eventually([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->windowTitle() != "Changes will be lost!") return false;
            box->button(button)->click();
            return true;
        });
    }

    bool quitting_ = false;  // the user has quit once

    // From the user's thread: opens the case's windows, quits, and answers as the case says.
    void ActThenQuit() {
        const auto& [c, closeBox] = GetParam();
        const QString typed = QString::fromUtf8("Одесса");
        ASSERT_TRUE(Eventually([&] { return backend_.Frame() != nullptr; }));
        const QString form = c.over == QuitOver::LookUpOverForm
                                 ? OpenInsertForm("Шапка судовой роли", "Список судов")
                                 : OpenInsertForm("Список Порты", "Список портов");
        ASSERT_FALSE(form.isEmpty());
        if (c.over == QuitOver::LookUpOverForm) {
            ASSERT_TRUE(OnGui([&] { return ClickButton(ChildTitled(form), "..."); }));
            // The list, the form and the look-up.
            ASSERT_TRUE(Eventually([&] { return FrameArea()->subWindowList().size() == 3; }));
        }
        if (c.over == QuitOver::FormChanged) {
            // Typed into the entry, which keeps the focus: the clerk quits straight away.
            ASSERT_TRUE(OnGui([&] {
                QList<QLineEdit*> entries = ChildTitled(form)->findChildren<QLineEdit*>();
                if (entries.size() < 2) return false;
                FrameArea()->setActiveSubWindow(ChildTitled(form));
                entries[1]->setFocus();
                entries[1]->setText(typed);
                entries[1]->setModified(true);
                return true;
            }));
        }
        quitting_ = true;
        Quit(closeBox);
        if (c.answer == LostChangesAnswer::No) {
            ASSERT_TRUE(AnswerChangesLost(QMessageBox::No));
            EXPECT_TRUE(Eventually([&] {
                QMdiSubWindow* open = ChildTitled(form);
                return backend_.Frame() && backend_.Frame()->isVisible() && open &&
                       open->findChildren<QLineEdit*>().value(1)->text() == typed;
            }));
            // The frame still takes menu choices.
            ASSERT_TRUE(ChooseFromMenu(QString::fromUtf8("Список Должность")));
            EXPECT_TRUE(Eventually(
                [&] { return ChildTitled(QString::fromUtf8("Список должностей")) != nullptr; }));
            Quit(closeBox);
        }
        if (c.answer != LostChangesAnswer::None) {
            ASSERT_TRUE(AnswerChangesLost(QMessageBox::Yes));
        }
    }
};

TEST_P(QtQuitting, EndsTheProgramOrKeepsTheRefusingForm) {
    std::thread user([&] {
        ActThenQuit();
        // A step failed before the user quit: the program is ended so that the test can report.
        if (!quitting_) ChooseExit();
    });
    // A window left open on any thread would keep the program from ending.
    EXPECT_EQ(RunProgramWhile(user), 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

INSTANTIATE_TEST_SUITE_P(Quitting, QtQuitting, testsupport::QuitParams(),
                         testsupport::QuitParamName);

}  // namespace
}  // namespace gui
