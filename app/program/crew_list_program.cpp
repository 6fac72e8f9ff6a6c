/*
 * Registers the main frame, the list-menu starters and the report starters, then runs the program
 * process and returns its exit status.
 */
#include "app/program/crew_list_program.h"

#include "app/procedures/main_frame.h"
#include "app/procedures/procedures.h"
#include "app/procedures/reports/report_procedures.h"
#include "app/program/process.h"

namespace app {

int RunCrewListProgram(const runtime::WaitPump& pump) {
    procedures::RegisterMainFrame();
    procedures::RegisterListMenuStarters();
    procedures::RegisterReportStarters();
    return RunProgramProcess(pump);
}

}  // namespace app
