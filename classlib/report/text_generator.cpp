// TextGenerator: pages drawn onto a character grid.
#include "classlib/report/text_generator.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "oslayer/codepage.h"
#include "runtime/report/report_engine.h"

namespace classlib {

namespace {
constexpr int kColumnWidth = 100;  // thousandths of an inch: 10 characters to the inch
constexpr int kLineHeight = 125;   // 8 lines to the inch
constexpr int kRuleSnap = 20;      // thousandths of an inch

std::string BlankLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "\r\n";
    return lines;
}

using runtime::report::BoxItem;
using runtime::report::LineItem;
using runtime::report::TextItem;

// A text as the grid sees it: its characters, where it starts and, when centred, where its box
// ends (page coordinates), and the page y its row stands for (the middle of its first line).
struct GridText {
    std::string oem;
    int x = 0;
    std::optional<int> centredTo;
    int y = 0;
};

// A vertical stroke of a line or a box side: the page x it stands at, from y1 down to y2.
struct Stroke {
    int x = 0;
    int y1 = 0;
    int y2 = 0;
};

// A horizontal line: from page x1 to x2 at y.
struct RuledLine {
    int x1 = 0;
    int x2 = 0;
    int y = 0;
};

}  // namespace

// One page laid out on a character grid. Rows and columns follow the page at 8 lines and 10
// characters to the inch, but move apart where the page's things would meet on the grid:
//   1. every distinct height of a text row (a blank text's too) or of a ruled line gets a row of
//      its own, texts below
//      a ruled line of the same height, so that a text never shares its row with a ruled line;
//      within a table (a vertical stroke runs from the row before, or from just below it, down
//      to the next) the rows follow each other without a gap, so that no stroke runs through a
//      row that holds nothing else;
//   2. every distinct x of a text's start, a centred text's end, a line's end or a box side
//      gets a column of its own;
//   3. a text's cell reaches from its start to whatever comes next on its row (the start of
//      another text, a vertical stroke, the paper's edge; for a centred text also its box's
//      end), and that cell is made wide enough for the whole text, plus a blank before
//      another text. The page grows to the right where it must;
//   4. a ruled line reaches at least to the end of the texts that start over it on the nearest
//      row above it (the values it underlines).
// Ruled lines and box edges are drawn over the vertical strokes, so that a rule stays whole
// where a stroke meets or crosses it. Texts are drawn after the frames and never over a text or
// a frame character: should two texts still meet, the later one is cut where the other begins.
class TextGenerator::Grid {
  public:
    Grid(const TextGenerator& settings, const runtime::report::ReportPage& page)
        : settings_(settings), page_(page) {
        Collect();
        PlaceRows();
        PlaceColumns();
        columnCount_ = ColumnOf(page.width) + 1;
        rowCount_ = std::max(settings.topMargin_ + page.height / kLineHeight, lastRow_) + 1;
        cells_.assign(static_cast<std::size_t>(columnCount_ * rowCount_), ' ');
        taken_.assign(cells_.size(), false);
    }

    [[nodiscard]] std::string Lines() {
        for (const auto& item : page_.items) {
            if (const auto* box = std::get_if<BoxItem>(&item)) Fill(*box);
        }
        for (const auto& item : page_.items) DrawVertical(item);
        for (const auto& item : page_.items) DrawHorizontal(item);
        for (const GridText& text : texts_) Draw(text);
        std::vector<std::string> lines;
        for (int row = 0; row < rowCount_; ++row) {
            std::string line(cells_.begin() + row * columnCount_,
                             cells_.begin() + (row + 1) * columnCount_);
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(std::move(line));
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    }

  private:
    // Row stops sort ruled lines before texts of the same height.
    enum StopKind { Rule = 0, TextRow = 1 };
    using RowStop = std::pair<int, int>;  // y, kind

    void Collect() {
        for (const auto& item : page_.items) {
            if (const auto* text = std::get_if<TextItem>(&item)) {
                Collect(*text);
            } else if (const auto* line = std::get_if<LineItem>(&item)) {
                ruleXs_.insert({line->x1, line->x2});
                if (line->y1 == line->y2) {
                    rowStops_.insert({line->y1, Rule});
                    ruledLines_.push_back({line->x1, line->x2, line->y1});
                }
                if (line->x1 == line->x2) strokes_.push_back({line->x1, line->y1, line->y2});
            } else {
                const auto& box = std::get<BoxItem>(item).box;
                ruleXs_.insert({box.x, box.x + box.width});
                rowStops_.insert({{box.y, Rule}, {box.y + box.height, Rule}});
                boxEdges_.push_back({box.x, box.x + box.width, box.y});
                boxEdges_.push_back({box.x, box.x + box.width, box.y + box.height});
                if (std::get<BoxItem>(item).frame) {
                    strokes_.push_back({box.x, box.y, box.y + box.height});
                    strokes_.push_back({box.x + box.width, box.y, box.y + box.height});
                }
            }
        }
        xStops_.insert(page_.width);
        SnapRules();
    }

    // Lines meant to meet often miss each other by a thousandth or two ("x 104, width 10885"
    // against a line at 10990): such ends share one column.
    void SnapRules() {
        std::optional<int> canonical;
        for (const int x : ruleXs_) {
            if (!canonical || x - *canonical > kRuleSnap) canonical = x;
            snapped_.emplace(x, *canonical);
            xStops_.insert(*canonical);
        }
    }

    void Collect(const TextItem& text) {
        std::string oem = oslayer::AnsiToOem(runtime::report::PrintableText(text.text));
        // Texts beyond the paper's edge show nothing; a blank text keeps its row (a record of
        // blank values still has its line) but takes no cell.
        if (text.box.x >= page_.width) return;
        const int y = text.box.y + runtime::report::DefaultTextHeight(text.font) / 2;
        rowStops_.insert({y, TextRow});
        if (oem.find_first_not_of(' ') == std::string::npos) return;
        GridText placed{std::move(oem), text.box.x, std::nullopt, y};
        if (text.align == runtime::report::TextAlign::Centre && text.box.width > 0) {
            placed.centredTo = text.box.x + text.box.width;
            xStops_.insert(*placed.centredTo);
        }
        xStops_.insert(placed.x);
        texts_.push_back(std::move(placed));
    }

    // Rule 1: each stop one row below the one before at least, else where the page puts it;
    // within a table the row right below the one before.
    void PlaceRows() {
        int previous = -1;
        std::optional<int> previousY;
        for (const RowStop& stop : rowStops_) {
            const int pageRow = settings_.topMargin_ + stop.first / kLineHeight;
            const bool inTable = previousY && InTable(*previousY, stop.first);
            previous = inTable ? previous + 1 : std::max(previous + 1, pageRow);
            previousY = stop.first;
            lastRow_ = previous;
            stopRows_.emplace(stop, previous);
        }
    }

    // Whether a vertical stroke runs from `above` (or just below it) down to `below` (or just
    // above it).
    [[nodiscard]] bool InTable(int above, int below) const {
        return std::any_of(strokes_.begin(), strokes_.end(), [&](const Stroke& stroke) {
            return std::min(stroke.y1, stroke.y2) <= above + kRuleSnap &&
                   std::max(stroke.y1, stroke.y2) + kRuleSnap >= below;
        });
    }

    // Rules 2 and 3: each stop one column right of the one before at least, else where the page
    // puts it, and far enough right of every text whose cell it ends.
    void PlaceColumns() {
        std::multimap<int, std::pair<int, int>> needs;  // cell end -> (text start, columns)
        for (const GridText& text : texts_) {
            const auto [end, blank] = CellEnd(text);
            needs.emplace(end, std::pair{text.x, static_cast<int>(text.oem.size()) + blank});
        }
        for (const RuledLine& line : ruledLines_) Underline(line, &needs);
        int previous = -1;
        for (const int x : xStops_) {
            int column = std::max(previous + 1, settings_.leftMargin_ + x / kColumnWidth);
            for (auto [need, last] = needs.equal_range(x); need != last; ++need) {
                column = std::max(column, ColumnOf(need->second.first) + need->second.second);
            }
            stopColumns_.emplace(x, column);
            previous = column;
        }
    }

    // A line under texts reaches to their ends: the texts that start over it on the nearest
    // row above it with any and, when it closes a ruled band, every text of that band over it.
    void Underline(const RuledLine& line, std::multimap<int, std::pair<int, int>>* needs) const {
        const int end = snapped_.at(line.x2);
        const int lineRow = RowOfStop(line.y);
        std::vector<const GridText*> over;
        std::vector<const GridText*> band;
        int nearest = -1;
        for (const GridText& text : texts_) {
            const int row = RowOfText(text);
            if (text.x < snapped_.at(line.x1) || text.x >= end || row >= lineRow) continue;
            if (InBandOver(text, line)) band.push_back(&text);
            if (row < nearest) continue;
            if (row > nearest) over.clear();
            nearest = row;
            over.push_back(&text);
        }
        over.insert(over.end(), band.begin(), band.end());
        for (const GridText* text : over) {
            needs->emplace(end, std::pair{text->x, static_cast<int>(text->oem.size()) - 1});
        }
    }

    // Whether `text` stands in the ruled band that `line` closes: a vertical stroke runs from
    // it down to the line, and no other rule or box edge lies under it before the line.
    [[nodiscard]] bool InBandOver(const GridText& text, const RuledLine& line) const {
        if (!InTable(text.y, line.y)) return false;
        const auto between = [&](const RuledLine& edge) {
            return edge.y > text.y && edge.y < line.y && snapped_.at(edge.x1) <= text.x &&
                   text.x < snapped_.at(edge.x2);
        };
        return std::none_of(ruledLines_.begin(), ruledLines_.end(), between) &&
               std::none_of(boxEdges_.begin(), boxEdges_.end(), between);
    }

    // Where the cell of `text` ends on its row, and whether a blank must stay before that.
    [[nodiscard]] std::pair<int, int> CellEnd(const GridText& text) const {
        const int row = RowOfText(text);
        std::pair<int, int> end{text.centredTo.value_or(page_.width), 0};
        for (const GridText& other : texts_) {
            if (other.x > text.x && other.x < end.first && RowOfText(other) == row) {
                end = {other.x, 1};
            }
        }
        for (const Stroke& stroke : strokes_) {
            const int x = snapped_.at(stroke.x);
            if (x > text.x && x < end.first && RowsOf(stroke).first <= row &&
                row <= RowsOf(stroke).second) {
                end = {x, 0};
            }
        }
        return end;
    }

    [[nodiscard]] int RowOfText(const GridText& text) const {
        return stopRows_.at({text.y, TextRow});
    }
    [[nodiscard]] int RowOfStop(int y) const {
        const auto below = stopRows_.lower_bound({y, Rule});
        if (below != stopRows_.end()) return below->second;
        return stopRows_.empty() ? 0 : stopRows_.rbegin()->second;
    }
    // The rows a stroke covers: from the first stop at or below its top to the last stop at or
    // above its bottom.
    [[nodiscard]] std::pair<int, int> RowsOf(const Stroke& stroke) const {
        const int top = RowOfStop(std::min(stroke.y1, stroke.y2));
        auto after = stopRows_.upper_bound({std::max(stroke.y1, stroke.y2), TextRow});
        const int bottom = after == stopRows_.begin() ? top : std::prev(after)->second;
        return {top, std::max(top, bottom)};
    }
    [[nodiscard]] int ColumnOf(int x) const { return stopColumns_.at(x); }
    [[nodiscard]] int ColumnOfRule(int x) const { return ColumnOf(snapped_.at(x)); }

    [[nodiscard]] std::pair<int, int> ColumnsOf(const BoxItem& box) const {
        return {ColumnOfRule(box.box.x), ColumnOfRule(box.box.x + box.box.width)};
    }
    [[nodiscard]] std::pair<int, int> RowsOf(const BoxItem& box) const {
        return {RowOfStop(box.box.y), RowOfStop(box.box.y + box.box.height)};
    }

    void Fill(const BoxItem& box) {
        if (!box.fill) return;
        const auto [c1, c2] = ColumnsOf(box);
        const auto [r1, r2] = RowsOf(box);
        const int brightness = (box.fill->red + box.fill->green + box.fill->blue) / 3;
        const int level =
            std::clamp(((255 - brightness) * (kFillLevels - 1) + 127) / 255, 0, kFillLevels - 1);
        for (int r = r1; r <= r2; ++r) {
            for (int c = c1; c <= c2; ++c) {
                if (!Taken(r, c)) Put(r, c, settings_.fill_[level], false);
            }
        }
    }

    // The sides of a framed box, or a vertical line.
    void DrawVertical(const runtime::report::PageItem& item) {
        const auto& frame = settings_.frame_;
        if (const auto* box = std::get_if<BoxItem>(&item); box && box->frame) {
            const auto [c1, c2] = ColumnsOf(*box);
            const auto [r1, r2] = RowsOf(*box);
            for (int r = r1 + 1; r < r2; ++r) {
                Put(r, c1, frame[LeftVertical], true);
                Put(r, c2, frame[RightVertical], true);
            }
        } else if (const auto* line = std::get_if<LineItem>(&item);
                   line && line->x1 == line->x2 && line->y1 != line->y2) {
            const auto [top, bottom] = RowsOf(Stroke{line->x1, line->y1, line->y2});
            for (int r = top; r <= bottom; ++r) {
                Put(r, ColumnOfRule(line->x1), frame[LeftVertical], true);
            }
        }
    }

    // The top and bottom edges of a framed box with its corners, or a horizontal line.
    void DrawHorizontal(const runtime::report::PageItem& item) {
        const auto& frame = settings_.frame_;
        if (const auto* box = std::get_if<BoxItem>(&item); box && box->frame) {
            const auto [c1, c2] = ColumnsOf(*box);
            const auto [r1, r2] = RowsOf(*box);
            for (int c = c1 + 1; c < c2; ++c) {
                Put(r1, c, frame[TopHorizontal], true);
                Put(r2, c, frame[BottomHorizontal], true);
            }
            Put(r1, c1, frame[LeftTop], true);
            Put(r1, c2, frame[RightTop], true);
            Put(r2, c1, frame[LeftBottom], true);
            Put(r2, c2, frame[RightBottom], true);
        } else if (const auto* line = std::get_if<LineItem>(&item); line && line->y1 == line->y2) {
            for (int c = ColumnOfRule(line->x1); c <= ColumnOfRule(line->x2); ++c) {
                Put(RowOfStop(line->y1), c, frame[TopHorizontal], true);
            }
        }
    }

    void Draw(const GridText& text) {
        const int row = RowOfText(text);
        const int end = ColumnOf(CellEnd(text).first);
        const int length = static_cast<int>(text.oem.size());
        int column = ColumnOf(text.x);
        if (text.centredTo)
            column += std::max(0, (ColumnOf(*text.centredTo) - column - length) / 2);
        for (const char c : text.oem) {
            if (column >= end || Taken(row, column)) break;
            Put(row, column++, c, true);
        }
    }

    [[nodiscard]] bool Inside(int row, int column) const {
        return row >= 0 && row < rowCount_ && column >= 0 && column < columnCount_;
    }
    [[nodiscard]] bool Taken(int row, int column) const {
        return Inside(row, column) && taken_[static_cast<std::size_t>(row * columnCount_ + column)];
    }
    // `take`: a frame or text character, which no text may overwrite.
    void Put(int row, int column, char c, bool take) {
        if (!Inside(row, column)) return;
        cells_[static_cast<std::size_t>(row * columnCount_ + column)] = c;
        taken_[static_cast<std::size_t>(row * columnCount_ + column)] = take;
    }

    const TextGenerator& settings_;
    const runtime::report::ReportPage& page_;
    std::vector<GridText> texts_;
    std::vector<Stroke> strokes_;
    std::vector<RuledLine> ruledLines_;
    std::vector<RuledLine> boxEdges_;  // the top and bottom edges of every box
    std::set<RowStop> rowStops_;
    std::set<int> xStops_;
    std::set<int> ruleXs_;
    std::map<int, int> snapped_;  // the x of a line's end or a box side -> its column's x
    std::map<RowStop, int> stopRows_;
    std::map<int, int> stopColumns_;
    int lastRow_ = 0;
    int rowCount_ = 0;
    int columnCount_ = 0;
    std::vector<char> cells_;
    std::vector<bool> taken_;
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
    checkBox_ = {"[X]", "[ ]"};
    radio_ = {"(*)", "( )"};
    frame_ = {'|', '|', '-', '-', '+', '+', '+', '+'};
    fill_ = {' ', ' ', ' ', ' ', ' '};
}

std::string TextGenerator::PageText(const runtime::report::ReportPage& page) const {
    return Grid(*this, page).Lines() + BlankLines(bottomMargin_);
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
