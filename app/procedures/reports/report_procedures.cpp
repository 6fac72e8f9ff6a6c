// The seven report procedures: what each reads, in which order, and which band it prints.
#include "app/procedures/reports/report_procedures.h"

#include "app/procedures/main_frame.h"
#include "app/procedures/procedures.h"

namespace app::procedures {

using dictionary::FileId;

// The definition lives in a function-local static, built once on the first call and kept for the
// whole program. ReportProcedure only holds a reference to it (definition_), so the report must
// not outlive it. The fields follow ReportDefinition's order: self name, module, file, key, value
// field, detail band, projected fields, crew list. An empty projection list reads every field of
// DOL.
const ReportDefinition& DoljnostiDefinition() {
    static const ReportDefinition definition{
        "Doljnosti", "tessik$tessik012", FileId::Dol, "DOL:Dol", "DOL:NazDol", 1, {}, false};
    return definition;
}

// The empty key reads the file in its own record order, by count, with no field for the progress
// estimate. Band 67 prints the 15 projected fields, and crewList true numbers the lines from 1
// with the run's own counter N.
const ReportDefinition& SudovajRolDefinition() {
    static const ReportDefinition definition{
        "SudovajRol",
        "tessik$tessik013",
        FileId::ShapkaBazuSudovoiRoli,
        "",
        "",
        67,
        {"SHS:KodSudna", "SHS:NameShip", "SHS:NameShipUSD", "SHS:NameTipSudna",
         "SHS:NameTipSudnaUSD", "SHS:Mochnost", "SHS:MochnostUSD", "SHS:NazPorta",
         "SHS:NazPortaUSD", "SHS:NazPortaUP", "SHS:NazPortaUPUSD", "SHS:NazPortaOP",
         "SHS:NazPortaOPUSD", "SHS:FIORukovoditela", "SHS:KapitanMorskogoPortaVladivostok"},
        true};
    return definition;
}

// The file is read in FIO:FIOr order, with FIO:FIO as the progress estimate. Only five fields are
// projected, and band 13 prints them.
const ReportDefinition& FIOReportDefinition() {
    static const ReportDefinition definition{
        "FIO",
        "tessik$tessik014",
        FileId::FIO,
        "FIO:FIOr",
        "FIO:FIO",
        13,
        {"FIO:FIO", "FIO:Nacional", "FIO:NomerDiploma", "FIO:Pasport", "FIO:Rodil"},
        false};
    return definition;
}

const ReportDefinition& PortuReportDefinition() {
    static const ReportDefinition definition{
        "Portu", "tessik$tessik015", FileId::Portu, "POR:NazPort", "POR:NazPorta", 1, {}, false};
    return definition;
}

// This reads the same file as SudovajRol, but in SHS:NameSudna key order and without the crew
// list's numbering. It adds SHS:NazKapitan and drops the two officer fields.
const ReportDefinition& DannueSudnaDefinition() {
    static const ReportDefinition definition{
        "DannueSudna",
        "tessik$tessik016",
        FileId::ShapkaBazuSudovoiRoli,
        "SHS:NameSudna",
        "SHS:NameShip",
        21,
        {"SHS:KodSudna", "SHS:NameShip", "SHS:NameShipUSD", "SHS:NazKapitan", "SHS:NameTipSudna",
         "SHS:NameTipSudnaUSD", "SHS:Mochnost", "SHS:MochnostUSD", "SHS:NazPorta",
         "SHS:NazPortaUSD", "SHS:NazPortaUP", "SHS:NazPortaUPUSD", "SHS:NazPortaOP",
         "SHS:NazPortaOPUSD"},
        false};
    return definition;
}

const ReportDefinition& SudaReportDefinition() {
    static const ReportDefinition definition{
        "Suda", "tessik$tessik017", FileId::Suda, "SUD:NameSudna", "SUD:NameShip", 1, {}, false};
    return definition;
}

const ReportDefinition& TipuSudovReportDefinition() {
    static const ReportDefinition definition{"TipuSudov",
                                             "tessik$tessik018",
                                             FileId::TipuSudov,
                                             "TIP:NazTipa",
                                             "TIP:NameTipSudna",
                                             1,
                                             {},
                                             false};
    return definition;
}

// The response from RunReport is dropped here; callers read it from ThreadResponse instead.
void Doljnosti() {
    RunReport(DoljnostiDefinition());
}
void SudovajRol() {
    RunReport(SudovajRolDefinition());
}
void FIOReport() {
    RunReport(FIOReportDefinition());
}
void PortuReport() {
    RunReport(PortuReportDefinition());
}
void DannueSudna() {
    RunReport(DannueSudnaDefinition());
}
void SudaReport() {
    RunReport(SudaReportDefinition());
}
void TipuSudovReport() {
    RunReport(TipuSudovReportDefinition());
}

// A menu name need not match the report's self name: the "SudaReport" item runs the report named
// "Suda".
void RegisterReportStarters() {
    const std::pair<const char*, void (*)()> reports[] = {
        {"SudovajRol", SudovajRol},   {"DannueSudna", DannueSudna},
        {"SudaReport", SudaReport},   {"TipuSudovReport", TipuSudovReport},
        {"PortuReport", PortuReport}, {"FIOReport", FIOReport},
        {"Doljnosti", Doljnosti}};
    for (const auto& [name, procedure] : reports) SetMenuStarter(name, procedure);
    // SudovajRol gets two starters: the menu item registered above and BrowseBazaFIO's print
    // button.
    SetCrewListReportStarter(SudovajRol);
}

}  // namespace app::procedures
