/*
 * Drives ReportEngine through report structures built in code and checks the pages it lays out.
 * Each test sets a print area and bands of controls. For every row it calls BeginRecord and, for a
 * detail, PrintBand with a ValueSource that reads that row, then ends with Finish before reading
 * Pages. The helpers pick the TextItem entries of one control out of a page, in page order, so the
 * tests can check paging, page numbers, group headers and footers, overlapping bands and cutting
 * at the paper's edge.
 */
#include "runtime/report/report_engine.h"

#include <gtest/gtest.h>

#include <map>

namespace runtime::report {
namespace {

// Builds a data control whose label is its value name; label is copied from use before use is
// moved away, so swapping these two lines would copy a moved-from string.
ReportControl Field(int number, std::string use, std::string picture, ReportRect at) {
    ReportControl control;
    control.number = number;
    control.label = use;
    control.use = std::move(use);
    control.picture = std::move(picture);
    control.at = at;
    return control;
}

// A control flagged as the page number; the tests expect its text as "Page N" only when the
// engine's kPageNumbers property is "1".
ReportControl PageNumber(int number, ReportRect at) {
    ReportControl control;
    control.number = number;
    control.label = "PageCount";
    control.picture = "pPage <<<#p";
    control.pageNumber = true;
    control.at = at;
    return control;
}

// An engine whose report numbers its pages, as the report procedures switch it on.
ReportEngine Numbered(std::shared_ptr<const ReportStructure> structure) {
    ReportEngine engine(std::move(structure));
    engine.SetProperty(prop::kPageNumbers, "1");
    return engine;
}

using Row = std::map<std::string, PictureValue>;

// Captures the row by value, so the lambda stays valid after the caller's temporary Row is gone;
// names absent from the row give std::nullopt, as Source({}) does for every name.
ValueSource Source(const Row& row) {
    return [row](const std::string& name) -> std::optional<PictureValue> {
        auto found = row.find(name);
        if (found == row.end()) return std::nullopt;
        return found->second;
    };
}

// Keeps only the TextItem entries for that control, in the order they stand in page.items;
// LineItem and other variants are skipped.
std::vector<std::string> TextsOf(const ReportPage& page, int control) {
    std::vector<std::string> texts;
    for (const PageItem& item : page.items) {
        if (const auto* text = std::get_if<TextItem>(&item); text && text->control == control) {
            texts.push_back(text->text);
        }
    }
    return texts;
}

// Returns nullptr when the control prints nothing on the page; callers dereference the result, so
// they rely on the control having printed.
const TextItem* FirstText(const ReportPage& page, int control) {
    for (const PageItem& item : page.items) {
        if (const auto* text = std::get_if<TextItem>(&item); text && text->control == control) {
            return text;
        }
    }
    return nullptr;
}

// A list report: page header, a 300-high detail with one field, page footer with the number.
std::shared_ptr<const ReportStructure> ListReport() {
    ReportStructure report;
    // By the checks below, the second and fourth values are the top and the height: details flow
    // from y 1500, and three 300-high bands fill the 1000-high area.
    report.printArea = {1000, 1500, 6000, 1000};
    ReportBand header{BandKind::PageHeader, 10, {1000, 1000, 6000, 500}, std::nullopt, {}};
    ReportControl title;
    title.number = 11;
    title.text = "Title";
    title.at = {0, 20, 6000, 220};
    title.centred = true;
    header.controls.push_back(title);
    // The detail's own position is 0,0; the engine places it where the flow has reached, and its
    // field adds its 50 offset.
    ReportBand detail{BandKind::Detail, 1, {0, 0, 6000, 300}, std::nullopt, {}};
    detail.controls.push_back(Field(2, "NAME", "s5", {50, 50, 1900, 170}));
    ReportBand footer{BandKind::PageFooter, 20, {1000, 9000, 6000, 219}, std::nullopt, {}};
    footer.controls.push_back(PageNumber(21, {5250, 30, 700, 135}));
    report.bands = {header, detail, footer};
    return std::make_shared<const ReportStructure>(std::move(report));
}

TEST(ReportEngineTest, ABandThatDoesNotFitStartsANewPageWithHeaderAndNumberedFooter) {
    ReportEngine engine = Numbered(ListReport());
    // Seven rows of 300: three fill 900 of the 1000, and a fourth would need 1200, so the pages
    // hold 3, 3 and 1; the s5 picture cuts Dmitriy to Dmitr.
    for (const char* name : {"Ann", "Boris", "Clara", "Dmitriy", "Eva", "Fedor", "Gleb"}) {
        Row row{{"NAME", std::string(name)}};
        engine.BeginRecord(Source(row));
        ASSERT_TRUE(engine.PrintBand(1, Source(row)));
    }
    engine.Finish();
    const auto& pages = engine.Pages();
    ASSERT_EQ(pages.size(), 3u);  // 3 details of 300 fit in 1000
    EXPECT_EQ(TextsOf(pages[0], 2), (std::vector<std::string>{"Ann", "Boris", "Clara"}));
    EXPECT_EQ(TextsOf(pages[1], 2), (std::vector<std::string>{"Dmitr", "Eva", "Fedor"}));
    EXPECT_EQ(TextsOf(pages[2], 2), (std::vector<std::string>{"Gleb"}));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TextsOf(pages[i], 11), (std::vector<std::string>{"Title"}));
        EXPECT_EQ(TextsOf(pages[i], 21),
                  (std::vector<std::string>{"Page " + std::to_string(i + 1)}));
    }
    // The third detail of a page stands at the print area's top plus two bands.
    EXPECT_EQ(FirstText(pages[0], 2)->box.y, 1550);
    // items[3] is Clara, because the page header's Title comes first and the three names follow:
    // 1500 + 600 + 50 = 2150.
    EXPECT_EQ(std::get<TextItem>(pages[0].items[3]).box.y, 1500 + 2 * 300 + 50);
    // No band numbered 99 exists in the report, so PrintBand reports false.
    EXPECT_FALSE(engine.PrintBand(99, Source({})));
}

TEST(ReportEngineTest, PageNumbersPrintOnlyOnceTheReportNumbersItsPages) {
    // Any value but "1", the empty string included, leaves the page-number control printing one
    // empty text rather than none.
    for (const char* numbering : {"", "0", "1"}) {
        SCOPED_TRACE(numbering);
        ReportEngine engine(ListReport());
        engine.SetProperty(prop::kPageNumbers, numbering);
        Row row{{"NAME", std::string("Ann")}};
        engine.BeginRecord(Source(row));
        engine.PrintBand(1, Source(row));
        engine.Finish();
        EXPECT_EQ(TextsOf(engine.Pages()[0], 21),
                  (std::vector<std::string>{std::string(numbering) == "1" ? "Page 1" : ""}));
    }
}

// A crew-list-like report: group by SHIP with header, detail and a footer showing OFFICER.
std::shared_ptr<const ReportStructure> GroupedReport(int areaHeight) {
    ReportStructure report;
    report.landscape = true;
    // Landscape area starting at y 1250; breakOn makes a change of SHIP close one group with its
    // footer and open the next with its header.
    report.printArea = {323, 1250, 11063, areaHeight};
    report.breakOn = "SHIP";
    ReportBand header{BandKind::GroupHeader, 1, {0, 0, 11000, 400}, std::nullopt, {}};
    header.controls.push_back(Field(2, "NAME", "s20", {2500, 100, 1458, 208}));
    ReportBand detail{BandKind::Detail, 67, {0, 0, 11000, 300}, std::nullopt, {}};
    detail.controls.push_back(Field(81, "N", "n_3", {125, 50, 260, 208}));
    ReportBand footer{BandKind::GroupFooter, 88, {0, 0, 11000, 500}, std::nullopt, {}};
    footer.controls.push_back(Field(92, "OFFICER", "s30", {8594, 100, 0, 0}));
    footer.controls.push_back(PageNumber(105, {9948, 300, 698, 135}));
    report.bands = {header, detail, footer};
    return std::make_shared<const ReportStructure>(std::move(report));
}

TEST(ReportEngineTest, EachGroupFooterShowsItsOwnGroupsLastRow) {
    ReportEngine engine = Numbered(GroupedReport(6750));
    struct Line {
        int ship;
        const char* name;
        const char* officer;
    } lines[] = {{1, "Alpha", "Ivanov"},
                 {1, "Alpha", "Ivanov"},
                 {1, "Alpha", "Ivanov"},
                 {2, "Beta", "Petrov"},
                 {2, "Beta", "Petrov"}};
    std::int64_t n = 1;
    // The fourth row changes SHIP, yet the footer then printed for ship 1 still shows Ivanov from
    // the row before it, not Petrov.
    for (const Line& line : lines) {
        Row row{{"SHIP", std::int64_t{line.ship}},
                {"NAME", std::string(line.name)},
                {"OFFICER", std::string(line.officer)},
                {"N", n++}};
        engine.BeginRecord(Source(row));
        engine.PrintBand(67, Source(row));
    }
    engine.Finish();
    ASSERT_EQ(engine.Pages().size(), 1u);
    const ReportPage& page = engine.Pages()[0];
    EXPECT_EQ(TextsOf(page, 2), (std::vector<std::string>{"Alpha", "Beta"}));
    // The n_3 picture right-aligns each number in three places, so 1 prints as "  1".
    EXPECT_EQ(TextsOf(page, 81), (std::vector<std::string>{"  1", "  2", "  3", "  4", "  5"}));
    EXPECT_EQ(TextsOf(page, 92), (std::vector<std::string>{"Ivanov", "Petrov"}));
    // Order on the page: header, 3 lines, footer, header, 2 lines, footer.
    std::vector<int> order;
    for (const PageItem& item : page.items) order.push_back(std::get<TextItem>(item).control);
    EXPECT_EQ(order, (std::vector<int>{2, 81, 81, 81, 92, 105, 2, 81, 81, 92, 105}));
}

TEST(ReportEngineTest, AGroupFooterOnANewPageNumbersThatPage) {
    // Room for the header and two lines only: the third line and the footer go to page 2.
    ReportEngine engine = Numbered(GroupedReport(1000));
    // Header 400 and two lines of 300 fill the 1000-high area exactly, so the third line starts
    // page 2 and the footer follows it there.
    for (int n = 1; n <= 3; ++n) {
        Row row{{"SHIP", std::int64_t{7}}, {"OFFICER", std::string("Sidorov")}, {"N", n}};
        engine.BeginRecord(Source(row));
        engine.PrintBand(67, Source(row));
    }
    engine.Finish();
    ASSERT_EQ(engine.Pages().size(), 2u);
    EXPECT_EQ(TextsOf(engine.Pages()[1], 81), (std::vector<std::string>{"  3"}));
    EXPECT_EQ(TextsOf(engine.Pages()[1], 105), (std::vector<std::string>{"Page 2"}));
    EXPECT_EQ(TextsOf(engine.Pages()[1], 92), (std::vector<std::string>{"Sidorov"}));
}

// The number of the page on which `control` prints `text`; 0 when it prints nowhere.
int PageOf(const std::vector<ReportPage>& pages, int control, const std::string& text) {
    // page.number is 1 for the first page, so 0 can never be mistaken for a page.
    for (const ReportPage& page : pages) {
        for (const std::string& found : TextsOf(page, control)) {
            if (found == text) return page.number;
        }
    }
    return 0;
}

TEST(ReportEngineTest, AGroupHeaderWithoutRoomForItsFirstLineMovesToTheNextPageWithIt) {
    // Ship 1 takes header 400, one line 300 and footer 500: 1200 of the area. Ship 2's header
    // and first line need 700 more.
    const struct {
        int areaHeight;
        int headerPage;  // of ship 2's header and first line
    } cases[] = {
        {1900, 1},  // exactly room for both
        {1899, 2},  // room for the header alone
        {1600, 2},  // the header ends at the area's foot
        {1500, 2},  // no room even for the header
    };
    // 1900 leaves 700 after ship 1, exactly a header and a line; at 1899 and 1600 only the header
    // would fit, and at 1500 just 300 remain, yet each time the header goes to page 2 together
    // with its line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.areaHeight);
        ReportEngine engine = Numbered(GroupedReport(c.areaHeight));
        std::int64_t n = 1;
        for (const char* ship : {"Alpha", "Beta"}) {
            // SHIP is a text here, not an integer as in the other group tests, and no row has
            // OFFICER.
            Row row{{"SHIP", std::string(ship)}, {"NAME", std::string(ship)}, {"N", n++}};
            engine.BeginRecord(Source(row));
            engine.PrintBand(67, Source(row));
        }
        engine.Finish();
        const auto& pages = engine.Pages();
        EXPECT_EQ(PageOf(pages, 2, "Beta"), c.headerPage);
        EXPECT_EQ(PageOf(pages, 81, "  2"), c.headerPage);
        EXPECT_EQ(PageOf(pages, 105, "Page " + std::to_string(c.headerPage)), c.headerPage);
        // A moved header heads its page.
        if (c.headerPage == 2) {
            // The print area's top, 1250, plus the NAME field's 100 offset inside the header.
            EXPECT_EQ(FirstText(pages[1], 2)->box.y, 1250 + 100);
        }
    }
}

TEST(ReportEngineTest, AGroupHeaderWithNoLineAfterItStillPrintsBeforeItsFooter) {
    ReportEngine engine = Numbered(GroupedReport(6750));
    for (const char* ship : {"Alpha", "Beta"}) {
        Row row{{"SHIP", std::string(ship)},
                {"NAME", std::string(ship)},
                {"OFFICER", std::string("Officer of ") + ship}};
        // Only BeginRecord is called, never PrintBand, yet each ship's header and footer still
        // print, header first.
        engine.BeginRecord(Source(row));
    }
    engine.Finish();
    ASSERT_EQ(engine.Pages().size(), 1u);
    std::vector<std::string> order;
    for (const PageItem& item : engine.Pages()[0].items) {
        const TextItem& text = std::get<TextItem>(item);
        if (text.control != 105) order.push_back(text.text);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"Alpha", "Officer of Alpha", "Beta", "Officer of Beta"}));
}

TEST(ReportEngineTest, BandsOverlapWhereTheirCoordinatesSayAndAreCutAtThePapersEdge) {
    ReportStructure report;
    report.landscape = true;
    // Landscape paper whose print area starts at x 1000; the header and footer bands carry page
    // coordinates of their own, the footer at y 229, above the header at 479.
    report.printArea = {1000, 1344, 9583, 6646};
    ReportBand header{BandKind::PageHeader, 1, {1000, 479, 9573, 885}, std::nullopt, {}};
    ReportBand detail{BandKind::Detail, 13, {0, 0, 11229, 271}, std::nullopt, {}};
    ReportControl rule;
    rule.kind = ReportControlKind::Line;
    rule.number = 14;
    // A horizontal rule at 260 inside the band, as long as the band's 11229 width, which runs past
    // the paper's edge from x 1000.
    rule.at = {0, 260, 11229, 0};
    detail.controls.push_back(rule);
    detail.controls.push_back(Field(15, "WIDE", "s20", {10500, 52, 1510, 156}));
    ReportBand footer{BandKind::PageFooter, 26, {990, 229, 9583, 219}, std::nullopt, {}};
    footer.controls.push_back(PageNumber(27, {8542, 52, 700, 135}));
    report.bands = {header, detail, footer};
    ReportEngine engine = Numbered(std::make_shared<const ReportStructure>(std::move(report)));
    Row row{{"WIDE", std::string("Edge")}};
    engine.BeginRecord(Source(row));
    engine.PrintBand(13, Source(row));
    engine.Finish();
    const ReportPage& page = engine.Pages()[0];
    EXPECT_EQ(page.width, kPaperLongSide);
    // The footer prints above the page header, at the top of the page.
    EXPECT_EQ(FirstText(page, 27)->box.y, 229 + 52);
    const LineItem* line = nullptr;
    for (const PageItem& item : page.items) {
        if (const auto* found = std::get_if<LineItem>(&item)) line = found;
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->x1, 1000);
    EXPECT_EQ(line->x2, kPaperLongSide);  // 1000 + 11229 cut at the paper's edge
    const TextItem* wide = FirstText(page, 15);
    // The field's box keeps its full position, 1000 + 10500 = 11500; only its clip rectangle stops
    // at the paper's edge.
    EXPECT_EQ(wide->box.x, 11500);
    EXPECT_EQ(wide->clip.x + wide->clip.width, kPaperLongSide);
}

TEST(ReportEngineTest, ABandTallerThanThePrintAreaStandsAloneAtTheTopOfAPage) {
    // A 350-high area is lower than every band of GroupedReport: 400, 300 and 500.
    ReportEngine engine = Numbered(GroupedReport(350));
    for (int ship : {1, 2}) {
        Row row{{"SHIP", std::int64_t{ship}}, {"N", std::int64_t{ship}}};
        engine.BeginRecord(Source(row));
        engine.PrintBand(67, Source(row));
    }
    engine.Finish();
    // Each band (header 400, line 300, footer 500) needs a page of its own.
    ASSERT_EQ(engine.Pages().size(), 6u);
    for (const ReportPage& page : engine.Pages()) {
        SCOPED_TRACE(page.number);
        // Each page opens with a band's first text inside the area, from 1250 up to but not
        // including 1600.
        EXPECT_GE(std::get<TextItem>(page.items.front()).box.y, 1250);
        EXPECT_LT(std::get<TextItem>(page.items.front()).box.y, 1250 + 350);
    }
}

}  // namespace
}  // namespace runtime::report
