/*
 * Adapts an oslayer message-box request to the runtime's message-box service. The type word is
 * split into an icon (its 0xF0 bits) and a button set (its low four bits). The box is shown
 * through MESSAGE, with oslayer's safe choice for that type as its default button, and the button
 * pressed is turned back into an oslayer id. The guard installs Present as oslayer's presenter for
 * as long as it lives.
 */
#include "runtime/system_message_boxes.h"

#include <string>

#include "runtime/message_box.h"

namespace runtime {
namespace {

MessageIcon IconOf(unsigned type) {
    switch (type & 0xF0) {
        case oslayer::MB_ICONERROR:
            return MessageIcon::Error;
        case oslayer::MB_ICONQUESTION:
            return MessageIcon::Question;
        case oslayer::MB_ICONWARNING:
            return MessageIcon::Warning;
        case oslayer::MB_ICONINFORMATION:
            return MessageIcon::Information;
        default:
            return MessageIcon::None;
    }
}

// Any button code other than OK-Cancel and Abort-Retry-Ignore shows a lone OK button.
MessageButtons ButtonsOf(unsigned type) {
    switch (type & 0xF) {
        case oslayer::MB_OKCANCEL:
            return MessageButton::Ok | MessageButton::Cancel;
        case oslayer::MB_ABORTRETRYIGNORE:
            return MessageButton::Abort | MessageButton::Retry | MessageButton::Ignore;
        default:
            return MessageButton::Ok;
    }
}

// Ids with no matching button, IDOK among them, map to Ok; IdOf maps Ok back to IDOK, so the five
// ids named here survive the round trip.
MessageButton ButtonOf(int id) {
    switch (id) {
        case oslayer::IDCANCEL:
            return MessageButton::Cancel;
        case oslayer::IDABORT:
            return MessageButton::Abort;
        case oslayer::IDRETRY:
            return MessageButton::Retry;
        case oslayer::IDIGNORE:
            return MessageButton::Ignore;
        default:
            return MessageButton::Ok;
    }
}

int IdOf(MessageButton button) {
    switch (button) {
        case MessageButton::Cancel:
            return oslayer::IDCANCEL;
        case MessageButton::Abort:
            return oslayer::IDABORT;
        case MessageButton::Retry:
            return oslayer::IDRETRY;
        case MessageButton::Ignore:
            return oslayer::IDIGNORE;
        default:
            return oslayer::IDOK;
    }
}

int Present(std::string_view text, std::string_view caption, unsigned type) {
    return IdOf(MESSAGE(std::string(text), std::string(caption), IconOf(type), ButtonsOf(type),
                        ButtonOf(oslayer::SafeMessageBoxChoice(type))));
}

}  // namespace

ScopedSystemMessageBoxRoute::ScopedSystemMessageBoxRoute() : presenter_(Present) {}

}  // namespace runtime
