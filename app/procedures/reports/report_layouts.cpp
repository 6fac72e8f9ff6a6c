// The seven report layouts, control by control.
#include "app/procedures/reports/report_layouts.h"

#include <initializer_list>

#include "oslayer/codepage.h"
#include "runtime/report/report_structure.h"

namespace app::procedures {
namespace {

using runtime::report::BandKind;
using runtime::report::Colour;
using runtime::report::ReportBand;
using runtime::report::ReportControl;
using runtime::report::ReportControlKind;
using runtime::report::ReportFont;
using runtime::report::ReportRect;
using runtime::report::ReportStructure;

// Frame colour of every box; kLightGrey below is the fill.
const Colour kBlack{0, 0, 0};
const Colour kLightGrey{192, 192, 192};

// A constant text; `label` is its XML tag ("" for none).
ReportControl Text(int number, const char* label, const char* utf8, ReportRect at) {
    ReportControl control;
    control.number = number;
    control.label = label;
    // The UTF-8 literal is converted with Utf8ToAnsi when the control is built, so the control
    // holds the converted text, not the UTF-8 bytes.
    control.text = oslayer::Utf8ToAnsi(utf8);
    control.at = at;
    return control;
}

// Returns a copy whose font takes bandFont's face and points with the third flag set true; any
// font the control had is replaced and all other fields are kept.
ReportControl Bold(ReportControl control, const ReportFont& bandFont) {
    control.font = ReportFont{bandFont.face, bandFont.points, true};
    return control;
}

// Works on a copy, like Bold, so the calls nest as Centred(Bold(Text(...))).
ReportControl Centred(ReportControl control) {
    control.centred = true;
    return control;
}

// A field printed under `picture`; its label (XML tag) may differ from the field's in case.
ReportControl Value(int number, const char* label, const char* use, const char* picture,
                    ReportRect at) {
    ReportControl control;
    control.number = number;
    control.label = label;
    control.use = use;
    // Only the picture is converted; label and use are stored exactly as given.
    control.picture = oslayer::Utf8ToAnsi(picture);
    control.at = at;
    return control;
}

// Shorthand for the usual case, where the XML tag and the field name are the same string.
ReportControl Value(int number, const char* field, const char* picture, ReportRect at) {
    return Value(number, field, field, picture, at);
}

ReportControl PageNumber(int number, const char* picture, ReportRect at, ReportFont font) {
    // The label is "PageCount" and the field name empty; the pageNumber flag marks it, and it
    // carries its own font (every footer here passes kArial8).
    ReportControl control = Value(number, "PageCount", "", picture, at);
    control.pageNumber = true;
    control.font = std::move(font);
    return control;
}

// A line is a rect with one zero extent: width 0 gives a vertical line and height 0 a horizontal
// rule, as VerticalLines and the bottom rules use.
ReportControl Line(int number, ReportRect at) {
    ReportControl control;
    control.kind = ReportControlKind::Line;
    control.number = number;
    control.at = at;
    return control;
}

// Every box is framed black and filled light grey; the list headers use one as the heading strip.
ReportControl Box(int number, ReportRect at) {
    ReportControl control;
    control.kind = ReportControlKind::Box;
    control.number = number;
    control.at = at;
    control.frame = kBlack;
    control.fill = kLightGrey;
    return control;
}

// Vertical lines of one height at the given x, numbered from `first`.
void VerticalLines(ReportBand& band, int first, int y, int height, std::initializer_list<int> xs) {
    for (int x : xs) band.controls.push_back(Line(first++, {x, y, 0, height}));
}

const ReportFont kArial10{"Arial", 10, false};
const ReportFont kArial8{"Arial", 8, false};

// The shape the five list reports and the ship data report share.
struct ListShape {
    // Portrait unless set; FioReportLayout is the only layout that sets it.
    bool landscape = false;
    // Page area between header and footer: in kPortrait it starts at 1540, the header's 1000 +
    // 540, and its height 7460 ends it at 9000, where the footer starts.
    ReportRect printArea;
    ReportRect pageHeader;
    ReportRect detail;  // width and height
    // Copied into the detail band's number; the default 1 holds for all but FioReportLayout (13)
    // and DannueSudnaLayout (21).
    int detailNumber = 1;
    ReportRect pageFooter;
};

// The bands come by value and are moved into report.bands in the order page header, detail, page
// footer. Each gets its kind and rect here, so callers fill in only controls. The report font is
// Arial 10 in every layout.
ReportStructure ListReport(const ListShape& shape, ReportBand header, ReportBand detail,
                           ReportBand footer) {
    ReportStructure report;
    report.landscape = shape.landscape;
    report.printArea = shape.printArea;
    report.font = kArial10;
    header.kind = BandKind::PageHeader;
    header.at = shape.pageHeader;
    detail.kind = BandKind::Detail;
    detail.number = shape.detailNumber;
    detail.at = shape.detail;
    footer.kind = BandKind::PageFooter;
    footer.at = shape.pageFooter;
    report.bands = {std::move(header), std::move(detail), std::move(footer)};
    return report;
}

// Used unchanged by PortuReportLayout and SudaReportLayout; DoljnostiLayout and
// TipuSudovReportLayout copy it and override some rects.
const ListShape kPortrait{
    false, {1000, 1540, 6000, 7460}, {1000, 1000, 6000, 540}, {0, 0, 6000, 280},
    1,     {1000, 9000, 6000, 219}};

// Doljnosti and PortuReport: three columns.
ReportStructure ThreeColumnList(const ListShape& shape, const char* title,
                                std::initializer_list<const char*> headings,
                                std::initializer_list<const char*> fields) {
    ReportBand header, detail, footer;
    // Title across the full 6000 width, in bold report font and centred.
    header.controls.push_back(Centred(Bold(Text(100, "", title, {0, 20, 6000, 220}), kArial10)));
    header.controls.push_back(Box(101, {0, 260, 6000, 280}));
    VerticalLines(header, 102, 260, 280, {2000, 4000});
    // Headings are numbered from 110 and start 50 inside each column: x 50, 2050 and 4050, each
    // 1900 wide.
    int number = 110;
    int x = 50;
    for (const char* heading : headings) {
        header.controls.push_back(Text(number++, "", heading, {x, 310, 1900, 170}));
        x += 2000;
    }
    // Pictures are indexed by number - 2, so fields may name at most three fields.
    const char* pictures[] = {"n_7", "s20", "s20"};
    // Detail values are numbered 2, 3 and 4 and sit 50 down the 280-high detail band.
    number = 2;
    x = 50;
    for (const char* field : fields) {
        detail.controls.push_back(Value(number, field, pictures[number - 2], {x, 50, 1900, 170}));
        ++number;
        x += 2000;
    }
    // The same column lines in the detail band, numbered 120 and 121 at full height, then rule 122
    // along the band's bottom edge.
    VerticalLines(detail, 120, 0, 280, {2000, 4000});
    detail.controls.push_back(Line(122, {50, 280, 5900, 0}));
    // Page number control 5 near the footer's right edge.
    footer.controls.push_back(PageNumber(5, "pPage <<<#p", {5250, 30, 700, 135}, kArial8));
    return ListReport(shape, std::move(header), std::move(detail), std::move(footer));
}

}  // namespace

ReportStructure DoljnostiLayout() {
    ListShape shape = kPortrait;
    // Differs from kPortrait only in these heights: header 542, print area 7458 and detail 281
    // instead of 540, 7460 and 280.
    shape.printArea = {1000, 1540, 6000, 7458};
    shape.pageHeader = {1000, 1000, 6000, 542};
    shape.detail = {0, 0, 6000, 281};
    return ThreeColumnList(shape, "Печатать названий должностей",
                           {"Код должности", "Должность", "Должность на английском"},
                           {"DOL:KodDol", "DOL:NazDol", "DOL:DolUSD"});
}

ReportStructure PortuReportLayout() {
    return ThreeColumnList(kPortrait, "Печатать Portu файл по ключу POR:NazPort",
                           {"Код порта", "Порт", "Порт на английском"},
                           {"POR:KodPorta", "POR:NazPorta", "POR:NazPortaUSD"});
}

ReportStructure SudaReportLayout() {
    ReportBand header, detail, footer;
    header.controls.push_back(Centred(Bold(
        Text(100, "", "Печатать Suda файл по ключу SUD:NameSudna", {0, 20, 6000, 220}), kArial10)));
    header.controls.push_back(Box(101, {0, 260, 6000, 280}));
    VerticalLines(header, 102, 260, 280, {1500, 3000, 4500});
    const char* headings[] = {"Код судна", "Название, флаг судна",
                              "Название, флаг судна на английском", "Капитан судна"};
    const char* fields[] = {"SUD:KodSudna", "SUD:NameShip", "SUD:NameShipUSD", "SUD:NazKapitan"};
    const char* pictures[] = {"n_7", "s20", "s20", "s30"};
    // Column c places heading 110 + c and value 2 + c at x = 50 + 1500c (column 3 at 4550), each
    // 1400 wide to stay inside its column.
    for (int column = 0; column < 4; ++column) {
        const int x = 50 + column * 1500;
        header.controls.push_back(Text(110 + column, "", headings[column], {x, 310, 1400, 170}));
        detail.controls.push_back(
            Value(2 + column, fields[column], pictures[column], {x, 50, 1400, 170}));
    }
    VerticalLines(detail, 120, 0, 280, {1500, 3000, 4500});
    // The detail lines took 120 to 122, so the bottom rule is 123.
    detail.controls.push_back(Line(123, {50, 280, 5900, 0}));
    // Number 6 here, since the values took 2 to 5.
    footer.controls.push_back(PageNumber(6, "pPage <<<#p", {5250, 30, 700, 135}, kArial8));
    return ListReport(kPortrait, std::move(header), std::move(detail), std::move(footer));
}

ReportStructure TipuSudovReportLayout() {
    ListShape shape = kPortrait;
    // Header grows to 720 for two heading rows; the print area starts at 1720 and still ends at
    // 9000 (1720 + 7280), and each detail row is 460 high.
    shape.printArea = {1000, 1720, 6000, 7280};
    shape.pageHeader = {1000, 1000, 6000, 720};
    shape.detail = {0, 0, 6000, 460};
    ReportBand header, detail, footer;
    header.controls.push_back(Centred(
        Bold(Text(100, "", "Печатать TipuSudov файл по ключу TIP:NazTipa", {0, 20, 6000, 220}),
             kArial10)));
    // Box and column lines are 460 high to cover both heading rows.
    header.controls.push_back(Box(101, {0, 260, 6000, 460}));
    VerticalLines(header, 102, 260, 460, {1500, 3000, 4500});
    const char* headings[] = {"Код судна",
                              "Код типа судна, валовой вместимости",
                              "Тип судна, валовая вместимость",
                              "Тип судна, валовая вместимость на английском",
                              "Мощность ГДУ, кВт",
                              "Мощность ГДУ, кВт на английском"};
    // tag becomes the label and field the value's field name; in the last three they differ only
    // in case.
    struct Column {
        const char* tag;
        const char* field;
        const char* picture;
    } columns[] = {{"TIP:KodSudna", "TIP:KodSudna", "n_7"},
                   {"TIP:KodTipov", "TIP:KodTipov", "n_7"},
                   {"TIP:NameTipSudna", "TIP:NameTipSudna", "s20"},
                   {"TIP:NameTipSudnaUSD", "TIP:NAMETIPSUDNAUSD", "s20"},
                   {"TIP:Mochnost", "TIP:MOCHNOST", "s20"},
                   {"TIP:MochnostUSD", "TIP:MOCHNOSTUSD", "s20"}};
    // Six columns in a four-wide grid: i % 4 picks the column and i < 4 the row, so i = 4 and 5 go
    // under columns 0 and 1, headings at y 490 and values at 230.
    for (int i = 0; i < 6; ++i) {
        const int x = 50 + (i % 4) * 1500;
        header.controls.push_back(
            Text(110 + i, "", headings[i], {x, i < 4 ? 310 : 490, 1400, 170}));
        detail.controls.push_back(Value(2 + i, columns[i].tag, columns[i].field, columns[i].picture,
                                        {x, i < 4 ? 50 : 230, 1400, 170}));
    }
    VerticalLines(detail, 120, 0, 460, {1500, 3000, 4500});
    detail.controls.push_back(Line(123, {50, 460, 5900, 0}));
    // Number 8, since the values took 2 to 7.
    footer.controls.push_back(PageNumber(8, "pPage <<<#p", {5250, 30, 700, 135}, kArial8));
    return ListReport(shape, std::move(header), std::move(detail), std::move(footer));
}

ReportStructure FioReportLayout() {
    // The landscape layout: print area 9583 wide, header at y 479 and 885 high, detail 11229 wide
    // numbered 13, footer at y 229.
    const ListShape shape{
        true, {1000, 1344, 9583, 6646}, {1000, 479, 9573, 885}, {0, 0, 11229, 271},
        13,   {990, 229, 9583, 219}};
    ReportBand header, detail, footer;
    // Here the title and headings carry labels, unlike the empty labels of the list layouts.
    header.controls.push_back(
        Centred(Bold(Text(2, "unnamed:2", "Печатать фамилий", {52, 208, 9479, 208}), kArial10)));
    header.controls.push_back(Box(3, {0, 625, 9583, 260}));
    header.controls.push_back(Line(4, {2292, 625, 0, 271}));
    header.controls.push_back(Line(5, {3802, 625, 0, 250}));
    header.controls.push_back(Line(6, {5365, 625, 0, 250}));
    header.controls.push_back(Line(7, {6927, 625, 0, 260}));
    // Each column lists its heading and its value separately because their rects don't follow a
    // grid and the value numbers (20 to 24) don't follow column order.
    struct Column {
        int headingNumber;
        const char* headingTag;
        const char* heading;
        ReportRect headingAt;
        int fieldNumber;
        const char* field;
        const char* picture;
        ReportRect fieldAt;
    } columns[] = {
        {8,
         "unnamed:7",
         "Фамилия Имя Отчество",
         {417, 677, 1510, 156},
         20,
         "FIO:FIO",
         "s30",
         {52, 52, 2240, 156}},
        {9,
         "unnamed:11",
         "Дата, место рождения",
         {2344, 677, 1406, 156},
         23,
         "FIO:Rodil",
         "s20",
         {2344, 52, 1400, 170}},
        {10,
         "unnamed",
         "Гражданство",
         {4208, 677, 833, 156},
         22,
         "FIO:Nacional",
         "s20",
         {3854, 52, 1458, 156}},
        {11,
         "unnamed:12",
         "Серия, номер паспорта моряка или иного документа, удостоверяющего личность",
         {5417, 677, 1400, 170},
         24,
         "FIO:Pasport",
         "s20",
         {5417, 52, 1510, 156}},
        {12,
         "unnamed:9",
         "Серия, номер диплома, свидетельства",
         {7010, 677, 2500, 156},
         21,
         "FIO:NomerDiploma",
         "s20",
         {7448, 52, 1510, 156}},
    };
    for (const Column& column : columns) {
        header.controls.push_back(
            Text(column.headingNumber, column.headingTag, column.heading, column.headingAt));
        detail.controls.push_back(
            Centred(Value(column.fieldNumber, column.field, column.picture, column.fieldAt)));
    }
    VerticalLines(detail, 14, 0, 260, {0, 2292, 3802, 5365, 6927, 9583});
    detail.controls.push_back(Line(25, {0, 260, 9583, 0}));
    // Number 27 at x 8542, near the right edge of the landscape page.
    footer.controls.push_back(PageNumber(27, "pPage <<<#p", {8542, 52, 700, 135}, kArial8));
    return ListReport(shape, std::move(header), std::move(detail), std::move(footer));
}

ReportStructure DannueSudnaLayout() {
    // Header 1080 high for four heading rows; the print area runs from 2080 to 9000 (2080 + 6920),
    // and each detail row is 820 high.
    const ListShape shape{
        false, {1000, 2080, 6000, 6920}, {1000, 1000, 6000, 1080}, {0, 0, 6000, 820},
        21,    {1000, 9000, 6000, 219}};
    ReportBand header, detail, footer;
    header.controls.push_back(Centred(
        Bold(Text(2, "STRING1", "Печатать ShapkaBazuSudovoiRoli файл по ключу SHS:NameSudna",
                  {0, 20, 6000, 220}),
             kArial10)));
    header.controls.push_back(Box(3, {0, 260, 6000, 820}));
    VerticalLines(header, 4, 260, 820, {1500, 3000, 4500});
    struct Cell {
        const char* heading;
        const char* field;
        const char* picture;
    } cells[] = {
        {"Код судна", "SHS:KodSudna", "n_7"},
        {"Название, флаг судна", "SHS:NameShip", "s20"},
        {"Name of ship, Flag of ship", "SHS:NameShipUSD", "s20"},
        {"Капитан судна", "SHS:NazKapitan", "s30"},
        {"Тип судна, валовая вместимость", "SHS:NameTipSudna", "s20"},
        {"Type vessel, gross tonnage", "SHS:NameTipSudnaUSD", "s20"},
        {"Мощность ГДУ, кВт", "SHS:Mochnost", "s20"},
        {"Main propulsion power kW", "SHS:MochnostUSD", "s20"},
        {"Порт регистрации", "SHS:NazPorta", "s20"},
        {"Port of registry", "SHS:NazPortaUSD", "s20"},
        {"Порт, дата прибытия/убытия", "SHS:NazPortaUP", "s20"},
        {"Port, date of arrival/departure", "SHS:NazPortaUPUSD", "s20"},
        {"Откуда прибыл", "SHS:NazPortaOP", "s20"},
        {"Port arrived from", "SHS:NazPortaOPUSD", "s20"},
    };
    // One label per heading, indexed with cells, so both arrays and the loop bound must stay at
    // fourteen.
    static const char* const kHeadingTags[] = {
        "STRING2", "STRING3",  "STRING4",  "STRING5",  "STRING6",  "STRING7",  "STRING8",
        "STRING9", "STRING10", "STRING11", "STRING12", "STRING13", "STRING14", "STRING15"};
    // Fourteen cells in rows of four: row = i / 4 moves each row 180 down, so cells 12 and 13 fill
    // only the first two columns of the fourth row. Headings are numbered 7 to 20 and values 25 to
    // 38.
    for (int i = 0; i < 14; ++i) {
        const int x = 50 + (i % 4) * 1500;
        const int row = i / 4;
        header.controls.push_back(
            Text(7 + i, kHeadingTags[i], cells[i].heading, {x, 310 + row * 180, 1400, 170}));
        detail.controls.push_back(
            Value(25 + i, cells[i].field, cells[i].picture, {x, 50 + row * 180, 1400, 170}));
    }
    VerticalLines(detail, 22, 0, 820, {1500, 3000, 4500});
    // Detail lines took 22 to 24; the rule is 39, placed 3 below the band's 820 height.
    detail.controls.push_back(Line(39, {52, 823, 5900, 0}));
    // Number 41, since the values ended at 38.
    footer.controls.push_back(PageNumber(41, "pPage <<<#p", {5250, 30, 700, 135}, kArial8));
    return ListReport(shape, std::move(header), std::move(detail), std::move(footer));
}

}  // namespace app::procedures

namespace app::procedures {

// Each of the seven modules gets its layout under kReportStructureName. A layout is built only
// when the lookup finds none, so repeated calls, one per report run from Initialise, build nothing
// more.
void RegisterReportLayouts() {
    struct Module {
        const char* name;
        runtime::report::ReportStructure (*layout)();
    } modules[] = {
        {"tessik$tessik012", DoljnostiLayout},      {"tessik$tessik013", SudovajRolLayout},
        {"tessik$tessik014", FioReportLayout},      {"tessik$tessik015", PortuReportLayout},
        {"tessik$tessik016", DannueSudnaLayout},    {"tessik$tessik017", SudaReportLayout},
        {"tessik$tessik018", TipuSudovReportLayout}};
    for (const Module& module : modules) {
        if (runtime::report::FindReportStructure(module.name, kReportStructureName) == nullptr) {
            runtime::report::RegisterReportStructure(module.name, kReportStructureName,
                                                     module.layout());
        }
    }
}

}  // namespace app::procedures
