// The report structures "P1$REPORT" of the seven report procedures' modules, as the report
// engine reads them (runtime/report/report_structure.h): bands, controls at thousandths of an
// inch relative to their bands, fonts, pictures, and each STRING control's label (its XML tag).
// Texts are written here in UTF-8 and held in cp1251.
//
// RegisterReportLayouts registers all seven under their modules; it is idempotent and
// thread-safe (the registry keeps the first registration).
#pragma once

#include "runtime/report/report_structure.h"

namespace app::procedures {

inline constexpr const char* kReportStructureName = "P1$REPORT";
inline constexpr const char* kProgressWindowName = "P1$PROGRESSWINDOW";

[[nodiscard]] runtime::report::ReportStructure DoljnostiLayout();
[[nodiscard]] runtime::report::ReportStructure SudovajRolLayout();
[[nodiscard]] runtime::report::ReportStructure FioReportLayout();
[[nodiscard]] runtime::report::ReportStructure PortuReportLayout();
[[nodiscard]] runtime::report::ReportStructure DannueSudnaLayout();
[[nodiscard]] runtime::report::ReportStructure SudaReportLayout();
[[nodiscard]] runtime::report::ReportStructure TipuSudovReportLayout();

void RegisterReportLayouts();

}  // namespace app::procedures
