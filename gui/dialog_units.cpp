// Dialog units and fonts; see dialog_units.h.
#include "gui/dialog_units.h"

#include <QFontMetrics>

#include "gui/text_codec.h"

namespace gui {

namespace {
constexpr const char* kFreeSansFace = "Liberation Sans";
}

QFont FontFor(const std::string& family, int points) {
    const QString name = FromRuntimeText(family);
    QFont font;
    // An empty name and the three families that have no free copy all get the one free face. Any
    // other name is used as it is given.
    if (name.isEmpty() || name == "MS Sans Serif" || name == "Arial" || name == "Arial Cyr") {
        font.setFamily(kFreeSansFace);
    } else {
        font.setFamily(name);
    }
    // A size of zero or less falls back to 8 points.
    font.setPointSize(points > 0 ? points : 8);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The advance of the 52 letters divided by 26 is twice the average width; adding 1 and halving
    // rounds it. For example, an advance of 330 px gives 330/26 = 12, then 13/2 = 6, for a true
    // average of 6.35.
    const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Rounded to the nearest pixel, as the average of the 52 letters.
    averageWidth_ = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    height_ = metrics.height();
}

// Width and height go through X and Y on their own, with the same rounding as the position, rather
// than being taken from scaled corners.
QRect DialogUnits::Rect(const runtime::DialogRect& rect) const {
    return QRect(X(rect.x), Y(rect.y), X(rect.width), Y(rect.height));
}

}  // namespace gui
