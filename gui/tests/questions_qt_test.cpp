// Every question the clerk can meet on the positions list, closed by any way other than its
// buttons: its window's close box, Alt+F4, or Escape. Each answers as Escape does (No), so the
// record stays and the typed form stays open with what was typed. Under a window manager (xcb,
// scripts/with-window-manager.sh) the close box is clicked and the keys are pressed through the X
// server, as the clerk does; without one (offscreen) the box is closed as Qt closes it when the
// window manager asks, Escape is typed into it, and Alt+F4, which only a window manager knows,
// is skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/dictionary/files.h"
#include "app/procedures/procedures.h"
#include "app/program/process.h"
#include "gui/tests/gui_test_support.h"
#include "gui/text_codec.h"
#include "gui/window_placement.h"

namespace gui {
namespace {

using tests::ClickButton;
using tests::Eventually;
using tests::OnGui;

enum class Question {
    ConfirmDelete,
    ChangesLost,
    ChangesLostWhileQuitting,
    RecordChanged,
    UpdateError
};
enum class Way { CloseBox, AltF4, Escape };

struct QuestionCase {
    const char* name;
    Question question;
    const char* title;  // the box's caption
};

constexpr QuestionCase kQuestions[] = {
    {"ConfirmDelete", Question::ConfirmDelete, "Confirm Delete"},
    {"ChangesLost", Question::ChangesLost, "Changes will be lost!"},
    {"ChangesLostWhileQuitting", Question::ChangesLostWhileQuitting, "Changes will be lost!"},
    {"RecordChanged", Question::RecordChanged, "Record Changed"},
    {"UpdateError", Question::UpdateError, "Record Update Error"},
};

using QuestionParam = std::tuple<QuestionCase, Way>;

std::string ParamName(const ::testing::TestParamInfo<QuestionParam>& info) {
    const char* ways[] = {"ByCloseBox", "ByAltF4", "ByEscape"};
    return std::string(std::get<0>(info.param).name) +
           ways[static_cast<int>(std::get<1>(info.param))];
}

bool UnderWindowManager() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// A position record of the Dol file: code, name and English name, cp1251, blank-padded.
std::string DolRecord(int code, const char* name, const char* english) {
    std::string record(42, ' ');
    record[0] = static_cast<char>(code & 0xFF);
    record[1] = static_cast<char>(code >> 8);
    const std::string cp1251 = ToRuntimeText(QString::fromUtf8(name));
    record.replace(2, cp1251.size(), cp1251);
    record.replace(22, std::strlen(english), english);
    return record;
}

class QuestionClosed : public tests::QtProgramTest,
                       public ::testing::WithParamInterface<QuestionParam> {
  protected:
    QuestionClosed() : QtProgramTest("tessik-qt-questions") {}
    void SetUp() override {
        QtProgramTest::SetUp();
        app::procedures::RegisterListMenuStarters();
        // One position, put in as another program would, before the program starts.
        const auto file = Dol().MakeDriver();
        ASSERT_EQ(file->Open(Dol().Path(), {}), runtime::data::FileStatus::Ok);
        ASSERT_EQ(file->Insert(DolRecord(1, "Кок", "Cook").data(), &position_),
                  runtime::data::FileStatus::Ok);
    }

    static runtime::data::FileStructure& Dol() {
        return app::dictionary::File(app::dictionary::FileId::Dol);
    }
    // The records in DOL.hvn now, read by a handle of the test's own.
    static std::vector<std::string> StoredNames() {
        const auto file = Dol().MakeDriver();
        std::vector<std::string> names;
        if (file->Open(Dol().Path(), {}) != runtime::data::FileStatus::Ok) return names;
        std::vector<runtime::data::StoredRecord> rows;
        file->Read({}, nullptr, false, runtime::data::Direction::Forward, 100, &rows);
        for (const auto& row : rows) names.push_back(row.bytes.substr(2, 20));
        return names;
    }

    QMdiSubWindow* List() const { return ChildTitled(QString::fromUtf8("Список должностей")); }
    QMdiSubWindow* Form() const {
        return ChildTitled(QString::fromUtf8("Изменение записи в файле Dol ."));
    }
    // The name entry of the open form, null while there is none. GUI thread.
    QLineEdit* NameEntry() const {
        QMdiSubWindow* form = Form();
        return form ? form->findChildren<QLineEdit*>().value(1) : nullptr;
    }
    // The question box now shown, null while there is none. GUI thread.
    static QMessageBox* Box(const char* title) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->windowTitle() == QString::fromUtf8(title) && box->isVisible() ? box
                                                                                         : nullptr;
    }

    // From the user's thread: clicks the button `text` of `window` (List() or Form()); false when
    // that window is not open.
    bool Click(QMdiSubWindow* (QuestionClosed::*window)() const, const char* text) {
        return OnGui([&] {
            QMdiSubWindow* open = (this->*window)();
            return open != nullptr && ClickButton(open, QString::fromUtf8(text));
        });
    }

    // From the user's thread: opens the change form of the one position and types a new name.
    void OpenFormAndType() {
        ASSERT_TRUE(Click(&QuestionClosed::List, "&Изменить"));
        ASSERT_TRUE(Eventually([&] { return NameEntry() != nullptr; }));
        ASSERT_TRUE(OnGui([&] {
            QLineEdit* entry = NameEntry();
            FrameArea()->setActiveSubWindow(Form());
            entry->setFocus();
            entry->setText(typed_);
            entry->setModified(true);
            emit entry->editingFinished();
            return true;
        }));
    }

    // From the user's thread: brings the case's question up.
    void Ask(Question question) {
        if (question == Question::ConfirmDelete) {
            ASSERT_TRUE(Click(&QuestionClosed::List, "&Удалить"));
            return;
        }
        OpenFormAndType();
        switch (question) {
            case Question::ChangesLost:
                Click(&QuestionClosed::Form, "Отменить");
                break;
            case Question::ChangesLostWhileQuitting:
                ChooseExit();
                break;
            case Question::RecordChanged: {
                // Another workstation changes the record under the open form.
                const auto other = Dol().MakeDriver();
                ASSERT_EQ(other->Open(Dol().Path(), {}), runtime::data::FileStatus::Ok);
                ASSERT_EQ(other->Update(position_, DolRecord(1, "Кок 2", "Cook 2").data()),
                          runtime::data::FileStatus::Ok);
                Click(&QuestionClosed::Form, "OK");
                break;
            }
            case Question::UpdateError:
                ASSERT_TRUE(std::filesystem::remove(Dol().Path()));
                Click(&QuestionClosed::Form, "OK");
                break;
            case Question::ConfirmDelete:
                break;
        }
    }

    // From the user's thread: closes the box titled `title` the way of the case.
    void CloseBox(const char* title, Way way) {
        ASSERT_TRUE(Eventually([&] { return Box(title) && Box(title)->isActiveWindow(); }))
            << "no active box " << title;
        if (!UnderWindowManager()) {
            OnGui([&] {
                if (way == Way::Escape) {
                    QTest::keyClick(Box(title), Qt::Key_Escape);
                } else {
                    Box(title)->close();
                }
                return true;
            });
            return;
        }
        if (way == Way::CloseBox) {
            // The window manager's close button, at the right end of the box's title bar, once
            // the box's decorations (or, until the window manager tells them, the frame's) are
            // known.
            ASSERT_TRUE(Eventually([&] { return !DecorationsOf(*Box(title)).isNull(); }))
                << "no window manager decorates the windows";
            // Clicked as a clerk does, not the instant the box shows: a window manager still
            // placing it lets the click pass (then the clerk clicks again, where the box now is).
            for (int attempt = 0; attempt < 5 && OnGui([&] { return Box(title) != nullptr; });
                 ++attempt) {
                const QPoint button = OnGui([&] {
                    const QMargins decorations = DecorationsOf(*Box(title));
                    const QRect outer = Box(title)->geometry().marginsAdded(decorations);
                    return QPoint(outer.right() - decorations.top() / 2 - 2,
                                  outer.top() + decorations.top() / 2);
                });
                const std::string click = "xdotool sleep 0.5 mousemove " +
                                          std::to_string(button.x()) + " " +
                                          std::to_string(button.y()) + " sleep 0.2 click 1";
                ASSERT_EQ(std::system(click.c_str()), 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        } else {
            const char* keys = way == Way::AltF4 ? "xdotool key alt+F4" : "xdotool key Escape";
            ASSERT_EQ(std::system(keys), 0);
        }
    }

    // From the user's thread: the case's whole walk.
    void Walk() {
        const auto& [c, way] = GetParam();
        ASSERT_TRUE(Eventually([&] { return backend_.Frame() != nullptr; }));
        ASSERT_TRUE(ChooseFromMenu(QString::fromUtf8("Список Должность")));
        ASSERT_TRUE(Eventually([&] {
            auto* rows = List() ? List()->findChild<QTreeWidget*>() : nullptr;
            return rows && rows->topLevelItemCount() == 1;
        }));
        Ask(c.question);
        CloseBox(c.title, way);
        ASSERT_TRUE(Eventually([&] { return Box(c.title) == nullptr; }));
        if (c.question == Question::ConfirmDelete) {
            EXPECT_TRUE(Eventually([&] {
                auto* rows = List() ? List()->findChild<QTreeWidget*>() : nullptr;
                return rows && rows->topLevelItemCount() == 1 &&
                       rows->topLevelItem(0)->text(1).trimmed() == QString::fromUtf8("Кок");
            }));
            return;
        }
        // The form stays, with what was typed, over a list and a frame that still answer.
        ASSERT_TRUE(Eventually([&] { return NameEntry() && NameEntry()->text() == typed_; }));
        EXPECT_TRUE(OnGui([&] { return backend_.Frame()->isVisible() && List() != nullptr; }));
        // The clerk gives up the form after all.
        ASSERT_TRUE(Click(&QuestionClosed::Form, "Отменить"));
        ASSERT_TRUE(Eventually([&] {
            QMessageBox* box = Box("Changes will be lost!");
            if (box) box->button(QMessageBox::Yes)->click();
            return box != nullptr;
        }));
        EXPECT_TRUE(Eventually([&] { return Form() == nullptr; }));
    }

    // From the user's thread: ends the program whatever the walk left open (a step that failed
    // may leave a box up): a box about lost changes is answered Yes, any other No, and "Выход" is
    // chosen once. A box that answered Yes may have ended the program already.
    void Quit() {
        bool chosen = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (OnGui([&] { return backend_.Frame() != nullptr; }) &&
               std::chrono::steady_clock::now() < giveUp) {
            const bool boxUp = OnGui([&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible()) return false;
                const bool lost = box->windowTitle() == "Changes will be lost!";
                QAbstractButton* button = box->button(lost ? QMessageBox::Yes : QMessageBox::No);
                (button ? button : box->buttons().value(0))->click();
                return true;
            });
            if (!boxUp && !chosen) {
                ChooseExit();
                chosen = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    static runtime::WaitPump Pump() {
        return [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
    }

    const QString typed_ = QString::fromUtf8("Повар");
    std::int64_t position_ = 0;
};

TEST_P(QuestionClosed, AnswersNoAndKeepsTheRecordAndTheForm) {
    const auto& [c, way] = GetParam();
    if (way == Way::AltF4 && !UnderWindowManager()) {
        GTEST_SKIP() << "Alt+F4 is the window manager's: scripts/with-window-manager.sh";
    }
    std::atomic<bool> walked = false;
    std::thread user([&] {
        Walk();
        Quit();
        walked = true;
    });
    const int status = app::RunProgramProcess(Pump());
    // The user's thread still asks the GUI thread after an early end: it is answered until done.
    while (!walked) Pump()();
    user.join();
    EXPECT_EQ(status, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::string kept = c.question == Question::UpdateError     ? ""
                             : c.question == Question::RecordChanged ? "Кок 2"
                                                                     : "Кок";
    if (!kept.empty()) {
        // Nothing deleted, and the other workstation's change not overwritten.
        std::string expected = ToRuntimeText(QString::fromUtf8(kept.c_str()));
        expected.resize(20, ' ');
        EXPECT_EQ(StoredNames(), std::vector<std::string>{expected});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryQuestion, QuestionClosed,
                         ::testing::Combine(::testing::ValuesIn(kQuestions),
                                            ::testing::Values(Way::CloseBox, Way::AltF4,
                                                              Way::Escape)),
                         ParamName);

}  // namespace
}  // namespace gui
