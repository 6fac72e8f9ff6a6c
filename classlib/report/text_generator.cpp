// TextGenerator: pages drawn onto a character grid.
#include "classlib/report/text_generator.h"

#include <algorithm>

#include "oslayer/codepage.h"

namespace classlib {

namespace {
constexpr int kColumnWidth = 100;  // thousandths of an inch: 10 characters to the inch
constexpr int kLineHeight = 125;   // 8 lines to the inch

std::string BlankLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "\r\n";
    return lines;
}
}  // namespace

using runtime::report::BoxItem;
using runtime::report::LineItem;
using runtime::report::TextItem;

class TextGenerator::Grid {
  public:
    Grid(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows), ' ') {}

    void Put(int row, int column, char c) {
        if (row >= 0 && row < rows_ && column >= 0 && column < columns_) {
            cells_[static_cast<std::size_t>(row * columns_ + column)] = c;
        }
    }
    [[nodiscard]] std::string Lines() const {
        std::vector<std::string> lines;
        for (int row = 0; row < rows_; ++row) {
            std::string line(cells_.begin() + row * columns_,
                             cells_.begin() + (row + 1) * columns_);
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(std::move(line));
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    }

  private:
    int columns_;
    int rows_;
    std::vector<char> cells_;
};

void TextGenerator::SetMargins(int initial, int top, int bottom, int left) {
    initialMargin_ = initial;
    topMargin_ = top;
    bottomMargin_ = bottom;
    leftMargin_ = left;
}

void TextGenerator::ApplySettings() {
    OutputGenerator::ApplySettings();
    SetMargins(0, 0, 0, 0);
    frame_ = {'|', '|', '-', '-', '+', '+', '+', '+'};
    fill_ = {' ', ' ', ' ', ' ', ' '};
}

std::string TextGenerator::PageText(const runtime::report::ReportPage& page) const {
    const int top = topMargin_;
    const int left = leftMargin_;
    Grid grid(page.width / kColumnWidth + left + 1, page.height / kLineHeight + top + 1);
    auto column = [left](int x) { return left + x / kColumnWidth; };
    auto row = [top](int y) { return top + y / kLineHeight; };
    // A text stands on the row of its middle.
    auto textRow = [&row](const TextItem& text) {
        return row(text.box.y + (text.box.height > 0 ? text.box.height : text.clip.height) / 2);
    };
    for (const auto& item : page.items) {
        if (const auto* box = std::get_if<BoxItem>(&item)) {
            const int c1 = column(box->box.x), c2 = column(box->box.x + box->box.width);
            const int r1 = row(box->box.y), r2 = row(box->box.y + box->box.height);
            if (box->fill) {
                const int brightness = (box->fill->red + box->fill->green + box->fill->blue) / 3;
                const int level = std::clamp(((255 - brightness) * (kFillLevels - 1) + 127) / 255,
                                             0, kFillLevels - 1);
                for (int r = r1; r <= r2; ++r) {
                    for (int c = c1; c <= c2; ++c) grid.Put(r, c, fill_[level]);
                }
            }
            if (box->frame) {
                for (int c = c1 + 1; c < c2; ++c) {
                    grid.Put(r1, c, frame_[TopHorizontal]);
                    grid.Put(r2, c, frame_[BottomHorizontal]);
                }
                for (int r = r1 + 1; r < r2; ++r) {
                    grid.Put(r, c1, frame_[LeftVertical]);
                    grid.Put(r, c2, frame_[RightVertical]);
                }
                grid.Put(r1, c1, frame_[LeftTop]);
                grid.Put(r1, c2, frame_[RightTop]);
                grid.Put(r2, c1, frame_[LeftBottom]);
                grid.Put(r2, c2, frame_[RightBottom]);
            }
        } else if (const auto* line = std::get_if<LineItem>(&item)) {
            if (line->y1 == line->y2) {
                for (int c = column(line->x1); c <= column(line->x2); ++c) {
                    grid.Put(row(line->y1), c, frame_[TopHorizontal]);
                }
            } else if (line->x1 == line->x2) {
                for (int r = row(line->y1); r <= row(line->y2); ++r) {
                    grid.Put(r, column(line->x1), frame_[LeftVertical]);
                }
            }
        }
    }
    // Texts go over the lines: on a grid this coarse they often share a row or column.
    for (const auto& item : page.items) {
        if (const auto* text = std::get_if<TextItem>(&item)) {
            const std::string oem = oslayer::AnsiToOem(text->text);
            int start = column(text->box.x);
            const int end = column(page.width);
            if (text->align == runtime::report::TextAlign::Centre && text->box.width > 0) {
                const int room = text->box.width / kColumnWidth;
                start += std::max(0, (room - static_cast<int>(oem.size())) / 2);
            }
            for (std::size_t i = 0; i < oem.size() && start + static_cast<int>(i) < end; ++i) {
                grid.Put(textRow(*text), start + static_cast<int>(i), oem[i]);
            }
        }
    }
    return grid.Lines() + BlankLines(bottomMargin_);
}

std::string TextGenerator::Document(const std::vector<runtime::report::ReportPage>& pages) const {
    std::string text = BlankLines(initialMargin_);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) text += '\f';
        text += PageText(pages[i]);
    }
    return text;
}

bool TextGenerator::Write(const std::vector<runtime::report::ReportPage>& pages,
                          const ReportAttributeManager&, const std::string& path,
                          std::string* error) {
    return WriteWholeFile(path, Document(pages), error);
}

}  // namespace classlib
