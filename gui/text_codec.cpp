// cp1251 <-> QString at the front end's edge; see text_codec.h.
#include "gui/text_codec.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace gui {

QString FromRuntimeText(std::string_view cp1251) {
    thread_local QStringDecoder decoder("windows-1251");
    return decoder.decode(QByteArrayView(cp1251.data(), static_cast<qsizetype>(cp1251.size())));
}

std::string ToRuntimeText(const QString& text) {
    thread_local QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    constexpr char kSubstitute = '\x1A';  // what the converter puts for a character it lacks
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t codePoint : text.toUcs4()) {
        const QByteArray bytes = encoder.encode(QString::fromUcs4(&codePoint, 1));
        const bool lacking = bytes.size() != 1 || (bytes[0] == kSubstitute && codePoint != 0x1A);
        result.push_back(lacking ? '?' : bytes[0]);
    }
    return result;
}

}  // namespace gui
