// Window structures: the compiled description of a window, held as plain C++ data, and the
// process-wide table that finds a structure by module name and structure name
// ("tessik$tessik003", "P1$APPFRAME").
//
// A structure says what a window is made of: its kind, caption, icon, font, and its controls in
// structure order (a control's number is its 1-based position in `controls`). It holds no state
// of an open window; that lives in runtime/window.h. Positions are in dialog units.
// Texts are cp1251 bytes, as everywhere inside the runtime.
//
// The registry is thread-safe; registered structures are immutable and shared.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// A rectangle in dialog units; a width or height of 0 means the default size of the control.
struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DialogRect&) const = default;
};

enum class WindowKind {
    ApplicationFrame,  // the MDI frame; at most one is open in a program
    MdiChild,          // a document window inside the frame
    Plain,             // a window of its own (dialogs, progress windows)
    PopupMenu,         // a context menu at the mouse: the rows of its one list are the items
};

enum class ControlKind {
    MenuBar,      // the window's menu bar; holds menus and items
    Menu,         // a drop-down menu; holds menus, items and separators
    Item,         // a menu item
    Separator,    // a line between menu items
    Entry,        // an edit field with a picture, usually bound to a variable
    Button,       // a push button with a text or an icon
    Prompt,       // a static label, usually naming the entry after it
    String,       // a static text, possibly bound to a variable
    List,         // a scrolling list with a format of columns
    Sheet,        // a tab sheet; holds tabs
    Tab,          // one page of a sheet; holds the controls shown on it
    Line,         // a drawn line
    Box,          // a drawn rectangle
    ProgressBar,  // a thermometer bound to a numeric variable (0..100)
};

// What a menu item or button does without the program's own code.
enum class StandardAction {
    None,
    PrintSetup,  // the printer set-up dialog
    Close,       // closes the window (for the frame: the application)
    Cut,         // clipboard operations on the focused edit field
    Copy,
    Paste,
    TileWindows,  // arrangements of the frame's MDI children
    CascadeWindows,
    ArrangeIcons,
    HelpContents,  // the help items
    HelpSearch,
    HelpOnHelp,
};

enum class ColumnAlignment { Left, Right, Centre, Decimal };

struct ColumnPlacement {
    ColumnAlignment alignment = ColumnAlignment::Left;
    int indent = 0;  // dialog units from the aligned edge
    bool operator==(const ColumnPlacement&) const = default;
};

// One column of a list's format.
struct ListColumn {
    std::string heading;
    std::string picture;  // how the column's value is shown, e.g. "n_7", "s20", "d17"
    int width = 0;        // dialog units
    ColumnPlacement data;
    std::optional<ColumnPlacement> headingPlacement;  // none: the heading is placed as the data
    bool rightBorder = true;
    bool underline = true;
    bool resizable = true;
    bool endOfLine = false;  // the format's end-of-line mark follows this column

    // Where the heading goes: its own placement, or the data's when it has none.
    [[nodiscard]] ColumnPlacement EffectiveHeadingPlacement() const {
        return headingPlacement.value_or(data);
    }
};

struct ListFormat {
    std::vector<ListColumn> columns;
};

struct ControlSpec {
    ControlKind kind = ControlKind::String;
    int parent = 0;       // number of the menu bar, menu, sheet or tab holding it; 0: the window
    std::string label;    // the control's equate label without "?", e.g. "PROGRESS:THERMOMETER"
    std::string text;     // caption, item text or heading; "&" marks the access key
    std::string tip;      // tool tip
    std::string message;  // status-bar message while the control has focus or is highlighted
    std::string picture;  // entries and bound strings
    std::string use;      // name of the bound variable (USE); empty when unbound
    std::string icon;     // icon of a button instead of its text (a file name or an icon code)
    DialogRect at;
    StandardAction action = StandardAction::None;
    bool isDefault = false;  // buttons: Enter anywhere in the window presses it
    ListFormat format;       // lists only
};

struct WindowStructure {
    WindowKind kind = WindowKind::MdiChild;
    std::string caption;
    std::string icon;
    std::string font;
    int fontSize = 8;  // points
    DialogRect at;
    bool resizable = true;  // the user may resize the frame; arranging never resizes it otherwise
    std::vector<ControlSpec> controls;  // control number n is controls[n - 1]

    [[nodiscard]] int ControlCount() const { return static_cast<int>(controls.size()); }
    [[nodiscard]] bool HasControl(int number) const {
        return number >= 1 && number <= ControlCount();
    }
    // Precondition: HasControl(number).
    [[nodiscard]] const ControlSpec& Control(int number) const { return controls[number - 1]; }
    // Numbers of the controls whose parent is `parent` (0: the window's own), in order.
    [[nodiscard]] std::vector<int> ChildrenOf(int parent) const;
    // The first control with this label, 0 when none.
    [[nodiscard]] int FindLabel(std::string_view label) const;
};

// Checks the nesting rules: a control's parent is an earlier control; menus, items and
// separators sit in the menu bar or a menu, and nothing else does; tabs sit in sheets and only
// there; other controls sit in the window or in a tab; a window has at most one menu bar, at the
// window level; a list has at least one column of positive width. Answers the first fault found
// as a text naming the control, or an empty text when the structure is sound.
[[nodiscard]] std::string CheckWindowStructure(const WindowStructure& structure);

// Registers `structure` under (module, name). Answers an empty text on success, or why it was
// refused: an unsound structure, or a name already taken (the first registration stays).
[[nodiscard]] std::string RegisterWindowStructure(std::string_view module, std::string_view name,
                                                  WindowStructure structure);

// The structure registered under (module, name), compared byte-exactly; null when none.
[[nodiscard]] std::shared_ptr<const WindowStructure> FindWindowStructure(std::string_view module,
                                                                         std::string_view name);

// Removes every registration (tests only: a test that registers structures cleans up after it).
void ClearWindowStructuresForTesting();

}  // namespace runtime
