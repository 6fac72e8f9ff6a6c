// Report structures: the compiled description of a report ("P1$REPORT" of a module), held as
// plain C++ data, and the process-wide table that finds one by module and structure name.
//
// A report has a paper orientation, a print area, a font, and bands: an optional page header and
// page footer (placed at their own coordinates on the page), and the bands that flow through the
// print area (detail bands, and the header and footer of the one group, which breaks when the
// value of its break variable changes). Every control stands at coordinates relative to its band.
// All coordinates are thousandths of an inch; a width or height of 0 means the default size.
// Texts are cp1251 bytes. Not a layout engine: report_engine.h turns a structure into pages.
//
// The registry is thread-safe; registered structures are immutable and shared.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::report {

// A4 paper in thousandths of an inch.
inline constexpr int kPaperShortSide = 8268;
inline constexpr int kPaperLongSide = 11693;

struct ReportRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ReportRect&) const = default;
};

struct ReportFont {
    std::string face = "Arial";
    int points = 10;
    bool bold = false;
    bool operator==(const ReportFont&) const = default;
};

struct Colour {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Colour&) const = default;
};

enum class ReportControlKind {
    String,  // a text: constant, bound to a variable under a picture, or the page number
    Line,    // from (x, y) by (width, height); one of them is 0 for the usual ruled line
    Box,     // a rectangle with an optional frame and fill colour
};

struct ReportControl {
    ReportControlKind kind = ReportControlKind::String;
    int number = 0;       // the control's number in the structure
    std::string label;    // its equate label without "?" ("DOL:KodDol", "String36:2"); may be ""
    std::string text;     // a constant text
    std::string use;      // the bound variable's name ("DOL:KodDol", "N"); "" for constants
    std::string picture;  // how a bound value or the page number prints
    bool pageNumber = false;  // prints the page number under `picture`
    ReportRect at;
    std::optional<ReportFont> font;  // none: the band's font
    bool centred = false;
    std::optional<Colour> frame;  // boxes
    std::optional<Colour> fill;   // boxes
};

enum class BandKind { PageHeader, Detail, GroupHeader, GroupFooter, PageFooter };

struct ReportBand {
    BandKind kind = BandKind::Detail;
    int number = 0;  // the band's control number (PrintReportBand names a detail by it)
    // Page header and footer: their place on the page. Other bands: only width and height.
    ReportRect at;
    std::optional<ReportFont> font;  // none: the report's font
    std::vector<ReportControl> controls;

    // The controls in control-number order, which is the structure's order: the order they
    // print in (a later one over an earlier one) and the order outputs list their values in.
    [[nodiscard]] std::vector<const ReportControl*> InControlOrder() const;
};

struct ReportStructure {
    bool landscape = false;
    ReportRect printArea;  // on the page
    ReportFont font;
    std::string breakOn;  // the group's break variable; "" when the report has no group
    std::vector<ReportBand> bands;

    [[nodiscard]] int PaperWidth() const { return landscape ? kPaperLongSide : kPaperShortSide; }
    [[nodiscard]] int PaperHeight() const { return landscape ? kPaperShortSide : kPaperLongSide; }
    // The first band of `kind`, nullptr when there is none.
    [[nodiscard]] const ReportBand* FindBand(BandKind kind) const;
    // The band with control number `number`, nullptr when there is none.
    [[nodiscard]] const ReportBand* FindBandByNumber(int number) const;
    // Every control of every band, in control-number order.
    [[nodiscard]] std::vector<const ReportControl*> AllControls() const;
};

// Registers `structure` under (module, name); answers false when the name is taken (the first
// registration stays).
bool RegisterReportStructure(std::string_view module, std::string_view name,
                             ReportStructure structure);
// The structure registered under (module, name); null when none.
[[nodiscard]] std::shared_ptr<const ReportStructure> FindReportStructure(std::string_view module,
                                                                         std::string_view name);

}  // namespace runtime::report
