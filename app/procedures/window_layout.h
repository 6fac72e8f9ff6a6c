// Where the controls of the browses, selection lists and update forms stand (dialog units): a
// few layout rules in one place instead of numbers scattered over the window structures.
//
// A list window: a strip across the top for the window's own further controls (BrowseBazaFIO's
// ship and date), under it the sheet with the list filling it below the tabs, a row of buttons
// under the list inside the sheet (a tab's own buttons at the left; "&Выбрать", "&Добавить",
// "&Изменить", "&Удалить" at the right), and the close button at the bottom right. The window is
// as wide as its columns want, within bounds, and as wide as its buttons need.
// A form keeps its size: the sheet fills it but for a band at the bottom holding "OK" and
// "Отменить" at the right; on each tab one row per entry, its prompt in a left column as wide as
// that tab's prompts need, the entry beside it as wide as its picture (as far as the tab allows),
// and its look-up button right after the entry; a prompt too wide for the column takes two lines
// where the tab has the room.
//
// The rules move and size controls only; numbers, kinds, texts and nesting stay as they are.
// Pure functions over structures: any thread.
#pragma once

#include <vector>

#include "runtime/window_structure.h"

namespace app::procedures {

// The controls of a list window that the layout must tell apart; the rest it finds by kind.
struct ListRoles {
    int sheet = 0;
    int close = 0;
    std::vector<int> rowButtons;  // under the list at the right, in this order from the left
};

// Places the controls of a list window and sizes the window to them.
void LayOutList(runtime::WindowStructure& window, const ListRoles& roles);

// One line of a form: the prompt, its entry and the entry's look-up button (0: none).
struct FormRow {
    int prompt = 0;
    int entry = 0;
    int lookup = 0;
};

// Places the controls of a form within its given size. Every row's controls sit on the tab that
// holds its entry.
void LayOutForm(runtime::WindowStructure& window, const std::vector<FormRow>& rows, int ok,
                int cancel);

}  // namespace app::procedures
