// The layout rules of the list windows and forms; see window_layout.h.
#include "app/procedures/window_layout.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/procedures/main_frame.h"

namespace app::procedures {
namespace {

using runtime::ControlKind;
using runtime::ControlSpec;
using runtime::DialogRect;
using runtime::WindowStructure;

constexpr int kMargin = 4;        // window edge to the controls
constexpr int kGap = 4;           // between neighbours
constexpr int kInset = 4;         // sheet edge to what it holds
constexpr int kTabBar = 15;       // height of a sheet's tabs
constexpr int kButtonWidth = 45;  // the smallest text button
constexpr int kButtonHeight = 14;
constexpr int kIconButtonWidth = 20;
constexpr int kLookupWidth = 14;  // "..."
constexpr int kListHeight = 150;
constexpr int kListChrome = 12;  // scroll bar and frame of a list
constexpr int kMinListWindowWidth = 220;
constexpr int kMaxListWindowWidth = kFrameWidth - 30;  // the frame's client area holds it
constexpr int kStripHeight = 14;
constexpr int kEntryHeight = 12;
constexpr int kMaxFormRowPitch = 16;
constexpr int kTwoLinePitch = 20;    // a row whose prompt takes two lines
constexpr int kMinEntryColumn = 56;  // a code with its look-up button

// Average advances of the window font in dialog units (a quarter of the average character).
int CharWidth(unsigned char c) {
    if (c == '&') return 0;
    if (c == ' ' || c == ',' || c == '.' || c == ':' || c == '(' || c == ')' || c == '/' ||
        c == 'i' || c == 'l' || c == 'I' || c == 'j' || c == 't' || c == 'f' || c == 'r') {
        return 2;
    }
    // Capitals, Latin and Cyrillic (cp1251 0xC0..0xDF), and the wide lower-case letters.
    const bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF);
    const bool wide = c == 'm' || c == 'w' || c == 0xE6 /* ж */ || c == 0xEC /* м */ ||
                      c == 0xF8 /* ш */ || c == 0xF9 /* щ */ || c == 0xFB /* ы */ ||
                      c == 0xFE /* ю */;
    return capital || wide ? 5 : 4;
}

int TextWidth(std::string_view text) {
    int width = 0;
    for (char c : text) width += CharWidth(static_cast<unsigned char>(c));
    return width;
}

// Characters a picture shows: "n_7" 7, "s20" 20, "d17" a date of ten.
int PictureChars(std::string_view picture) {
    if (picture.starts_with("d")) return 10;
    const std::size_t digits = picture.find_first_of("0123456789");
    if (digits == std::string_view::npos) return 10;
    return std::atoi(std::string(picture.substr(digits)).c_str());
}

int EntryWidth(std::string_view picture) {
    return PictureChars(picture) * 4 + 8;
}

int ButtonWidth(const ControlSpec& button) {
    if (!button.icon.empty()) return kIconButtonWidth;
    return std::max(kButtonWidth, TextWidth(button.text) + 12);
}

// The width a control of the top strip wants.
int StripWidth(const ControlSpec& control) {
    switch (control.kind) {
        case ControlKind::Button:
            return ButtonWidth(control);
        case ControlKind::Entry:
            return EntryWidth(control.picture);
        case ControlKind::String:
            return control.use.empty() ? TextWidth(control.text) + 2 : EntryWidth(control.picture);
        default:
            return TextWidth(control.text) + 2;
    }
}

// Places a control of a row that is `height` high at `y`: buttons take the whole row, entries
// their own height, texts are centred in it.
DialogRect InRow(const ControlSpec& control, int x, int y, int width, int height) {
    const int own = control.kind == ControlKind::Button  ? height
                    : control.kind == ControlKind::Entry ? kEntryHeight
                                                         : 10;
    return {x, y + (height - own) / 2, width, own};
}

bool Contains(const std::vector<int>& numbers, int number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

struct ListParts {
    std::vector<int> strip;       // the window's further controls, buttons first
    std::vector<int> tabButtons;  // buttons held by a tab
};

ListParts SortListParts(const WindowStructure& window, const ListRoles& roles) {
    ListParts parts;
    std::vector<int> others;
    for (int number = 1; number <= window.ControlCount(); ++number) {
        const ControlSpec& control = window.Control(number);
        if (control.kind == ControlKind::List || control.kind == ControlKind::Sheet ||
            control.kind == ControlKind::Tab || number == roles.close ||
            Contains(roles.rowButtons, number)) {
            continue;
        }
        if (control.parent != 0) {
            parts.tabButtons.push_back(number);
        } else if (control.kind == ControlKind::Button) {
            parts.strip.push_back(number);
        } else {
            others.push_back(number);
        }
    }
    parts.strip.insert(parts.strip.end(), others.begin(), others.end());
    return parts;
}

// The width the tabs of a sheet take side by side.
int TabsWidth(const WindowStructure& window, int sheet) {
    int width = 0;
    for (int tab : window.ChildrenOf(sheet)) width += TextWidth(window.Control(tab).text) + 16;
    return width;
}

int RowWidth(const WindowStructure& window, const std::vector<int>& buttons) {
    int width = 0;
    for (int number : buttons) width += ButtonWidth(window.Control(number)) + kGap;
    return width;
}

// One tab's rows down `page`: prompts in a column as wide as the widest (as far as the entries
// leave room), entries beside them, look-up buttons after the entries.
void PlaceRows(WindowStructure& window, const std::vector<FormRow>& rows, const DialogRect& page) {
    if (rows.empty()) return;
    auto at = [&window](int number) -> DialogRect& { return window.controls[number - 1].at; };
    auto promptWidth = [&window](const FormRow& row) {
        return TextWidth(window.Control(row.prompt).text) + 4;
    };
    int widest = 0;
    for (const FormRow& row : rows) widest = std::max(widest, promptWidth(row));
    const int promptColumn = std::min(widest, page.width - kGap - kMinEntryColumn);
    const int entryX = page.x + promptColumn + kGap;
    const int right = page.x + page.width;
    const int room = page.height / static_cast<int>(rows.size());
    // A prompt wider than its column takes two lines where the tab has the room.
    const bool twoLines = widest > promptColumn && room >= kTwoLinePitch;
    const int pitch = twoLines ? kTwoLinePitch : std::min(kMaxFormRowPitch, room);
    const int rowHeight = std::min(kEntryHeight, pitch - 1);
    int y = page.y;
    for (const FormRow& row : rows) {
        const int lookupSpace = row.lookup != 0 ? kLookupWidth + 2 : 0;
        const int entryWidth =
            std::min(EntryWidth(window.Control(row.entry).picture), right - entryX - lookupSpace);
        const bool wraps = twoLines && promptWidth(row) > promptColumn;
        at(row.prompt) = {page.x, y, promptColumn, wraps ? pitch - 2 : rowHeight};
        at(row.entry) = {entryX, y, entryWidth, rowHeight};
        if (row.lookup != 0) at(row.lookup) = {entryX + entryWidth + 2, y, kLookupWidth, rowHeight};
        y += pitch;
    }
}

// As wide as the list's columns want, within bounds, and as its tabs, strip and buttons need.
int ListWindowWidth(const WindowStructure& window, const ListRoles& roles, const ListParts& parts) {
    int stripWidth = 0;
    for (int number : parts.strip) stripWidth += StripWidth(window.Control(number)) + kGap;
    const int rowWidth =
        RowWidth(window, parts.tabButtons) + kGap + RowWidth(window, roles.rowButtons);
    int columns = 0;
    for (const runtime::ListColumn& column : window.Control(1).format.columns) {
        columns += column.width;
    }
    const int wanted = std::min(columns + kListChrome + 2 * kInset, kMaxListWindowWidth);
    const int needed = std::max({rowWidth + 2 * kInset, TabsWidth(window, roles.sheet), stripWidth,
                                 kMinListWindowWidth - 2 * kMargin});
    return std::max(wanted, needed) + 2 * kMargin;
}

}  // namespace

void LayOutList(WindowStructure& window, const ListRoles& roles) {
    const ListParts parts = SortListParts(window, roles);
    auto at = [&window](int number) -> DialogRect& { return window.controls[number - 1].at; };
    const int width = ListWindowWidth(window, roles, parts);

    int y = kMargin;
    int x = kMargin;
    for (int number : parts.strip) {
        const ControlSpec& control = window.Control(number);
        at(number) = InRow(control, x, y, StripWidth(control), kStripHeight);
        x += StripWidth(control) + kGap;
    }
    if (!parts.strip.empty()) y += kStripHeight + kGap;

    const DialogRect sheet{kMargin, y, width - 2 * kMargin,
                           kTabBar + kInset + kListHeight + kGap + kButtonHeight + kInset};
    at(roles.sheet) = sheet;
    at(1) = {sheet.x + kInset, sheet.y + kTabBar + kInset, sheet.width - 2 * kInset, kListHeight};
    const int rowY = at(1).y + kListHeight + kGap;
    x = sheet.x + kInset;
    for (int number : parts.tabButtons) {
        at(number) = {x, rowY, ButtonWidth(window.Control(number)), kButtonHeight};
        x += at(number).width + kGap;
    }
    x = sheet.x + sheet.width - kInset - RowWidth(window, roles.rowButtons) + kGap;
    for (int number : roles.rowButtons) {
        at(number) = {x, rowY, ButtonWidth(window.Control(number)), kButtonHeight};
        x += at(number).width + kGap;
    }
    const int closeY = sheet.y + sheet.height + kGap;
    const int closeWidth = ButtonWidth(window.Control(roles.close));
    at(roles.close) = {width - kMargin - closeWidth, closeY, closeWidth, kButtonHeight};
    window.at.width = width;
    window.at.height = closeY + kButtonHeight + kMargin;
}

void LayOutForm(WindowStructure& window, const std::vector<FormRow>& rows, int ok, int cancel) {
    auto at = [&window](int number) -> DialogRect& { return window.controls[number - 1].at; };
    const int width = window.at.width;
    const int buttonsY = window.at.height - kMargin - kButtonHeight;
    at(cancel) = {width - kMargin - kButtonWidth, buttonsY, kButtonWidth, kButtonHeight};
    at(ok) = {at(cancel).x - kGap - kButtonWidth, buttonsY, kButtonWidth, kButtonHeight};
    const DialogRect sheet{kMargin, kMargin, width - 2 * kMargin, buttonsY - kGap - kMargin};
    const DialogRect page{sheet.x + 2 * kInset, sheet.y + kTabBar + kInset,
                          sheet.width - 4 * kInset, sheet.height - kTabBar - 2 * kInset};
    for (int number = 1; number <= window.ControlCount(); ++number) {
        const ControlKind kind = window.Control(number).kind;
        if (kind == ControlKind::Sheet) at(number) = sheet;
        if (kind != ControlKind::Tab) continue;
        std::vector<FormRow> onTab;
        for (const FormRow& row : rows) {
            if (window.Control(row.entry).parent == number) onTab.push_back(row);
        }
        PlaceRows(window, onTab, page);
    }
}

}  // namespace app::procedures
