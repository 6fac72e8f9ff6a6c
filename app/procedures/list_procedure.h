// The shape every browse and selection list shares: a window with a list filled from the VIEW
// of its primary file, sort orders chosen by the tabs of a sheet (tab 2 -> order 1, tab 3 ->
// order 2, any other tab -> the last order), update requests run by its update form on the same
// thread, and a reload whenever the refresh object says that its file changed.
//
// A procedure states its facts in a ListDefinition and calls RunList; what only one procedure
// does (BrowseBazaFIO's ship choice and print button, BrowseShapkaBazuSudovoiRoli's ship
// choice) comes as its `accepted` hook. Runs on the calling thread: a browse started from the
// menu on its own thread, a look-up nested on its caller's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/dictionary/files.h"
#include "app/procedures/window_parts.h"
#include "classlib/window_manager.h"

namespace app::procedures {

enum class LocatorKind { None, Step, Entry };

struct SortOrderDef {
    const char* key;
    bool numeric;
    LocatorKind locator;
    const char* locatorField;
    bool rangeToShip = false;  // only the headers of the ship in the Suda buffer
};

struct ListDefinition {
    const char* procedure;
    const char* module;
    const char* caption;
    dictionary::FileId primary;
    std::vector<dictionary::FileId> files;
    const char* dependency;
    // Controls in structure order (1 is the list); the numbers below name them.
    std::function<std::vector<runtime::ControlSpec>()> controls;
    int sheet = 0;
    int close = 0;
    int select = 0;
    bool updates = true;  // insert 2, change 3, delete 4 (unless viewing)
    bool hideSelect = false;
    std::vector<SortOrderDef> orders;
    std::vector<ColumnDef> columns;
    // The variables of the window's other controls (BrowseBazaFIO's entries).
    std::function<std::vector<runtime::WindowObject::Binding>()> bindings;
    std::function<void()> updateForm;  // none: update requests answer 2
    // Called after the class library's HandleAccepted with the manager and the accepted control.
    std::function<void(classlib::WindowManager&, int control)> accepted;
};

// Runs the list; leaves its response in ThreadResponse.
void RunList(const ListDefinition& definition);

}  // namespace app::procedures
