// The seven report procedures end to end on a small database made here: each runs on a runtime
// thread of its own with the headless window and preview backends, and a test acts as the user
// (exports through the preview, presses Cancel, answers "No Records").
#include "app/procedures/reports/report_procedures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/dictionary/dictionary.h"
#include "app/procedures/reports/report_layouts.h"
#include "app/program/program_module.h"
#include "app/tests/control_character_records.h"
#include "oslayer/codepage.h"
#include "runtime/headless_backend.h"
#include "runtime/report/report_preview.h"
#include "runtime/system_properties.h"
#include "runtime/threads.h"
#include "testsupport/command_output.h"
#include "testsupport/control_characters.h"
#include "testsupport/scoped_folders.h"

namespace app::procedures {
namespace {

namespace fs = std::filesystem;
using namespace app::dictionary;
using runtime::report::PreviewChoice;

// Converts UTF-8 to the runtime's ANSI code page before storing, so the Cyrillic literals reach
// the record the way the program stores text; the field's assignment then fits the result to its
// size.
template <std::size_t N>
void Put(runtime::String<N>& field, std::string_view utf8) {
    field = oslayer::Utf8ToAnsi(utf8);
}

// Goes through the day number so the field holds the value the runtime derives for that day, month
// and year; 5, 3, 2007 prints as "05.03.2007" in the exports below.
void SetDate(runtime::Date& field, int day, int month, int year) {
    field = runtime::Date::FromDayNumber(runtime::DayNumberOf({day, month, year}));
}

using Element = std::pair<std::string, std::string>;  // name, value (UTF-8)

// Matches leaf elements only: an opening tag, text with no '<', and a closing tag that repeats the
// name through \1. Elements holding other elements, tags whose names hold '/' or '?', and tags
// with attributes, whose closing tag cannot repeat the whole opening text, are skipped. Pairs come
// in document order, and entities are left undecoded.
std::vector<Element> Elements(const std::string& xml) {
    std::vector<Element> elements;
    static const std::regex element(R"(<([^<>/?]+)>([^<]*)</\1>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element);
         it != std::sregex_iterator(); ++it) {
        elements.emplace_back((*it)[1], (*it)[2]);
    }
    return elements;
}

// Returns the values of every element named `name`, in document order, or an empty vector when
// there is none.
std::vector<std::string> ValuesOf(const std::vector<Element>& elements, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [element, value] : elements) {
        if (element == name) values.push_back(value);
    }
    return values;
}

// Binary mode keeps CR LF and form feeds exactly as written; a file that is missing reads as an
// empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The pages of a text export, apart by form feeds.
std::vector<std::string> TextPages(const fs::path& path) {
    std::vector<std::string> pages;
    std::istringstream all(Read(path));
    // A form feed at the very end of the file yields no empty last page, while text after the last
    // form feed is a page of its own; an empty file gives no pages.
    for (std::string page; std::getline(all, page, '\f');) pages.push_back(page);
    return pages;
}

// The number (from 1) of the first text-export page holding `utf8`; 0 when none does.
int PageHolding(const std::vector<std::string>& pages, std::string_view utf8) {
    // Text exports are written in the OEM code page, so the needle is taken from UTF-8 to ANSI and
    // then to OEM before the search.
    const std::string oem = oslayer::AnsiToOem(oslayer::Utf8ToAnsi(utf8));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].find(oem) != std::string::npos) return static_cast<int>(i) + 1;
    }
    return 0;
}

class ReportProceduresTest : public ::testing::Test {
  protected:
    // The order is: static init, error manager, INI, cleared record buffers, dictionary, the seven
    // report files opened, and the preview backend last. TearDown undoes these steps in the
    // reverse order.
    void SetUp() override {
        ProgramStaticInit();
        AppErrorManager().Initialise(&AppErrorStatus);
        AppIniManager().Initialise(kIniFileName);
        for (int i = 0; i < kFileCount; ++i) File(FileIdAt(i)).ClearBuffer();
        DictionaryInit();
        for (FileId file : kReportFiles) ASSERT_EQ(Relate(file)->Open(), classlib::Outcome::Ok);
        runtime::report::InstallPreviewBackend(&previews_);
    }
    void TearDown() override {
        runtime::report::InstallPreviewBackend(nullptr);
        for (FileId file : kReportFiles) Relate(file)->Close();
        DictionaryKill();
        AppIniManager().ShutDown();
        ProgramStaticTerm();
    }

    // The files the seven reports read. Every one must open in SetUp, or the test stops there.
    static constexpr FileId kReportFiles[] = {FileId::Dol,    FileId::Portu,
                                              FileId::Suda,   FileId::TipuSudov,
                                              FileId::FIO,    FileId::ShapkaBazuSudovoiRoli,
                                              FileId::BazaFIO};

    // Clears the record buffer first, so fields the fill leaves alone stay blank, then fills and
    // inserts. A failed insert is a fatal failure, which returns from Add only.
    template <typename Fill>
    void Add(FileId file, Fill fill) {
        File(file).ClearBuffer();
        fill();
        ASSERT_EQ(Relate(file)->Insert(), classlib::Outcome::Ok);
    }

    // Header record of ship `code`. Its English name is the Russian one plus " (en)", and its
    // master text is "Master of " plus the name; the text-export tests search the pages for both.
    // With `dated` false, both dates stay blank from the cleared buffer.
    void AddHeader(int code, std::string_view ship, std::string_view officer, bool dated = true) {
        Add(FileId::ShapkaBazuSudovoiRoli, [&] {
            SHS.KodSudna = static_cast<std::int16_t>(code);
            Put(SHS.NameShip, ship);
            Put(SHS.NameShipUSD, std::string(ship) + " (en)");
            Put(SHS.NazKapitan, "Капитанов");
            Put(SHS.NameTipSudna, "Капитан порта");
            Put(SHS.NameTipSudnaUSD, "Port captain");
            Put(SHS.Mochnost, "Россия");
            Put(SHS.MochnostUSD, "Russia");
            Put(SHS.NazPorta, "Владивосток");
            Put(SHS.NazPortaUSD, "Vladivostok");
            if (dated) {
                SetDate(SHS.NazPortaUP, 5, 3, 2007);
                SetDate(SHS.NazPortaUPUSD, 5, 3, 2007);
            }
            Put(SHS.NazPortaOP, "Находка");
            Put(SHS.NazPortaOPUSD, "Nakhodka");
            Put(SHS.FIORukovoditela, officer);
            Put(SHS.KapitanMorskogoPortaVladivostok, std::string("Master of ") + std::string(ship));
        });
    }
    void AddPosition(int code, std::string_view name, std::string_view english) {
        Add(FileId::Dol, [&] {
            DOL.KodDol = static_cast<std::int16_t>(code);
            Put(DOL.NazDol, name);
            Put(DOL.DolUSD, english);
        });
    }
    void AddPort(int code, std::string_view name, std::string_view english) {
        Add(FileId::Portu, [&] {
            POR.KodPorta = static_cast<std::int16_t>(code);
            Put(POR.NazPorta, name);
            Put(POR.NazPortaUSD, english);
        });
    }
    void AddShip(int code, std::string_view name, std::string_view english,
                 std::string_view master) {
        Add(FileId::Suda, [&] {
            SUD.KodSudna = static_cast<std::int16_t>(code);
            Put(SUD.NameShip, name);
            Put(SUD.NameShipUSD, english);
            Put(SUD.NazKapitan, master);
        });
    }
    // `text` holds the type and the power, each in Russian and in English.
    void AddShipType(int code, int type, const std::array<std::string_view, 4>& text) {
        Add(FileId::TipuSudov, [&] {
            TIP.KodSudna = static_cast<std::int16_t>(code);
            TIP.KodTipov = static_cast<std::int16_t>(type);
            Put(TIP.NameTipSudna, text[0]);
            Put(TIP.NAMETIPSUDNAUSD, text[1]);
            Put(TIP.MOCHNOST, text[2]);
            Put(TIP.MOCHNOSTUSD, text[3]);
        });
    }
    void AddLongValues();
    // Crew line for ship `code`. Only the name differs between lines, with its English form being
    // the name plus " en"; every other field is the same for each line.
    void AddEntry(int code, std::string_view name) {
        Add(FileId::BazaFIO, [&] {
            DOL1.KODSUDNA = static_cast<std::int16_t>(code);
            Put(DOL1.FIO, name);
            Put(DOL1.FIOUSD, std::string(name) + " en");
            Put(DOL1.NazDol, "Матрос");
            Put(DOL1.DolUSD, "Seaman");
            Put(DOL1.Nacional, "Российская Федерация");
            Put(DOL1.NacionalUSD, "Russian Federation");
            Put(DOL1.Rodil, "01.01.1970 Владивосток");
            Put(DOL1.Pasport, "MK 0000001");
        });
    }

    // Runs `procedure` on a runtime thread, exports its report through the preview's target
    // `target` (0 XML, 1 text, 2 PDF, 3 HTML) to `path`, closes the preview; answers the
    // procedure's response; the pages the preview showed go to `shown`.
    int RunAndExport(void (*procedure)(), const std::string& caption, int target,
                     const fs::path& path, runtime::report::SharedPages* shown = nullptr) {
        // Atomic because the runtime thread writes it while this thread waits; it is read here
        // only after WaitForThreadEnd.
        std::atomic<int> response{0};
        // The procedure runs on a runtime thread so that this thread can act as the user on its
        // preview; ThreadResponse is copied on that thread right after the procedure returns.
        const int thread = runtime::StartThread(
            [&] {
                procedure();
                response = ThreadResponse;
            },
            50000);
        EXPECT_NE(thread, 0);
        // Waits up to 30 s for a preview with this caption. Without one, the checks and the export
        // are skipped and only the thread's end is awaited, so the answer is whatever the
        // procedure left.
        const auto preview = previews_.WaitForPreview(caption, std::chrono::seconds(30));
        EXPECT_TRUE(preview.has_value()) << caption;
        if (preview) {
            const auto options = previews_.OptionsOf(*preview);
            EXPECT_EQ(options.targets, (std::vector<std::string>{"XML", "TXT", "PDF", "HTML"}));
            EXPECT_EQ(options.extensions, (std::vector<std::string>{"xml", "txt", "pdf", "htm"}));
            EXPECT_TRUE(options.allowUserZoom);
            EXPECT_TRUE(options.allowPrintCurrent);
            // Only the crew list opens at 100 % and maximised.
            const bool crewList = caption == "SudovajRol";
            EXPECT_EQ(options.zoom, crewList ? 100 : 0);
            EXPECT_EQ(options.maximize, crewList);
            if (shown != nullptr) *shown = previews_.PagesOf(*preview);
            // Two choices, in order: the export with the given target to `path`, then a default
            // PreviewChoice, which closes the preview so the procedure can return.
            PreviewChoice exportChoice;
            exportChoice.kind = PreviewChoice::Kind::Export;
            exportChoice.target = target;
            exportChoice.path = path.string();
            previews_.Choose(*preview, exportChoice);
            previews_.Choose(*preview, PreviewChoice{});
        }
        runtime::WaitForThreadEnd(thread);
        return response;
    }

    std::vector<Element> XmlOf(void (*procedure)(), const std::string& caption,
                               runtime::report::SharedPages* shown = nullptr) {
        const fs::path path = folder_.Path() / (caption + ".xml");
        // A report that reached its preview answers 1, unlike the 2 of "No Records" or Cancel.
        EXPECT_EQ(RunAndExport(procedure, caption, 0, path, shown), 1);
        const std::string xml = Read(path);
        // rfind with position 0 can only match at the start, so this checks that the file opens
        // with the declaration, CR LF and the root element.
        EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                            "<Veltran_60_XML_Document",
                            0),
                  0u);
        EXPECT_TRUE(xml.ends_with("</Veltran_60_XML_Document>\r\n"));
        // Namespace-aware parsers take it too: every prefix is declared.
        EXPECT_EQ(testsupport::CommandOutput("xmllint --noout '" + path.string() + "' 2>&1"), "");
        return Elements(xml);
    }

    // Declared before the backends, so the working folder is made first and removed last.
    testsupport::ScopedWorkingFolder folder_{"reports"};
    runtime::ScopedHeadlessBackend ui_;
    runtime::report::HeadlessPreviewBackend previews_;
};

// The seven report procedures and the definitions they run.
const struct {
    void (*procedure)();
    const ReportDefinition& (*definition)();
} kSevenReports[] = {{Doljnosti, DoljnostiDefinition},
                     {SudovajRol, SudovajRolDefinition},
                     {FIOReport, FIOReportDefinition},
                     {PortuReport, PortuReportDefinition},
                     {DannueSudna, DannueSudnaDefinition},
                     {SudaReport, SudaReportDefinition},
                     {TipuSudovReport, TipuSudovReportDefinition}};

// Flattens the elements as "name=value|" so that one string compare checks names, values and their
// order together.
std::string Joined(const std::vector<Element>& elements) {
    std::string joined;
    for (const auto& [name, value] : elements) joined += name + "=" + value + "|";
    return joined;
}

TEST_F(ReportProceduresTest, XmlOfTheListReportsNamesTheirElementsAsTheLayoutsLabelThem) {
    // Two positions share "Боцман". The expected Doljnosti output orders by name and, between
    // those two, by code: 2, then 3, then 1 "Капитан".
    AddPosition(1, "Капитан", "Master");
    AddPosition(2, "Боцман", "Boatswain");
    AddPosition(3, "Боцман", "Boatswain 2");
    AddPort(5, "Владивосток", "Vladivostok");
    AddShip(1, "Вега", "Vega", "Иванов");
    AddShipType(1, 3, {"Танкер", "Tanker", "5000", "5000 kW"});
    Add(FileId::FIO, [] {
        Put(FIO.FIO, "Петров Петр Петрович");
        Put(FIO.Rodil, "01.01.1970 г. Владивосток, Приморский край");
        Put(FIO.Nacional, "Россия");
        Put(FIO.Pasport, "MK 1");
        Put(FIO.NomerDiploma, "D 1");
    });
    struct Case {
        void (*procedure)();
        const char* caption;
        const char* elements;
    } cases[] = {
        {Doljnosti, "Doljnosti",
         "DOL:KodDol=2|DOL:NazDol=Боцман|DOL:DolUSD=Boatswain|"
         "DOL:KodDol=3|DOL:NazDol=Боцман|DOL:DolUSD=Boatswain 2|"
         "DOL:KodDol=1|DOL:NazDol=Капитан|DOL:DolUSD=Master|PageCount=Page 1|"},
        {PortuReport, "Portu",
         "POR:KodPorta=5|POR:NazPorta=Владивосток|POR:NazPortaUSD=Vladivostok|"
         "PageCount=Page 1|"},
        {SudaReport, "Suda",
         "SUD:KodSudna=1|SUD:NameShip=Вега|SUD:NameShipUSD=Vega|SUD:NazKapitan=Иванов|"
         "PageCount=Page 1|"},
        {TipuSudovReport, "TipuSudov",
         "TIP:KodSudna=1|TIP:KodTipov=3|TIP:NameTipSudna=Танкер|TIP:NameTipSudnaUSD=Tanker|"
         "TIP:Mochnost=5000|TIP:MochnostUSD=5000 kW|PageCount=Page 1|"},
        // The title and headings carry tags here; the field of 70 characters prints 20.
        {FIOReport, "FIO",
         "unnamed_2=Печатать фамилий|unnamed_7=Фамилия Имя Отчество|"
         "unnamed_11=Дата, место рождения|unnamed=Гражданство|"
         "unnamed_12=Серия, номер паспорта моряка или иного документа, удостоверяющего личность|"
         "unnamed_9=Серия, номер диплома, свидетельства|"
         "FIO:FIO=Петров Петр Петрович|FIO:NomerDiploma=D 1|FIO:Nacional=Россия|"
         "FIO:Rodil=01.01.1970 г. Владив|FIO:Pasport=MK 1|PageCount=Page 1|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(Joined(XmlOf(c.procedure, c.caption)), c.elements);
    }
}

// An element's name as the control's label, with every colon read as "_" (the XML keeps one).
std::string Unprefixed(std::string name) {
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

// Each report's XML is the print of its bands one after the other, each band's elements in the
// order of its controls.
TEST_F(ReportProceduresTest, EveryXmlExportListsEachBandsValuesInControlOrder) {
    // The long values give every report at least one record, and registering the layouts lets
    // FindReportStructure find each report's bands.
    AddLongValues();
    RegisterReportLayouts();
    for (const auto& [procedure, definition] : kSevenReports) {
        const ReportDefinition* report = &definition();
        SCOPED_TRACE(report->selfName);
        const auto structure =
            runtime::report::FindReportStructure(report->module, kReportStructureName);
        ASSERT_TRUE(structure);
        // For each band, its String controls that have a label, sorted by control number, form its
        // tagged list. Every control in the list maps to the whole list, so the band of any
        // printed element can be looked up from that element.
        std::map<std::string, int> numberOf;        // element name -> control
        std::map<int, std::vector<int>> bandOrder;  // control -> its band's tagged controls
        for (const runtime::report::ReportBand& band : structure->bands) {
            std::vector<int> tagged;
            for (const runtime::report::ReportControl& control : band.controls) {
                if (control.kind != runtime::report::ReportControlKind::String ||
                    control.label.empty()) {
                    continue;
                }
                numberOf[Unprefixed(control.label)] = control.number;
                tagged.push_back(control.number);
            }
            std::sort(tagged.begin(), tagged.end());
            for (const int number : tagged) bandOrder[number] = tagged;
        }
        std::vector<int> printed;
        // Each exported element is mapped back to its control by label, with colons made "_" on
        // both sides so that prefixed element names and labels meet; an element that matches no
        // label fails here.
        for (const auto& [name, value] : XmlOf(procedure, report->selfName)) {
            ASSERT_EQ(numberOf.count(Unprefixed(name)), 1u) << name;
            printed.push_back(numberOf[Unprefixed(name)]);
        }
        ASSERT_FALSE(printed.empty());
        // Walks the printed controls one band at a time: the band of the element at `at` must
        // follow whole and in control order. For example, printed 4, 5, 9 with bands {4, 5} and
        // {9} passes, while 5, 4 fails; a band cut short at the end fails through min().
        for (std::size_t at = 0; at < printed.size();) {
            const std::vector<int>& band = bandOrder[printed[at]];
            ASSERT_EQ(std::vector<int>(printed.begin() + static_cast<long>(at),
                                       printed.begin() + static_cast<long>(std::min(
                                                             at + band.size(), printed.size()))),
                      band)
                << "at element " << at;
            at += band.size();
        }
    }
}

TEST_F(ReportProceduresTest, ShipDataListsHeadersByShipNameWithDatesUnderTextPictures) {
    AddHeader(1, "Вега", "Сидоров");
    AddHeader(2, "Альтаир", "Орлов", false);
    const auto elements = XmlOf(DannueSudna, "DannueSudna");
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements[0],
              Element("STRING1", "Печатать ShapkaBazuSudovoiRoli файл по ключу SHS:NameSudna"));
    EXPECT_EQ(elements[14], Element("STRING15", "Port arrived from"));
    // Headers come in ship-name order, "Альтаир" before "Вега", though they were inserted the
    // other way round, so the undated header's blank date comes first.
    EXPECT_EQ(ValuesOf(elements, "SHS:NameShip"), (std::vector<std::string>{"Альтаир", "Вега"}));
    EXPECT_EQ(ValuesOf(elements, "SHS:NazPortaUP"), (std::vector<std::string>{"", "05.03.2007"}));
    EXPECT_EQ(ValuesOf(elements, "SHS:NameTipSudna"),
              (std::vector<std::string>{"Капитан порта", "Капитан порта"}));
    EXPECT_EQ(ValuesOf(elements, "PageCount"), (std::vector<std::string>{"Page 1"}));
    // Fifteen titled elements (the first and the fifteenth are checked above), fourteen for each
    // of the two headers, and one PageCount: 44 in all.
    EXPECT_EQ(elements.size(), 15u + 2 * 14 + 1);
}

TEST_F(ReportProceduresTest, CrewListNumbersAcrossShipsAndEachFooterShowsItsOwnOfficers) {
    AddHeader(1, "Вега", "Сидоров");
    AddHeader(2, "Альтаир", "Орлов", false);
    for (const char* name : {"Иванов", "Петров", "Смирнов"}) AddEntry(1, name);
    for (const char* name : {"Козлов", "Волков"}) AddEntry(2, name);
    AddEntry(9, "Безымянный");  // no header for ship 9: never printed
    const auto elements = XmlOf(SudovajRol, "SudovajRol");
    // N runs on across ships, 1 to 5, instead of starting again for each ship.
    EXPECT_EQ(ValuesOf(elements, "N"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(ValuesOf(elements, "DOL1:FIO"),
              (std::vector<std::string>{"Иванов", "Петров", "Смирнов", "Козлов", "Волков"}));
    // The heading text is printed once per printed ship, while each footer shows its own header's
    // officer and master.
    EXPECT_EQ(ValuesOf(elements, "String36"),
              (std::vector<std::string>{"СУДОВАЯ РОЛЬ", "СУДОВАЯ РОЛЬ"}));
    EXPECT_EQ(ValuesOf(elements, "SHS:FIORukovoditela"),
              (std::vector<std::string>{"Сидоров", "Орлов"}));
    EXPECT_EQ(ValuesOf(elements, "SHS:KapitanMorskogoPortaVladivostok"),
              (std::vector<std::string>{"Master of Вега", "Master of Альтаир"}));
    // Empty dates print blank under "d17b" and "D17B".
    EXPECT_EQ(ValuesOf(elements, "SHS:NazPortaUP_2"), (std::vector<std::string>{"05.03.2007", ""}));
    EXPECT_EQ(ValuesOf(elements, "SHS:NazPortaUPUSD"),
              (std::vector<std::string>{"05.03.2007", ""}));
    EXPECT_EQ(ValuesOf(elements, "DOL1:Nacional"),
              std::vector<std::string>(5, "Российская"));  // "s10" of "Российская Федерация"
    EXPECT_FALSE(ValuesOf(elements, "PageCount").empty());
    EXPECT_EQ(ValuesOf(elements, "PageCount").front().rfind("Страница", 0), 0u);
}

TEST_F(ReportProceduresTest, CrewListShipHeadingStaysOnThePageOfItsFirstLineInTheTextExport) {
    // The first ship's lines fill page 1 and push its footer to page 2, below which the second
    // ship's heading fits but its first line does not.
    AddHeader(1, "Вега", "Сидоров");
    AddHeader(2, "Альтаир", "Орлов");
    for (const char* name : {"Иванов", "Петров", "Смирнов"}) AddEntry(1, name);
    for (const char* name : {"Козлов", "Волков", "Зайцев"}) AddEntry(2, name);
    const fs::path path = folder_.Path() / "crew.txt";
    ASSERT_EQ(RunAndExport(SudovajRol, "SudovajRol", 1, path), 1);
    const std::vector<std::string> pages = TextPages(path);
    const auto pageHolding = [&pages](std::string_view utf8) { return PageHolding(pages, utf8); };
    EXPECT_EQ(pageHolding("Вега (en)"), 1);
    EXPECT_EQ(pageHolding("Иванов"), 1);
    EXPECT_EQ(pageHolding("Альтаир (en)"), 3);
    EXPECT_EQ(pageHolding("Козлов"), 3);
    // The first ship's footer, found by its master text, lands on page 2, between that ship's
    // lines on page 1 and the second ship's heading, which moves to page 3.
    EXPECT_EQ(pageHolding("Master of Вега"), 2);
}

// Ships with one, a few and a page's worth of crew in a row, so that headings meet every room
// left at a page's foot: every ship's heading shares its page with the ship's first crew line,
// and every footer shows the number of its page.
TEST_F(ReportProceduresTest, EveryShipHeadingSharesItsPageWithItsFirstCrewLine) {
    // Crew sizes for ship codes 1 to 15, where a ship's code is its index plus 1.
    const std::vector<int> crews = {1, 1, 1, 3, 1, 2, 9, 1, 1, 4, 2, 6, 6, 5, 3};
    for (std::size_t ship = 0; ship < crews.size(); ++ship) {
        const int code = static_cast<int>(ship) + 1;
        AddHeader(code, "Судно" + std::to_string(code), "Капитан");
        for (int line = 1; line <= crews[ship]; ++line) {
            AddEntry(code, "Моряк" + std::to_string(code) + "-" + std::to_string(line));
        }
    }
    const fs::path path = folder_.Path() / "crew.txt";
    ASSERT_EQ(RunAndExport(SudovajRol, "SudovajRol", 1, path), 1);
    const std::vector<std::string> pages = TextPages(path);
    const auto pageHolding = [&pages](std::string_view utf8) { return PageHolding(pages, utf8); };
    for (std::size_t ship = 1; ship <= crews.size(); ++ship) {
        const std::string code = std::to_string(ship);
        // Each ship's heading, found by its " (en)" name, must be on some page, and on the same
        // page as its first crew line "Моряк<code>-1".
        EXPECT_NE(pageHolding("Судно" + code + " (en)"), 0) << "ship " << code;
        EXPECT_EQ(pageHolding("Судно" + code + " (en)"), pageHolding("Моряк" + code + "-1"))
            << "ship " << code;
    }
    // Only pages where a ship's footer lands show a number.
    const std::regex number(oslayer::AnsiToOem(oslayer::Utf8ToAnsi("Страница ")) + "([0-9]+)");
    int numbered = 0;
    // Every match must give the number of the page it stands on, and `numbered` counts the matches
    // over all pages: with one per ship footer, that makes fifteen.
    for (std::size_t page = 1; page <= pages.size(); ++page) {
        for (std::sregex_iterator found(pages[page - 1].begin(), pages[page - 1].end(), number),
             end;
             found != end; ++found, ++numbered) {
            EXPECT_EQ((*found)[1].str(), std::to_string(page));
        }
    }
    EXPECT_EQ(numbered, static_cast<int>(crews.size()));
}

TEST_F(ReportProceduresTest, TwoCrewListsAtOnceEachNumberTheirOwnLinesFromOne) {
    AddHeader(1, "Вега", "Сидоров");
    constexpr int kLines = 6;
    for (int i = 0; i < kLines; ++i) AddEntry(1, "Матросов " + std::to_string(i));
    // One line per Timer event, so that the two runs take turns line by line.
    auto slowCrewList = [] {
        ReportProcedure report(SudovajRolDefinition());
        report.timeSlice = std::chrono::milliseconds(0);
        report.Run();
    };
    std::vector<int> threads;
    // Both runs start before either preview is answered, so the line numbering of one run could
    // leak into the other.
    for (int i = 0; i < 2; ++i) threads.push_back(runtime::StartThread(slowCrewList, 50000));
    const auto previews = previews_.WaitForPreviews("SudovajRol", 2, std::chrono::seconds(30));
    ASSERT_EQ(previews.size(), 2u);
    for (std::size_t i = 0; i < previews.size(); ++i) {
        // No target is set, so PreviewChoice's default target is used; the files are then read
        // back as XML.
        PreviewChoice exportChoice;
        exportChoice.kind = PreviewChoice::Kind::Export;
        exportChoice.path = (folder_.Path() / ("crew" + std::to_string(i) + ".xml")).string();
        previews_.Choose(previews[i], exportChoice);
        previews_.Choose(previews[i], PreviewChoice{});
    }
    for (int thread : threads) runtime::WaitForThreadEnd(thread);
    std::vector<std::string> expected;
    for (int i = 1; i <= kLines; ++i) expected.push_back(std::to_string(i));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto elements =
            Elements(Read(folder_.Path() / ("crew" + std::to_string(i) + ".xml")));
        EXPECT_EQ(ValuesOf(elements, "N"), expected);
    }
}

TEST_F(ReportProceduresTest, CrewListGroupsFollowTheBreakValueOfTheirRows) {
    // Two headers without entries in a row: their one cleared line each shares one group.
    AddHeader(3, "Пустой-1", "Первый");
    AddHeader(4, "Пустой-2", "Второй");
    // Two headers with one ship code: one group, whose lines come once per header.
    AddHeader(5, "Двойной", "Третий");
    AddHeader(5, "Двойной-бис", "Четвертый");
    AddEntry(5, "Морозов");
    const auto elements = XmlOf(SudovajRol, "SudovajRol");
    // The ship name prints once per group, so "Пустой-2" and "Двойной-бис" do not appear.
    EXPECT_EQ(ValuesOf(elements, "SHS:NameShip"),
              (std::vector<std::string>{"Пустой-1", "Двойной"}));
    // The shared cleared line of the two empty headers prints blank twice, "Морозов" prints once
    // per header with code 5, and N counts all four lines.
    EXPECT_EQ(ValuesOf(elements, "DOL1:FIO"),
              (std::vector<std::string>{"", "", "Морозов", "Морозов"}));
    EXPECT_EQ(ValuesOf(elements, "N"), (std::vector<std::string>{"1", "2", "3", "4"}));
    // Each footer shows its group's last row.
    EXPECT_EQ(ValuesOf(elements, "SHS:FIORukovoditela"),
              (std::vector<std::string>{"Второй", "Четвертый"}));
}

// Values as long as their fields allow, in Cyrillic, for all seven reports; each crew line's
// values are its own, so that a line of the text export can be told by them.
void ReportProceduresTest::AddLongValues() {
    AddPosition(1, "Ёмкостный механик", "Tank engineer");
    AddPosition(2, "Повар", "Cook");
    AddPosition(3, "Старший помощник капитана", "Chief mate of the ship");
    AddPosition(4, "Электромеханик", "Electrical engineer");
    AddPort(5, "Петропавловск-Камчатский", "Petropavlovsk");
    AddPort(6, "Находка", "Nakhodka");
    AddShip(1, "Капитан Хлебников РФ", "Kapitan Khlebnikov RF", "Константинопольский Александр");
    AddShipType(1, 12345,
                {"Ледокол, 12288 рег.т", "Icebreaker, 12288 GT", "18000 кВт ГДУ дизель",
                 "18000 kW main diesel"});
    struct Person {
        const char* name;
        const char* born;
        const char* passport;
        const char* passportEnglish;
    } people[] = {
        {"Ёлкин-Щербаков Вячеслав Юрьев",
         "01.01.1970, г. Петропавловск-Камчатский, Камчатская область, РСФСР", "МА 0012345",
         "MA 0012345"},
        {"Шевчук Ольга Владимировна", "12.12.1985, г. Находка, Приморский край", "ЯЯ 9876543",
         "YaYa 9876543"},
    };
    for (const Person& person : people) {
        Add(FileId::FIO, [&] {
            Put(FIO.FIO, person.name);
            Put(FIO.Rodil, person.born);
            Put(FIO.Nacional, "Российская Федерация");
            Put(FIO.Pasport, person.passport);
            Put(FIO.NomerDiploma, "ДМ № 000123456789012");
        });
    }
    // The header uses ship code 1 and the ship name of Suda's record 1, and both crew lines below
    // belong to it.
    AddHeader(1, "Капитан Хлебников РФ", "Фёдоров-Щукин Э. Ю.");
    for (const Person& person : people) {
        Add(FileId::BazaFIO, [&] {
            DOL1.KODSUDNA = 1;
            Put(DOL1.FIO, person.name);
            // The English name and the English birthplace begin with the person's passport, so no
            // two crew lines share these values.
            Put(DOL1.FIOUSD, std::string(person.passport) + " Yolkin-Shcherbakov");
            Put(DOL1.NazDol, "Ёмкостный механик");
            Put(DOL1.DolUSD, "Tank engineer");
            Put(DOL1.Nacional, "Российская Федерация");
            Put(DOL1.NacionalUSD, "Russian Federation");
            Put(DOL1.Rodil, person.born);
            Put(DOL1.RodilUSD, std::string(person.passport) + " Kamchatka region, RSFSR");
            Put(DOL1.Pasport, person.passport);
            Put(DOL1.PasportUSD, person.passportEnglish);
        });
    }
}

// The lines of each page of a text export, read as its users read it (iconv from cp866).
std::vector<std::vector<std::string>> TextExportLines(const fs::path& path) {
    // Converts the cp866 export to UTF-8 through the shell before it is split, so the comparisons
    // below work in UTF-8.
    const std::string utf8 =
        testsupport::CommandOutput("iconv -f cp866 -t utf-8 '" + path.string() + "'");
    std::vector<std::vector<std::string>> pages;
    std::istringstream all(utf8);
    // Splits the text into pages at form feeds and each page into lines at LF, dropping a trailing
    // CR from each line.
    for (std::string page; std::getline(all, page, '\f');) {
        std::vector<std::string> lines;
        std::istringstream rows(page);
        for (std::string line; std::getline(rows, line, '\n');) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        pages.push_back(std::move(lines));
    }
    return pages;
}

// Trims blanks at both ends only; for example, "  ab " gives "ab", and an empty or all-blank text
// gives "".
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text export holds every text the preview shows, whole, on the page the preview shows it;
// every line holding a crew line's or a record's values carries each vertical line of the detail
// band (so a table line whose right edge is ruled ends with its "|"); no line is only vertical
// strokes, and no ruled line is crossed by a "|".
TEST_F(ReportProceduresTest, EveryTextExportHoldsWhatThePreviewShowsWithItsTableLinesClosed) {
    AddLongValues();
    for (const auto& [procedure, definition] : kSevenReports) {
        const ReportDefinition& report = definition();
        const std::string& caption = report.selfName;
        SCOPED_TRACE(caption);
        const fs::path path = folder_.Path() / (caption + ".txt");
        runtime::report::SharedPages shown;
        ASSERT_EQ(RunAndExport(procedure, caption, 1, path, &shown), 1);
        ASSERT_TRUE(shown);
        const auto structure =
            runtime::report::FindReportStructure(report.module, kReportStructureName);
        const runtime::report::ReportBand* detail = structure->FindBandByNumber(report.detailBand);
        std::set<int> detailTexts;
        std::size_t verticals = 0;
        // The detail band's String controls are its texts; its Line controls of width 0 are its
        // verticals, which are counted.
        for (const auto& control : detail->controls) {
            if (control.kind == runtime::report::ReportControlKind::String) {
                detailTexts.insert(control.number);
            } else if (control.kind == runtime::report::ReportControlKind::Line &&
                       control.at.width == 0) {
                ++verticals;
            }
        }
        const auto pages = TextExportLines(path);
        // The text export must have exactly as many pages as the preview showed.
        ASSERT_EQ(pages.size(), shown->size());
        for (std::size_t page = 0; page < pages.size(); ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            const std::vector<std::string>& lines = pages[page];
            auto linesHolding = [&lines](const std::string& text) {
                std::vector<const std::string*> holding;
                for (const std::string& line : lines) {
                    if (line.find(text) != std::string::npos) holding.push_back(&line);
                }
                return holding;
            };
            // Every non-blank text the preview drew on this page, taken from ANSI to UTF-8 and
            // trimmed, must be found on a line of the same export page.
            for (const auto& item : (*shown)[page].items) {
                const auto* text = std::get_if<runtime::report::TextItem>(&item);
                if (text == nullptr) continue;
                const std::string value = Trimmed(oslayer::AnsiToUtf8(text->text));
                if (value.empty()) continue;
                const auto holding = linesHolding(value);
                EXPECT_FALSE(holding.empty()) << "control " << text->control << ": " << value;
                // A value that names its line: the line carries every vertical of the band.
                if (detailTexts.count(text->control) != 0 && value.size() >= 8 &&
                    holding.size() == 1) {
                    EXPECT_EQ(std::count(holding[0]->begin(), holding[0]->end(), '|'),
                              static_cast<long>(verticals))
                        << *holding[0];
                }
            }
            // No line may hold only blanks and '|', and no line may hold both "---" and '|'.
            for (const std::string& line : lines) {
                EXPECT_FALSE(line.find('|') != std::string::npos &&
                             line.find_first_not_of(" |") == std::string::npos)
                    << "a line of nothing but strokes";
                EXPECT_FALSE(line.find("---") != std::string::npos &&
                             line.find('|') != std::string::npos)
                    << line;
            }
        }
    }
}

// Whether `text` holds a C0 control or DEL, or, read in `codePage`, a C1 control.
bool HoldsAControlCharacter(std::string_view text, int codePage) {
    // C0 controls and DEL are checked on the raw bytes, whatever the code page; C1 controls are
    // checked after decoding from `codePage` to UTF-16, as U+0080 to U+009F.
    const bool c0 = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    const std::u16string characters = oslayer::FindCodePage(codePage)->ToUtf16(text);
    return c0 || std::any_of(characters.begin(), characters.end(),
                             [](char16_t c) { return c >= 0x80 && c <= 0x9F; });
}

// The values of a text export that stand whole on a line as a printed half
// (testsupport::IsAPrintedHalf); a line holding a control character other than its CR LF fails.
int PrintedHalvesOnTextLines(const std::vector<std::string>& pages) {
    // Every line must end in CR and hold no other control character read as OEM. Each "A " start
    // counts when IsAPrintedHalf accepts the next kPrintedHalfLength bytes, or the rest of the
    // line if that is shorter.
    int halves = 0;
    for (const std::string& page : pages) {
        std::istringstream rows(page);
        for (std::string line; std::getline(rows, line, '\n');) {
            EXPECT_TRUE(line.ends_with('\r')) << line;
            if (line.ends_with('\r')) line.pop_back();
            EXPECT_FALSE(HoldsAControlCharacter(line, oslayer::kCodePageOem)) << line;
            // The search resumes at at + 1, so starts that overlap are tried as well.
            for (auto at = line.find("A "); at != std::string::npos; at = line.find("A ", at + 1)) {
                const std::string_view candidate(
                    line.c_str() + at, std::min(line.size() - at, testsupport::kPrintedHalfLength));
                if (testsupport::IsAPrintedHalf(candidate)) ++halves;
            }
        }
    }
    return halves;
}

// The texts of an HTML export (the named page and the pages beside it) that an HTML parser hands
// over as a printed half; a text holding a control character fails.
int PrintedHalvesInHtml(const fs::path& first) {
    // The Python script feeds the named page and every _Files/<stem>_*.htm beside it to
    // HTMLParser. It prints each non-blank data text on its own line, or "control " followed by
    // its repr when the text holds a character that is not printable.
    const std::string texts = testsupport::CommandOutput(
        "python3 -c \"import sys, glob, os, html.parser\n"
        "class P(html.parser.HTMLParser):\n"
        "  def handle_data(self, data):\n"
        "    if data.strip(): print(data if data.isprintable() else 'control ' + repr(data))\n"
        "first = sys.argv[1]\n"
        "stem = os.path.splitext(os.path.basename(first))[0]\n"
        "pages = glob.glob(os.path.join(os.path.dirname(first), '_Files', stem + '_*.htm'))\n"
        "for page in [first] + pages: P().feed(open(page, encoding='utf-8').read())\" '" +
        first.string() + "'");
    // Empty output means the parser saw no text at all, or the command failed.
    EXPECT_FALSE(texts.empty());
    int halves = 0;
    std::istringstream lines(texts);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("control ")) << line;
        if (testsupport::IsAPrintedHalf(line)) ++halves;
    }
    return halves;
}

// Every report's XML, text and HTML export of values holding every control character, read back
// as their users read them: the XML by xmllint, each value one text with a blank for each control
// character; the text split at its form feeds into exactly the pages the preview showed, each
// value whole on a line; the HTML by Python's parser, each value one text. The pages themselves
// (what the preview, the printer and the PDF draw) hold no control character either.
TEST_F(ReportProceduresTest, EveryExportOfValuesHoldingControlCharactersReadsBackWhole) {
    tests::AddControlCharacterRecords([this](FileId file, const auto& fill) { Add(file, fill); });
    for (const auto& [procedure, definition] : kSevenReports) {
        const std::string& caption = definition().selfName;
        SCOPED_TRACE(caption);
        runtime::report::SharedPages shown;
        int printedHalves = 0;
        // The XML values, in UTF-8, must hold no control character. A value running from 'A' to
        // 'Z' must be a whole printed half, and these are counted to compare with the other
        // exports.
        for (const auto& [name, value] : XmlOf(procedure, caption, &shown)) {
            EXPECT_FALSE(HoldsAControlCharacter(value, oslayer::kCodePageUtf8)) << name;
            if (value.starts_with('A') && value.ends_with('Z')) {
                EXPECT_TRUE(testsupport::IsAPrintedHalf(value)) << name << "=" << value;
                ++printedHalves;
            }
        }
        EXPECT_GE(printedHalves, 2);
        ASSERT_TRUE(shown);
        // The preview's own pages, in ANSI, must hold no control character either.
        for (const auto& page : *shown) {
            for (const auto& item : page.items) {
                const auto* text = std::get_if<runtime::report::TextItem>(&item);
                if (text != nullptr) {
                    EXPECT_FALSE(HoldsAControlCharacter(text->text, oslayer::kCodePageAnsi))
                        << text->control;
                }
            }
        }
        const fs::path text = folder_.Path() / (caption + ".txt");
        // Each export runs the report again. The text must split into as many pages as the preview
        // showed, and both the text and the HTML must yield as many printed halves as the XML did.
        ASSERT_EQ(RunAndExport(procedure, caption, 1, text), 1);
        const std::vector<std::string> pages = TextPages(text);
        EXPECT_EQ(pages.size(), shown->size());
        EXPECT_EQ(PrintedHalvesOnTextLines(pages), printedHalves);
        const fs::path html = folder_.Path() / (caption + ".htm");
        ASSERT_EQ(RunAndExport(procedure, caption, 3, html), 1);
        EXPECT_EQ(PrintedHalvesInHtml(html), printedHalves);
    }
}

TEST_F(ReportProceduresTest, TextAndHtmlExportsOfAListReport) {
    Add(FileId::Portu, [] {
        POR.KodPorta = 5;
        Put(POR.NazPorta, "Владивосток");
        Put(POR.NazPortaUSD, "Vladivostok");
    });
    ASSERT_EQ(RunAndExport(PortuReport, "Portu", 1, folder_.Path() / "portu.txt"), 1);
    const std::string text = Read(folder_.Path() / "portu.txt");
    // The text export's ruling must contain "/-----", and the port name must appear in OEM bytes.
    EXPECT_NE(text.find("/-----"), std::string::npos);
    EXPECT_NE(text.find("\xB0\xB0\xB0"), std::string::npos);  // the heading box's light shade
    EXPECT_NE(text.find(oslayer::AnsiToOem(oslayer::Utf8ToAnsi("Владивосток"))), std::string::npos);
    ASSERT_EQ(RunAndExport(PortuReport, "Portu", 3, folder_.Path() / "portu.htm"), 1);
    const std::string html = Read(folder_.Path() / "portu.htm");
    // The HTML page has this title, the UTF-8 port name and a "Page_1" option, and its _Files and
    // _Images folders are made beside it in the working folder.
    EXPECT_NE(html.find("<title>Veltran Report</title>"), std::string::npos);
    EXPECT_NE(html.find("Владивосток"), std::string::npos);
    EXPECT_NE(html.find(">Page_1</option>"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder_.Path() / "_Files"));
    EXPECT_TRUE(fs::is_directory(folder_.Path() / "_Images"));
}

// The system's file names are UTF-8; the message that a file could not be written shows the
// name the clerk typed, not its bytes read as the runtime's cp1251.
TEST_F(ReportProceduresTest, AFailedExportNamesTheFileAsTyped) {
    Add(FileId::Portu, [] {
        POR.KodPorta = 5;
        Put(POR.NazPorta, "Владивосток");
    });
    // The folder does not exist, so the write must fail; the name holds Cyrillic letters and
    // double quotes.
    const fs::path path = folder_.Path() / "Нет такой папки" / "Порты \"Волга\".txt";
    const int thread = runtime::StartThread([] { PortuReport(); }, 50000);
    const auto preview = previews_.WaitForPreview("Portu", std::chrono::seconds(30));
    ASSERT_TRUE(preview.has_value());
    PreviewChoice exportChoice;
    exportChoice.kind = PreviewChoice::Kind::Export;
    exportChoice.target = 1;
    exportChoice.path = path.string();
    previews_.Choose(*preview, exportChoice);
    // The failure shows a "Report" box whose text holds the path taken from UTF-8 to ANSI. After
    // Ok, the preview is closed, the thread ends, and no file exists.
    const auto box = ui_->WaitForMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, "Report");
    EXPECT_NE(box->text.find(oslayer::Utf8ToAnsi(path.string())), std::string::npos)
        << oslayer::AnsiToUtf8(box->text);
    EXPECT_TRUE(ui_->AnswerMessageBox(runtime::MessageButton::Ok));
    previews_.Choose(*preview, PreviewChoice{});
    runtime::WaitForThreadEnd(thread);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ReportProceduresTest, ThePreviewComesBackWhereItWasClosedApartFromTheProgressWindow) {
    Add(FileId::Portu, [] {
        POR.KodPorta = 5;
        Put(POR.NazPorta, "Находка");
    });
    // Handed back with the close choice. The first run opens the preview with no stored placement,
    // and the second run opens it with this one.
    const runtime::report::PreviewPlacement placement{40, 30, 800, 600, false};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const int thread = runtime::StartThread(PortuReport, 50000);
        const auto preview = previews_.WaitForPreview("Portu", std::chrono::seconds(30));
        ASSERT_TRUE(preview.has_value());
        if (run == 0) {
            EXPECT_FALSE(previews_.OptionsOf(*preview).placement.has_value());
        } else {
            EXPECT_EQ(previews_.OptionsOf(*preview).placement, placement);
        }
        PreviewChoice close;
        close.placement = placement;
        previews_.Choose(*preview, close);
        runtime::WaitForThreadEnd(thread);
    }
    // The preview's placement is stored under "PortuPrintPreview", apart from "Portu", under which
    // the progress window stores its own.
    const auto stored = AppIniManager().FetchWindowPlacement("PortuPrintPreview");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->width, 800);
    EXPECT_TRUE(AppIniManager().FetchWindowPlacement("Portu").has_value());  // the progress window
}

// The reports measure progress by the key's first field without regard to case, as their keys
// sort: the thermometer only rises. Measured by the bytes as they stand, a name in lower case
// sorted among capitals sends it back.
TEST_F(ReportProceduresTest, ProgressFollowsTheValueWithoutCaseOrTheCountOfRowsRead) {
    // Four names with capitals and one in lower case, "борисов". In cp1251, every lower-case
    // Cyrillic letter has a higher byte than every capital.
    for (const char* name : {"Яковлев", "Альфа", "борисов", "Миронов"}) {
        Add(FileId::Dol, [&] { Put(DOL.NazDol, name); });
    }
    // Opens the process and records the progress byte after each Next that answers Ok; each of the
    // four rows adds one entry.
    auto progressOf = [](classlib::ProcessManager& process, const std::uint8_t& progress) {
        std::vector<int> seen;
        EXPECT_EQ(process.Open(), classlib::Outcome::Ok);
        while (process.Next() == classlib::Outcome::Ok) seen.push_back(progress);
        return seen;
    };
    classlib::View view(File(FileId::Dol));
    std::uint8_t progress = 0;
    classlib::TextStep step;
    step.Initialise(5, 3);
    for (const bool caseSensitive : {false, true}) {
        SCOPED_TRACE(caseSensitive);
        classlib::ProcessManager byValue;
        // Progress is measured by the value of DOL:NazDol, first without case and then with it.
        // Only the case-free measure must be sorted and must rise strictly from the second to the
        // third row.
        byValue.SetUp(&view, Relate(FileId::Dol), 3, &progress, &step, "DOL:NazDol");
        byValue.caseSensitiveValue = caseSensitive;
        byValue.Manager().AddSortOrder("DOL:Dol");
        const std::vector<int> measured = progressOf(byValue, progress);
        ASSERT_EQ(measured.size(), 4u);
        EXPECT_EQ(measured.front(), 0);
        EXPECT_EQ(measured.back(), 100);
        EXPECT_EQ(std::is_sorted(measured.begin(), measured.end()), !caseSensitive);
        if (!caseSensitive) {
            EXPECT_LT(measured[1], measured[2]);
        }
    }
    classlib::ProcessManager byCount;
    // Measured by count, each of the four rows adds a quarter: 25, 50, 75, 100.
    byCount.SetUpByCount(&view, Relate(FileId::Dol), 3, &progress, 0);
    byCount.Manager().AddSortOrder();
    EXPECT_EQ(progressOf(byCount, progress), (std::vector<int>{25, 50, 75, 100}));
}

TEST_F(ReportProceduresTest, AnEmptyFileGivesNoRecords) {
    std::atomic<int> response{0};
    const int thread = runtime::StartThread(
        [&] {
            Doljnosti();
            response = ThreadResponse;
        },
        25000);
    const auto box = ui_->WaitForMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, "No Records");
    EXPECT_TRUE(ui_->AnswerMessageBox(runtime::MessageButton::Ok));
    runtime::WaitForThreadEnd(thread);
    // A report with no records answers 2 once "No Records" is answered.
    EXPECT_EQ(response, 2);
}

// A report prints in the runtime's print mode, 3, and numbers its pages only once it is open.
TEST_F(ReportProceduresTest, AReportSetsPrintModeThreeAndNumbersItsPagesOnlyOnceOpen) {
    // Clears PrintMode first, so the check after the run proves that the report set it. The
    // page-number property is read on the report's thread after Run returns: "" when no records
    // stopped the report, "1" once it opened.
    auto run = [this](bool records) {
        runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::PrintMode, "");
        std::string numbering = "unknown";
        const int thread = runtime::StartThread(
            [&numbering] {
                ReportProcedure report(DoljnostiDefinition());
                report.Run();
                numbering = report.ReportProperty(runtime::report::prop::kPageNumbers);
            },
            25000);
        if (records) {
            const auto preview = previews_.WaitForPreview("Doljnosti", std::chrono::seconds(30));
            EXPECT_TRUE(preview.has_value());
            if (preview) previews_.Choose(*preview, PreviewChoice{});
        } else {
            const auto box = ui_->WaitForMessageBox();
            EXPECT_TRUE(box.has_value() && box->caption == "No Records");
            ui_->AnswerMessageBox(runtime::MessageButton::Ok);
        }
        runtime::WaitForThreadEnd(thread);
        EXPECT_EQ(runtime::GetProperty(runtime::SYSTEM, runtime::SystemProperty::PrintMode), "3");
        return numbering;
    };
    EXPECT_EQ(run(false), "");
    AddPosition(1, "Капитан", "Master");
    EXPECT_EQ(run(true), "1");
}

TEST_F(ReportProceduresTest, CancelInTheProgressWindowGivesResponseTwo) {
    Add(FileId::Portu, [] { POR.KodPorta = 5; });
    std::atomic<int> response{0};
    const int thread = runtime::StartThread(
        [&] {
            PortuReport();
            response = ThreadResponse;
        },
        50000);
    const runtime::WindowId progress = ui_->WaitForWindow(oslayer::Utf8ToAnsi("Процесс..."));
    ASSERT_NE(progress, 0u);
    // Button 4 of the "Процесс..." window cancels the report: the answer is 2, and a wait of zero
    // finds that no preview was opened.
    EXPECT_TRUE(ui_->PressButton(progress, 4));
    runtime::WaitForThreadEnd(thread);
    EXPECT_EQ(response, 2);
    EXPECT_FALSE(previews_.WaitForPreview("Portu", std::chrono::milliseconds(0)).has_value());
}

}  // namespace
}  // namespace app::procedures
