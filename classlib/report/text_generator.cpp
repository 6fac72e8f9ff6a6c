// TextGenerator: pages drawn onto a character grid.
#include "classlib/report/text_generator.h"

#include <algorithm>

#include "oslayer/codepage.h"
#include "runtime/report/report_engine.h"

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

// One page's characters, with the page's coordinates mapped onto rows and columns.
class TextGenerator::Grid {
  public:
    Grid(const TextGenerator& settings, const runtime::report::ReportPage& page)
        : settings_(settings),
          columns_(page.width / kColumnWidth + settings.leftMargin_ + 1),
          rows_(page.height / kLineHeight + settings.topMargin_ + 1),
          lastColumn_(Column(page.width)),
          cells_(static_cast<std::size_t>(columns_ * rows_), ' ') {}

    void Draw(const BoxItem& box) {
        const int c1 = Column(box.box.x), c2 = Column(box.box.x + box.box.width);
        const int r1 = Row(box.box.y), r2 = Row(box.box.y + box.box.height);
        if (box.fill) {
            const int brightness = (box.fill->red + box.fill->green + box.fill->blue) / 3;
            const int level = std::clamp(((255 - brightness) * (kFillLevels - 1) + 127) / 255, 0,
                                         kFillLevels - 1);
            for (int r = r1; r <= r2; ++r) {
                for (int c = c1; c <= c2; ++c) Put(r, c, settings_.fill_[level]);
            }
        }
        if (!box.frame) return;
        const auto& frame = settings_.frame_;
        for (int c = c1 + 1; c < c2; ++c) {
            Put(r1, c, frame[TopHorizontal]);
            Put(r2, c, frame[BottomHorizontal]);
        }
        for (int r = r1 + 1; r < r2; ++r) {
            Put(r, c1, frame[LeftVertical]);
            Put(r, c2, frame[RightVertical]);
        }
        Put(r1, c1, frame[LeftTop]);
        Put(r1, c2, frame[RightTop]);
        Put(r2, c1, frame[LeftBottom]);
        Put(r2, c2, frame[RightBottom]);
    }

    void Draw(const LineItem& line) {
        if (line.y1 == line.y2) {
            for (int c = Column(line.x1); c <= Column(line.x2); ++c) {
                Put(Row(line.y1), c, settings_.frame_[TopHorizontal]);
            }
        } else if (line.x1 == line.x2) {
            for (int r = Row(line.y1); r <= Row(line.y2); ++r) {
                Put(r, Column(line.x1), settings_.frame_[LeftVertical]);
            }
        }
    }

    // A text stands on the row of the middle of its first line and runs on to the paper's edge.
    void Draw(const TextItem& text) {
        const std::string oem = oslayer::AnsiToOem(text.text);
        const int row = Row(text.box.y + runtime::report::DefaultTextHeight(text.font) / 2);
        int start = Column(text.box.x);
        if (text.align == runtime::report::TextAlign::Centre && text.box.width > 0) {
            start +=
                std::max(0, (text.box.width / kColumnWidth - static_cast<int>(oem.size())) / 2);
        }
        for (std::size_t i = 0; i < oem.size() && start + static_cast<int>(i) < lastColumn_; ++i) {
            Put(row, start + static_cast<int>(i), oem[i]);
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
    [[nodiscard]] int Column(int x) const { return settings_.leftMargin_ + x / kColumnWidth; }
    [[nodiscard]] int Row(int y) const { return settings_.topMargin_ + y / kLineHeight; }
    void Put(int row, int column, char c) {
        if (row >= 0 && row < rows_ && column >= 0 && column < columns_) {
            cells_[static_cast<std::size_t>(row * columns_ + column)] = c;
        }
    }

    const TextGenerator& settings_;
    int columns_;
    int rows_;
    int lastColumn_;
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
    Grid grid(*this, page);
    for (const auto& item : page.items) {
        if (const auto* box = std::get_if<BoxItem>(&item)) grid.Draw(*box);
        if (const auto* line = std::get_if<LineItem>(&item)) grid.Draw(*line);
    }
    // Texts go over the lines: on a grid this coarse they often share a row or column.
    for (const auto& item : page.items) {
        if (const auto* text = std::get_if<TextItem>(&item)) grid.Draw(*text);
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
