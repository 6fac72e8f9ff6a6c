// Building blocks of the window structures; see window_parts.h.
#include "app/procedures/window_parts.h"

#include "oslayer/codepage.h"

namespace app::procedures {

using runtime::ControlKind;
using runtime::ControlSpec;

// Every text shown to the user passes through here, because the runtime holds texts in cp1251
// while the source holds them in UTF-8.
std::string Runtime(const char* utf8) {
    return oslayer::Utf8ToAnsi(utf8);
}

// Only headings and the tip are converted; pictures stay as the procedures give them. One
// underline flag applies to every column. Columns keep the given order, and no place is set here:
// LayOutList sizes the window from these widths.
ControlSpec ListControl(const std::vector<ColumnDef>& columns, bool underline) {
    ControlSpec list;
    list.kind = ControlKind::List;
    list.tip = Runtime("Список записей");
    for (const ColumnDef& def : columns) {
        runtime::ListColumn column;
        column.heading = Runtime(def.heading);
        column.picture = def.picture;
        column.width = def.geometry.width;
        column.data = {def.geometry.data, def.geometry.indent};
        column.headingPlacement = def.geometry.heading;
        column.underline = underline;
        column.endOfLine = def.endOfLine;
        list.format.columns.push_back(column);
    }
    return list;
}

// A parent of 0 puts the button in the list window's top strip. Any other parent makes it one of a
// tab's buttons under the list.
ControlSpec Button(const char* text, int parent) {
    ControlSpec button;
    button.kind = ControlKind::Button;
    button.text = Runtime(text);
    button.parent = parent;
    return button;
}

ControlSpec SheetControl() {
    ControlSpec sheet;
    sheet.kind = ControlKind::Sheet;
    return sheet;
}

ControlSpec TabControl(const char* text, int sheet) {
    ControlSpec tab;
    tab.kind = ControlKind::Tab;
    tab.text = Runtime(text);
    tab.parent = sheet;
    return tab;
}

// The use and picture are kept unconverted. The converted tip is copied to the message, so both
// show the same text.
ControlSpec EntryControl(const char* use, const char* picture, const char* tip, int parent) {
    ControlSpec entry;
    entry.kind = ControlKind::Entry;
    entry.use = use;
    entry.picture = picture;
    entry.tip = Runtime(tip);
    entry.message = entry.tip;
    entry.parent = parent;
    return entry;
}

ControlSpec PromptControl(const char* text, int parent) {
    ControlSpec prompt;
    prompt.kind = ControlKind::Prompt;
    prompt.text = Runtime(text);
    prompt.parent = parent;
    return prompt;
}

// The first structure registered under a module stays; later calls for that module are ignored,
// even with a different structure.
void RegisterOnce(const char* module, runtime::WindowStructure structure) {
    if (runtime::FindWindowStructure(module, kQuickWindow)) return;
    (void)runtime::RegisterWindowStructure(module, kQuickWindow, std::move(structure));
}

}  // namespace app::procedures
