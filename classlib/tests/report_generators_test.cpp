/*
 * Tests the report generators that turn pages of positioned items (boxes, ruled lines and texts)
 * into XML, plain text, HTML and PDF output. Each generator is subclassed so that ApplySettings
 * fixes its options, and Generate then gets the pages, the per-control attributes and an output
 * path, reporting failure through an error string. The XML tests check which texts become elements
 * and that namespace-aware parsers read them. The text tests check, line by line, how items land
 * on a character grid: frames, shading, spacing and ruled tables. The HTML tests check the
 * per-page files and their links. Several checks run xmllint or python3 on the written files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/report/html_generator.h"
#include "classlib/report/pdf_generator.h"
#include "classlib/report/text_generator.h"
#include "classlib/report/xml_generator.h"
#include "oslayer/codepage.h"
#include "testsupport/command_output.h"
#include "testsupport/control_characters.h"
#include "testsupport/scoped_folders.h"

namespace classlib {
namespace {

namespace fs = std::filesystem;
using namespace runtime::report;

// Builds a text item whose clip starts at the box and is 170 high. The clip takes the box's width,
// or 5000 when the box has none, so a box of {1100, 1200, 0, 0} gets the clip {1100, 1200, 5000,
// 170}.
TextItem Text(int control, std::string text, ReportRect box) {
    TextItem item;
    item.control = control;
    item.text = std::move(text);
    item.box = box;
    item.clip = {box.x, box.y, box.width > 0 ? box.width : 5000, 170};
    return item;
}

// Two pages: a grey box with a title, a ruled line and two values each.
std::vector<ReportPage> TwoPages() {
    // Both pages hold the same layout. Control 3 carries each page's value and control 5 its page
    // label, and the XML tests attach their tags to these control numbers.
    std::vector<ReportPage> pages(2);
    for (int i = 0; i < 2; ++i) {
        ReportPage& page = pages[static_cast<std::size_t>(i)];
        page.number = i + 1;
        page.items.emplace_back(
            std::in_place_type<BoxItem>,
            BoxItem{{1000, 1000, 2000, 500}, Colour{0, 0, 0}, Colour{192, 192, 192}});
        page.items.emplace_back(std::in_place_type<TextItem>,
                                Text(2, "\xcf\xee\xf0\xf2", {1100, 1200, 0, 0}));  // "Порт"
        page.items.emplace_back(std::in_place_type<LineItem>, LineItem{1000, 2000, 3000, 2000});
        // Five blanks, then "4" and the page index, giving "     40" and "     41". The XML output
        // expects "40", so leading blanks are dropped there.
        page.items.emplace_back(std::in_place_type<TextItem>,
                                Text(3, "     4" + std::to_string(i), {1000, 2200, 700, 170}));
        page.items.emplace_back(
            std::in_place_type<TextItem>,
            Text(5, "Page    " + std::to_string(i + 1), {5250, 9030, 700, 135}));
    }
    return pages;
}

class GeneratorTest : public ::testing::Test {
  protected:
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    testsupport::ScopedTemporaryFolder folder_{"generators"};
};

// Calls the base ApplySettings first, then sets a root tag and CR LF line ends on top of its
// defaults.
class ReportXml : public XmlGenerator {
  protected:
    void ApplySettings() override {
        XmlGenerator::ApplySettings();
        SetRootTag("Veltran_60_XML_Document");
        SetUseCrLf(true);
    }
};

// Only texts whose control has TagType 1 and a TagName give elements: one per text per page, in
// page order. ValueFromText takes the element's value from the item's text, and control 2, with a
// type but no name, gives nothing.
TEST_F(GeneratorTest, XmlNamesTaggedTextsByTheirLabelsAndLeavesOthersOut) {
    ReportAttributeManager attributes;
    for (auto [control, tag] : {std::pair{3, "DOL:KodDol"}, std::pair{5, "PageCount"}}) {
        attributes.SetAttribute(control, "XML", "TagType", "1");
        attributes.SetAttribute(control, "XML", "TagName", tag);
        attributes.SetAttribute(control, "XML", "ValueFromText", "1");
    }
    attributes.SetAttribute(2, "XML", "TagType", "1");  // no tag name: no element
    ReportXml xml;
    std::string error;
    const fs::path path = folder_.Path() / "out.xml";
    ASSERT_TRUE(xml.Generate(TwoPages(), attributes, path.string(), &error)) << error;
    // The DOL prefix is declared once on the root element, with a namespace built from the prefix.
    EXPECT_EQ(Read(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<Veltran_60_XML_Document xmlns:DOL=\"urn:tessik:report-label:DOL\">\r\n"
              "<DOL:KodDol>40</DOL:KodDol>\r\n<PageCount>Page    1</PageCount>\r\n"
              "<DOL:KodDol>41</DOL:KodDol>\r\n<PageCount>Page    2</PageCount>\r\n"
              "</Veltran_60_XML_Document>\r\n");
    // An empty path and a path into a missing folder both fail, and the error starts with "Cannot
    // write".
    EXPECT_FALSE(xml.Generate(TwoPages(), attributes, "", &error));
    EXPECT_FALSE(xml.Generate(TwoPages(), attributes, (folder_.Path() / "no/such/dir.xml").string(),
                              &error));
    EXPECT_NE(error.find("Cannot write"), std::string::npos);
}

// Per the cases, "P:N" keeps its prefix and gets P declared on the root. A second colon becomes an
// underscore ("SHS:NazPortaUP:2" gives "SHS:NazPortaUP_2"), and "String36:2" becomes "String36_2"
// with no prefix. Each text's value is its own label, so the printed pairs match element to value.
TEST_F(GeneratorTest, XmlDeclaresTheLabelsPrefixesSoNamespaceAwareParsersReadIt) {
    const struct {
        const char* label;
        const char* element;
    } cases[] = {
        {"SHS:NameShip", "SHS:NameShip"},
        {"DOL1:FIO", "DOL1:FIO"},
        {"SHS:NazPortaUP:2", "SHS:NazPortaUP_2"},
        {"String36:2", "String36_2"},
        {"String36", "String36"},
        {"PageCount", "PageCount"},
    };
    ReportAttributeManager attributes;
    ReportPage page;
    int control = 1;
    for (const auto& c : cases) {
        attributes.SetAttribute(control, "XML", "TagType", "1");
        attributes.SetAttribute(control, "XML", "TagName", c.label);
        attributes.SetAttribute(control, "XML", "ValueFromText", "1");
        page.items.emplace_back(std::in_place_type<TextItem>,
                                Text(control, c.label, {100, 200 * control, 0, 0}));
        ++control;
    }
    ReportXml xml;
    std::string error;
    const fs::path path = folder_.Path() / "labels.xml";
    ASSERT_TRUE(xml.Generate({page}, attributes, path.string(), &error)) << error;
    const std::string written = Read(path);
    EXPECT_NE(written.find("<Veltran_60_XML_Document"
                           " xmlns:SHS=\"urn:tessik:report-label:SHS\""
                           " xmlns:DOL1=\"urn:tessik:report-label:DOL1\">"),
              std::string::npos)
        << written;
    const std::string quoted = "'" + path.string() + "'";
    // xmllint --noout prints nothing for well-formed XML, so "ok" alone means it parsed.
    EXPECT_EQ(testsupport::CommandOutput("xmllint --noout " + quoted + " 2>&1 && echo ok"), "ok\n");
    // Each element's local name and value, as the two Python parsers read them.
    const std::string python =
        "python3 -c \"import sys, xml.etree.ElementTree as E, xml.dom.minidom as M\n"
        "for e in E.parse(sys.argv[1]).getroot(): print(e.tag.split('}')[-1], e.text)\n"
        "for n in M.parse(sys.argv[1]).documentElement.getElementsByTagName('*'):"
        " print(n.tagName, n.firstChild.data)\" " +
        quoted + " 2>&1";
    std::string expected;
    for (const auto& c : cases) {
        const std::string element = c.element;
        // ElementTree reports tags as {namespace}local, and the script keeps what follows '}', so
        // the expected name is the part after the colon. Where there is no colon, find gives npos,
        // and npos + 1 wraps to 0, so the whole name is kept.
        expected += element.substr(element.find(':') + 1) + " " + c.label + "\n";
    }
    // minidom gives the qualified tag name, so here the expected name is the element in full.
    for (const auto& c : cases) expected += std::string(c.element) + " " + c.label + "\n";
    EXPECT_EQ(testsupport::CommandOutput(python), expected);
}

// Sets eight frame characters for sides and corners and five fill characters for shades. The grey
// box of TwoPages comes out filled with the second fill character.
class ReportText : public TextGenerator {
  protected:
    void ApplySettings() override {
        TextGenerator::ApplySettings();
        SetFrameCharacters({'|', '|', '-', '-', '/', '\\', '\\', '/'});
        SetFillCharacters({' ', '\xb0', '\xb1', '\xb2', '\xdb'});
    }
};

// Pages are split at form feeds and lines at '\n', so each line keeps its trailing '\r'. The grid
// is 10 columns to the inch, so x 1000 falls in column 10 and x 5250 in column 52.
TEST_F(GeneratorTest, TextDrawsFramesAndShadesAndKeepsTheCyrillic) {
    ReportText text;
    std::string error;
    const fs::path path = folder_.Path() / "out.txt";
    ASSERT_TRUE(text.Generate(TwoPages(), {}, path.string(), &error)) << error;
    const std::string written = Read(path);
    std::vector<std::string> pages;
    std::stringstream split(written);
    for (std::string page; std::getline(split, page, '\f');) pages.push_back(page);
    ASSERT_EQ(pages.size(), 2u);
    std::vector<std::string> lines;
    std::stringstream rows(pages[0]);
    for (std::string line; std::getline(rows, line, '\n');) lines.push_back(line);
    // The box from column 10 to 30, from row 8 (y 1000 at 125 a line); its sides hold its one
    // row of text, and the box closes on the row after it.
    EXPECT_EQ(lines[8], std::string(10, ' ') + "/" + std::string(19, '-') + "\\\r");
    // "Порт" in code page 866 inside the shaded box, at column 11.
    EXPECT_EQ(lines[9].substr(10, 6), "|\x8f\xae\xe0\xe2\xb0");
    // The text is followed by shading up to the box's right side at column 30.
    EXPECT_EQ(lines[9].substr(28), "\xb0\xb0|\r");
    EXPECT_EQ(lines[10], std::string(10, ' ') + "\\" + std::string(19, '-') + "/\r");
    EXPECT_EQ(lines[16], std::string(10, ' ') + std::string(21, '-') + "\r");
    EXPECT_EQ(lines[18], std::string(10, ' ') + "     40\r");
    // Texts run on past their boxes (a grid of 10 to the inch is coarser than the font).
    EXPECT_EQ(lines[72], std::string(52, ' ') + "Page    1\r");
    EXPECT_NE(pages[1].find("Page    2"), std::string::npos);
}

// A text whose first line has its middle at `middle` (10 point: 166 high).
PageItem TextAt(std::string_view utf8, int x, int middle) {
    // Subtracting half of 166 puts the top of the text half a line above the given middle. The
    // UTF-8 text is turned into code-page bytes, the form the items hold.
    return Text(1, oslayer::Utf8ToAnsi(utf8), {x, middle - 83, 0, 0});
}

PageItem Rule(int x1, int y1, int x2, int y2) {
    return LineItem{x1, y1, x2, y2};
}

// Each case is laid out on a wide page, with texts that have a box width centred. The output is
// turned from the OEM code page back into UTF-8, lines holding only "\r" are dropped, and the '\r'
// is cut off the rest before comparing.
TEST_F(GeneratorTest, TextKeepsEveryTextWholeAndApartFromTheOthersAndTheFrames) {
    const struct {
        const char* name;
        std::vector<PageItem> items;
        std::vector<std::string> lines;  // the lines that are not blank, UTF-8
    } cases[] = {
        {"a date 7 columns before the next text",
         {TextAt("15.03.2024", 9427, 1000), TextAt("г.", 10156, 1000)},
         {std::string(94, ' ') + "15.03.2024 г."}},
        {"a prompt running up to its value",
         {TextAt("3. Порт, прибытия/убытия", 104, 1000), TextAt("Владивосток", 2500, 1000)},
         {" 3. Порт, прибытия/убытия Владивосток"}},
        {"a text just right of a line and longer than its column",
         {Rule(5823, 900, 5823, 1100), Rule(8958, 900, 8958, 1100),
          TextAt("01.01.1970, г. Владивосток, Приморский край", 5854, 1000)},
         {std::string(58, ' ') + "|01.01.1970, г. Владивосток, Приморский край|"}},
        {"two texts at one place: the later one is cut where the first stands",
         {TextAt("AAAA", 1000, 1000), TextAt("BB", 1000, 1000)},
         {std::string(10, ' ') + "AAAA"}},
        {"a text at the height of a ruled line",
         {Rule(0, 1000, 3000, 1000), TextAt("X", 0, 1000)},
         {std::string(31, '-'), "X"}},
        {"a ruled table: its rows follow without a gap and its rules stay whole where the "
         "strokes meet or cross them",
         {Rule(0, 1000, 3000, 1000), Rule(1000, 1000, 1000, 1600), Rule(2000, 970, 2000, 1600),
          TextAt("A", 1100, 1300), Rule(0, 1600, 3000, 1600), Rule(1000, 1600, 1000, 2200),
          Rule(2000, 1570, 2000, 2200), TextAt("B", 1100, 1900), Rule(0, 2200, 3000, 2200)},
         {std::string(31, '-'), std::string(10, ' ') + "|A" + std::string(8, ' ') + "|",
          std::string(31, '-'), std::string(10, ' ') + "|B" + std::string(8, ' ') + "|",
          std::string(31, '-')}},
        {"a ruled table whose middle row prints nothing (its values were control characters): "
         "the row keeps its line",
         {Rule(0, 1000, 3000, 1000), Rule(1000, 1000, 1000, 1600), Rule(2000, 970, 2000, 1600),
          TextAt("A", 1100, 1300), Rule(0, 1600, 3000, 1600), Rule(1000, 1600, 1000, 2200),
          Rule(2000, 1570, 2000, 2200), TextAt("\x06\x0c\r\n", 1100, 1900),
          Rule(0, 2200, 3000, 2200), Rule(1000, 2200, 1000, 2800), Rule(2000, 2170, 2000, 2800),
          TextAt("B", 1100, 2500), Rule(0, 2800, 3000, 2800)},
         {std::string(31, '-'), std::string(10, ' ') + "|A" + std::string(8, ' ') + "|",
          std::string(31, '-'), std::string(10, ' ') + "|" + std::string(9, ' ') + "|",
          std::string(31, '-'), std::string(10, ' ') + "|B" + std::string(8, ' ') + "|",
          std::string(31, '-')}},
        {"a value with no width of its own over an underline shorter on the grid",
         {TextAt("Находка", 1000, 1000), Rule(950, 1100, 1300, 1100)},
         {std::string(10, ' ') + "Находка", std::string(9, ' ') + std::string(8, '-')}},
        {"a centred title wider than its box",
         {Text(1, "CREW LIST", {0, 1000, 500, 166})},
         {"CREW LIST"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportPage page;
        // A long-side page width leaves room for texts near x 10000, as in the first case.
        page.width = kPaperLongSide;
        page.items = c.items;
        for (auto& item : page.items) {
            // TextAt gives width 0, so only texts built with a box width, as in the last case, are
            // centred.
            if (auto* text = std::get_if<TextItem>(&item); text && text->box.width > 0) {
                text->align = TextAlign::Centre;
            }
        }
        std::vector<std::string> lines;
        std::stringstream rows(
            oslayer::AnsiToUtf8(oslayer::OemToAnsi(ReportText().Document({page}))));
        for (std::string line; std::getline(rows, line, '\n');) {
            if (line != "\r") lines.push_back(line.substr(0, line.size() - 1));
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// A detail band of two rows of values between vertical strokes, closed by a rule under both.
TEST_F(GeneratorTest, TextKeepsABandOfSeveralRowsTogetherOverARuleUnderAllItsValues) {
    const struct {
        const char* name;
        std::vector<PageItem> items;
        std::vector<std::string> lines;  // from the first line that is not blank, UTF-8
    } cases[] = {
        {"the rule reaches the end of a value on the band's first row",
         {Rule(1500, 2000, 1500, 2460), TextAt("AB", 50, 2133),
          TextAt("Tanker 1 GT Tanker 1", 1550, 2133), TextAt("kW", 50, 2313),
          Rule(50, 2460, 2950, 2460)},
         {"AB" + std::string(13, ' ') + "|Tanker 1 GT Tanker 1", "kW" + std::string(13, ' ') + "|",
          std::string(36, '-')}},
        {"strokes that end a few thousandths above the rule run down to it without blank rows",
         {Rule(1500, 2000, 1500, 2820), TextAt("AB", 50, 2133), TextAt("Ёж", 1550, 2133),
          TextAt("kW", 50, 2313), Rule(52, 2823, 1952, 2823)},
         {"AB" + std::string(13, ' ') + "|Ёж", "kW" + std::string(13, ' ') + "|",
          " " + std::string(19, '-')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportPage page;
        page.width = kPaperLongSide;
        page.items = c.items;
        std::vector<std::string> lines;
        std::stringstream rows(
            oslayer::AnsiToUtf8(oslayer::OemToAnsi(ReportText().Document({page}))));
        for (std::string line; std::getline(rows, line, '\n');) {
            // Only the blank lines before the first written line are skipped.
            if (line != "\r" || !lines.empty()) lines.push_back(line.substr(0, line.size() - 1));
        }
        EXPECT_EQ(lines, c.lines);
    }
}

class ReportHtml : public HtmlGenerator {
  protected:
    // Names the document title and the subfolders for further pages and images.
    void ApplySettings() override {
        HtmlGenerator::ApplySettings();
        SetDocumentTitle("Veltran Report");
        SetSubDirectories("_Files", "_Images", true);
    }
};

// The first page goes to the given path, and later pages go under _Files as stem_N.htm, with
// _Images created beside them. Every page carries the title, first and last links and a page
// choice. The first page has no Prior link, and the second reaches back with "../".
TEST_F(GeneratorTest, HtmlWritesOneFilePerPageWithNavigation) {
    ReportHtml html;
    std::string error;
    ASSERT_TRUE(html.Generate(TwoPages(), {}, (folder_.Path() / "list.htm").string(), &error))
        << error;
    const std::string first = Read(folder_.Path() / "list.htm");
    const std::string second = Read(folder_.Path() / "_Files" / "list_2.htm");
    EXPECT_TRUE(fs::is_directory(folder_.Path() / "_Images"));
    for (const std::string* page : {&first, &second}) {
        for (const char* text : {"<title>Veltran Report</title>", ">First</a>", ">Last</a>",
                                 "Select Page", ">Page_1</option>", ">Page_2</option>",
                                 ">Load Page</button>", "\xd0\x9f\xd0\xbe\xd1\x80\xd1\x82"}) {
            SCOPED_TRACE(text);
            EXPECT_NE(page->find(text), std::string::npos);
        }
    }
    EXPECT_NE(first.find("<a href=\"_Files/list_2.htm\">Next</a>"), std::string::npos);
    EXPECT_EQ(first.find(">Prior</a>"), std::string::npos);
    EXPECT_NE(second.find("<a href=\"../list.htm\">Prior</a>"), std::string::npos);
    EXPECT_NE(second.find("Page    2"), std::string::npos);
    // The second file holds only its own page's label.
    EXPECT_EQ(second.find("Page    1<"), std::string::npos);
}

// The names hold a quote, '#', '%', ':', '<', '&' and non-ASCII bytes. Every href and option value
// must still resolve, after URL decoding, to an existing page file, and no attribute outside the
// listed ones may appear, so nothing in a name turns into markup.
TEST_F(GeneratorTest, HtmlLinksReachThePagesWhateverTheFilesNameHolds) {
    // What a browser makes of each page: every link and page choice, decoded and resolved
    // against the page's folder, must name a page file; and no attribute or script is added.
    const std::string check =
        "python3 -c \"import sys, os, html.parser, urllib.parse\n"
        "class P(html.parser.HTMLParser):\n"
        "  def handle_starttag(self, tag, attrs):\n"
        "    for name, value in attrs:\n"
        "      if name in ('href', 'value'):\n"
        "        target = os.path.join(os.path.dirname(page), urllib.parse.unquote(value))\n"
        "        print('link' if os.path.isfile(target) else 'missing ' + value)\n"
        "      elif name not in ('style', 'id', 'selected', 'onclick', 'class', 'charset'):\n"
        "        print('attribute', name)\n"
        "for page in sys.argv[1:]: P().feed(open(page, encoding='utf-8').read())\" ";
    for (const char* name : {"a\"b onmouseover=\"alert(1).htm", "x#1.htm", "50% off.htm", "a:b.htm",
                             "<script>.htm", "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82&1.htm"}) {
        SCOPED_TRACE(name);
        const fs::path first = folder_.Path() / name;
        ReportHtml html;
        std::string error;
        ASSERT_TRUE(html.Generate(TwoPages(), {}, first.string(), &error)) << error;
        // The second page's name comes from the first's stem, wherever it sits in the folder.
        const fs::path second = folder_.Path() / "_Files" / (first.stem().string() + "_2.htm");
        ASSERT_TRUE(fs::exists(second));
        // Each page: first, last, next or prior, and two page choices.
        std::string links;
        // Ten "link" lines: five for each of the two pages.
        for (int i = 0; i < 2 * 5; ++i) links += "link\n";
        EXPECT_EQ(testsupport::CommandOutput(check + "'" + first.string() + "' '" +
                                             second.string() + "' 2>&1"),
                  links);
    }
}

// TwoPages with the value of control 3 holding every control character between "A" and "Z".
std::vector<ReportPage> TwoPagesWithControlCharacters() {
    std::vector<ReportPage> pages = TwoPages();
    for (ReportPage& page : pages) {
        for (auto& item : page.items) {
            auto* text = std::get_if<TextItem>(&item);
            if (text != nullptr && text->control == 3) {
                text->text = "A" + testsupport::EveryControlCharacter() + "Z";
            }
        }
    }
    return pages;
}

// Each output read by its users' tools: the value is one text, with a blank for each control
// character, and the pages are those of the report.
TEST_F(GeneratorTest, AValueHoldingControlCharactersStaysOneWellFormedTextInEveryOutput) {
    // Each control character is expected to become one blank, so the value keeps its length
    // between "A" and "Z".
    const std::string value =
        "A" + std::string(testsupport::EveryControlCharacter().size(), ' ') + "Z";
    ReportAttributeManager attributes;
    attributes.SetAttribute(3, "XML", "TagType", "1");
    attributes.SetAttribute(3, "XML", "TagName", "DOL:NazDol");
    attributes.SetAttribute(3, "XML", "ValueFromText", "1");
    std::string error;

    ReportXml xml;
    const fs::path xmlPath = folder_.Path() / "controls.xml";
    ASSERT_TRUE(xml.Generate(TwoPagesWithControlCharacters(), attributes, xmlPath.string(), &error))
        << error;
    // Empty output from xmllint means the file is well formed despite the control characters.
    EXPECT_EQ(testsupport::CommandOutput("xmllint --noout '" + xmlPath.string() + "' 2>&1"), "");
    EXPECT_EQ(testsupport::CommandOutput(
                  "python3 -c \"import sys, xml.etree.ElementTree as E\n"
                  "for e in E.parse(sys.argv[1]).getroot(): print(repr(e.text))\" '" +
                  xmlPath.string() + "'"),
              "'" + value + "'\n'" + value + "'\n");

    ReportText text;
    const fs::path textPath = folder_.Path() / "controls.txt";
    ASSERT_TRUE(text.Generate(TwoPagesWithControlCharacters(), {}, textPath.string(), &error))
        << error;
    std::vector<std::string> pages;
    std::istringstream all(Read(textPath));
    for (std::string page; std::getline(all, page, '\f');) pages.push_back(page);
    ASSERT_EQ(pages.size(), 2u);
    for (const std::string& page : pages) {
        EXPECT_NE(page.find(value + "\r\n"), std::string::npos) << page;
        // No control character but the line ends.
        std::string lines = page;
        // Removes the CR LF pairs so that any control character left over, form feeds aside since
        // the split took them, shows up in the check below.
        for (auto end = lines.find("\r\n"); end != std::string::npos; end = lines.find("\r\n")) {
            lines.erase(end, 2);
        }
        EXPECT_EQ(lines.find_first_of(testsupport::EveryControlCharacter()), std::string::npos)
            << page;
    }

    ReportHtml html;
    const fs::path htmlPath = folder_.Path() / "controls.htm";
    ASSERT_TRUE(html.Generate(TwoPagesWithControlCharacters(), {}, htmlPath.string(), &error))
        << error;
    // The texts of the page as an HTML parser hands them over, one by one.
    EXPECT_NE(
        testsupport::CommandOutput("python3 -c \"import sys, html.parser\n"
                                   "class P(html.parser.HTMLParser):\n"
                                   "  def handle_data(self, data): print(repr(data))\n"
                                   "P().feed(open(sys.argv[1], encoding='utf-8').read())\" '" +
                                   htmlPath.string() + "'")
            .find("'" + value + "'\n"),
        std::string::npos);
}

TEST_F(GeneratorTest, PdfWithoutADeviceFailsWithAReason) {
    // The test needs a process with no report device installed; the PDF generator must then fail,
    // give a reason that names the device, and leave no file.
    ASSERT_EQ(InstalledReportDevice(), nullptr);
    PdfGenerator pdf;
    std::string error;
    EXPECT_FALSE(pdf.Generate(TwoPages(), {}, (folder_.Path() / "x.pdf").string(), &error));
    EXPECT_NE(error.find("device"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_.Path() / "x.pdf"));
}

}  // namespace
}  // namespace classlib
