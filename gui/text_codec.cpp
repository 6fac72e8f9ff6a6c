// cp1251 <-> QString at the front end's edge, through the code-page layer; see text_codec.h.
#include "gui/text_codec.h"

#include "oslayer/codepage.h"

namespace gui {

QString FromRuntimeText(std::string_view cp1251) {
    return QString::fromStdString(oslayer::AnsiToUtf8(cp1251));
}

std::string ToRuntimeText(const QString& text) {
    return oslayer::Utf8ToAnsi(text.toStdString());
}

}  // namespace gui
