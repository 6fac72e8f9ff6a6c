// The application's list and form procedures: the seven browses, the two selection lists and
// the seven update forms. Each takes its request from ThreadRequest and leaves its response in
// ThreadResponse, and runs on the calling thread (the frame starts the browses on threads of
// their own: ListMenuStarters).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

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

// The menu items of the frame that start a browse: the item's text (UTF-8), the procedure and
// the stack size of its thread, in menu order ("&Список", then "Судовая роль").
struct MenuStarter {
    const char* item;
    void (*procedure)();
    std::size_t stack;
};
[[nodiscard]] const std::vector<MenuStarter>& ListMenuStarters();

// The crew-list report that BrowseBazaFIO's print button starts on a thread of its own (stack
// 25000). The reports module installs it; until then the button starts nothing.
void SetCrewListReportStarter(std::function<void()> report);

}  // namespace app::procedures
