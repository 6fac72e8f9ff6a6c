// The widgets of one runtime window; see qt_window.h.
#include "gui/qt_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "gui/icons.h"
#include "gui/key_codes.h"
#include "gui/shared_access_keys.h"
#include "gui/standard_actions.h"
#include "gui/text_codec.h"
#include "gui/window_placement.h"
#include "runtime/opened_window.h"

namespace gui {

namespace {

using runtime::ControlKind;
using runtime::ControlSpec;
using runtime::UserAction;

// What was typed into the entry that keeps the focus in its window counts before a command that
// leaves the focus where it is (a menu item, a close box): the form that closes knows of it.
void CommitTypedValues() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* entry = qobject_cast<QLineEdit*>(window->focusWidget());
        if (entry && entry->isModified()) emit entry->editingFinished();
    }
}

// Watches the window: on its top widget, the user's close (close box, system menu, Alt+F4)
// becomes a request to the runtime, and the window stays until the runtime closes it; moves,
// resizes and state changes are reported as the window's placement. On its controls, taking the
// focus is reported, and a key that windows listen for (key_codes.h) is reported instead of
// reaching the control.
class WindowWatcher : public QObject {
  public:
    WindowWatcher(std::function<void()> onCloseRequest, std::function<void()> onPlacement,
                  std::function<void(QObject*)> onFocus, std::function<void(QObject*, int)> onKey,
                  std::function<void()> onBroughtForward)
        : onCloseRequest_(std::move(onCloseRequest)),
          onPlacement_(std::move(onPlacement)),
          onFocus_(std::move(onFocus)),
          onKey_(std::move(onKey)),
          onBroughtForward_(std::move(onBroughtForward)) {}

    void WatchTop(QWidget* top) {
        top_ = top;
        top->installEventFilter(this);
    }
    void SetDefaultButton(QPushButton* button) { defaultButton_ = button; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != top_) {
            if (event->type() == QEvent::FocusIn) {
                ShowStatusMessageOf(static_cast<QWidget*>(watched));
                onFocus_(watched);
            }
            if (event->type() == QEvent::KeyPress) {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (const int code = RuntimeKeyCode(key->key(), key->modifiers())) {
                    onKey_(watched, code);
                    return true;
                }
                if (IsEnter(*key) && PressesItself(watched)) {
                    static_cast<QAbstractButton*>(watched)->click();
                    return true;
                }
                if (IsEnter(*key) && PressesTheDefaultButton(watched)) {
                    // After the entry has finished with the key, so that its value comes first.
                    QMetaObject::invokeMethod(defaultButton_.data(), &QAbstractButton::click,
                                              Qt::QueuedConnection);
                }
            }
            return QObject::eventFilter(watched, event);
        }
        switch (event->type()) {
            case QEvent::Close:
                event->ignore();
                onCloseRequest_();
                return true;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                onPlacement_();
                break;
            case QEvent::MouseButtonPress:
            case QEvent::WindowActivate:
                onBroughtForward_();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    static bool IsEnter(const QKeyEvent& key) {
        return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    }
    // A look-up's "..." belongs to the entry beside it: its caption has no letter or digit.
    static bool IsEntrysCompanion(const QAbstractButton& button) {
        const QString caption = button.text();
        return std::none_of(caption.begin(), caption.end(),
                            [](QChar character) { return character.isLetterOrNumber(); });
    }
    // Enter on a push button of its own ("Отменить", "Закрыть", "Добавить") presses that one:
    // a form the user tabbed to "Отменить" in is cancelled, not saved.
    bool PressesItself(QObject* control) const {
        const auto* button = qobject_cast<QPushButton*>(control);
        return button && button != defaultButton_ && button->isEnabled() &&
               control == button->window()->focusWidget() && !IsEntrysCompanion(*button);
    }
    // Enter in a list chooses its row, and the default button presses itself; anywhere else
    // (an entry, a look-up's "...") it presses the default button. A key that the focused
    // control leaves goes on up through the controls holding it (a sheet): only the one it was
    // typed into counts.
    bool PressesTheDefaultButton(QObject* control) const {
        return defaultButton_ && defaultButton_->isEnabled() && control != defaultButton_ &&
               control == static_cast<QWidget*>(control)->window()->focusWidget() &&
               !qobject_cast<QTreeWidget*>(control);
    }
    // The control's message goes to the status bar when it takes the focus, by mouse or by
    // keyboard alike (Qt shows it under the mouse only); a control without one clears the bar.
    static void ShowStatusMessageOf(QWidget* control) {
        QStatusTipEvent tip(control->statusTip());
        QApplication::sendEvent(control, &tip);
    }

    QObject* top_ = nullptr;
    QPointer<QPushButton> defaultButton_;
    std::function<void()> onCloseRequest_;
    std::function<void()> onPlacement_;
    std::function<void(QObject*)> onFocus_;
    std::function<void(QObject*, int)> onKey_;
    std::function<void()> onBroughtForward_;
};

// Hands the keys typed into a list to the runtime: the program moves the list and finds rows by
// what is typed, so the widget's own key handling is bypassed. Enter is a choice of the row.
class ListKeys : public QObject {
  public:
    ListKeys(std::function<void(int)> onKey, std::function<void()> onEnter)
        : onKey_(std::move(onKey)), onEnter_(std::move(onEnter)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* press = static_cast<QKeyEvent*>(event);
        if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter) {
            onEnter_();
            return true;
        }
        // Alt and Ctrl make a command of a key (an access key, a shortcut), not a typed one.
        if (press->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) {
            return QObject::eventFilter(watched, event);
        }
        const int code = CodeOf(*press);
        if (code == 0) return QObject::eventFilter(watched, event);
        onKey_(code);
        return true;
    }

  private:
    static int CodeOf(const QKeyEvent& press) {
        namespace key = runtime::key;
        switch (press.key()) {
            case Qt::Key_Up:
                return key::kUp;
            case Qt::Key_Down:
                return key::kDown;
            case Qt::Key_PageUp:
                return key::kPageUp;
            case Qt::Key_PageDown:
                return key::kPageDown;
            case Qt::Key_Home:
                return key::kHome;
            case Qt::Key_End:
                return key::kEnd;
            case Qt::Key_Backspace:
                return key::kBackspace;
            case Qt::Key_Insert:
                return key::kInsert;
            case Qt::Key_Delete:
                return key::kDelete;
            default:
                break;
        }
        const std::string typed = ToRuntimeText(press.text());
        if (typed.size() != 1) return 0;
        const int code = static_cast<unsigned char>(typed[0]);
        return key::IsCharacter(code) ? code : 0;
    }

    std::function<void(int)> onKey_;
    std::function<void()> onEnter_;
};

Qt::Alignment AlignmentOf(runtime::ColumnAlignment alignment) {
    switch (alignment) {
        case runtime::ColumnAlignment::Right:
        case runtime::ColumnAlignment::Decimal:
            return Qt::AlignRight | Qt::AlignVCenter;
        case runtime::ColumnAlignment::Centre:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case runtime::ColumnAlignment::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The style draws a heading wider than its section centred and cut at both ends, whatever the
// header's elide mode; so the heading shown is elided at the right here, its whole text kept as
// the heading's tool tip.
void ElideHeading(QTreeWidget* list, int column) {
    QTreeWidgetItem* heading = list->headerItem();
    const int margin = list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
    const int room = list->header()->sectionSize(column) - 2 * margin;
    heading->setText(column, list->header()->fontMetrics().elidedText(heading->toolTip(column),
                                                                      Qt::ElideRight, room));
}

bool IsMenuKind(ControlKind kind) {
    return kind == ControlKind::MenuBar || kind == ControlKind::Menu || kind == ControlKind::Item ||
           kind == ControlKind::Separator;
}

void SetTips(QWidget* widget, const ControlSpec& spec) {
    if (!spec.tip.empty()) widget->setToolTip(FromRuntimeText(spec.tip));
    const std::string& status = spec.message.empty() ? spec.tip : spec.message;
    if (!status.empty()) widget->setStatusTip(FromRuntimeText(status));
}

void SetTips(QAction* action, const ControlSpec& spec) {
    if (!spec.tip.empty()) action->setToolTip(FromRuntimeText(spec.tip));
    const std::string& status = spec.message.empty() ? spec.tip : spec.message;
    if (!status.empty()) action->setStatusTip(FromRuntimeText(status));
}

// What an entry shows of its screen value: a text without the blanks that pad it to its picture's
// width (the cursor of a click would land among them, and what is typed there would no longer fit
// the picture), a number or date without the blanks that justify it.
QString EntryText(const std::string& picture, const QString& value) {
    if (!picture.starts_with('s') && !picture.starts_with('S')) return value.trimmed();
    qsizetype end = value.size();
    while (end > 0 && value[end - 1] == QLatin1Char(' ')) --end;
    return value.left(end);
}

// The characters a text picture holds ("s20": 20); 0 for other pictures.
int TextPictureLength(const std::string& picture) {
    if (picture.size() < 2 || (picture[0] != 's' && picture[0] != 'S')) return 0;
    return std::atoi(picture.c_str() + 1);
}

QString At(const std::vector<std::string>& texts, int number) {
    return number >= 1 && number <= static_cast<int>(texts.size())
               ? FromRuntimeText(texts[number - 1])
               : QString();
}

}  // namespace

QtWindow::QtWindow(const runtime::WindowSnapshot& snapshot, QMdiArea* frameArea,
                   runtime::UserActionSink sink)
    : id_(snapshot.id),
      structure_(snapshot.structure),
      sink_(std::move(sink)),
      font_(FontFor(structure_->font, structure_->fontSize)),
      units_(font_),
      frameArea_(frameArea) {
    // The watcher is also the context of every connection: once it is gone, widgets that Qt has
    // not destroyed yet can no longer call into this object.
    watcher_ = std::make_unique<WindowWatcher>(
        [this] {
            CommitTypedValues();
            Report(UserAction::Kind::CloseRequest, 0);
        },
        [this] { ReportPlacement(); }, [this](QObject* control) { ReportFocus(control); },
        [this](QObject* control, int keyCode) { ReportKey(control, keyCode); },
        [this] { WhenBroughtForward(); });
    BuildTop(frameArea);
    top_->setWindowTitle(FromRuntimeText(snapshot.caption));
    BuildControls();
    for (int number = 1; number <= structure_->ControlCount(); ++number) {
        SetControlText(number, At(snapshot.controlTexts, number));
        SetScreenValue(number, number <= static_cast<int>(snapshot.screenValues.size())
                                   ? snapshot.screenValues[number - 1]
                                   : std::string());
        if (auto rows = snapshot.lists.find(number); rows != snapshot.lists.end()) {
            SetListRows(number, rows->second);
        }
        if (number <= static_cast<int>(snapshot.choices.size())) {
            SetChoice(number, snapshot.choices[number - 1]);
        }
    }
    if (auto* menu = qobject_cast<QMenu*>(top_.data())) {
        // A menu closes itself when it is done with; it is neither moved nor resized.
        menu->popup(QCursor::pos());
    } else {
        wanted_ = QRect(top_->pos(), ClientSize());
        static_cast<WindowWatcher*>(watcher_.get())->WatchTop(top_);
        top_->setVisible(!snapshot.hidden);
        KeepInSight();
    }
    PlaceTabbedControls();
}

QtWindow::~QtWindow() {
    watcher_.reset();
    const bool wasActive = frameArea_ && top_ && frameArea_->activeSubWindow() == top_;
    if (top_) {
        top_->hide();
        top_->deleteLater();
    }
    // The user goes back to the window this one was opened from (a list after its form), not to
    // whichever window the area would activate next.
    if (wasActive && opener_ && opener_->isVisible()) frameArea_->setActiveSubWindow(opener_);
}

void QtWindow::BuildTop(QMdiArea* frameArea) {
    const QRect outer = units_.Rect(structure_->at);
    const QSize clientSize = outer.size();
    auto* client = new QWidget;
    client->setFont(font_);
    client_ = client;
    if (structure_->kind == runtime::WindowKind::ApplicationFrame) {
        auto* frame = new QMainWindow;
        mdiArea_ = new QMdiArea(frame);
        mdiArea_->setViewMode(QMdiArea::SubWindowView);
        // A child larger than the area (its minimum size, or its tile) makes the area scroll;
        // without scroll bars the area would grow, and the frame with it, past the screen.
        mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        frame->setCentralWidget(mdiArea_);
        frame->statusBar();
        frame->setFont(font_);
        delete client;
        client_ = mdiArea_;
        if (!clientSize.isEmpty()) frame->resize(clientSize);
        top_ = frame;
    } else if (structure_->kind == runtime::WindowKind::PopupMenu) {
        delete client;
        auto* menu = new QMenu;
        client_ = menu;
        QObject::connect(menu, &QMenu::triggered, watcher_.get(), [this, menu](QAction* item) {
            const int row = static_cast<int>(menu->actions().indexOf(item)) + 1;
            Report(UserAction::Kind::NewSelection, popupList_, {}, row);
            Report(UserAction::Kind::Accepted, popupList_);
        });
        // The menu hides before it tells which item was chosen: the close request is queued
        // after the choice, and a chosen menu is gone before it arrives.
        QObject::connect(menu, &QMenu::aboutToHide, watcher_.get(), [this] {
            QMetaObject::invokeMethod(
                watcher_.get(), [this] { Report(UserAction::Kind::CloseRequest, 0); },
                Qt::QueuedConnection);
        });
        top_ = menu;
    } else if (structure_->kind == runtime::WindowKind::MdiChild && frameArea) {
        client->resize(clientSize);
        auto* view = new QScrollArea;
        view->setFrameShape(QFrame::NoFrame);
        view->setFocusPolicy(Qt::NoFocus);  // the controls take the keyboard, not their view
        view->setWidgetResizable(true);
        view->setWidget(client);
        view->resize(clientSize);
        view_ = view;
        QMdiSubWindow* active = frameArea->activeSubWindow();
        opener_ = active;
        QMdiSubWindow* child = frameArea->addSubWindow(view);
        child->setAttribute(Qt::WA_DeleteOnClose, false);
        const int border =
            child->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, child);
        const int title = child->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, child);
        const QSize size = clientSize + QSize(2 * border, title + border);
        QPoint place = outer.topLeft();
        // A window the structure leaves at the corner steps down from the active one, as
        // windows cascade, so that it does not hide the one that opened it.
        if (place.isNull() && active && active->isVisible()) {
            place = active->pos() + QPoint(title, title);
            if (!frameArea->viewport()->rect().contains(QRect(place, size))) place = QPoint();
        }
        child->setGeometry(QRect(place, size));
        if (!structure_->resizable) child->setFixedSize(size);
        QObject::connect(frameArea, &QMdiArea::subWindowActivated, watcher_.get(),
                         [this](QMdiSubWindow* activated) {
                             if (activated && activated == top_) WhenBroughtForward();
                         });
        top_ = child;
        StepOffOtherChildren();
    } else {
        QWidget* owner = frameArea ? frameArea->window() : nullptr;
        client->setParent(owner, Qt::Dialog);
        client->resize(clientSize);
        if (!structure_->resizable) client->setFixedSize(clientSize);
        top_ = client;
    }
    const QIcon icon = IconFor(structure_->icon);
    // The frame's icon is the program's: windows without an icon of their own show it.
    if (mdiArea_ && !icon.isNull()) QApplication::setWindowIcon(icon);
    top_->setWindowIcon(icon.isNull() ? QApplication::windowIcon() : icon);
}

void QtWindow::BuildControls() {
    for (int number = 1; number <= structure_->ControlCount(); ++number) {
        if (IsMenuKind(structure_->Control(number).kind)) {
            BuildMenuPart(number);
        } else {
            BuildWidget(number);
        }
    }
}

void QtWindow::BuildMenuPart(int number) {
    const ControlSpec& spec = structure_->Control(number);
    if (spec.kind == ControlKind::MenuBar) {
        auto* frame = qobject_cast<QMainWindow*>(top_.data());
        QMenuBar* bar = frame ? frame->menuBar() : new QMenuBar(client_);
        new SharedAccessKeys(bar);
        widgets_[number] = bar;
        return;
    }
    QWidget* holder = spec.parent != 0 && menus_.contains(spec.parent)
                          ? static_cast<QWidget*>(menus_[spec.parent].data())
                          : widgets_[spec.parent].data();
    if (!holder) return;
    QAction* action = nullptr;
    if (spec.kind == ControlKind::Menu) {
        auto* menu = new QMenu(FromRuntimeText(spec.text), holder);
        menu->setToolTipsVisible(true);
        menus_[number] = menu;
        action = menu->menuAction();
    } else {
        action = new QAction(FromRuntimeText(spec.text), holder);
        action->setSeparator(spec.kind == ControlKind::Separator);
        QObject::connect(action, &QAction::triggered, watcher_.get(),
                         [this, number] { Trigger(number); });
    }
    SetTips(action, spec);
    holder->addAction(action);
    actions_[number] = action;
}

QWidget* QtWindow::HolderOf(int number) {
    const int parent = structure_->Control(number).parent;
    if (parent != 0 && widgets_[parent]) return widgets_[parent];
    return client_;
}

QRect QtWindow::PlaceOf(int number, QWidget* widget) const {
    const ControlSpec& spec = structure_->Control(number);
    QRect place = units_.Rect(spec.at);
    if (spec.at.width == 0) place.setWidth(widget->sizeHint().width());
    if (spec.at.height == 0) place.setHeight(widget->sizeHint().height());
    // Controls on a tab are laid out in window coordinates; the widget sits on the tab's page.
    if (spec.parent != 0) place.translate(-PageOrigin(spec.parent));
    return place;
}

QPoint QtWindow::PageOrigin(int tab) const {
    QWidget* page = ControlWidget(tab);
    auto* sheet = qobject_cast<QTabWidget*>(ControlWidget(structure_->Control(tab).parent));
    if (!page || !sheet || !client_) return {};
    // The pages share one stack inside the sheet's frame, laid out once the sheet is shown; till
    // then the page is taken to start right below the tabs.
    QWidget* stack = page->parentWidget();
    if (sheet->isVisible() && stack) return stack->mapTo(client_.data(), QPoint(0, 0));
    return sheet->mapTo(client_.data(), QPoint(0, sheet->tabBar()->sizeHint().height()));
}

void QtWindow::PlaceTabbedControls() {
    for (int number = 1; number <= structure_->ControlCount(); ++number) {
        const int parent = structure_->Control(number).parent;
        if (parent == 0 || structure_->Control(parent).kind != ControlKind::Tab) continue;
        if (QWidget* widget = ControlWidget(number)) widget->setGeometry(PlaceOf(number, widget));
    }
}

void QtWindow::BuildWidget(int number) {
    const ControlSpec& spec = structure_->Control(number);
    QWidget* holder = HolderOf(number);
    const QString text = FromRuntimeText(spec.text);
    QWidget* widget = nullptr;
    switch (spec.kind) {
        case ControlKind::Entry: {
            auto* entry = new QLineEdit(holder);
            if (const int length = TextPictureLength(spec.picture); length > 0) {
                entry->setMaxLength(length);
            }
            if (spec.picture.starts_with('n'))
                entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            QObject::connect(
                entry, &QLineEdit::editingFinished, watcher_.get(), [this, entry, number] {
                    if (!entry->isModified()) return;
                    entry->setModified(false);
                    Report(UserAction::Kind::Accepted, number, ToRuntimeText(entry->text()));
                });
            widget = entry;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(text, holder);
            const QIcon icon = IconFor(spec.icon);
            if (!icon.isNull()) button->setIcon(icon);
            if (spec.isDefault) {
                button->setDefault(true);
                static_cast<WindowWatcher*>(watcher_.get())->SetDefaultButton(button);
            }
            QObject::connect(button, &QPushButton::clicked, watcher_.get(),
                             [this, number] { Trigger(number); });
            widget = button;
            break;
        }
        case ControlKind::Prompt:
        case ControlKind::String: {
            auto* label = new QLabel(text, holder);
            // A text given the height of two lines goes on to the second where the first ends.
            label->setWordWrap(units_.Y(spec.at.height) >= 2 * QFontMetrics(font_).height());
            widget = label;
            break;
        }
        case ControlKind::List: {
            if (structure_->kind == runtime::WindowKind::PopupMenu) {
                popupList_ = number;  // its rows become the menu's items
                return;
            }
            auto* list = new QTreeWidget(holder);
            list->setRootIsDecorated(false);
            list->setColumnCount(static_cast<int>(spec.format.columns.size()));
            for (int column = 0; column < list->columnCount(); ++column) {
                const runtime::ListColumn& format = spec.format.columns[column];
                list->headerItem()->setToolTip(column, FromRuntimeText(format.heading));
                list->headerItem()->setTextAlignment(
                    column, AlignmentOf(format.EffectiveHeadingPlacement().alignment));
                list->setColumnWidth(column, units_.X(format.width));
                ElideHeading(list, column);
            }
            QObject::connect(list->header(), &QHeaderView::sectionResized, watcher_.get(),
                             [list](int column) { ElideHeading(list, column); });
            QObject::connect(list, &QTreeWidget::currentItemChanged, watcher_.get(),
                             [this, list, number](QTreeWidgetItem* current) {
                                 const int row = list->indexOfTopLevelItem(current) + 1;
                                 listChoices_[number] = row;
                                 Report(UserAction::Kind::NewSelection, number, {}, row);
                             });
            QObject::connect(list, &QTreeWidget::itemDoubleClicked, watcher_.get(),
                             [this, number] { Report(UserAction::Kind::Accepted, number); });
            auto* keys = new ListKeys(
                [this, number](int code) {
                    UserAction action;
                    action.window = id_;
                    action.kind = UserAction::Kind::Key;
                    action.control = number;
                    action.keyCode = code;
                    sink_(action);
                },
                [this, number] { Report(UserAction::Kind::Accepted, number); });
            // Owned by the watcher, not by the list: the list outlives this object until its
            // deferred deletion, and a key reaching it meanwhile must not call into a gone window.
            keys->setParent(watcher_.get());
            list->installEventFilter(keys);
            // The right mouse button asks the program for its menu of list actions.
            list->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(list, &QWidget::customContextMenuRequested, watcher_.get(),
                             [this, number] {
                                 UserAction action;
                                 action.window = id_;
                                 action.kind = UserAction::Kind::Key;
                                 action.control = number;
                                 action.keyCode = runtime::key::kMouseRight;
                                 sink_(action);
                             });
            widget = list;
            break;
        }
        case ControlKind::Sheet: {
            auto* sheet = new QTabWidget(holder);
            // The window's own controls drawn over the sheet (its list, its buttons) stay above
            // it, whatever their order in the structure.
            sheet->lower();
            QObject::connect(sheet, &QTabWidget::currentChanged, watcher_.get(),
                             [this, number](int index) {
                                 Report(UserAction::Kind::NewSelection, number, {}, index + 1);
                             });
            widget = sheet;
            break;
        }
        case ControlKind::Tab: {
            auto* page = new QWidget;
            if (auto* sheet = qobject_cast<QTabWidget*>(holder)) {
                const QSignalBlocker quiet(sheet);  // the first tab is chosen, not by the user
                sheet->addTab(page, text);
            }
            widgets_[number] = page;
            return;
        }
        case ControlKind::Line:
        case ControlKind::Box: {
            auto* frame = new QFrame(holder);
            const bool across = spec.at.width >= spec.at.height;
            frame->setFrameShape(spec.kind == ControlKind::Box ? QFrame::Box
                                 : across                      ? QFrame::HLine
                                                               : QFrame::VLine);
            widget = frame;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(holder);
            bar->setRange(0, 100);
            widget = bar;
            break;
        }
        case ControlKind::MenuBar:
        case ControlKind::Menu:
        case ControlKind::Item:
        case ControlKind::Separator:
            return;
    }
    widget->setObjectName(QStringLiteral("control%1").arg(number));
    SetTips(widget, spec);
    widget->setGeometry(PlaceOf(number, widget));
    widgets_[number] = widget;
    if (widget->focusPolicy() != Qt::NoFocus) widget->installEventFilter(watcher_.get());
}

void QtWindow::ReportFocus(QObject* control) {
    for (const auto& [number, widget] : widgets_) {
        if (widget == control) Report(UserAction::Kind::Selected, number);
    }
}

void QtWindow::ReportKey(QObject* control, int keyCode) {
    for (const auto& [number, widget] : widgets_) {
        if (widget != control) continue;
        UserAction action;
        action.window = id_;
        action.kind = UserAction::Kind::Key;
        action.control = number;
        action.keyCode = keyCode;
        sink_(action);
    }
}

void QtWindow::Trigger(int number) {
    CommitTypedValues();
    const runtime::StandardAction action = structure_->Control(number).action;
    if (action == runtime::StandardAction::None) {
        Report(UserAction::Kind::Accepted, number);
    } else if (action == runtime::StandardAction::Close) {
        Report(UserAction::Kind::CloseRequest, 0);
    } else {
        PerformStandardAction(action, mdiArea_ ? mdiArea_ : frameArea_.data(), top_);
    }
}

void QtWindow::Report(UserAction::Kind kind, int control, std::string value, int choice) const {
    UserAction userAction;
    userAction.window = id_;
    userAction.kind = kind;
    userAction.control = control;
    userAction.value = std::move(value);
    userAction.choice = choice;
    sink_(userAction);
}

QWidget* QtWindow::ControlWidget(int control) const {
    auto where = widgets_.find(control);
    return where == widgets_.end() ? nullptr : where->second.data();
}

QAction* QtWindow::ControlAction(int control) const {
    auto where = actions_.find(control);
    return where == actions_.end() ? nullptr : where->second.data();
}

void QtWindow::SetControlText(int control, const QString& text) {
    if (!structure_->HasControl(control)) return;
    if (QAction* action = ControlAction(control)) {
        action->setText(text);
        return;
    }
    QWidget* widget = ControlWidget(control);
    if (structure_->Control(control).kind == ControlKind::Tab) {
        auto* sheet = qobject_cast<QTabWidget*>(ControlWidget(structure_->Control(control).parent));
        if (sheet && widget) sheet->setTabText(sheet->indexOf(widget), text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget);
               label && structure_->Control(control).use.empty()) {
        label->setText(text);
    }
}

void QtWindow::SetProperty(int control, int property, const std::string& value) {
    if (!top_) return;
    const QString text = FromRuntimeText(value);
    if (property == runtime::prop::kText) {
        if (control == 0) {
            top_->setWindowTitle(text);
        } else {
            SetControlText(control, text);
        }
    } else if (property == runtime::prop::kHide) {
        if (QWidget* widget = control == 0 ? top_.data() : ControlWidget(control)) {
            widget->setVisible(text.toInt() == 0);
        }
    } else if (property == runtime::prop::kDisable) {
        if (QWidget* widget = ControlWidget(control)) widget->setEnabled(text.toInt() == 0);
    } else if (control == 0) {
        SetWindowProperty(property, text.toInt());
    } else {
        SetControlPlace(control, property, text.toInt());
    }
}

void QtWindow::SetWindowProperty(int property, int value) {
    namespace prop = runtime::prop;
    switch (property) {
        case prop::kXPos:
            wanted_.moveLeft(units_.X(value));
            KeepInSight();
            HoldPlaceWhileTheManagerSettles();
            StepOffOtherChildren();
            break;
        case prop::kYPos:
            wanted_.moveTop(units_.Y(value));
            KeepInSight();
            HoldPlaceWhileTheManagerSettles();
            StepOffOtherChildren();
            break;
        case prop::kWidth:
            wanted_.setWidth(units_.X(value));
            KeepInSight();
            HoldPlaceWhileTheManagerSettles();
            break;
        case prop::kHeight:
            wanted_.setHeight(units_.Y(value));
            KeepInSight();
            HoldPlaceWhileTheManagerSettles();
            break;
        case prop::kMaximize:
            top_->setWindowState(value != 0 ? top_->windowState() | Qt::WindowMaximized
                                            : top_->windowState() & ~Qt::WindowMaximized);
            KeepInSight();
            break;
        case prop::kMinWidth:
            if (client_) client_->setMinimumWidth(units_.X(value));
            if (view_) view_->setMinimumWidth(units_.X(value));
            KeepInSight();
            break;
        case prop::kMinHeight:
            if (client_) client_->setMinimumHeight(units_.Y(value));
            if (view_) view_->setMinimumHeight(units_.Y(value));
            KeepInSight();
            break;
        case prop::kMaxWidth:
            if (client_) client_->setMaximumWidth(units_.X(value));
            break;
        case prop::kMaxHeight:
            if (client_) client_->setMaximumHeight(units_.Y(value));
            break;
        default:
            break;
    }
}

void QtWindow::SetControlPlace(int control, int property, int value) {
    namespace prop = runtime::prop;
    QWidget* widget = ControlWidget(control);
    if (!widget || structure_->Control(control).kind == ControlKind::Tab) return;
    QRect place = widget->geometry();
    const QPoint offset =
        PlaceOf(control, widget).topLeft() - units_.Rect(structure_->Control(control).at).topLeft();
    switch (property) {
        case prop::kXPos:
            place.moveLeft(units_.X(value) + offset.x());
            break;
        case prop::kYPos:
            place.moveTop(units_.Y(value) + offset.y());
            break;
        case prop::kWidth:
            place.setWidth(units_.X(value));
            break;
        case prop::kHeight:
            place.setHeight(units_.Y(value));
            break;
        default:
            return;
    }
    widget->setGeometry(place);
}

QSize QtWindow::ClientSize() const {
    if (!client_ || client_ == top_) return top_->size();
    // A frame that has just been resized tells its placement before its layout has given its
    // area the new size: the area is measured where the layout puts it.
    if (QLayout* layout = top_->layout(); layout && top_->isWindow()) layout->activate();
    return client_->size();
}

void QtWindow::KeepInSight() {
    if (!top_ || qobject_cast<QMenu*>(top_.data())) return;
    if (top_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) return;
    const bool child = qobject_cast<QMdiSubWindow*>(top_.data()) != nullptr;
    const QRect visible =
        child && frameArea_ ? frameArea_->viewport()->rect() : VisibleScreenOf(*top_);
    if (visible.isEmpty()) return;
    const QMargins decorations = child ? QMargins() : DecorationsOf(*top_);
    const QPoint corner(decorations.left(), decorations.top());
    // A place kept while the window was squeezed into a tile brings it back at its designed size.
    const QSize client = client_ && client_ != top_
                             ? wanted_.size().expandedTo(client_->minimumSize())
                             : wanted_.size();
    // An MDI child's view may stand larger than the child until it is given way.
    const QSize chrome = child ? ChromeOf(*top_) : top_->size() - ClientSize();
    const QRect inner(wanted_.topLeft() + corner, client + chrome);
    const QRect kept = DecoratedKeptInside(inner, decorations, visible);
    // What cannot be seen cannot be used: a window larger than the visible area becomes smaller
    // than it was designed (an MDI child's controls then scroll).
    const QSize room = (client + kept.size() - inner.size()).expandedTo(QSize(0, 0));
    if (QWidget* shown = view_ ? view_.data() : client_ != top_ ? client_.data() : nullptr) {
        shown->setMinimumSize(shown->minimumSize().boundedTo(room));
    }
    top_->setMinimumSize(top_->minimumSize().boundedTo(kept.size()));
    placing_ = true;
    top_->move(kept.topLeft() - corner);
    top_->resize(kept.size());
    placing_ = false;
}

void QtWindow::HoldPlaceWhileTheManagerSettles() {
    const bool topLevel = top_ && top_->isWindow();
    if (!topLevel || !top_->isVisible() || holdingPlace_) return;
    holdingPlace_ = true;
    constexpr int kUndecoratedTicks = 100;  // of 20 ms: a manager decorates well within 2 s
    constexpr int kSettlingTicks = 15;      // and has answered the requests made before it did
    // The watcher owns the timer: it goes first when this window closes.
    auto* timer = new QTimer(watcher_.get());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, watcher_.get(),
                     [this, timer, undecorated = 0, settling = 0]() mutable {
                         const bool decorated = top_ && IsDecorated(*top_);
                         if (decorated) {
                             // Whatever the manager did with the window meanwhile is undone.
                             KeepInSight();
                             if (++settling < kSettlingTicks) return;
                         } else if (top_ && ++undecorated < kUndecoratedTicks) {
                             return;
                         }
                         timer->deleteLater();
                         holdingPlace_ = false;
                         if (decorated) ReportPlacement();
                     });
    timer->start();
}

void QtWindow::StepOffOtherChildren() {
    auto* self = qobject_cast<QMdiSubWindow*>(top_.data());
    if (!self || !frameArea_) return;
    const int step = self->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, self);
    const QList<QMdiSubWindow*> children = frameArea_->subWindowList();
    auto covers = [&] {
        return std::any_of(children.begin(), children.end(), [self](QMdiSubWindow* other) {
            return other != self && other->isVisible() && other->pos() == self->pos();
        });
    };
    for (qsizetype tries = 0; tries < children.size() && covers(); ++tries) {
        self->move(self->pos() + QPoint(step, step));
    }
}

void QtWindow::CoverWith(std::function<void()> bringNestedForward) {
    bringNestedForward_ = std::move(bringNestedForward);
    // The frame's area holds the other windows: covering the frame must not disable them.
    if (client_ && !mdiArea_) client_->setEnabled(!bringNestedForward_);
}

void QtWindow::WhenBroughtForward() {
    if (bringNestedForward_) bringNestedForward_();
}

void QtWindow::ReportPlacement() {
    if (!top_) return;
    const Qt::WindowStates state = top_->windowState();
    const bool maximized = state.testFlag(Qt::WindowMaximized);
    const bool minimized = state.testFlag(Qt::WindowMinimized);
    if (!maximized && !minimized) {
        // The outer corner, as the window is moved, so that it comes back where it stood; the
        // inner size, as it is sized.
        const QRect normal(top_->pos(), ClientSize());
        normalPlace_ = units_.FromRect(normal);
        if (!placing_ && !holdingPlace_) wanted_ = normal;
    }
    UserAction action;
    action.window = id_;
    action.kind = UserAction::Kind::Placement;
    action.at = normalPlace_;
    action.maximized = maximized;
    action.minimized = minimized;
    sink_(action);
}

void QtWindow::SetScreenValue(int control, const std::string& value) {
    QWidget* widget = ControlWidget(control);
    if (!widget) return;
    const QString text = FromRuntimeText(value);
    if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
        entry->setText(EntryText(structure_->Control(control).picture, text));
        entry->setCursorPosition(0);  // a text longer than the entry shows its start
        entry->setModified(false);
    } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        bar->setValue(text.trimmed().toInt());
    } else if (auto* label = qobject_cast<QLabel*>(widget);
               label && !structure_->Control(control).use.empty()) {
        label->setText(text);
    }
}

void QtWindow::SetChoice(int control, int choice) {
    QWidget* widget = ControlWidget(control);
    if (auto* sheet = qobject_cast<QTabWidget*>(widget)) {
        const QSignalBlocker quiet(sheet);
        sheet->setCurrentIndex(choice - 1);
    } else if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
        listChoices_[control] = choice;
        ShowListChoice(*list, choice);
    } else if (auto* menu = qobject_cast<QMenu*>(top_.data()); menu && control == popupList_) {
        const QList<QAction*> items = menu->actions();
        menu->setActiveAction(choice >= 1 && choice <= items.size() ? items[choice - 1] : nullptr);
    }
}

void QtWindow::ShowListChoice(QTreeWidget& list, int choice) {
    const QSignalBlocker quiet(&list);
    QTreeWidgetItem* row = choice >= 1 ? list.topLevelItem(choice - 1) : nullptr;
    list.setCurrentItem(row);
    if (row) list.scrollToItem(row);
}

void QtWindow::SetListRows(int control, const std::vector<runtime::ListRow>& rows) {
    if (auto* menu = qobject_cast<QMenu*>(top_.data()); menu && control == popupList_) {
        menu->clear();
        for (const runtime::ListRow& row : rows) {
            menu->addAction(row.empty() ? QString() : FromRuntimeText(row.front()));
        }
        return;
    }
    auto* list = qobject_cast<QTreeWidget*>(ControlWidget(control));
    if (!list) return;
    const QSignalBlocker quiet(list);
    list->clear();
    const auto& columns = structure_->Control(control).format.columns;
    for (const runtime::ListRow& row : rows) {
        auto* item = new QTreeWidgetItem(list);
        for (std::size_t column = 0; column < row.size() && column < columns.size(); ++column) {
            item->setText(static_cast<int>(column), FromRuntimeText(row[column]));
            item->setTextAlignment(static_cast<int>(column),
                                   AlignmentOf(columns[column].data.alignment));
        }
    }
    // The program keeps its choice across new rows (a page turned, a row added or deleted) and
    // says so only when it changes: the row it names stays the one shown selected.
    ShowListChoice(*list, listChoices_[control]);
}

void QtWindow::Focus(int control) {
    // A control that takes no focus (a prompt) hands it on to the next one that does: selecting
    // a prompt selects its entry.
    for (int number = control; number >= 1 && number <= structure_->ControlCount(); ++number) {
        QWidget* widget = ControlWidget(number);
        if (widget && widget->focusPolicy() != Qt::NoFocus) {
            BringPageForward(number);
            widget->setFocus();
            // What the user types replaces the value, as when tabbing into the entry; the
            // cursor at the start keeps the start of a long text in sight.
            if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
                entry->setSelection(static_cast<int>(entry->text().size()),
                                    -static_cast<int>(entry->text().size()));
            }
            return;
        }
        if (number == control && !widget) return;
    }
}

void QtWindow::BringPageForward(int control) {
    // A control on a tab of a sheet that is itself on a tab: every page on the way comes forward.
    for (int number = control; number != 0; number = structure_->Control(number).parent) {
        const int holder = structure_->Control(number).parent;
        if (holder == 0 || structure_->Control(holder).kind != ControlKind::Tab) continue;
        auto* sheet = qobject_cast<QTabWidget*>(ControlWidget(structure_->Control(holder).parent));
        QWidget* page = ControlWidget(holder);
        if (!sheet || !page || sheet->currentWidget() == page) continue;
        sheet->setCurrentWidget(page);  // reported like the user's choice of the tab
    }
}

}  // namespace gui
