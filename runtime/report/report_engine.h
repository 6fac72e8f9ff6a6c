// The report engine: turns a report structure and the records fed to it into pages of drawing
// primitives (report_page.h).
//
// Pagination: the page header stands at its own place on every page and the flowing bands
// (group header, detail, group footer) start at the top of the print area; a flowing band that
// does not fit below the last one starts a new page (a band taller than the whole print area is
// placed alone at the top of a page). The page footer is placed at its own coordinates when the
// page closes. Bands are placed where their coordinates say even where they overlap another band,
// and everything is cut at the paper's edge. A band's controls print in control-number order.
//
// Groups: before each record the engine compares the break variable with the previous record's.
// On a change it prints the group footer of the group that ended, then the new group's header.
// A group header is kept with the band printed after it: it waits for that band and starts a new
// page when the two together do not fit below the last band, so that a page never ends with a
// group's heading and no line of that group. Its values are those of the record that opened the
// group.
// The footer prints the values of its own group's last row: they are taken when that row's
// detail band prints, so the next group's record, already in the buffers, never shows in it. The
// page number in a footer is that of the page the footer lands on.
//
// Values come from a ValueSource, asked by variable name at the moment a band prints. A variable
// the source does not know prints blank.
//
// The report's properties are set for one run: page numbering (prop::kPageNumbers, "1" on)
// makes the page-number controls print the number of their page; while it is off they print
// blank. Not thread-safe: one engine belongs to one report run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/picture.h"
#include "runtime/report/report_page.h"
#include "runtime/report/report_structure.h"

namespace runtime::report {

namespace prop {
inline constexpr int kPageNumbers = 0x7B2C;  // "1": the page-number controls print their page
}  // namespace prop

using ValueSource = std::function<std::optional<PictureValue>(const std::string& name)>;

class ReportEngine {
  public:
    explicit ReportEngine(std::shared_ptr<const ReportStructure> structure);

    // Handles the group break for the record that `values` shows (footer of the group before,
    // header of the new one). Call once per record, before its detail band prints.
    void BeginRecord(const ValueSource& values);
    // Prints the flowing band with control number `band` (PrintReportBand); answers false when
    // the report has no such band.
    bool PrintBand(int band, const ValueSource& values);
    // Ends the report: the last group's footer, the last page's footer. Nothing prints after it.
    void Finish();

    void SetProperty(int property, std::string value) { properties_[property] = std::move(value); }
    // "" when never set.
    [[nodiscard]] std::string Property(int property) const;

    [[nodiscard]] const std::vector<ReportPage>& Pages() const { return pages_; }
    [[nodiscard]] std::vector<ReportPage> TakePages() { return std::move(pages_); }
    [[nodiscard]] const ReportStructure& Structure() const { return *structure_; }

  private:
    using Frozen = std::map<std::string, std::optional<PictureValue>>;

    void Flow(const ReportBand& band, const ValueSource& values);
    // Starts a new page unless `height` fits below the last band or the page is still empty.
    void MakeRoom(int height);
    void StartPage();
    void EndPage();
    void Place(const ReportBand& band, int originX, int originY, const ValueSource& values);
    void PlaceText(const ReportControl& control, const ReportFont& font, ReportRect box,
                   const ValueSource& values);
    [[nodiscard]] std::string TextOf(const ReportControl& control, const ValueSource& values) const;
    [[nodiscard]] ReportRect ClipToPaper(ReportRect rect) const;
    // The footer's variables with the values of the current row.
    [[nodiscard]] Frozen Freeze(const ReportBand& band, const ValueSource& values) const;
    // Flows the group footer with the values of the group's last row, when a row was frozen.
    void CloseGroup(const ReportBand& footer);
    // Flows the waiting group header, on a new page unless `nextBandHeight` fits below it too.
    void FlushGroupHeader(int nextBandHeight);
    // A source answering from `frozen`, which must outlive it.
    [[nodiscard]] static ValueSource FromFrozen(const Frozen& frozen);

    std::shared_ptr<const ReportStructure> structure_;
    std::map<const ReportBand*, std::vector<const ReportControl*>> controlOrder_;
    std::map<int, std::string> properties_;
    std::vector<ReportPage> pages_;
    bool pageOpen_ = false;
    bool finished_ = false;
    int y_ = 0;  // where the next flowing band starts on the open page
    std::optional<std::optional<PictureValue>> lastBreak_;  // none before the first record
    std::optional<Frozen> footerValues_;  // the group's last row; none while no group is open
    std::optional<Frozen> headerValues_;  // a group header waiting for the band after it
};

// The default height of a text line in `font` (thousandths of an inch).
[[nodiscard]] int DefaultTextHeight(const ReportFont& font);

// `cp1251` with each control character written as a blank: the bytes 0x00-0x1F and 0x7F, and
// 0x98, which cp1251 leaves undefined and which reads as the C1 control U+0098. Such bytes come
// into stored values from other tools; a printed text keeps to its one line (no line or page
// break, no tab) and every output can hold it (XML 1.0 allows no C0 control but tab, line feed
// and carriage return). The engine prints every text through it.
[[nodiscard]] std::string PrintableText(std::string cp1251);

}  // namespace runtime::report
