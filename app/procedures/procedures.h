// The application's list and form procedures: the seven browses, the two selection lists and
// the seven update forms. Each takes its request from ThreadRequest and leaves its response in
// ThreadResponse, and runs on the calling thread (the frame starts the browses on threads of
// their own: RegisterListMenuStarters).
#pragma once

#include <functional>

namespace app::procedures {

void BrowseDol();
void BrowseFIO();
void BrowsePortu();
void BrowseSuda();
void BrowseTipuSudov();
void BrowseBazaFIO();
void BrowseShapkaBazuSudovoiRoli();
void SelectFIO();
void SelectSuda();

void UpdateDol();
void UpdateFIO();
void UpdatePortu();
void UpdateSuda();
void UpdateTipuSudov();
void UpdateBazaFIO();
void UpdateShapkaBazuSudovoiRoli();

// Makes the frame's menu items of the seven browses start them (main_frame.h), each on a thread
// of its own with the menu's stack size. Call it with RegisterMainFrame, before the program runs.
void RegisterListMenuStarters();

// The crew-list report that BrowseBazaFIO's print button starts on a thread of its own (stack
// 25000). The reports module installs it; until then the button starts nothing.
void SetCrewListReportStarter(std::function<void()> report);

}  // namespace app::procedures
