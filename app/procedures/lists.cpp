// The seven browses and the two selection lists: their modules, captions, controls, sort
// orders with steps and locators, columns with headings, pictures and geometry, files and
// dependency texts; BrowseBazaFIO's ship choice and print button and
// BrowseShapkaBazuSudovoiRoli's ship choice.
#include <cstdio>
#include <mutex>

#include "app/dictionary/dictionary.h"
#include "app/procedures/list_procedure.h"
#include "app/procedures/main_frame.h"
#include "app/procedures/procedures.h"
#include "app/program/program_module.h"
#include "classlib/bound_field.h"
#include "runtime/threads.h"

namespace app::procedures {
namespace {

using dictionary::FileId;
using runtime::ColumnAlignment;
using runtime::ControlSpec;

// A column's geometry as written "59 C(2) C(0)": width, data alignment with indent, and the
// heading's ("-": as the data).
ColumnGeometry Geo(const char* text) {
    // Defaults: data alignment Left, no heading placement, heading indent 0.
    ColumnGeometry geometry;
    char data = 'L';
    char heading = '-';
    int headingIndent = 0;
    // "59 C(2) C(0)" gives width 59, data Centre with indent 2, heading Centre with indent 0; for
    // "87 C(2) -" sscanf reads '-' and stops at the missing "(", so headingIndent stays 0 and no
    // heading placement is set.
    std::sscanf(text, "%d %c(%d) %c(%d)", &geometry.width, &data, &geometry.indent, &heading,
                &headingIndent);
    auto alignment = [](char letter) {
        switch (letter) {
            case 'R':
                return ColumnAlignment::Right;
            case 'C':
                return ColumnAlignment::Centre;
            case 'D':
                return ColumnAlignment::Decimal;
            default:
                // Any letter other than R, C or D, including an unread 'L', means Left.
                return ColumnAlignment::Left;
        }
    };
    geometry.data = alignment(data);
    if (heading != '-')
        geometry.heading = runtime::ColumnPlacement{alignment(heading), headingIndent};
    return geometry;
}

ColumnDef Col(const char* field, const char* heading, const char* picture, const char* geometry,
              bool endOfLine) {
    return ColumnDef{field, heading, picture, Geo(geometry), endOfLine};
}

// Entries of BrowseBazaFIO's window.
classlib::BoundField& ShipCodeField() {
    // One static field over the global KodSudna (Short, 2 bytes), shared by every BrowseBazaFIO
    // window on every thread.
    static classlib::BoundField field(&KodSudna, classlib::BoundField::Type::Short, 2, "n_7");
    return field;
}
classlib::BoundField& ShipNameField() {
    // Text of 20 bytes over NAMESUDNO's data, matching its "s20" picture.
    static classlib::BoundField field(NAMESUDNO.data(), classlib::BoundField::Type::Text, 20,
                                      "s20");
    return field;
}
classlib::BoundField& DateField() {
    static classlib::BoundField field(&Dat, classlib::BoundField::Type::DayNumber, 4, "d17");
    return field;
}

std::function<void()>& CrewListReport() {
    // Empty until SetCrewListReportStarter sets it; read and written only under
    // CrewListReportLock.
    static std::function<void()> report;
    return report;
}
std::mutex& CrewListReportLock() {
    static std::mutex lock;
    return lock;
}

// "Выбор судна": SelectSuda nested on this thread.
void ChooseShip() {
    // SelectSuda runs nested on this thread and reads this request; its answer is left in
    // ThreadResponse for the caller.
    ThreadRequest = classlib::kSelectRecord;
    SelectSuda();
}

void BazaFioAccepted(classlib::WindowManager& window, int control) {
    // Controls of BrowseBazaFIO by position: 5 the ship code entry, 6 "Выбор судна", 7 the sheet,
    // 9 the print button, 11 close, 12 the ship name, 14 the date.
    if (control == 6) {
        // Typed entries are saved into their variables before the choice and the reset that
        // follows.
        window.UpdateComponents();
        ChooseShip();
        const auto copyShip = [] {
            KodSudna = dictionary::SUD.KodSudna;
            NAMESUDNO = dictionary::SUD.NameShip.view();
        };
        // On completion the copy is made under OwnRecordInBuffer of Suda; on a cancel the current
        // content of the Suda buffer is copied under its lock.
        if (ThreadResponse == classlib::kRequestCompleted) {
            // The ship chosen, whatever another window has put into the buffer since.
            const classlib::OwnRecordInBuffer chosen(*dictionary::Access(FileId::Suda));
            copyShip();
        } else {
            std::lock_guard guard(dictionary::File(FileId::Suda).BufferLock());
            copyShip();
        }
        // Reset(1) forces the reload, and DisplayControls shows the new code and name in the
        // entries.
        window.Reset(1);
        if (runtime::OpenedWindow* opened = window.Window()) opened->Model().DisplayControls();
    } else if (control == 9) {
        // Control 9 is the print button.
        window.UpdateComponents();
        std::function<void()> report;
        {
            std::lock_guard guard(CrewListReportLock());
            // The report is copied under the lock and started outside it; 25000 is passed to
            // StartThread as given, and nothing starts when no starter is set.
            report = CrewListReport();
        }
        if (report) (void)runtime::StartThread(report, 25000);
        window.Reset(0);
    }
}

void ShapkaAccepted(classlib::WindowManager& window, int control) {
    // Control 7 is this window's ship button; nothing is copied: the chosen ship stays in the Suda
    // buffer, on which the SHS:Kodu order ranges, and Reset(0) reloads with it.
    if (control != 7) return;
    window.UpdateComponents();
    ChooseShip();
    window.Reset(0);
}

std::vector<ControlSpec> Controls(std::vector<ControlSpec> controls) {
    // Turns a braced list of controls into the vector that the definitions return.
    return controls;
}

const ListDefinition& DolList() {
    // The controls come out as list 1, buttons 2 to 5 (5 "Выбрать"), sheet 6, tabs 7 and 8, close
    // 9, matching the 6, 9 and 5 below; tab 1 picks the last order DOL:Dol, tab 2 the first,
    // DOL:DolgUSD.
    static const ListDefinition definition{
        "BrowseDol",
        "tessik$tessik002",
        "Список должностей",
        FileId::Dol,
        {FileId::Dol},
        "|Dol|",
        [] {
            // Calling DolList() inside works only because the lambda runs after the static is
            // built, when RegisterStructure calls controls(); a call during construction would
            // recurse.
            return Controls({ListControl(DolList().columns), Button("&Добавить"),
                             Button("&Изменить"), Button("&Удалить"), Button("&Выбрать"),
                             SheetControl(), TabControl("Сортировка на русском языке", 6),
                             TabControl("Сортировка на английском языке", 6), Button("Закрыть")});
        },
        6,
        9,
        5,
        true,
        false,
        {{"DOL:DolgUSD", false, LocatorKind::Step, "DOL:DolUSD"},
         {"DOL:Dol", false, LocatorKind::Entry, "DOL:NazDol"}},
        {Col("DOL:KodDol", "Код должности", "n_7", "59 C(2) C(0)", true),
         Col("DOL:NazDol", "Должность", "s20", "85 L(2) C(0)", true),
         Col("DOL:DolUSD", "Должность на английском", "s20", "80 L(10) C(0)", true)},
        {},
        UpdateDol,
        {}};
    return definition;
}

std::vector<ColumnDef> FioColumns(bool select) {
    // Shorthand for endOfLine true in the columns below.
    const bool e = true;
    // select gives the selection list's narrower geometry and "s30" instead of "s70" for the birth
    // fields; the two citizenship columns end their line only in the browse.
    std::vector<ColumnDef> columns{
        Col("FIO:KODSUDNA", "Код судна", "n_7", select ? "41 C(2) C(0)" : "151 C(2) C(0)", e),
        Col("FIO:KODFIO", "Код фамилии имени отчества", "n_7",
            select ? "109 C(16) C(0)" : "105 C(16) C(0)", e),
        Col("FIO:FIO", "Фамилия Имя Отчество", "s30", select ? "132 C(4) C(0)" : "125 L(4) C(0)",
            e),
        Col("FIO:FIOUSD", "Фамилия Имя Отчество по английски", "s30",
            select ? "139 C(30) C(0)" : "139 L(30) C(0)", e),
        Col("FIO:NomerDiploma", "Серия, номер диплома, свидетельства", "s20",
            select ? "139 C(34) C(0)" : "140 C(34) C(0)", e),
        Col("FIO:NOMERDIPLOMAUSD", "Серия, номер диплома, свидетельства на английском", "s20",
            select ? "196 C(62) C(0)" : "192 C(62) C(0)", e),
        Col("FIO:Nacional", select ? "Гражданство" : "Гражданство на русском", "s20",
            select ? "95 C(2) -" : "102 C(2) -", !select),
        Col("FIO:NACIONALUSD", "Гражданство на английском", "s20",
            select ? "107 C(14) C(0)" : "103 C(14) C(0)", !select),
        Col("FIO:Rodil", "Дата, место рождения", select ? "s30" : "s70",
            select ? "134 C(4) C(0)" : "301 C(4) C(0)", e),
        Col("FIO:RODILUSD", "Дата, место рождения на английском", select ? "s30" : "s70",
            select ? "142 C(4) C(0)" : "297 C(4) C(0)", e),
        Col("FIO:Pasport",
            "Серия, номер паспорта моряка или иного документа, удостоверяющего личность", "s20",
            select ? "80 C(4) C(0)" : "285 C(4) C(0)", e)};
    // PASPORTUSD is a browse column only, so the browse has twelve columns and the selection
    // eleven.
    if (!select) {
        columns.push_back(Col("FIO:PASPORTUSD",
                              "Серия, номер паспорта моряка или иного документа, удостоверяющего "
                              "личность USD",
                              "s20", "80 C(4) C(0)", e));
    }
    return columns;
}

const ListDefinition& FioList() {
    // No select button (select 0); sheet 5 and close 8.
    static const ListDefinition definition{
        "BrowseFIO",
        "tessik$tessik005",
        "Списокфамилий",
        FileId::FIO,
        {FileId::FIO},
        "|FIO|",
        [] {
            return Controls({ListControl(FioList().columns), Button("&Добавить"),
                             Button("&Изменить"), Button("&Удалить"), SheetControl(),
                             TabControl("Сортировка по русски", 5),
                             TabControl("Сортировка по английски", 5), Button("Закрыть")});
        },
        5,
        8,
        0,
        true,
        false,
        {{"FIO:FIOa", false, LocatorKind::Step, "FIO:FIOUSD"},
         {"FIO:FIOr", false, LocatorKind::Entry, "FIO:FIO"}},
        FioColumns(false),
        {},
        UpdateFIO,
        {}};
    return definition;
}

const ListDefinition& PortuList() {
    // "Выбрать" is the last control, 9, after close 8; the code column does not end its line.
    static const ListDefinition definition{
        "BrowsePortu",
        "tessik$tessik007",
        "Список портов",
        FileId::Portu,
        {FileId::Portu},
        "|Portu|",
        [] {
            return Controls(
                {ListControl(PortuList().columns), Button("&Добавить"), Button("&Изменить"),
                 Button("&Удалить"), SheetControl(), TabControl("Сортировка на русском", 5),
                 TabControl("Сортировка на английском", 5), Button("Закрыть"), Button("&Выбрать")});
        },
        5,
        8,
        9,
        true,
        false,
        {{"POR:NasPortUSD", false, LocatorKind::Step, "POR:NazPortaUSD"},
         {"POR:NazPort", false, LocatorKind::Entry, "POR:NazPorta"}},
        {Col("POR:KodPorta", "Код порта", "n_7", "42 C(2) C(0)", false),
         Col("POR:NazPorta", "Порт", "s20", "87 C(2) -", true),
         Col("POR:NazPortaUSD", "Порт на английском", "s20", "80 C(2) -", true)},
        {},
        UpdatePortu,
        {}};
    return definition;
}

std::vector<ColumnDef> SudaColumns(bool select) {
    // select also sets endOfLine, so none of the browse's four columns ends its line.
    return {
        Col("SUD:KodSudna", "Код судна", "n_7", select ? "45 C(2) C(0)" : "80 R(2) C(0)", select),
        Col("SUD:NameShip", "Название, флаг судна", "s20", select ? "91 C(4) C(0)" : "80 D(4) C(0)",
            select),
        Col("SUD:NameShipUSD", "Название, флаг судна на английском", "s20",
            select ? "135 C(32) C(0)" : "80 D(32) C(0)", select),
        Col("SUD:NazKapitan", "Капитан судна", "s30", select ? "80 C(2) -" : "80 L(2) L(2)",
            select)};
}

std::vector<SortOrderDef> SudaOrders(LocatorKind codeLocator) {
    // Three orders, so tab 1 picks the code order SUD:Kodu; its locator is an entry in the browse
    // and a step in the selection list.
    return {{"SUD:NameSudna", false, LocatorKind::Step, "SUD:NameShip"},
            {"SUD:NameSudnaUSD", false, LocatorKind::Step, "SUD:NameShipUSD"},
            {"SUD:Kodu", true, codeLocator, "SUD:KodSudna"}};
}

const ListDefinition& SudaList() {
    // TipuSudov is opened after Suda as well.
    static const ListDefinition definition{
        "BrowseSuda",
        "tessik$tessik009",
        "Список судов",
        FileId::Suda,
        {FileId::Suda, FileId::TipuSudov},
        "|Suda|",
        [] {
            return Controls({ListControl(SudaList().columns, false), Button("&Добавить"),
                             Button("&Изменить"), Button("&Удалить"), SheetControl(),
                             TabControl("Сортировка по коду", 5),
                             TabControl("Сортировка по названию", 5),
                             TabControl("Сортировка на английском", 5), Button("Закрыть")});
        },
        5,
        9,
        0,
        true,
        false,
        SudaOrders(LocatorKind::Entry),
        SudaColumns(false),
        {},
        UpdateSuda,
        {}};
    return definition;
}

const ListDefinition& TipuSudovList() {
    // Three orders again: tab 1 picks TIP:KodSud, tab 2 the Russian names, tab 3 the English ones.
    static const ListDefinition definition{
        "BrowseTipuSudov",
        "tessik$tessik011",
        "Список типов судов",
        FileId::TipuSudov,
        {FileId::TipuSudov},
        "|TipuSudov|",
        [] {
            return Controls({ListControl(TipuSudovList().columns), Button("&Добавить"),
                             Button("&Изменить"), Button("&Удалить"), SheetControl(),
                             TabControl("Сортировка по коду", 5),
                             TabControl("Сортировка по названию", 5),
                             TabControl("Сортировка на английском", 5), Button("Закрыть")});
        },
        5,
        9,
        0,
        true,
        false,
        {{"TIP:NazTipa", false, LocatorKind::Step, "TIP:NameTipSudna"},
         {"TIP:NazTipUSD", false, LocatorKind::Step, "TIP:NAMETIPSUDNAUSD"},
         {"TIP:KodSud", true, LocatorKind::Step, "TIP:KodSudna"}},
        {Col("TIP:KodSudna", "Код судна", "n_7", "43 C(2) C(0)", true),
         Col("TIP:KodTipov", "Код типа судна, валовой вместимости", "n_7", "137 C(34) C(0)", true),
         Col("TIP:NameTipSudna", "Тип судна, валовая вместимость", "s20", "118 C(24) C(0)", false),
         Col("TIP:NAMETIPSUDNAUSD", "Тип судна, валовая вместимость на английском", "s20",
             "171 C(52) C(0)", true),
         Col("TIP:MOCHNOST", "Мощность ГДУ, кВт", "s20", "90 C(2) -", false),
         Col("TIP:MOCHNOSTUSD", "Мощность ГДУ, кВт на английском", "s20", "80 D(26) C(0)", true)},
        {},
        UpdateTipuSudov,
        {}};
    return definition;
}

const ListDefinition& BazaFioList() {
    // Two orders: tab 1 picks DOL1:KoduSudna with an entry locator, tab 2 DOL1:FIOr, which has no
    // locator.
    static const ListDefinition definition{
        "BrowseBazaFIO",
        "tessik$tessik021",
        "Список судовых ролей",
        FileId::BazaFIO,
        {FileId::BazaFIO, FileId::Suda},
        "|BazaFIO|",
        [] {
            // Tip and message are set on the button after it is built.
            ControlSpec choose = Button("Выбор судна");
            choose.tip = Runtime("Выбор судна");
            choose.message = Runtime("Выбор судна для формирования судовой роли");
            // 8 is passed to Button as given; the icon is set on the control afterwards.
            ControlSpec print = Button("", 8);
            print.icon = "\xFF\x02\x03\x7F";
            ControlSpec name;
            name.kind = runtime::ControlKind::String;
            name.use = "NAMESUDNO";
            name.picture = "s20";
            // The order of this list fixes the control numbers that BazaFioAccepted tests and that
            // sheet 7 and close 11 name.
            return Controls(
                {ListControl(BazaFioList().columns), Button("&Добавить"), Button("&Изменить"),
                 Button("&Удалить"), EntryControl("KodSudna", "n_7", "Код судна"), choose,
                 SheetControl(), TabControl("Сортировка по фамилиям", 7), print,
                 TabControl("Сортировка по фамилиям на английском", 7), Button("Закрыть"), name,
                 PromptControl("Дата:"), EntryControl("Dat", "d17", "Дата")});
        },
        7,
        11,
        0,
        true,
        false,
        {{"DOL1:FIOr", false, LocatorKind::None, ""},
         {"DOL1:KoduSudna", true, LocatorKind::Entry, "DOL1:KODSUDNA"}},
        {Col("DOL1:KODSUDNA", "Код судна", "n_7", "41 C(2) C(0)", true),
         Col("DOL1:FIO", "Фамилия Имя Отчество", "s30", "123 L(4) C(0)", true),
         Col("DOL1:FIOUSD", "Фамилия Имя Отчество по английски", "s30", "140 L(30) C(0)", true),
         Col("DOL1:KODDOL", "Код должности", "n_7", "57 C(2) C(0)", true),
         Col("DOL1:NazDol", "Должность", "s20", "89 C(2) -", true),
         Col("DOL1:DolUSD", "Должность на английском", "s20", "104 C(10) C(0)", true),
         Col("DOL1:NOMERDIPLOMA", "Серия, номер диплома, свидетельства", "s20", "141 C(34) C(0)",
             true),
         Col("DOL1:NOMERDIPLOMAUSD", "Серия, номер диплома, свидетельства на английском", "s20",
             "191 C(62) C(0)", true),
         Col("DOL1:Nacional", "Гражданство", "s20", "87 C(2) -", true),
         Col("DOL1:NacionalUSD", "Гражданство на английском", "s20", "106 C(2) -", true),
         Col("DOL1:Rodil", "Дата, место рождения", "s70", "247 C(2) -", true),
         Col("DOL1:RodilUSD", "Дата, место рождения на английском", "s70", "251 C(2) -", true),
         Col("DOL1:Pasport",
             "Серия, номер паспорта моряка или иного документа, удостоверяющего личность", "s20",
             "288 C(2) -", true),
         Col("DOL1:PasportUSD",
             "Серия, номер паспорта моряка или иного документа, удостоверяющего личность USD",
             "s20", "312 C(2) -", true),
         Col("DOL1:DATAPU", "Дата прихода, кхода", "d17", "40 C(2) -", true)},
        [] {
            // The names match the use names of the entries, binding them to the three static
            // fields above.
            return std::vector<runtime::WindowObject::Binding>{{"KodSudna", &ShipCodeField()},
                                                               {"NAMESUDNO", &ShipNameField()},
                                                               {"Dat", &DateField()}};
        },
        UpdateBazaFIO,
        BazaFioAccepted};
    return definition;
}

const ListDefinition& ShapkaList() {
    // The code order, picked by tab 1, carries rangeToShip, so it shows only the headers of the
    // ship in the Suda buffer.
    static const ListDefinition definition{
        "BrowseShapkaBazuSudovoiRoli",
        "tessik$tessik023",
        "Список судов",
        FileId::ShapkaBazuSudovoiRoli,
        {FileId::ShapkaBazuSudovoiRoli, FileId::Suda},
        "|ShapkaBazuSudovoiRoli|",
        [] {
            return Controls({ListControl(ShapkaList().columns), Button("&Добавить"),
                             Button("&Изменить"), Button("&Удалить"), SheetControl(),
                             TabControl("Сортировка по коду", 5), Button("Выбор судна", 6),
                             TabControl("Сортировка по названию", 5),
                             TabControl("Сортировка на английском", 5), Button("Закрыть")});
        },
        5,
        10,
        0,
        true,
        false,
        {{"SHS:NameSudna", false, LocatorKind::Step, "SHS:NameShip"},
         {"SHS:NameSudnaUSD", false, LocatorKind::Step, "SHS:NameShipUSD"},
         {"SHS:Kodu", true, LocatorKind::None, "", true}},
        {Col("SHS:KodSudna", "Код судна", "n_7", "41 C(2) C(0)", true),
         Col("SHS:NameShip", "Название судна", "s20", "89 C(4) C(0)", true),
         Col("SHS:NameShipUSD", "Name of ship", "s20", "91 C(16) C(0)", true),
         Col("SHS:NazKapitan", "Капитан судна", "s30", "130 C(2) -", true),
         Col("SHS:NameTipSudna", "Руководитель организации должность", "s20", "162 C(24) C(0)",
             true),
         Col("SHS:NameTipSudnaUSD", "Капитан Морского Порта Владивосток", "s20", "91 C(16) C(0)",
             true),
         Col("SHS:Mochnost", "Национальность судна", "s20", "87 C(2) -", true),
         Col("SHS:MochnostUSD", "Nationality of ship", "s20", "99 C(12) C(0)", true),
         Col("SHS:NazPorta", "Порт прибытия", "s20", "89 C(2) -", true),
         Col("SHS:NazPortaUSD", "Port of arrival/departure", "s20", "88 C(2) -", true),
         Col("SHS:NazPortaUP", "Дата прибытия/убытия", "s20", "107 C(2) -", true),
         Col("SHS:NazPortaUPUSD", "Date of arrival/departure", "s20", "101 C(2) -", true),
         Col("SHS:NazPortaOP", "Откуда прибыл", "s20", "84 C(2) -", true),
         Col("SHS:NazPortaOPUSD", "Port arrived from", "s20", "93 C(2) -", true),
         Col("SHS:FIORukovoditela", "Фамилия, инициалы руководителя организации", "s30",
             "133 C(2) -", true),
         Col("SHS:KapitanMorskogoPortaVladivostok",
             "Фамилия, инициалы Капитан Морского Порта Владивосток", "s30", "120 C(2) -", true)},
        {},
        UpdateShapkaBazuSudovoiRoli,
        ShapkaAccepted};
    return definition;
}

const ListDefinition& SelectFioList() {
    // A selection list: no update buttons, select hidden, select 2, sheet 3, close 6; with no
    // update form RunUpdateForm answers 2, and under a select request close answers 2.
    static const ListDefinition definition{
        "SelectFIO",
        "tessik$tessik019",
        "Выбор записи в файле фамилии",
        FileId::FIO,
        {FileId::FIO},
        "|FIO|",
        [] {
            return Controls({ListControl(SelectFioList().columns), Button("&Выбрать"),
                             SheetControl(), TabControl("Сортировка по фамилии", 3),
                             TabControl("Сортировка по фамилии на английском", 3),
                             Button("Закрыть")});
        },
        3,
        6,
        2,
        false,
        true,
        {{"FIO:FIOa", false, LocatorKind::Step, "FIO:FIOUSD"},
         {"FIO:FIOr", false, LocatorKind::Step, "FIO:FIO"}},
        FioColumns(true),
        {},
        {},
        {}};
    return definition;
}

const ListDefinition& SelectSudaList() {
    // Like SudaList's orders, but the code order's locator is a step.
    static const ListDefinition definition{
        "SelectSuda",
        "tessik$tessik022",
        "Выбор записи судна",
        FileId::Suda,
        {FileId::Suda},
        "|Suda|",
        [] {
            return Controls({ListControl(SelectSudaList().columns), Button("&Выбрать"),
                             SheetControl(), TabControl("Сортировка по коду", 3),
                             TabControl("Сортировка по названию", 3),
                             TabControl("Сортировка на английском", 3), Button("Закрыть")});
        },
        3,
        7,
        2,
        false,
        true,
        SudaOrders(LocatorKind::Step),
        SudaColumns(true),
        {},
        {},
        {}};
    return definition;
}

}  // namespace

void BrowseDol() {
    // Each starter leaves the list's response in ThreadResponse.
    RunList(DolList());
}
void BrowseFIO() {
    RunList(FioList());
}
void BrowsePortu() {
    RunList(PortuList());
}
void BrowseSuda() {
    RunList(SudaList());
}
void BrowseTipuSudov() {
    RunList(TipuSudovList());
}
void BrowseBazaFIO() {
    RunList(BazaFioList());
}
void BrowseShapkaBazuSudovoiRoli() {
    RunList(ShapkaList());
}
// Run nested by the look-ups, with ThreadRequest already set to select.
void SelectFIO() {
    RunList(SelectFioList());
}
void SelectSuda() {
    RunList(SelectSudaList());
}

void RegisterListMenuStarters() {
    // Only the seven browses get menu starters; the two selection lists start only nested.
    SetMenuStarter("BrowseSuda", BrowseSuda);
    SetMenuStarter("BrowseDol", BrowseDol);
    SetMenuStarter("BrowseTipuSudov", BrowseTipuSudov);
    SetMenuStarter("BrowsePortu", BrowsePortu);
    SetMenuStarter("BrowseFIO", BrowseFIO);
    SetMenuStarter("BrowseShapkaBazuSudovoiRoli", BrowseShapkaBazuSudovoiRoli);
    SetMenuStarter("BrowseBazaFIO", BrowseBazaFIO);
}

void SetCrewListReportStarter(std::function<void()> report) {
    // Replaces any earlier starter; the next press of the print button uses it, and an empty
    // function makes the button start nothing.
    std::lock_guard guard(CrewListReportLock());
    CrewListReport() = std::move(report);
}

}  // namespace app::procedures
