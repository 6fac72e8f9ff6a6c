// Report pages onto a QPainter, in thousandths of an inch.
#include "gui/report_painter.h"

#include <QFont>

#include "gui/text_codec.h"

namespace gui {
namespace {

using runtime::report::BoxItem;
using runtime::report::LineItem;
using runtime::report::TextItem;

QFont FontOf(const runtime::report::ReportFont& font) {
    QString face = FromRuntimeText(font.face);
    if (face.endsWith(QStringLiteral(" Cyr"))) face.chop(4);  // one font covers Cyrillic here
    QFont qfont(face);
    // Sizes the font in thousandths of an inch: 10 points gives 10 * 1000 / 72 = 138 units
    // (integer division), and any size that comes out as 0 is raised to 1.
    qfont.setPixelSize(std::max(1, font.points * 1000 / 72));
    qfont.setBold(font.bold);
    return qfont;
}

QColor ColourOf(const runtime::report::Colour& colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

void PaintText(QPainter& painter, const TextItem& text) {
    // Saving here and restoring at the end keeps this item's clip, font and pen from reaching the
    // items painted after it.
    painter.save();
    painter.setClipRect(QRect(text.clip.x, text.clip.y, text.clip.width, text.clip.height));
    painter.setFont(FontOf(text.font));
    painter.setPen(Qt::black);
    // A box of zero or negative width or height takes the clip's width or height instead.
    const int width = text.box.width > 0 ? text.box.width : text.clip.width;
    const int height = text.box.height > 0 ? text.box.height : text.clip.height;
    // TextDontClip lets text run past its box, but the clip rectangle set above still cuts it off.
    const int align =
        (text.align == runtime::report::TextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft) |
        Qt::AlignTop | Qt::TextDontClip;
    painter.drawText(QRect(text.box.x, text.box.y, width, height), align,
                     FromRuntimeText(text.text));
    painter.restore();
}

}  // namespace

void PaintReportPage(QPainter& painter, const runtime::report::ReportPage& page,
                     double dotsPerInch) {
    painter.save();
    // Scales so that one unit is a thousandth of an inch: at 300 dots per inch, 1000 units become
    // 300 dots.
    painter.scale(dotsPerInch / 1000.0, dotsPerInch / 1000.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPen pen(Qt::black);
    pen.setWidth(10);  // a hundredth of an inch
    for (const auto& item : page.items) {
        if (const auto* text = std::get_if<TextItem>(&item)) {
            PaintText(painter, *text);
        } else if (const auto* line = std::get_if<LineItem>(&item)) {
            // The pen is set again for every line, because a box before this line may have left
            // its own pen or no pen.
            painter.setPen(pen);
            painter.drawLine(line->x1, line->y1, line->x2, line->y2);
        } else {
            // Any item that is neither text nor a line is read as a box; std::get throws
            // bad_variant_access if the item holds anything else.
            const auto& box = std::get<BoxItem>(item);
            painter.setPen(box.frame ? QPen(ColourOf(*box.frame), 10) : QPen(Qt::NoPen));
            painter.setBrush(box.fill ? QBrush(ColourOf(*box.fill)) : QBrush(Qt::NoBrush));
            painter.drawRect(box.box.x, box.box.y, box.box.width, box.box.height);
            painter.setBrush(Qt::NoBrush);
        }
    }
    painter.restore();
}

}  // namespace gui
