// The seven report procedures. Each takes no arguments and runs its report on the calling
// runtime thread (the frame's menu and BrowseBazaFIO's print button start each on a new thread):
// progress window, preview, printing and the four outputs. Each leaves its response in
// ThreadResponse (1 when the records were processed, 2 otherwise).
#pragma once

#include "app/procedures/reports/report_procedure.h"

namespace app::procedures {

void Doljnosti();
void SudovajRol();
void FIOReport();
void PortuReport();
void DannueSudna();
void SudaReport();
void TipuSudovReport();

// Makes the frame's report menu items start the seven reports (each on a thread of its own with
// the menu's stack size) and BrowseBazaFIO's print button start the crew list. Call it with
// RegisterMainFrame, before the program runs.
void RegisterReportStarters();

// The definition each procedure runs (tests and benchmarks use them too).
[[nodiscard]] const ReportDefinition& DoljnostiDefinition();
[[nodiscard]] const ReportDefinition& SudovajRolDefinition();
[[nodiscard]] const ReportDefinition& FIOReportDefinition();
[[nodiscard]] const ReportDefinition& PortuReportDefinition();
[[nodiscard]] const ReportDefinition& DannueSudnaDefinition();
[[nodiscard]] const ReportDefinition& SudaReportDefinition();
[[nodiscard]] const ReportDefinition& TipuSudovReportDefinition();

}  // namespace app::procedures
