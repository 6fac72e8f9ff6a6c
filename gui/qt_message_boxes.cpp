// Message boxes on the desktop; see qt_message_boxes.h.
#include "gui/qt_message_boxes.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <future>
#include <utility>

#include "gui/text_codec.h"

namespace gui {

namespace {

using runtime::MessageButton;

constexpr std::pair<MessageButton, QMessageBox::StandardButton> kButtons[] = {
    {MessageButton::Ok, QMessageBox::Ok},         {MessageButton::Yes, QMessageBox::Yes},
    {MessageButton::No, QMessageBox::No},         {MessageButton::Abort, QMessageBox::Abort},
    {MessageButton::Retry, QMessageBox::Retry},   {MessageButton::Ignore, QMessageBox::Ignore},
    {MessageButton::Cancel, QMessageBox::Cancel},
};

QMessageBox::Icon IconOf(runtime::MessageIcon icon) {
    switch (icon) {
        case runtime::MessageIcon::Information:
            return QMessageBox::Information;
        case runtime::MessageIcon::Question:
            return QMessageBox::Question;
        case runtime::MessageIcon::Warning:
            return QMessageBox::Warning;
        case runtime::MessageIcon::Error:
            return QMessageBox::Critical;
        case runtime::MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton StandardOf(MessageButton button) {
    for (const auto& [runtimeButton, standard] : kButtons) {
        if (runtimeButton == button) return standard;
    }
    return QMessageBox::Ok;
}

// The window a new box stands over: the active one, unless that is another box, which may be
// closed before this one is answered and would take this one with it; then the window that box
// stands over, or the program's main window when no other window is active.
QWidget* OwnerOfNewBox() {
    QWidget* owner = QApplication::activeWindow();
    while (qobject_cast<QMessageBox*>(owner) != nullptr) {
        owner = owner->parentWidget() != nullptr ? owner->parentWidget()->window() : nullptr;
    }
    if (owner != nullptr) return owner;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(window) != nullptr && window->isVisible()) return window;
    }
    return nullptr;
}

// The box of `request` with its buttons, over OwnerOfNewBox(); deleted when closed.
QMessageBox* NewBox(const runtime::MessageBoxRequest& request) {
    QString text = FromRuntimeText(request.text);
    text.replace('|', '\n');
    auto* box = new QMessageBox(IconOf(request.icon), FromRuntimeText(request.caption), text,
                                QMessageBox::NoButton, OwnerOfNewBox());
    box->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& [button, standard] : kButtons) {
        if (request.buttons.Has(button)) box->addButton(standard);
    }
    box->setDefaultButton(StandardOf(request.defaultButton.value_or(MessageButton::Ok)));
    box->setEscapeButton(box->button(StandardOf(request.escapeButton.value_or(MessageButton::Ok))));
    return box;
}

// Builds the box on the GUI thread; `answer` is set when the user has answered it.
void ShowBox(const runtime::MessageBoxRequest& request,
             std::shared_ptr<std::promise<MessageButton>> answer) {
    QMessageBox* box = NewBox(request);
    // Closed by its close box, Alt+F4 or the window manager, the box tells of no button pressed
    // (Qt names its escape button only after `finished`): it answers as Escape does.
    const MessageButton closed = request.escapeButton.value_or(MessageButton::Ok);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer, answered, closed](int) {
        const auto pressed = box->standardButton(box->clickedButton());
        MessageButton result = closed;
        for (const auto& [button, standard] : kButtons) {
            if (standard == pressed) result = button;
        }
        *answered = true;
        answer->set_value(result);
    });
    // A box that goes with the window it was shown over (the window closed first) answers as a
    // box closed without a button does: the thread waiting for it must not wait for ever.
    QObject::connect(box, &QObject::destroyed, [answer, answered, closed] {
        if (!*answered) answer->set_value(closed);
    });
    box->open();
}

}  // namespace

QtMessageBoxes::QtMessageBoxes() : context_(std::make_unique<QObject>()) {}

QtMessageBoxes::~QtMessageBoxes() = default;

MessageButton QtMessageBoxes::Answer(const runtime::MessageBoxRequest& request) {
    auto answer = std::make_shared<std::promise<MessageButton>>();
    std::future<MessageButton> pressed = answer->get_future();
    QMetaObject::invokeMethod(
        context_.get(), [request, answer] { ShowBox(request, answer); }, Qt::QueuedConnection);
    return pressed.get();
}

void QtMessageBoxes::Notify(const runtime::MessageBoxRequest& request) {
    QMetaObject::invokeMethod(
        context_.get(),
        [request] {
            // Not modal: the user reads it when it suits, and the program goes on meanwhile.
            QMessageBox* box = NewBox(request);
            box->setWindowModality(Qt::NonModal);
            box->show();
        },
        Qt::QueuedConnection);
}

}  // namespace gui
