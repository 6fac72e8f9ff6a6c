// The crew list's layout: the bilingual form of one ship (group header), one numbered line per
// seafarer (detail) and the closing block with the signatures (group footer).
#include "app/procedures/reports/report_layouts.h"
#include "oslayer/codepage.h"

namespace app::procedures {
namespace {

using runtime::report::BandKind;
using runtime::report::ReportBand;
using runtime::report::ReportControl;
using runtime::report::ReportControlKind;
using runtime::report::ReportFont;
using runtime::report::ReportRect;
using runtime::report::ReportStructure;

// kBand is each band's base font, kBandBold is used for values and bold labels, and kTitle is used
// for the two centred title lines.
const ReportFont kBand{"Arial Cyr", 9, false};
const ReportFont kBandBold{"Arial Cyr", 9, true};
const ReportFont kTitle{"Arial Cyr", 18, true};

// Numbers for the lines, which have none of their own in the form's list.
class LineNumbers {
  public:
    // Returns the current number and then increments it, so the calls yield 200, 201 and so on.
    // These numbers stay above every hand-given control number, the highest of which is 105.
    int Next() { return next_++; }

  private:
    int next_ = 200;
};

// Label text is converted from UTF-8 to cp1251. Unless bold is asked for, the font is left unset.
ReportControl Text(int number, const char* tag, const char* utf8, ReportRect at,
                   bool bold = false) {
    ReportControl control;
    control.number = number;
    control.label = tag;
    control.text = oslayer::Utf8ToAnsi(utf8);
    control.at = at;
    if (bold) control.font = kBandBold;
    return control;
}

// Values print in bold.
ReportControl Value(int number, const char* tag, const char* use, const char* picture,
                    ReportRect at) {
    ReportControl control;
    control.number = number;
    control.label = tag;
    control.use = use;
    control.picture = picture;
    control.at = at;
    control.font = kBandBold;
    return control;
}

// Rectangles read as x, y, width, height: the heading's verticals {x, 2708, 0, 1042} end at 2708 +
// 1042 = 3750, exactly where the heading's lower horizontal lies.
ReportControl Line(LineNumbers& numbers, ReportRect at) {
    ReportControl control;
    control.kind = ReportControlKind::Line;
    control.number = numbers.Next();
    control.at = at;
    return control;
}

ReportBand GroupHeader(LineNumbers& lines) {
    ReportBand band;
    band.kind = BandKind::GroupHeader;
    band.number = 2;
    band.at = {0, 0, 11063, 3760};
    band.font = kBand;
    auto& c = band.controls;
    // The two centred title lines span the full width at y 208 and 521, with numbers 66 and 3.
    for (auto [number, tag, text, y] : {std::tuple{66, "String36", "СУДОВАЯ РОЛЬ", 208},
                                        std::tuple{3, "String36:2", "(CREW LIST)", 521}}) {
        ReportControl title = Text(number, tag, text, {0, y, 11042, 365});
        title.font = kTitle;
        title.centred = true;
        c.push_back(title);
    }
    // The left block pairs a Russian label at x 104 with an English label at x 260, and each takes
    // its value at x 2500. The rows step down by about 260 units, from 938 to 2240.
    c.push_back(Text(4, "String38", "1. Название судна", {104, 938, 0, 0}));
    c.push_back(Value(5, "SHS:NameShip", "SHS:NameShip", "s20", {2500, 938, 1458, 208}));
    c.push_back(Text(12, "String40", "(Name of ship)", {260, 1198, 0, 0}));
    c.push_back(Value(13, "SHS:NameShipUSD", "SHS:NameShipUSD", "s20", {2500, 1198, 0, 0}));
    c.push_back(Text(17, "String42", "2. Национальность судна", {104, 1458, 0, 0}));
    c.push_back(Value(18, "SHS:Mochnost", "SHS:Mochnost", "s20", {2500, 1458, 0, 0}));
    c.push_back(Text(21, "String44", "(Nationality of ship)", {260, 1719, 0, 0}));
    c.push_back(Value(22, "SHS:MochnostUSD", "SHS:MochnostUSD", "s20", {2500, 1719, 0, 0}));
    c.push_back(Text(25, "String46", "3. Порт, прибытия/убытия", {104, 1979, 0, 0}));
    c.push_back(Value(26, "SHS:NazPorta:2", "SHS:NazPorta", "s20", {2500, 1979, 0, 0}));
    c.push_back(Text(31, "String48", "(Port, of arrival/departure)", {260, 2240, 0, 0}));
    c.push_back(Value(32, "SHS:NazPortaUSD", "SHS:NazPortaUSD", "s20", {2500, 2240, 0, 0}));
    c.push_back(Text(6, "String50", "4. Дата прибытия/", {6406, 938, 0, 0}));
    c.push_back(Text(10, "String52", "убытия", {6563, 1146, 0, 0}));
    c.push_back(Text(19, "String23", "(Date of arrival/", {6563, 1354, 0, 0}));
    c.push_back(Text(23, "String25", "departure)", {6563, 1563, 0, 0}));
    c.push_back(Value(7, "SHS:NazPortaUP:2", "SHS:NazPortaUP", "d17b", {9427, 938, 0, 0}));
    c.push_back(Text(8, "String76", "г.", {10156, 938, 0, 0}, true));
    c.push_back(Value(14, "SHS:NazPortaUPUSD", "SHS:NazPortaUPUSD", "D17B", {9427, 1458, 0, 0}));
    c.push_back(Text(27, "String27", "5. Откуда прибыл", {6406, 1979, 0, 0}));
    c.push_back(Value(28, "SHS:NazPortaOP", "SHS:NazPortaOP", "s20", {9427, 1979, 0, 0}));
    c.push_back(Text(33, "String29", "(Port arrived from)", {6563, 2240, 0, 0}));
    c.push_back(Value(34, "SHS:NazPortaOPUSD", "SHS:NazPortaOPUSD", "s20", {9427, 2240, 0, 0}));
    // Each left value gets an underline 208 units below its row: the value at 938 is underlined at
    // 1146, and the one at 2240 at 2448.
    for (int y : {1146, 1406, 1667, 1927, 2187, 2448}) c.push_back(Line(lines, {2448, y, 1563, 0}));
    // The right column underlines its values at 938, 1458, 1979 and 2240. The first line is 1615
    // wide and the rest are 1563.
    c.push_back(Line(lines, {9375, 1146, 1615, 0}));
    for (int y : {1667, 2187, 2448}) c.push_back(Line(lines, {9375, y, 1563, 0}));
    // The table heading.
    for (int y : {2708, 3750}) c.push_back(Line(lines, {104, y, 10885, 0}));
    // These are the column boundaries of the crew table. Detail repeats them, drawing the 5823
    // rule on its own.
    for (int x : {104, 469, 3125, 4896, 5823, 8958, 10990}) {
        c.push_back(Line(lines, {x, 2708, 0, 1042}));
    }
    struct Heading {
        const char* tag;
        const char* text;
        int x, y;
    } headings[] = {
        {"String31", "№", 208, 2760},
        {"String37", "п/п", 208, 2969},
        {"String41", "Фамилия", 1510, 2760},
        {"String54", "Имя", 1667, 2917},
        {"String56", "Отчество", 1510, 3073},
        {"String58", "(Family)", 1563, 3229},
        {"String72", "Name, given names)", 1198, 3385},
        {"String32", "Должность", 3698, 2760},
        {"String39", "(Rank of", 3750, 2917},
        {"String75", "rating)", 3802, 3073},
        {"String43", "Гражданство", 4969, 2760},
        {"String55", "(Nationality)", 4969, 2917},
        {"String60", "Дата, место рождения", 6698, 2760},
        {"String57", "(Date and place of birth)", 6698, 2917},
        {"String59", "Серия, номер паспорта моряка ", 8979, 2760},
        {"String61", "или иного документа,", 9302, 2917},
        {"String73", "удостоверяющего личность ", 9083, 3073},
        {"String62", "(Nature and number of identity", 9073, 3229},
        {"String74", "document (seaman's", 9375, 3385},
        {"String71", " passport)", 9688, 3542},
    };
    // The heading labels are numbered in array order from 45, so the twenty entries take 45 to 64.
    int number = 45;
    for (const Heading& heading : headings) {
        c.push_back(Text(number++, heading.tag, heading.text, {heading.x, heading.y, 0, 0}));
    }
    return band;
}

// Each seafarer's row is 479 units tall. Russian values sit at y 52 and their English counterparts
// at y 260, and the line at 469 closes the row.
ReportBand Detail(LineNumbers& lines) {
    ReportBand band;
    band.kind = BandKind::Detail;
    band.number = 67;
    band.at = {0, 0, 11063, 479};
    band.font = kBand;
    auto& c = band.controls;
    for (int x : {104, 469, 3125, 4896, 8958, 10990}) c.push_back(Line(lines, {x, 0, 0, 469}));
    // The 5823 rule starts 30 units above the band, unlike the other five verticals, which start
    // at 0.
    c.push_back(Line(lines, {5823, -30, 0, 469}));
    c.push_back(Line(lines, {104, 469, 10885, 0}));
    // N is printed with picture n_3, and the bold "." label just to its right follows the number.
    c.push_back(Value(81, "N", "N", "n_3", {125, 156, 260, 208}));
    c.push_back(Text(80, "String77", ".", {396, 156, 0, 0}, true));
    c.push_back(Value(75, "DOL1:FIO", "DOL1:FIO", "s30", {729, 52, 2240, 208}));
    c.push_back(Value(82, "DOL1:FIOUSD", "DOL1:FIOUSD", "s30", {729, 260, 0, 0}));
    c.push_back(Value(76, "DOL1:NazDol", "DOL1:NazDol", "s20", {3281, 52, 0, 0}));
    c.push_back(Value(83, "DOL1:DolUSD", "DOL1:DolUSD", "s20", {3281, 260, 0, 0}));
    c.push_back(Value(77, "DOL1:Nacional", "DOL1:Nacional", "s10", {4969, 52, 0, 0}));
    c.push_back(Value(84, "DOL1:NacionalUSD", "DOL1:NacionalUSD", "s10", {4969, 260, 0, 0}));
    // Both birth values are switched to a 6-point bold font after Value has set kBandBold. The
    // same variable is then reused for the English line, because push_back already holds a copy of
    // the first.
    ReportControl born = Value(78, "DOL1:Rodil", "DOL1:Rodil", "s70", {5854, 52, 3031, 146});
    born.font = ReportFont{"Arial Cyr", 6, true};
    c.push_back(born);
    born = Value(85, "DOL1:RodilUSD", "DOL1:RodilUSD", "s70", {5896, 260, 3010, 104});
    born.font = ReportFont{"Arial Cyr", 6, true};
    c.push_back(born);
    c.push_back(Value(79, "DOL1:Pasport", "DOL1:Pasport", "s20", {9271, 52, 0, 0}));
    c.push_back(Value(86, "DOL1:PasportUSD", "DOL1:PasportUSD", "s20", {9271, 260, 0, 0}));
    return band;
}

// Two signature blocks stack here, one starting near y 156 and one near y 1406. Each has a value,
// an English caption, a date blank, a signature line with its caption and a seal mark. The page
// counter sits at the bottom right.
ReportBand GroupFooter(LineNumbers& lines) {
    ReportBand band;
    band.kind = BandKind::GroupFooter;
    band.number = 88;
    band.at = {0, 0, 11063, 2542};
    band.font = kBand;
    auto& c = band.controls;
    c.push_back(Value(89, "SHS:NameTipSudna:2", "SHS:NameTipSudna", "s50", {104, 156, 0, 0}));
    c.push_back(Text(90, "String64", "(Endorsing officer)", {104, 365, 0, 0}, true));
    c.push_back(Text(91, "String65", "\"____\" ____________________ 200__г.", {156, 521, 0, 0}));
    c.push_back(Value(92, "SHS:FIORukovoditela", "SHS:FIORukovoditela", "s30", {8594, 469, 0, 0}));
    c.push_back(Line(lines, {6823, 677, 4063, 0}));
    c.push_back(Text(94, "String66", "(подпись, фамилия, инициалы (Signature, Family name)",
                     {7135, 677, 0, 0}));
    c.push_back(Text(95, "String67", "М.П.", {938, 781, 0, 0}));
    c.push_back(Text(96, "String68", "(seal)", {885, 938, 0, 0}));
    c.push_back(Value(97, "SHS:NameTipSudnaUSD", "SHS:NameTipSudnaUSD", "s50", {104, 1406, 0, 0}));
    c.push_back(Text(98, "String70", "Harbour Master", {104, 1615, 0, 0}, true));
    c.push_back(Value(99, "SHS:KapitanMorskogoPortaVladivostok",
                      "SHS:KapitanMorskogoPortaVladivostok", "s30", {8646, 1719, 0, 0}));
    c.push_back(
        Text(100, "String65:2", "\"____ \" ____________________ 200__г.", {104, 1875, 0, 0}));
    c.push_back(Line(lines, {6823, 1927, 4115, 0}));
    c.push_back(Text(102, "String66:2", "(подпись, фамилия, инициалы (Signature, Family name)",
                     {7135, 1927, 0, 0}));
    c.push_back(Text(103, "String67:2", "М.П.", {885, 2135, 0, 0}));
    c.push_back(Text(104, "String68:2", "(seal)", {833, 2292, 0, 0}));
    // Built by hand because neither helper sets pageNumber. Its picture holds Cyrillic, so it is
    // converted like the label texts.
    ReportControl page;
    page.number = 105;
    page.label = "PageCount";
    page.picture = oslayer::Utf8ToAnsi("pСтраница <<<#p");
    page.pageNumber = true;
    page.at = {9948, 2292, 698, 135};
    page.font = ReportFont{"Arial Cyr", 8, false};
    c.push_back(page);
    return band;
}

}  // namespace

// Each run of detail rows sharing DOL1:KODSUDNA gets the group header before it and the group
// footer after it.
ReportStructure SudovajRolLayout() {
    ReportStructure report;
    report.landscape = true;
    report.printArea = {323, 1250, 11063, 6750};
    report.font = ReportFont{"Arial Cyr", 10, false};
    report.breakOn = "DOL1:KODSUDNA";
    LineNumbers lines;
    report.bands = {GroupHeader(lines), Detail(lines), GroupFooter(lines)};
    return report;
}

}  // namespace app::procedures
