// The Qt backend through real widgets (run with QT_QPA_PLATFORM=offscreen): windows shown and
// closed from a runtime thread, the Russian texts, and the user's actions (the history key
// among them) coming back.
#include "gui/qt_backend.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gui/dialog_units.h"
#include "gui/key_codes.h"
#include "gui/qt_front_end.h"
#include "gui/qt_message_boxes.h"
#include "gui/standard_actions.h"
#include "gui/text_codec.h"
#include "gui/window_placement.h"
#include "runtime/opened_window.h"
#include "runtime/threads.h"

namespace gui {
namespace {

using runtime::ControlKind;
using runtime::ControlSpec;
using runtime::StandardAction;
using runtime::UserAction;
using runtime::WindowStructure;

// Lets Qt work until `done` holds; false when it never does within a generous bound.
bool WaitUntil(const std::function<bool()>& done) {
    // Unlike Eventually, this runs on the GUI thread itself and pumps events between checks, 10 ms
    // at a time, for up to 20 seconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Test literals are written in UTF-8, but the backend takes runtime text. The TextCodec test below
// pins that encoding as cp1251.
std::string Cp(const char* utf8) {
    return ToRuntimeText(QString::fromUtf8(utf8));
}

// Builds one control of a structure. parent is the 1-based number of the control it sits in, or 0
// for the window itself. Both text and tip are converted to runtime text.
ControlSpec Control(ControlKind kind, int parent, const char* text, const char* tip = "",
                    StandardAction action = StandardAction::None) {
    ControlSpec control;
    control.kind = kind;
    control.parent = parent;
    control.text = Cp(text);
    control.tip = Cp(tip);
    control.action = action;
    return control;
}

// 1 menu bar, 2 "&Файл", 3 "&Выход", 4 "&Окно", 5 "&Каскад", 6 separator, 7 "Раскрыть",
// 8 "Список Должность".
std::shared_ptr<WindowStructure> FrameStructure() {
    auto frame = std::make_shared<WindowStructure>();
    frame->kind = runtime::WindowKind::ApplicationFrame;
    frame->caption = Cp("Приложение \"Судовая роль\"");
    frame->icon = "CINDRAL.ICO";
    frame->font = "MS Sans Serif";
    frame->at = {0, 0, 500, 300};
    // A control's number is its 1-based place in this vector. "Список Должность" has parent 1, the
    // menu bar, so it stands on the bar beside the two menus.
    frame->controls = {
        Control(ControlKind::MenuBar, 0, ""),
        Control(ControlKind::Menu, 1, "&Файл"),
        Control(ControlKind::Item, 2, "&Выход", "Выход из приложения", StandardAction::Close),
        Control(ControlKind::Menu, 1, "&Окно", "Работа с Окнами."),
        Control(ControlKind::Item, 4, "&Каскад", "Положить друг на друга все открытые окна",
                StandardAction::CascadeWindows),
        Control(ControlKind::Separator, 4, ""),
        Control(ControlKind::Item, 4, "Раскрыть", "Сделать все открытые окна видимыми",
                StandardAction::TileWindows),
        Control(ControlKind::Item, 1, "Список Должность", "Список Должность"),
    };
    return frame;
}

// 1 entry of Kod, 2 sheet, 3 tab, 4 button on the tab, 5 tab, 6 list, 7 close button.
std::shared_ptr<WindowStructure> ChildStructure() {
    auto child = std::make_shared<WindowStructure>();
    child->kind = runtime::WindowKind::MdiChild;
    child->caption = Cp("Список должностей");
    child->at = {10, 10, 300, 180};
    child->controls = {
        Control(ControlKind::Entry, 0, "", "Код"),
        Control(ControlKind::Sheet, 0, ""),
        Control(ControlKind::Tab, 2, "Сортировка на русском языке"),
        Control(ControlKind::Button, 3, "&Выбрать"),
        Control(ControlKind::Tab, 2, "Сортировка на английском языке"),
        Control(ControlKind::List, 0, "", "Список записей"),
        Control(ControlKind::Button, 0, "Закрыть", "", StandardAction::Close),
    };
    // Index 0 is control 1, and index 5 is control 6, the list. Positions are in dialog units,
    // which the backend converts to pixels from the window's font.
    child->controls[0].use = "Kod";
    child->controls[0].at = {4, 4, 40, 12};
    child->controls[1].at = {4, 20, 280, 60};
    child->controls[3].at = {10, 40, 50, 14};
    runtime::ListColumn column;
    column.heading = Cp("Должность");
    column.width = 85;
    // Two columns share one heading and a width of 85, so rows of two cells fill the list.
    child->controls[5].format.columns = {column, column};
    child->controls[5].at = {4, 84, 280, 70};
    child->controls[6].at = {230, 160, 50, 14};
    return child;
}

// An MDI child at `at` with the controls given, each at its place.
std::shared_ptr<WindowStructure> FormWith(
    runtime::DialogRect at, std::vector<std::pair<ControlSpec, runtime::DialogRect>> controls) {
    auto form = std::make_shared<WindowStructure>();
    form->kind = runtime::WindowKind::MdiChild;
    form->at = at;
    for (auto& [control, place] : controls) {
        control.at = place;
        form->controls.push_back(std::move(control));
    }
    return form;
}

// ShowWindow takes a snapshot, not a structure. The structure is wrapped in a runtime::Window only
// so that SnapshotOf can take one under the given id.
runtime::WindowSnapshot Snapshot(runtime::WindowId id, std::shared_ptr<WindowStructure> structure) {
    const runtime::Window window(std::move(structure));
    return runtime::SnapshotOf(id, window);
}

// sendEvent delivers the key at once, bypassing the event queue. The backend's handling, and any
// report, is therefore done when PressKey returns, and tests read Actions() without waiting.
void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
}

class QtBackendTest : public ::testing::Test {
  protected:
    // The backend is given this recorder instead of the runtime's delivery, so every user action
    // it reports in these tests lands in the lists below.
    QtBackendTest() : backend([this](const UserAction& action) { Record(action); }) {}

    void Record(const UserAction& action) {
        std::lock_guard lock(mutex);
        // Placements are kept apart so that windows moving while they open do not disturb tests
        // that count actions. A Selected report keeps only its control number.
        if (action.kind == UserAction::Kind::Placement) {
            placements.push_back(action);
        } else if (action.kind == UserAction::Kind::Selected) {
            selections.push_back(action.control);
        } else {
            actions.push_back(action);
        }
    }
    std::vector<UserAction> Placements() {
        std::lock_guard lock(mutex);
        return placements;
    }
    std::vector<UserAction> Actions() {
        std::lock_guard lock(mutex);
        return actions;
    }
    // Calls the backend from a thread of its own, as a runtime thread does.
    void FromRuntimeThread(const std::function<void(runtime::UiBackend&)>& calls) {
        // The calls run while the GUI thread is blocked in join. The backend must therefore queue
        // its work for the GUI thread, and the effects show only once a WaitUntil pumps events.
        std::thread thread([&] { calls(backend); });
        thread.join();
    }
    QMdiArea* Area() { return backend.Find(kFrame)->MdiArea(); }
    // The frame must be shown first: the child is an MDI window placed in the frame's area. The
    // fatal ASSERT inside is why callers wrap this in ASSERT_NO_FATAL_FAILURE.
    void OpenFrameAndChild(std::shared_ptr<WindowStructure> child = ChildStructure()) {
        FromRuntimeThread([&](runtime::UiBackend& ui) {
            ui.ShowWindow(Snapshot(kFrame, FrameStructure()));
            ui.ShowWindow(Snapshot(kChild, child));
        });
        ASSERT_TRUE(WaitUntil([&] { return backend.OpenWindowCount() == 2; }));
    }

    // Tests that need more windows take kChild + n, so each window's id stays unique while others
    // are open.
    static constexpr runtime::WindowId kFrame = 1;
    static constexpr runtime::WindowId kChild = 2;
    std::mutex mutex;
    std::vector<UserAction> actions;
    std::vector<UserAction> placements;
    std::vector<int> selections;
    QtBackend backend;
};

TEST_F(QtBackendTest, FrameAndChildOpenAndCloseWithTheirTexts) {
    OpenFrameAndChild();
    QMainWindow* frame = backend.Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("Приложение \"Судовая роль\""));
    EXPECT_FALSE(frame->windowIcon().isNull());

    const QList<QAction*> bar = frame->menuBar()->actions();
    // There are three bar actions because the list item hangs directly on the bar. Control 8's
    // parent is 1.
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), QString::fromUtf8("&Файл"));
    EXPECT_EQ(bar[1]->text(), QString::fromUtf8("&Окно"));
    EXPECT_EQ(bar[1]->statusTip(), QString::fromUtf8("Работа с Окнами."));
    EXPECT_EQ(bar[2]->text(), QString::fromUtf8("Список Должность"));
    const QList<QAction*> windowMenu = bar[1]->menu()->actions();
    // The Window menu holds cascade, separator and tile in structure order. The separator counts
    // as an action.
    ASSERT_EQ(windowMenu.size(), 3);
    EXPECT_EQ(windowMenu[0]->text(), QString::fromUtf8("&Каскад"));
    EXPECT_EQ(windowMenu[0]->toolTip(),
              QString::fromUtf8("Положить друг на друга все открытые окна"));
    EXPECT_TRUE(windowMenu[1]->isSeparator());

    ASSERT_EQ(Area()->subWindowList().size(), 1);
    QMdiSubWindow* child = Area()->subWindowList().front();
    EXPECT_EQ(child->windowTitle(), QString::fromUtf8("Список должностей"));
    // ControlWidget takes the structure's 1-based numbers: 2 is the sheet and 6 is the list.
    auto* sheet = qobject_cast<QTabWidget*>(backend.Find(kChild)->ControlWidget(2));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->tabText(1), QString::fromUtf8("Сортировка на английском языке"));
    auto* list = qobject_cast<QTreeWidget*>(backend.Find(kChild)->ControlWidget(6));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->headerItem()->text(0), QString::fromUtf8("Должность"));
    EXPECT_EQ(list->toolTip(), QString::fromUtf8("Список записей"));

    // The child is closed and seen gone before the frame closes. After both closes the backend
    // must hold no open window.
    FromRuntimeThread([](runtime::UiBackend& ui) { ui.CloseWindow(kChild); });
    ASSERT_TRUE(WaitUntil([&] { return Area()->subWindowList().isEmpty(); }));
    FromRuntimeThread([](runtime::UiBackend& ui) { ui.CloseWindow(kFrame); });
    ASSERT_TRUE(WaitUntil([&] { return backend.Frame() == nullptr; }));
    EXPECT_EQ(backend.OpenWindowCount(), 0u);
}

TEST_F(QtBackendTest, ListShowsItsRowsAndHandsKeysAndTheRightButtonToTheProgram) {
    OpenFrameAndChild();
    FromRuntimeThread([](runtime::UiBackend& ui) {
        // Each row carries one runtime-text cell per column, in column order.
        ui.ListRowsChanged(kChild, 6, {{Cp("Кок"), "Cook"}, {Cp("Боцман"), "Boatswain"}});
    });
    auto* list = qobject_cast<QTreeWidget*>(backend.Find(kChild)->ControlWidget(6));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return list->topLevelItemCount() == 2; }));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QString::fromUtf8("Боцман"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QString::fromUtf8("Boatswain"));

    struct Press {
        int key;
        const char* text;
    };
    // Key 0 with a text stands for a printable character that has no Qt key code. The expected
    // reports are a PageDown key, that character's key, Accepted from Return, and then the right
    // mouse button.
    for (const Press& press :
         {Press{Qt::Key_PageDown, ""}, Press{0, "к"}, Press{Qt::Key_Return, ""}}) {
        QKeyEvent event(QEvent::KeyPress, press.key, Qt::NoModifier, QString::fromUtf8(press.text));
        QApplication::sendEvent(list, &event);
    }
    emit list->customContextMenuRequested(QPoint(5, 5));
    ASSERT_TRUE(WaitUntil([&] { return Actions().size() >= 4; }));
    const std::vector<UserAction> seen = Actions();
    EXPECT_EQ(seen[0].kind, UserAction::Kind::Key);
    EXPECT_EQ(seen[0].keyCode, runtime::key::kPageDown);
    EXPECT_EQ(seen[1].kind, UserAction::Kind::Key);
    // A typed character's key code is its single runtime byte. The cast to unsigned char keeps
    // bytes above 127 positive so that they compare equal.
    EXPECT_EQ(seen[1].keyCode, static_cast<unsigned char>(Cp("к")[0]));
    EXPECT_EQ(seen[1].control, 6);
    EXPECT_EQ(seen[2].kind, UserAction::Kind::Accepted);
    EXPECT_EQ(seen[2].control, 6);
    EXPECT_EQ(seen[3].keyCode, runtime::key::kMouseRight);
}

TEST_F(QtBackendTest, AListLeftBehindByItsClosedWindowReportsNothing) {
    OpenFrameAndChild();
    QPointer<QWidget> list = backend.Find(kChild)->ControlWidget(6);
    FromRuntimeThread([](runtime::UiBackend& ui) { ui.CloseWindow(kChild); });
    // Only queued meta-calls are delivered here. They carry the close, but the widget's
    // DeferredDelete stays pending, so the list still exists, detached from any window, when the
    // key reaches it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // the close, nothing more
    ASSERT_EQ(backend.Find(kChild), nullptr);
    ASSERT_FALSE(list.isNull()) << "its deletion is deferred";
    PressKey(list, Qt::Key_PageDown, Qt::NoModifier, {});
    EXPECT_TRUE(Actions().empty());
}

// All changes are sent from one thread. Waiting only for the last one, hiding control 7, and then
// checking the earlier ones relies on the backend applying them in the order sent.
TEST_F(QtBackendTest, ChangesFromTheRuntimeReachTheWidgetsInOrder) {
    OpenFrameAndChild();
    FromRuntimeThread([](runtime::UiBackend& ui) {
        ui.ScreenValueChanged(kChild, 1, "1");
        // The second value sent to entry 1 must win over the first.
        ui.ScreenValueChanged(kChild, 1, Cp("Боцман"));
        // Control 0 is the window itself, so its text is the caption.
        ui.PropertyChanged(kChild, 0, runtime::prop::kText, Cp("Изменение"));
        ui.PropertyChanged(kChild, 4, runtime::prop::kText, Cp("&Взять"));
        // Choices are 1-based: choice 2 on the sheet is tab index 1.
        ui.ChoiceChanged(kChild, 2, 2);
        ui.PropertyChanged(kChild, 7, runtime::prop::kHide, "1");
        // Window 99 was never shown. The change must be dropped without effect on the open
        // windows.
        ui.ScreenValueChanged(99, 1, "ignored: no such window");
    });
    QtWindow* child = backend.Find(kChild);
    auto* entry = qobject_cast<QLineEdit*>(child->ControlWidget(1));
    ASSERT_TRUE(WaitUntil([&] { return child->ControlWidget(7)->isHidden(); }));
    EXPECT_EQ(entry->text(), QString::fromUtf8("Боцман"));
    EXPECT_EQ(child->TopWidget()->windowTitle(), QString::fromUtf8("Изменение"));
    EXPECT_EQ(qobject_cast<QPushButton*>(child->ControlWidget(4))->text(),
              QString::fromUtf8("&Взять"));
    EXPECT_EQ(qobject_cast<QTabWidget*>(child->ControlWidget(2))->currentIndex(), 1);
    EXPECT_TRUE(Actions().empty()) << "the program's own changes are not echoed as user actions";
}

// 1 entry of a 20-character text, 2 list drawn over the sheet, 3 sheet, 4 tab, 5 button on it.
TEST_F(QtBackendTest, WhatLiesOverTheSheetIsSeenAndTabsPlaceTheirControlsInWindowUnits) {
    auto structure = std::make_shared<WindowStructure>();
    structure->kind = runtime::WindowKind::MdiChild;
    structure->at = {10, 10, 300, 180};
    structure->controls = {
        Control(ControlKind::Entry, 0, ""),          Control(ControlKind::List, 0, ""),
        Control(ControlKind::Sheet, 0, ""),          Control(ControlKind::Tab, 3, "Лист 1"),
        Control(ControlKind::Button, 4, "&Выбрать"),
    };
    // Picture "s20" gives the entry a limit of 20 characters. Cp("Боцман") is 6 bytes, and 6 + 14
    // blanks fill those 20.
    structure->controls[0].picture = "s20";
    structure->controls[0].at = {4, 4, 88, 12};
    runtime::ListColumn column;
    column.heading = Cp("Должность");
    column.width = 85;
    structure->controls[1].format.columns = {column};
    // The list, control 2, at (8,40) 200x80, overlaps the sheet, control 3, at (4,20) 280x150. The
    // point (100,80) lies in both, so whichever widget is on top answers childAt.
    structure->controls[1].at = {8, 40, 200, 80};
    structure->controls[2].at = {4, 20, 280, 150};
    // Control 5 sits on the tab, yet its place is given in window units. It must therefore land at
    // (220,40) of the client, not offset by the sheet's or tab's own place.
    structure->controls[4].at = {220, 40, 50, 14};
    FromRuntimeThread([&](runtime::UiBackend& ui) {
        ui.ShowWindow(Snapshot(kFrame, FrameStructure()));
        ui.ShowWindow(Snapshot(kChild, structure));
        ui.ScreenValueChanged(kChild, 1, Cp("Боцман") + std::string(14, ' '));
    });
    ASSERT_TRUE(WaitUntil([&] { return backend.OpenWindowCount() == 2; }));
    QtWindow* child = backend.Find(kChild);
    auto* entry = qobject_cast<QLineEdit*>(child->ControlWidget(1));
    ASSERT_TRUE(WaitUntil([&] { return entry->text() == QString::fromUtf8("Боцман"); }))
        << "shown without the blanks that pad it";
    EXPECT_EQ(entry->maxLength(), 20);

    // An empty face at size 8 gives the same font the window's controls use, so these pixels match
    // the backend's.
    const DialogUnits units(FontFor("", 8));
    QWidget* client = child->ControlWidget(3)->parentWidget();
    QWidget* list = child->ControlWidget(2);
    QWidget* seen = client->childAt(units.X(100), units.Y(80));
    EXPECT_TRUE(seen == list || list->isAncestorOf(seen)) << "the sheet hides the list";
    EXPECT_EQ(child->ControlWidget(5)->mapTo(client, QPoint(0, 0)),
              QPoint(units.X(220), units.Y(40)));
}

// Every step here runs directly on the GUI thread. Reading Actions() right after, without a wait,
// relies on each report being made while the click or signal is handled.
TEST_F(QtBackendTest, UserActionsComeBackWithTheirValues) {
    OpenFrameAndChild();
    QtWindow* child = backend.Find(kChild);
    auto* entry = qobject_cast<QLineEdit*>(child->ControlWidget(1));
    entry->setText(QString::fromUtf8("Старпом"));
    entry->setModified(true);
    emit entry->editingFinished();
    emit entry->editingFinished();  // unchanged since: no second Accepted
    // A button reports Accepted with no value.
    qobject_cast<QPushButton*>(child->ControlWidget(4))->click();
    // Tab index 1 is reported as NewSelection with the 1-based choice 2.
    qobject_cast<QTabWidget*>(child->ControlWidget(2))->setCurrentIndex(1);
    backend.Find(kFrame)->ControlAction(8)->trigger();
    // Item 3 is "&Выход" with the Close standard action. It reports a CloseRequest for the frame,
    // not an Accepted.
    backend.Find(kFrame)->ControlAction(3)->trigger();
    // Closing the child's top widget only asks: the backend reports a CloseRequest and leaves the
    // window up.
    child->TopWidget()->close();

    const std::vector<UserAction> got = Actions();
    struct Expected {
        runtime::WindowId window;
        UserAction::Kind kind;
        int control;
        std::string value;
        int choice;
    } expected[] = {
        {kChild, UserAction::Kind::Accepted, 1, Cp("Старпом"), 0},
        {kChild, UserAction::Kind::Accepted, 4, "", 0},
        {kChild, UserAction::Kind::NewSelection, 2, "", 2},
        {kFrame, UserAction::Kind::Accepted, 8, "", 0},
        {kFrame, UserAction::Kind::CloseRequest, 0, "", 0},
        {kChild, UserAction::Kind::CloseRequest, 0, "", 0},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].window, expected[i].window);
        EXPECT_EQ(got[i].kind, expected[i].kind);
        EXPECT_EQ(got[i].control, expected[i].control);
        EXPECT_EQ(got[i].value, expected[i].value);
        EXPECT_EQ(got[i].choice, expected[i].choice);
    }
    EXPECT_FALSE(child->TopWidget()->isHidden()) << "only the runtime closes a window";
}

// 1 button, 2 prompt, 3 its entry.
TEST_F(QtBackendTest, SelectingAPromptSelectsTheEntryAfterIt) {
    // Control 1 is a button, control 2 a prompt, and control 3 the entry placed after the prompt.
    auto form =
        FormWith({10, 10, 200, 60}, {{Control(ControlKind::Button, 0, "OK"), {150, 40, 45, 14}},
                                     {Control(ControlKind::Prompt, 0, "Код:"), {4, 4, 40, 10}},
                                     {Control(ControlKind::Entry, 0, ""), {50, 4, 60, 12}}});
    ASSERT_NO_FATAL_FAILURE(OpenFrameAndChild(form));
    QtWindow* child = backend.Find(kChild);
    // The window is activated first because a widget in an inactive window never gets hasFocus.
    child->TopWidget()->activateWindow();
    child->ControlWidget(1)->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return child->ControlWidget(1)->hasFocus(); }));
    // Focusing the prompt must pass the focus on to the entry that follows it, as a label's
    // mnemonic does.
    FromRuntimeThread([](runtime::UiBackend& ui) { ui.FocusChanged(kChild, 2); });
    EXPECT_TRUE(WaitUntil([&] { return child->ControlWidget(3)->hasFocus(); }));
    FromRuntimeThread([](runtime::UiBackend& ui) { ui.ScreenValueChanged(kChild, 3, "0"); });
    // A value set and then focused arrives with all of its text selected, so the next key typed
    // replaces it.
    FromRuntimeThread([](runtime::UiBackend& ui) { ui.FocusChanged(kChild, 3); });
    auto* entry = qobject_cast<QLineEdit*>(child->ControlWidget(3));
    EXPECT_TRUE(WaitUntil([&] { return entry->selectedText() == "0"; }))
        << "typing replaces the value";
}

// 1 sheet, 2 tab "Лист 1" with 3 its entry, 4 tab "Лист 2" with 5 its entry.
TEST_F(QtBackendTest, SelectingAnEntryOnAnotherPageBringsThatPageForward) {
    auto form =
        FormWith({10, 10, 200, 100}, {{Control(ControlKind::Sheet, 0, ""), {4, 4, 190, 90}},
                                      {Control(ControlKind::Tab, 1, "Лист 1"), {}},
                                      {Control(ControlKind::Entry, 2, ""), {10, 30, 60, 12}},
                                      {Control(ControlKind::Tab, 1, "Лист 2"), {}},
                                      {Control(ControlKind::Entry, 4, ""), {10, 30, 60, 12}}});
    ASSERT_NO_FATAL_FAILURE(OpenFrameAndChild(form));
    QtWindow* child = backend.Find(kChild);
    child->TopWidget()->activateWindow();
    auto* sheet = qobject_cast<QTabWidget*>(child->ControlWidget(1));
    // With page 2, index 1, in front, entry 3 of page 1 is focused; then page 1 is in front and
    // entry 5 of page 2 is focused. Each entry's tab is numbered one before it, hence entry - 1.
    for (int page : {2, 1}) {  // a page chosen by the user, then the refused entry on the other
        const int entry = page == 1 ? 5 : 3;
        SCOPED_TRACE(entry);
        sheet->setCurrentIndex(page - 1);
        FromRuntimeThread([entry](runtime::UiBackend& ui) {
            ui.ScreenValueChanged(kChild, entry, "29.02.2023");
            ui.FocusChanged(kChild, entry);
        });
        auto* typedInto = qobject_cast<QLineEdit*>(child->ControlWidget(entry));
        EXPECT_TRUE(WaitUntil([&] { return typedInto->hasFocus(); }));
        EXPECT_EQ(sheet->currentWidget(), child->ControlWidget(entry - 1)) << "its page in front";
        EXPECT_TRUE(typedInto->isVisible());
        EXPECT_EQ(typedInto->selectedText(), "29.02.2023");
    }
}

TEST_F(QtBackendTest, FocusComesBackAsSelected) {
    OpenFrameAndChild();
    QtWindow* child = backend.Find(kChild);
    child->TopWidget()->activateWindow();
    {
        std::lock_guard lock(mutex);
        // Opening the window may already have reported selections. These are cleared so that the
        // wait below sees only the report caused by setFocus.
        selections.clear();
    }
    child->ControlWidget(6)->setFocus();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !selections.empty();
    }));
    std::lock_guard lock(mutex);
    // The report for the list's own focus comes last, whatever came before it.
    EXPECT_EQ(selections.back(), 6);
}

TEST_F(QtBackendTest, PlacementGoesBothWays) {
    OpenFrameAndChild();
    QWidget* child = backend.Find(kChild)->TopWidget();
    FromRuntimeThread([](runtime::UiBackend& ui) {
        ui.PropertyChanged(kChild, 0, runtime::prop::kXPos, "20");
        ui.PropertyChanged(kChild, 0, runtime::prop::kMaximize, "1");
    });
    ASSERT_TRUE(WaitUntil([&] { return child->isMaximized(); }));
    const std::vector<UserAction> reported = Placements();
    ASSERT_FALSE(reported.empty());
    // Maximised, the report still carries x = 20, the place the window returns to, not the
    // maximised geometry.
    EXPECT_TRUE(reported.back().maximized);
    EXPECT_EQ(reported.back().at.x, 20) << "the size it returns to is kept while maximised";

    FromRuntimeThread([](runtime::UiBackend& ui) {
        ui.PropertyChanged(kChild, 0, runtime::prop::kMaximize, "0");
    });
    ASSERT_TRUE(WaitUntil([&] { return !child->isMaximized(); }));
    // 40 dialog units of the default 8-point font are converted to pixels. The report expects them
    // back as 40 units, and it must be there once move returns, since nothing waits here.
    child->move(DialogUnits(FontFor("", 8)).X(40), child->y());  // the user drags it
    EXPECT_EQ(Placements().back().at.x, 40);
    EXPECT_FALSE(Placements().back().maximized);
}

// Windows opened or put back where they cannot be wholly seen (a placement saved while the frame
// was larger, a window designed wider than the frame) are moved and shrunk into the frame.
TEST_F(QtBackendTest, WindowsAreKeptInsideTheFramesArea) {
    struct Case {
        const char* what;
        runtime::DialogRect designed;
        std::optional<runtime::DialogRect> restored;
    };
    const Case cases[] = {
        {"designed wider and taller than the area", {0, 0, 900, 700}, std::nullopt},
        {"restored off to the right and below", {10, 10, 300, 180}, {{700, 500, 300, 180}}},
        {"restored larger than the area", {10, 10, 300, 180}, {{0, 0, 1000, 900}}},
        {"restored above and left of it", {10, 10, 300, 180}, {{-200, -100, 300, 180}}},
    };
    OpenFrameAndChild();
    // The frame is made smaller than each designed or restored place below, so every case must be
    // moved, shrunk, or both.
    backend.Frame()->resize(700, 500);
    QApplication::processEvents();
    runtime::WindowId id = kChild;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto structure = ChildStructure();
        structure->at = c.designed;
        // Each case opens a fresh id while kChild stays open. The minimum size is set to the
        // designed one, as the program sets it.
        ++id;
        FromRuntimeThread([&](runtime::UiBackend& ui) {
            ui.ShowWindow(Snapshot(id, structure));
            ui.PropertyChanged(id, 0, runtime::prop::kMinWidth, std::to_string(c.designed.width));
            ui.PropertyChanged(id, 0, runtime::prop::kMinHeight, std::to_string(c.designed.height));
            if (!c.restored) return;
            ui.PropertyChanged(id, 0, runtime::prop::kXPos, std::to_string(c.restored->x));
            ui.PropertyChanged(id, 0, runtime::prop::kYPos, std::to_string(c.restored->y));
            ui.PropertyChanged(id, 0, runtime::prop::kWidth, std::to_string(c.restored->width));
            ui.PropertyChanged(id, 0, runtime::prop::kHeight, std::to_string(c.restored->height));
        });
        ASSERT_TRUE(WaitUntil([&] { return backend.Find(id) != nullptr; }));
        // Several event rounds let the queued property changes and any adjustment of the window's
        // place settle before the check.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QWidget* window = backend.Find(id)->TopWidget();
        EXPECT_TRUE(Area()->viewport()->rect().contains(window->geometry()))
            << window->geometry().x() << "," << window->geometry().y() << " "
            << window->geometry().width() << "x" << window->geometry().height();
        FromRuntimeThread([id](runtime::UiBackend& ui) { ui.CloseWindow(id); });
    }
}

// Ten starts of the program, each putting the frame where the last one saved it: under a window
// manager the frame stands still (its title bar is not added to its place at every start).
TEST_F(QtBackendTest, DecoratedFrameComesBackWhereItWasClosed) {
    // Only the X11 platform has a window manager to add a title bar. Under the offscreen platform
    // the test cannot show the drift it checks for.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs a window manager's decorations: scripts/with-window-manager.sh";
    }
    // This is the frame's face from FrameStructure; size 0 gives the same units the backend uses
    // for the frame.
    const DialogUnits units(FontFor("MS Sans Serif", 0));
    const runtime::DialogRect first{60, 50, 400, 250};
    runtime::DialogRect saved = first;
    // Each start opens a new frame and restores its place at once, as the program does: the
    // window manager has not decorated the window yet when the place arrives.
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE(start);
        FromRuntimeThread([&saved](runtime::UiBackend& ui) {
            ui.ShowWindow(Snapshot(kFrame, FrameStructure()));
            ui.PropertyChanged(kFrame, 0, runtime::prop::kXPos, std::to_string(saved.x));
            ui.PropertyChanged(kFrame, 0, runtime::prop::kYPos, std::to_string(saved.y));
            ui.PropertyChanged(kFrame, 0, runtime::prop::kWidth, std::to_string(saved.width));
            ui.PropertyChanged(kFrame, 0, runtime::prop::kHeight, std::to_string(saved.height));
        });
        ASSERT_TRUE(WaitUntil([&] { return backend.Frame() != nullptr; }));
        QMainWindow* frame = backend.Frame();
        ASSERT_TRUE(WaitUntil([&] { return !DecorationsOf(*frame).isNull(); }))
            << "no window manager decorates the frame";
        // The outer frame's corner, title bar included, must match the saved place. The saved
        // place thus counts the decorations instead of putting the client area there.
        const QPoint corner(units.X(first.x), units.Y(first.y));
        EXPECT_TRUE(WaitUntil([&] { return frame->frameGeometry().topLeft() == corner; }))
            << "the outer frame at the saved place, now at " << frame->frameGeometry().x() << ","
            << frame->frameGeometry().y();
        // Late moves from the window manager arrive as events. These rounds let their placement
        // reports in before the last one is read.
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(Placements().empty());
        // Each start restores what the previous one reported. Had the title bar been added on each
        // start, saved would drift by its height, and this EXPECT_EQ catches the first drift.
        saved = Placements().back().at;  // what closing the program now would save
        EXPECT_EQ(saved, first);
        FromRuntimeThread([](runtime::UiBackend& ui) { ui.CloseWindow(kFrame); });
        ASSERT_TRUE(WaitUntil([&] { return backend.OpenWindowCount() == 0; }));
    }
}

TEST(WindowPlacement, KeptInsideMovesThenShrinks) {
    const QRect visible(0, 0, 100, 80);
    struct Case {
        QRect place;
        QRect kept;
    };
    // With the 100x80 area, (80,70,50,40) is moved left to 100 - 50 = 50 and up to 80 - 40 = 40. A
    // rectangle wider than the area gets x = 0 and the area's width, while a y that still fits is
    // kept.
    const Case cases[] = {
        {{10, 10, 50, 40}, {10, 10, 50, 40}},   // inside: as it was
        {{80, 70, 50, 40}, {50, 40, 50, 40}},   // past the right and lower edges
        {{-30, -5, 50, 40}, {0, 0, 50, 40}},    // past the left and upper edges
        {{20, 30, 150, 120}, {0, 0, 100, 80}},  // larger: the whole area
        {{20, 10, 150, 40}, {0, 10, 100, 40}},  // only wider
    };
    for (const Case& c : cases) EXPECT_EQ(KeptInside(c.place, visible), c.kept) << c.place.x();
    // The margins run left, top, right, bottom. The outer rectangle must fit, so x ≤ 100 - 50 - 2
    // = 48 and y ≤ 80 - 40 - 2 = 38, and the top margin of 20 is already met.
    EXPECT_EQ(DecoratedKeptInside({90, 70, 50, 40}, {2, 20, 2, 2}, visible), QRect(48, 38, 50, 40))
        << "with the title bar and borders around it";
}

TEST(WindowPlacement, TilesShareTheAreaWithoutGapsOrOverlaps) {
    const QRect visible(0, 0, 1200, 800);
    for (int count : {1, 2, 3, 4, 5, 7, 9, 10}) {
        SCOPED_TRACE(count);
        // The tiles lie inside the area, no two overlap, and their areas add up to 1200 × 800.
        // Together these prove that the tiles cover the area exactly.
        const std::vector<QRect> tiles = TilesOf(count, visible);
        ASSERT_EQ(tiles.size(), static_cast<std::size_t>(count));
        long long area = 0;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_TRUE(visible.contains(tiles[i]));
            area += static_cast<long long>(tiles[i].width()) * tiles[i].height();
            for (std::size_t j = i + 1; j < tiles.size(); ++j) {
                EXPECT_FALSE(tiles[i].intersects(tiles[j]));
            }
        }
        EXPECT_EQ(area, 1200LL * 800) << "the whole area is used";
    }
    // Zero windows give no tiles rather than a division over zero columns.
    EXPECT_TRUE(TilesOf(0, visible).empty());
}

// Every window of one icon shows that one icon: a new one per window would leave its scaled
// pixmaps in Qt's pixmap cache after the window closed, a few kilobytes for every list opened.
TEST_F(QtBackendTest, WindowsNamingOneIconShareIt) {
    auto child = ChildStructure();
    child->icon = "CINDRAL.ICO";
    OpenFrameAndChild(child);
    FromRuntimeThread([&](runtime::UiBackend& ui) {
        // The child is closed and another one, naming the same icon, is opened under a new id.
        // Only its icon and the frame's remain to compare.
        ui.CloseWindow(kChild);
        ui.ShowWindow(Snapshot(kChild + 1, child));
    });
    ASSERT_TRUE(WaitUntil([&] { return backend.Find(kChild + 1) && !backend.Find(kChild); }));
    const qint64 icon = backend.Frame()->windowIcon().cacheKey();
    EXPECT_FALSE(backend.Frame()->windowIcon().isNull());
    // An equal cacheKey means the same QIcon data, not merely an icon that looks alike.
    EXPECT_EQ(backend.Find(kChild + 1)->TopWidget()->windowIcon().cacheKey(), icon);
}

// The buttons a maximised window puts into the frame's menu bar, the title bars of minimised ones
// and the message boxes are painted from the style's standard icons: made anew for each painting,
// their pixmaps would stay in Qt's pixmap cache, a few kilobytes for every window maximised.
TEST_F(QtBackendTest, TheStyleMakesEachStandardIconOnce) {
    OpenFrameAndChild();
    QStyle* style = QApplication::style();
    for (const QStyle::StandardPixmap icon :
         {QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarMinButton,
          QStyle::SP_TitleBarNormalButton, QStyle::SP_TitleBarMenuButton,
          QStyle::SP_MessageBoxWarning}) {
        SCOPED_TRACE(static_cast<int>(icon));
        const QIcon first = style->standardIcon(icon);
        EXPECT_FALSE(first.isNull());
        // A second request for the same standard icon must return the same QIcon data as the
        // first.
        EXPECT_EQ(style->standardIcon(icon).cacheKey(), first.cacheKey());
    }
}

TEST_F(QtBackendTest, WindowMenuArrangesTheChildren) {
    OpenFrameAndChild();
    FromRuntimeThread([](runtime::UiBackend& ui) {
        ui.ShowWindow(Snapshot(kChild + 1, ChildStructure()));
        ui.ShowWindow(Snapshot(kChild + 2, ChildStructure()));
    });
    ASSERT_TRUE(WaitUntil([&] { return Area()->subWindowList().size() == 3; }));
    // The frame is enlarged so that three tiles of the child's designed size can fit side by side.
    backend.Frame()->resize(900, 700);
    QApplication::processEvents();

    backend.Find(kFrame)->ControlAction(7)->trigger();  // "Раскрыть": tiled, side by side
    const QList<QMdiSubWindow*> children = Area()->subWindowList();
    for (QMdiSubWindow* a : children) {
        for (QMdiSubWindow* b : children) {
            if (a != b) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()));
            }
        }
    }
    backend.Find(kFrame)->ControlAction(5)->trigger();  // "&Каскад": stepped down and right
    // In stacking order, each window of the cascade lies lower and further right than the one
    // before it.
    const QList<QMdiSubWindow*> stacked = Area()->subWindowList(QMdiArea::StackingOrder);
    for (int i = 1; i < stacked.size(); ++i) {
        EXPECT_GT(stacked[i]->y(), stacked[i - 1]->y());
        EXPECT_GT(stacked[i]->x(), stacked[i - 1]->x());
    }
}

TEST_F(QtBackendTest, ArrangingKeepsTheFrameOnItsScreenFixedFramesTheirSizeAndCopiesApart) {
    OpenFrameAndChild();
    QMainWindow* frame = backend.Frame();
    frame->resize(800, 600);
    QApplication::processEvents();
    auto fixed = ChildStructure();
    fixed->resizable = false;
    constexpr runtime::WindowId kFixed = kChild + 10;
    FromRuntimeThread([&](runtime::UiBackend& ui) {
        for (runtime::WindowId id = kChild + 1; id <= kChild + 4; ++id) {
            ui.ShowWindow(Snapshot(id, ChildStructure()));
            // A minimum width of 400 is wider than a tile of the 800-pixel frame. Tiling must then
            // neither grow the frame nor override the minimum by overlapping windows.
            ui.PropertyChanged(id, 0, runtime::prop::kMinWidth, "400");  // wider than a tile
        }
        ui.ShowWindow(Snapshot(kFixed, fixed));
    });
    ASSERT_TRUE(WaitUntil([&] { return Area()->subWindowList().size() == 6; }));
    QWidget* copy = backend.Find(kChild + 1)->TopWidget();
    QWidget* first = backend.Find(kChild)->TopWidget();
    EXPECT_NE(copy->pos(), first->pos()) << "a second copy opens off the first";
    FromRuntimeThread([](runtime::UiBackend& ui) {  // its saved place is the first one's
        // Even when the copy's saved place equals the first window's own designed place (10,10),
        // the copy must stay off it.
        ui.PropertyChanged(kChild + 1, 0, runtime::prop::kXPos, "10");
        ui.PropertyChanged(kChild + 1, 0, runtime::prop::kYPos, "10");
    });
    ASSERT_TRUE(WaitUntil([&] { return Placements().size() > 0; }));
    EXPECT_NE(copy->pos(), first->pos());

    const QSize fixedSize = backend.Find(kFixed)->TopWidget()->size();
    for (int item : {7, 5}) {  // "Раскрыть", then "&Каскад"
        SCOPED_TRACE(item);
        backend.Find(kFrame)->ControlAction(item)->trigger();
        // Both arrangements are checked after several event rounds. The frame's size and the fixed
        // window's size must be the same as before.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(frame->size(), QSize(800, 600)) << "the frame never grows";
        EXPECT_EQ(backend.Find(kFixed)->TopWidget()->size(), fixedSize);
    }
}

TEST_F(QtBackendTest, TilingPutsEveryWindowInView) {
    OpenFrameAndChild();
    backend.Frame()->resize(1280, 860);
    QApplication::processEvents();
    FromRuntimeThread([&](runtime::UiBackend& ui) {
        for (runtime::WindowId id = kChild + 1; id <= kChild + 6; ++id) {
            auto structure = ChildStructure();
            // Even ids are resizable lists and odd ids fixed forms, so kChild + 2, + 4 and + 6 are
            // the lists checked below.
            structure->resizable = id % 2 == 0;  // forms keep their size, lists may shrink
            ui.ShowWindow(Snapshot(id, structure));
            ui.PropertyChanged(id, 0, runtime::prop::kMinWidth, "500");  // as designed
            ui.PropertyChanged(id, 0, runtime::prop::kMinHeight, "180");
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return Area()->subWindowList().size() == 7; }));
    backend.Find(kFrame)->ControlAction(7)->trigger();  // "Раскрыть"
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QList<QRect> resizable;
    for (QMdiSubWindow* child : Area()->subWindowList()) {
        const QRect place = child->geometry();
        EXPECT_TRUE(Area()->viewport()->rect().contains(place))
            << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
        // A fixed form has equal minimum and maximum sizes and may overlap others. Only the
        // resizable windows are required not to overlap one another.
        if (child->minimumSize() == child->maximumSize()) continue;  // a form keeps its size
        for (const QRect& other : resizable) EXPECT_FALSE(other.intersects(place)) << "overlaps";
        resizable.push_back(place);
    }
    // Squeezed below their least size, lists scroll: their lowest, rightmost control (the
    // "Закрыть" button) can be brought into view and keeps its size.
    int squeezed = 0;
    for (runtime::WindowId id : {kChild + 2, kChild + 4, kChild + 6}) {
        SCOPED_TRACE(id);
        QtWindow* window = backend.Find(id);
        QWidget* close = window->ControlWidget(7);
        auto* view = window->TopWidget()->findChild<QScrollArea*>();
        ASSERT_NE(view, nullptr);
        const QRect viewPlace(view->mapTo(window->TopWidget(), QPoint()), view->size());
        EXPECT_TRUE(window->TopWidget()->rect().contains(viewPlace))
            << "the view is not cut: " << viewPlace.width() << "x" << viewPlace.height() << " in "
            << window->TopWidget()->width() << "x" << window->TopWidget()->height();
        // When the close button already shows, that list got a tile wide enough. At least one list
        // must have been squeezed and scrolled, or the test proves nothing about scrolling.
        if (view->viewport()->rect().contains(close->geometry())) continue;  // a wide tile
        ++squeezed;
        // Scrolling with zero margins must bring the whole button into the viewport, which only
        // holds if the scrolled content keeps the button at its size.
        view->ensureWidgetVisible(close, 0, 0);
        const QRect shown(close->mapTo(view->viewport(), QPoint(0, 0)), close->size());
        EXPECT_TRUE(view->viewport()->rect().contains(shown))
            << shown.x() << "," << shown.y() << " in " << view->viewport()->width() << "x"
            << view->viewport()->height();
    }
    EXPECT_GT(squeezed, 0);
}

TEST_F(QtBackendTest, AWindowWithANestedOneTakesNoInputAndHandsTheFrontToIt) {
    OpenFrameAndChild();
    constexpr runtime::WindowId kForm = kChild + 1;
    FromRuntimeThread([](runtime::UiBackend& ui) {
        runtime::WindowSnapshot form = Snapshot(kForm, ChildStructure());
        // nestedIn makes the new form the list's nested window. The list must refuse input until
        // the form closes.
        form.nestedIn = kChild;
        ui.ShowWindow(std::move(form));
    });
    ASSERT_TRUE(WaitUntil([&] { return backend.OpenWindowCount() == 3; }));
    QtWindow* list = backend.Find(kChild);
    auto* listTop = qobject_cast<QMdiSubWindow*>(list->TopWidget());
    auto* formTop = qobject_cast<QMdiSubWindow*>(backend.Find(kForm)->TopWidget());
    EXPECT_FALSE(list->ControlWidget(7)->isEnabled());
    // Clicking the disabled close button must report nothing. Making the list active must instead
    // hand activation to its form.
    QTest::mouseClick(list->ControlWidget(7), Qt::LeftButton);
    Area()->setActiveSubWindow(listTop);
    EXPECT_TRUE(WaitUntil([&] { return Area()->activeSubWindow() == formTop; }))
        << "bringing the list forward brings its form forward";
    EXPECT_TRUE(Actions().empty()) << "the covered list's button did nothing";

    FromRuntimeThread([](runtime::UiBackend& ui) { ui.CloseWindow(kForm); });
    // Once the form closes, the list's controls are enabled again and the list can be active
    // itself.
    EXPECT_TRUE(WaitUntil([&] { return list->ControlWidget(7)->isEnabled(); }));
    Area()->setActiveSubWindow(listTop);
    QApplication::processEvents();
    EXPECT_EQ(Area()->activeSubWindow(), listTop);
}

// The list's popup: 1 list whose rows are the actions.
TEST_F(QtBackendTest, ThePopupIsAContextMenuWorkedByTheKeyboard) {
    auto structure = std::make_shared<WindowStructure>();
    structure->kind = runtime::WindowKind::PopupMenu;
    structure->caption = Cp("Действия");
    structure->controls = {Control(ControlKind::List, 0, "")};
    runtime::ListColumn column;
    // A popup's list needs no heading: its rows become the menu's items, one per row.
    column.width = 84;
    structure->controls[0].format.columns = {column};
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::vector<UserAction::Kind> kinds;
        int choice;
    } cases[] = {
        {"the second item chosen",
         {Qt::Key_Down, Qt::Key_Return},
         {UserAction::Kind::NewSelection, UserAction::Kind::Accepted},
         2},
        {"dismissed", {Qt::Key_Escape}, {UserAction::Kind::CloseRequest}, 0},
    };
    runtime::WindowId id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mutex);
            actions.clear();
        }
        ++id;
        FromRuntimeThread([&](runtime::UiBackend& ui) {
            runtime::Window model(structure);
            model.SetListRows(1, {{Cp("Добавить")}, {Cp("Изменить")}, {Cp("Удалить")}});
            // The first row is chosen before showing, so one Down lands on row 2. That row is
            // reported as NewSelection with choice 2 before Return accepts it.
            model.SetControlChoice(1, 1);
            ui.ShowWindow(runtime::SnapshotOf(id, model));
        });
        QMenu* menu = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            // A popup is found through the active popup widget, not through the MDI area.
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }));
        ASSERT_EQ(menu->actions().size(), 3);
        EXPECT_EQ(menu->actions()[1]->text(), QString::fromUtf8("Изменить"));
        EXPECT_TRUE(menu->geometry().contains(QCursor::pos()) ||
                    menu->geometry().topLeft() == QCursor::pos())
            << "at the mouse";
        for (int key : c.keys) QTest::keyClick(menu, static_cast<Qt::Key>(key));
        ASSERT_TRUE(WaitUntil([&] { return Actions().size() >= c.kinds.size(); }));
        const std::vector<UserAction> got = Actions();
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            EXPECT_EQ(got[i].window, id);
            EXPECT_EQ(got[i].kind, c.kinds[i]);
        }
        if (c.choice != 0) {
            EXPECT_EQ(got[0].choice, c.choice);
        }
        FromRuntimeThread([&](runtime::UiBackend& ui) { ui.CloseWindow(id); });
        ASSERT_TRUE(WaitUntil([&] { return backend.Find(id) == nullptr; }));
    }
}

TEST_F(QtBackendTest, TheChosenRowStaysSelectedAndInSightThroughNewRows) {
    OpenFrameAndChild();
    auto* list = qobject_cast<QTreeWidget*>(backend.Find(kChild)->ControlWidget(6));
    std::vector<runtime::ListRow> rows;
    // 40 rows are more than the list can show, so a choice of row 38 must scroll it into view.
    for (int i = 1; i <= 40; ++i) rows.push_back({std::to_string(i), "x"});
    struct Step {
        const char* what;
        std::function<void(runtime::UiBackend&)> calls;
        int row;
    } steps[] = {
        {"rows, then the choice",
         [&](runtime::UiBackend& ui) {
             ui.ListRowsChanged(kChild, 6, rows);
             ui.ChoiceChanged(kChild, 6, 3);
         },
         3},
        {"a new page under the same choice",
         [&](runtime::UiBackend& ui) { ui.ListRowsChanged(kChild, 6, rows); }, 3},
        {"a row out of sight", [&](runtime::UiBackend& ui) { ui.ChoiceChanged(kChild, 6, 38); },
         38},
        {"the choice before the rows",
         [&](runtime::UiBackend& ui) {
             // A choice sent before rows exist must still be applied once the rows arrive.
             ui.ChoiceChanged(kChild, 6, 5);
             ui.ListRowsChanged(kChild, 6, rows);
         },
         5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        FromRuntimeThread(step.calls);
        QTreeWidgetItem* expected = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            // Choices are 1-based and top-level items 0-based, so choice n is item n - 1.
            expected = list->topLevelItem(step.row - 1);
            return expected && list->currentItem() == expected && expected->isSelected();
        }));
        if (expected) {
            EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(expected)));
        }
    }
    EXPECT_TRUE(Actions().empty()) << "the program's choice is not echoed";
}

TEST_F(QtBackendTest, HeadingsElideAtTheRightAndAnEntryShowsTheStartOfItsText) {
    OpenFrameAndChild();
    QtWindow* child = backend.Find(kChild);
    auto* list = qobject_cast<QTreeWidget*>(child->ControlWidget(6));
    const QString heading = QString::fromUtf8("Должность");
    // At half the heading's width the header must show a prefix of the heading ending in an
    // ellipsis. At twice that width it shows the full text again.
    list->setColumnWidth(0, list->header()->fontMetrics().horizontalAdvance(heading) / 2);
    EXPECT_TRUE(list->headerItem()->text(0).endsWith(QChar(0x2026)));
    EXPECT_TRUE(heading.startsWith(list->headerItem()->text(0).chopped(1)));
    list->setColumnWidth(0, list->header()->fontMetrics().horizontalAdvance(heading) * 2);
    EXPECT_EQ(list->headerItem()->text(0), heading);
    const std::string filled = Cp("Дальневосточное морское пароходство, Владивосток");
    FromRuntimeThread([&](runtime::UiBackend& ui) { ui.ScreenValueChanged(kChild, 1, filled); });
    auto* entry = qobject_cast<QLineEdit*>(child->ControlWidget(1));
    ASSERT_TRUE(WaitUntil([&] { return entry->text() == FromRuntimeText(filled); }));
    // The text is longer than the entry. A cursor at 0 keeps its start in view instead of its end.
    EXPECT_EQ(entry->cursorPosition(), 0);
}

// 1 entry with its message, 2 the default button, 3 another button, 4 a sheet and 5 its tab
// holding 6, a second entry (a key the entry leaves passes through the sheet on its way up), 7 the
// entry's look-up button "...".
TEST_F(QtBackendTest,
       FormsShowTheFocusedFieldsMessageAndEnterPressesTheDefaultButtonOrTheFocusedOne) {
    auto form = std::make_shared<WindowStructure>();
    form->kind = runtime::WindowKind::MdiChild;
    form->at = {10, 10, 200, 100};
    form->controls = {Control(ControlKind::Entry, 0, "", "Код должности"),
                      Control(ControlKind::Button, 0, "OK"),
                      Control(ControlKind::Button, 0, "Отменить"),
                      Control(ControlKind::Sheet, 0, ""),
                      Control(ControlKind::Tab, 4, "Лист 1"),
                      Control(ControlKind::Entry, 5, ""),
                      Control(ControlKind::Button, 0, "...")};
    form->controls[0].at = {4, 4, 60, 12};
    form->controls[1].at = {100, 80, 45, 14};
    // Control 2 is the form's default button, which Enter presses after an entry has given its
    // value.
    form->controls[1].isDefault = true;
    form->controls[2].at = {150, 80, 45, 14};
    form->controls[3].at = {4, 20, 190, 55};
    form->controls[5].at = {10, 40, 60, 12};
    form->controls[6].at = {66, 4, 12, 12};
    ASSERT_NO_FATAL_FAILURE(OpenFrameAndChild(form));
    QtWindow* child = backend.Find(kChild);
    backend.Frame()->activateWindow();
    auto* entry = qobject_cast<QLineEdit*>(child->ControlWidget(1));
    entry->setFocus(Qt::TabFocusReason);
    // An entry focused by Tab shows its tip, "Код должности", in the frame's status bar.
    EXPECT_TRUE(WaitUntil([&] {
        return backend.Frame()->statusBar()->currentMessage() == QString::fromUtf8("Код должности");
    }));
    // Entry 1 lies on the form and entry 6 on the sheet's tab. A Return from either must give
    // exactly the entry's Accepted value, followed by one press of the default button.
    for (int number : {1, 6}) {
        SCOPED_TRACE(number);
        {
            std::lock_guard lock(mutex);
            actions.clear();
        }
        auto* typedInto = qobject_cast<QLineEdit*>(child->ControlWidget(number));
        typedInto->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return typedInto->hasFocus(); }));
        typedInto->setText("12");
        typedInto->setModified(true);
        QTest::keyClick(typedInto, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return Actions().size() >= 2; }));
        // Extra event rounds let a duplicate press show up before the count is checked.
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        const std::vector<UserAction> got = Actions();
        ASSERT_EQ(got.size(), 2u) << "the button pressed once";
        EXPECT_EQ(got[0].kind, UserAction::Kind::Accepted);
        EXPECT_EQ(got[0].control, number);
        EXPECT_EQ(got[0].value, "12");
        EXPECT_EQ(got[1].kind, UserAction::Kind::Accepted);
        EXPECT_EQ(got[1].control, 2) << "Enter pressed the default button after the value";
    }
    struct Case {
        int button;
        int pressed;
    };
    // The look-up's "..." as its entry; a button of its own ("Отменить") itself, not the
    // default one; the default one itself.
    for (const auto [button, pressed] : {Case{7, 2}, Case{3, 3}, Case{2, 2}}) {
        SCOPED_TRACE(button);
        {
            std::lock_guard lock(mutex);
            actions.clear();
        }
        QWidget* focused = child->ControlWidget(button);
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return focused->hasFocus(); }));
        QTest::keyClick(focused, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return !Actions().empty(); }));
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        const std::vector<UserAction> got = Actions();
        ASSERT_EQ(got.size(), 1u) << "one button pressed once";
        EXPECT_EQ(got[0].kind, UserAction::Kind::Accepted);
        EXPECT_EQ(got[0].control, pressed);
    }
}

TEST_F(QtBackendTest, HistoryKeyComesBackAsTheFocusedControlsKey) {
    OpenFrameAndChild();
    QtWindow* child = backend.Find(kChild);
    auto* entry = qobject_cast<QLineEdit*>(child->ControlWidget(1));
    // Only Ctrl+' gives the history key. The plain ' that follows is typed into the entry and
    // reports nothing; Ctrl+' on the list reports for control 6.
    PressKey(entry, Qt::Key_Apostrophe, Qt::ControlModifier, "'");
    PressKey(entry, Qt::Key_Apostrophe, Qt::NoModifier, "'");
    PressKey(child->ControlWidget(6), Qt::Key_Apostrophe, Qt::ControlModifier, "'");

    const std::vector<UserAction> got = Actions();
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].window, kChild);
        EXPECT_EQ(got[i].kind, UserAction::Kind::Key);
        EXPECT_EQ(got[i].keyCode, runtime::kHistoryKey);
    }
    EXPECT_EQ(got[0].control, 1);
    EXPECT_EQ(got[1].control, 6);
    EXPECT_EQ(entry->text(), "'") << "a plain ' is typed as usual";
}

TEST(KeyCodes, OnlyCtrlQuoteIsTheHistoryKey) {
    constexpr int kCyrillicCapitalE = 0x042D;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int code;
    } cases[] = {
        {"Ctrl+'", Qt::Key_Apostrophe, Qt::ControlModifier, runtime::kHistoryKey},
        {"Ctrl+E-cyrillic (Russian layout)", kCyrillicCapitalE, Qt::ControlModifier,
         runtime::kHistoryKey},
        {"Ctrl+' with the keypad flag", Qt::Key_Apostrophe,
         Qt::ControlModifier | Qt::KeypadModifier, runtime::kHistoryKey},
        {"'", Qt::Key_Apostrophe, Qt::NoModifier, 0},
        {"E-cyrillic", kCyrillicCapitalE, Qt::NoModifier, 0},
        {"Ctrl+Shift+'", Qt::Key_Apostrophe, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {"Ctrl+Alt+'", Qt::Key_Apostrophe, Qt::ControlModifier | Qt::AltModifier, 0},
        {"Ctrl+\"", Qt::Key_QuoteDbl, Qt::ControlModifier, 0},
        {"Ctrl+H", Qt::Key_H, Qt::ControlModifier, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case maps a Qt key and its modifiers to the runtime code. A result of 0 means no
        // runtime key, and the keypad flag alone does not change Ctrl+'.
        EXPECT_EQ(RuntimeKeyCode(c.key, c.modifiers), c.code);
    }
}

// The history key through the real widgets reaches the runtime thread as the headless driver's
// key press does: AlertKey for the focused entry, with the key code.
TEST(QtHistoryKey, ReachesTheWindowsThreadAsAlertKey) {
    QtBackend backend(runtime::DeliverUserAction);
    runtime::InstallUiBackend(&backend);
    // A no-op deleter turns this unique_ptr into a scope guard. The backend is uninstalled however
    // the test leaves, including through a failed ASSERT.
    const std::unique_ptr<QtBackend, void (*)(QtBackend*)> uninstall(
        &backend, [](QtBackend*) { runtime::InstallUiBackend(nullptr); });
    std::mutex mutex;
    std::vector<std::string> taken;  // "event/control key" as the runtime thread took them
    // This is written on the runtime thread and read by WaitUntil on the GUI thread, hence atomic.
    std::atomic<runtime::WindowId> opened{0};
    const int thread = runtime::StartThread(
        [&] {
            runtime::OpenedWindow window(ChildStructure());
            opened = window.Id();
            // The loop takes every event the window receives, and records only AlertKey events
            // with the control and the key code read from the window.
            while (std::optional<runtime::Event> event = window.Accept()) {
                if (event->number != runtime::event::kAlertKey) continue;
                std::lock_guard lock(mutex);
                taken.push_back(std::to_string(event->control) + " " +
                                std::to_string(window.KeyCode()));
            }
        },
        0);
    ASSERT_TRUE(WaitUntil([&] { return opened != 0 && backend.Find(opened) != nullptr; }));
    QtWindow* window = backend.Find(opened);
    window->TopWidget()->activateWindow();
    window->ControlWidget(1)->setFocus();
    PressKey(window->ControlWidget(1), Qt::Key_Apostrophe, Qt::ControlModifier, "'");
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !taken.empty();
    }));
    window->TopWidget()->close();
    // The GUI thread keeps pumping while it waits for the runtime thread, so any GUI work the
    // ending thread still needs can run.
    runtime::WaitForThreadEnd(thread, [] { QApplication::processEvents(); });
    EXPECT_EQ(taken, (std::vector<std::string>{"1 734"}));
}

TEST(ArrangeMinimised, LinesTheIconsUpAlongTheBottom) {
    QMdiArea area;
    area.resize(600, 400);
    area.show();
    std::vector<QMdiSubWindow*> children;
    for (int i = 0; i < 3; ++i) children.push_back(area.addSubWindow(new QWidget));
    for (QMdiSubWindow* child : children) child->show();
    children[0]->showMinimized();
    children[2]->showMinimized();
    QApplication::processEvents();
    // Child 0 is moved off the bottom row. The arrangement must bring it back to x = 0 and put
    // child 2 right after it, leaving the restored child 1 alone.
    children[0]->move(200, 10);
    ArrangeMinimisedWindows(area);
    EXPECT_EQ(children[0]->x(), 0);
    EXPECT_EQ(children[2]->x(), children[0]->width());
    // QRect's bottom is inclusive, so a window flush with the viewport's lower edge has bottom
    // height - 1.
    EXPECT_EQ(children[0]->geometry().bottom(), area.viewport()->height() - 1);
    EXPECT_EQ(children[2]->y(), children[0]->y());
}

TEST(QtMessageBoxesTest, ABoxGoneWithTheWindowItStoodOverAnswersAsIfClosed) {
    QtMessageBoxes boxes;
    auto* owner = new QWidget;
    owner->show();
    owner->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return owner->isActiveWindow(); }));
    runtime::MessageBoxRequest request;
    request.text = Cp("Сохранить запись?");
    request.buttons = runtime::MessageButton::Yes | runtime::MessageButton::No;
    request.defaultButton = runtime::MessageButton::Yes;
    request.escapeButton = runtime::MessageButton::No;
    std::future<runtime::MessageButton> answer =
        std::async(std::launch::async, [&] { return boxes.Answer(request); });
    ASSERT_TRUE(WaitUntil([&] { return owner->findChild<QMessageBox*>() != nullptr; }));
    // The box was found as the owner's child, so deleting the owner destroys the box too. The
    // answer must then be the escape button, No.
    delete owner;  // its window closes under the box
    ASSERT_TRUE(WaitUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), runtime::MessageButton::No);
}

// A notice nobody waits for may be the active window when another thread asks a question; the
// clerk who then closes the notice must still find the question up, unanswered.
TEST(QtMessageBoxesTest, ClosingANoticeLeavesAQuestionAskedOverIt) {
    QtMessageBoxes boxes;
    QMainWindow frame;
    frame.show();
    runtime::MessageBoxRequest notice;
    notice.text = Cp("Настройки не сохранены");
    notice.buttons = runtime::MessageButton::Ok;
    notice.defaultButton = runtime::MessageButton::Ok;
    boxes.Notify(notice);
    QMessageBox* shown = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                shown = box;
            }
        }
        return shown != nullptr;
    }));
    shown->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return shown->isActiveWindow(); }));
    runtime::MessageBoxRequest question;
    question.text = Cp("Удалить запись?");
    question.buttons = runtime::MessageButton::Yes | runtime::MessageButton::No;
    question.defaultButton = runtime::MessageButton::Yes;
    question.escapeButton = runtime::MessageButton::No;
    std::future<runtime::MessageButton> answer =
        std::async(std::launch::async, [&] { return boxes.Answer(question); });
    QPointer<QMessageBox> asked;
    ASSERT_TRUE(WaitUntil([&] {
        // The question may stand as a child of the notice rather than as a top-level window. All
        // widgets are therefore searched, skipping the notice itself.
        for (QWidget* window : QApplication::allWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box && box != shown && box->isVisible()) asked = box;
        }
        return !asked.isNull();
    }));
    shown->close();
    // The notice's deferred deletion is flushed, so that a question parented to it would be gone
    // by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(asked.isNull());
    EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    asked->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(WaitUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), runtime::MessageButton::Yes);
}

TEST(QtTranslations, QtsOwnTextsSpeakRussian) {
    QObject owner;
    // The translators are parented to owner and go with it at the end of the test.
    ASSERT_TRUE(InstallQtTranslations(owner)) << "Qt's translations are not installed";
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("Отмена"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QString::fromUtf8("Сохранить"));
}

TEST(TextCodec, RuntimeTextsAreCp1251) {
    struct Case {
        const char* utf8;
        std::string cp1251;
    } cases[] = {
        {"", ""},
        {"Dol", "Dol"},
        {"Приложение", "\xCF\xF0\xE8\xEB\xEE\xE6\xE5\xED\xE8\xE5"},
        {"Ёё №", "\xA8\xB8 \xB9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        // Each case must hold in both directions. Empty text stays empty, and ASCII passes through
        // unchanged.
        EXPECT_EQ(ToRuntimeText(QString::fromUtf8(c.utf8)), c.cp1251);
        EXPECT_EQ(FromRuntimeText(c.cp1251), QString::fromUtf8(c.utf8));
    }
    EXPECT_EQ(ToRuntimeText(QString::fromUtf8("a\xE2\x82\xAC\xE4\xB8\x80")), "a\x88?");
}

TEST(DialogUnitsTest, FollowTheFontAndMapTheOldFaces) {
    const QFont font = FontFor("MS Sans Serif", 8);
    // The old face is mapped to whatever family Arial maps to, and the point size is kept.
    EXPECT_EQ(font.family(), FontFor("Arial", 8).family());
    EXPECT_EQ(font.pointSize(), 8);
    const DialogUnits small(font);
    const DialogUnits large(FontFor("Arial", 16));
    EXPECT_EQ(small.X(0), 0);
    EXPECT_GT(small.X(4), 0);
    // A horizontal dialog unit is a quarter of a character's width and a vertical one an eighth of
    // its height. Y(8) is one character's height and X(4) one character's width.
    EXPECT_GT(small.Y(8), small.X(4)) << "a character is taller than wide";
    // Doubling the point size must grow both units by more than half.
    EXPECT_GT(large.X(400), small.X(400) * 3 / 2);
    EXPECT_GT(large.Y(400), small.Y(400) * 3 / 2);
    // Rect converts its x, y, width and height each on its own axis.
    EXPECT_EQ(small.Rect({4, 8, 40, 16}), QRect(small.X(4), small.Y(8), small.X(40), small.Y(16)));
}

}  // namespace
}  // namespace gui
