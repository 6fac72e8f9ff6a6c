// The pages of a printed report as drawing primitives: texts, lines and boxes at page
// coordinates in thousandths of an inch. Every output reads these (the preview, the printer and
// the HTML, PDF, text and XML generators), so what each shows is the same report.
//
// A text keeps the control it came from (number and label), so that an output that lists values
// (XML) can name them. Plain values; any thread.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "runtime/report/report_structure.h"

namespace runtime::report {

enum class TextAlign { Left, Centre };

struct TextItem {
    ReportRect box;    // the control's place; a width or height of 0: as wide or high as the text
    ReportRect clip;   // the part of the page the text may cover (cut at the paper's edge)
    std::string text;  // cp1251, as the picture formatted it
    ReportFont font;
    TextAlign align = TextAlign::Left;
    int control = 0;
    std::string label;
    bool operator==(const TextItem&) const = default;
};

struct LineItem {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const LineItem&) const = default;
};

struct BoxItem {
    ReportRect box;
    std::optional<Colour> frame;
    std::optional<Colour> fill;
    bool operator==(const BoxItem&) const = default;
};

using PageItem = std::variant<TextItem, LineItem, BoxItem>;

struct ReportPage {
    int number = 1;
    int width = kPaperShortSide;  // the paper
    int height = kPaperLongSide;
    std::vector<PageItem> items;  // in the order printed (later items over earlier ones)
};

}  // namespace runtime::report
