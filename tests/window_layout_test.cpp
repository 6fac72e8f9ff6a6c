// The layout of every browse, selection list and update form as its structure gives it: each
// window is opened once as the user opens it (a list from the menu, its form by "&Добавить"),
// then every structure is checked against what a user must be able to see: each control inside
// its window, no two controls shown at once covering each other (a sheet holds what lies on it;
// controls of different tabs are never shown together), what a sheet holds below its tabs, each
// prompt before its entry, and the forms' "OK" and "Отменить" at the bottom right, 45 by 14.
#include <string>

#include "runtime/window_structure.h"
#include "tests/lists_fixture.h"

namespace app::procedures {
namespace {

using runtime::ControlKind;
using runtime::DialogRect;
using runtime::WindowStructure;

// One list reached from the menu: its procedure, its caption, the module its structure is filed
// under, its close button, and the caption, module and OK button of its insert form.
struct BrowseCase {
    void (*browse)();
    const char* caption;
    const char* module;
    int close;
    const char* formCaption;  // of the insert form
    const char* formModule;
    // The form's OK control. The test takes "Отменить" to be the next control, ok + 1.
    int ok;
};

const BrowseCase kBrowses[] = {
    {BrowseDol, "Список должностей", "tessik$tessik002", 9, "Добаление записи в файл Dol .",
     "tessik$tessik001", 9},
    {BrowseFIO, "Списокфамилий", "tessik$tessik005", 8, "Запись будет добавлена  (New)",
     "tessik$tessik004", 27},
    {BrowsePortu, "Список портов", "tessik$tessik007", 8, "Добаление записи в файл Portu .",
     "tessik$tessik006", 9},
    {BrowseSuda, "Список судов", "tessik$tessik009", 9, "Добаление записи в файл Suda .",
     "tessik$tessik008", 11},
    {BrowseTipuSudov, "Список типов судов", "tessik$tessik011", 9,
     "Добаление записи в файл TipuSudov .", "tessik$tessik010", 15},
    {BrowseBazaFIO, "Список судовых ролей", "tessik$tessik021", 11,
     "Добаление записи в файл BazaFIO .", "tessik$tessik020", 36},
    {BrowseShapkaBazuSudovoiRoli, "Список судов", "tessik$tessik023", 10,
     "Добаление записи в файл ShapkaBazuSudov", "tessik$tessik024", 40},
};

struct SelectCase {
    void (*list)();
    const char* caption;
    const char* module;
    int close;
};

// Selection lists, opened with kSelectRecord. They have no form to check.
const SelectCase kSelects[] = {
    {SelectFIO, "Выбор записи в файле фамилии", "tessik$tessik019", 6},
    {SelectSuda, "Выбор записи судна", "tessik$tessik022", 7},
};

// Edges count as inside. For example, {0,0,10,10} lies inside {0,0,10,10}.
bool Inside(const DialogRect& inner, const DialogRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Rectangles that only share an edge do not overlap. For a = {0,0,10,10} and b = {10,0,5,5}, the
// test b.x < a.x + a.width becomes 10 < 10, which is false.
bool Overlap(const DialogRect& a, const DialogRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Where a sheet shows what it holds: below its tabs.
DialogRect Page(DialogRect sheet) {
    // The tab strip's height, taken off the top of the sheet. For example, the sheet {5,20,100,80}
    // gives the page {5,34,100,66}.
    constexpr int kTabs = 14;
    sheet.y += kTabs;
    sheet.height -= kTabs;
    return sheet;
}

// Labels a control in failure messages by its number and text.
std::string Name(const WindowStructure& window, int number) {
    return "control " + std::to_string(number) + " (" + window.Control(number).text + ")";
}

// The tab a control lies on, 0 for the window's own controls.
int TabOf(const WindowStructure& window, int number) {
    // Only a direct parent of kind Tab counts. A control whose parent is of any other kind gets 0.
    const int parent = window.Control(number).parent;
    return parent != 0 && window.Control(parent).kind == ControlKind::Tab ? parent : 0;
}

// Tabs, menu bars, menus, items and separators have no rectangle that is checked. Every other kind
// does.
bool IsPlaced(ControlKind kind) {
    return kind != ControlKind::Tab && kind != ControlKind::MenuBar && kind != ControlKind::Menu &&
           kind != ControlKind::Item && kind != ControlKind::Separator;
}

void ExpectSoundLayout(const WindowStructure& window) {
    // The window's client area, starting at 0,0. Control positions are compared against it, so
    // they are taken as relative to the window.
    const DialogRect client{0, 0, window.at.width, window.at.height};
    for (int a = 1; a <= window.ControlCount(); ++a) {
        const auto& first = window.Control(a);
        if (!IsPlaced(first.kind)) continue;
        EXPECT_GT(first.at.width, 0) << Name(window, a);
        EXPECT_GT(first.at.height, 0) << Name(window, a);
        EXPECT_TRUE(Inside(first.at, client)) << Name(window, a) << " outside its window";
        if (const int tab = TabOf(window, a); tab != 0) {
            // The tab's own parent is taken to be its sheet. The control must lie on that sheet's
            // page, below the tabs.
            EXPECT_TRUE(Inside(first.at, Page(window.Control(window.Control(tab).parent).at)))
                << Name(window, a) << " off its tab's page";
        }
        // Checks each pair once, with b always after a.
        for (int b = a + 1; b <= window.ControlCount(); ++b) {
            const auto& second = window.Control(b);
            if (!IsPlaced(second.kind)) continue;
            // A sheet holding a control is not covering it. Instead, the held control must lie
            // below the sheet's tabs, and the overlap check is skipped.
            const bool firstHolds = first.kind == ControlKind::Sheet && Inside(second.at, first.at);
            const bool secondHolds =
                second.kind == ControlKind::Sheet && Inside(first.at, second.at);
            if (firstHolds || secondHolds) {
                const int held = firstHolds ? b : a;
                const DialogRect& sheet = firstHolds ? first.at : second.at;
                EXPECT_TRUE(Inside(window.Control(held).at, Page(sheet)))
                    << Name(window, held) << " covers the tabs";
                continue;
            }
            const int tabA = TabOf(window, a);
            const int tabB = TabOf(window, b);
            // Controls on two different tabs are never shown together, so they may overlap. A
            // control on a tab is still checked against the window's own controls, which have tab
            // 0.
            if (tabA != 0 && tabB != 0 && tabA != tabB) continue;
            EXPECT_FALSE(Overlap(first.at, second.at))
                << Name(window, a) << " covers " << Name(window, b);
        }
    }
}

void ExpectFormRules(const WindowStructure& form, int ok) {
    const int cancel = ok + 1;
    for (int button : {ok, cancel}) {
        // Both buttons must be exactly 45 wide and 14 high.
        EXPECT_EQ(form.Control(button).at.width, 45) << Name(form, button);
        EXPECT_EQ(form.Control(button).at.height, 14) << Name(form, button);
    }
    const DialogRect& okAt = form.Control(ok).at;
    const DialogRect& cancelAt = form.Control(cancel).at;
    EXPECT_EQ(okAt.y, cancelAt.y);
    EXPECT_LT(okAt.x, cancelAt.x) << "OK stands left of Отменить";
    // Uses integer division. A form 300 wide needs OK to start right of x 150.
    EXPECT_GT(okAt.x, form.at.width / 2) << "the buttons stand at the right";
    for (int number = 1; number <= form.ControlCount(); ++number) {
        const auto& control = form.Control(number);
        // Every other control except tabs must end at or above the top of the buttons. For
        // example, a control at y 100 that is 14 high needs okAt.y to be at least 114.
        if (number != ok && number != cancel && control.kind != ControlKind::Tab) {
            EXPECT_LE(control.at.y + control.at.height, okAt.y) << Name(form, number) << " below";
        }
        if (control.kind != ControlKind::Entry) continue;
        // The prompt is the control just before the entry, or else the one before that. For entry
        // 6, if control 5 is not a prompt, control 4 must be. The ASSERT ends the check at the
        // first entry that has no prompt.
        const int prompt =
            form.Control(number - 1).kind == ControlKind::Prompt ? number - 1 : number - 2;
        ASSERT_EQ(form.Control(prompt).kind, ControlKind::Prompt) << Name(form, number);
        EXPECT_EQ(form.Control(prompt).at.y, control.at.y) << Name(form, prompt);
        // The prompt's right edge must be at or left of where the entry begins.
        EXPECT_LE(form.Control(prompt).at.x + form.Control(prompt).at.width, control.at.x)
            << Name(form, prompt) << " stands before its entry";
    }
}

// Found by module name. The test opens each window before looking it up and asserts that the
// result is not null before using it.
std::shared_ptr<const WindowStructure> Structure(const char* module) {
    return runtime::FindWindowStructure(module, kQuickWindow);
}

class WindowLayoutTest : public ListsTest {};

TEST_F(WindowLayoutTest, EveryListAndFormShowsAllItsControlsUncovered) {
    for (const BrowseCase& browse : kBrowses) {
        SCOPED_TRACE(browse.module);
        Start(browse.browse);
        const runtime::WindowId list = ui->WaitForWindow(Runtime(browse.caption));
        ASSERT_NE(list, 0u);
        // Control 2 opens the insert form. Pressing ok + 1, "Отменить", closes it without saving,
        // and the list's own close button ends it.
        ASSERT_TRUE(ui->PressButton(list, 2));
        const runtime::WindowId form = ui->WaitForWindow(FormCaption(browse.formCaption));
        ASSERT_NE(form, 0u);
        ASSERT_TRUE(ui->PressButton(form, browse.ok + 1));
        ASSERT_TRUE(ui->WaitUntilClosed(form));
        ASSERT_TRUE(ui->PressButton(list, browse.close));
        Finish();
        // Both structures must exist before they are dereferenced below.
        ASSERT_TRUE(Structure(browse.module));
        ASSERT_TRUE(Structure(browse.formModule));
        ExpectSoundLayout(*Structure(browse.module));
        {
            // Adds the form's module to the trace, so a failure names the form rather than only
            // its list.
            SCOPED_TRACE(browse.formModule);
            ExpectSoundLayout(*Structure(browse.formModule));
            ExpectFormRules(*Structure(browse.formModule), browse.ok);
        }
    }
    for (const SelectCase& select : kSelects) {
        SCOPED_TRACE(select.module);
        // Opened as a selection list, and closed at once with its close button.
        Start(select.list, classlib::kSelectRecord);
        const runtime::WindowId list = ui->WaitForWindow(Runtime(select.caption));
        ASSERT_NE(list, 0u);
        ASSERT_TRUE(ui->PressButton(list, select.close));
        Finish();
        ASSERT_TRUE(Structure(select.module));
        ExpectSoundLayout(*Structure(select.module));
    }
}

}  // namespace
}  // namespace app::procedures
