/*
 * Tests CheckWindowStructure's rules, WindowStructure's child and label lookup, ListColumn's
 * heading placement and the registry of structures. A control's parent is the 1-based position of
 * an earlier control, and 0 stands for the window. The expected fault texts name a control by its
 * 1-based position. Each registry test clears the registry afterwards.
 */
#include "runtime/window_structure.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

// The parent defaults to 0, which places the control directly in the window.
ControlSpec Make(ControlKind kind, int parent = 0, std::string text = {}) {
    ControlSpec control;
    control.kind = kind;
    control.parent = parent;
    control.text = std::move(text);
    return control;
}

// An empty list of widths gives a list with no columns, which the check refuses.
ControlSpec ListOf(std::vector<int> widths) {
    ControlSpec list = Make(ControlKind::List);
    for (int width : widths) {
        ListColumn column;
        column.width = width;
        list.format.columns.push_back(column);
    }
    return list;
}

WindowStructure WithControls(std::vector<ControlSpec> controls) {
    WindowStructure structure;
    structure.controls = std::move(controls);
    return structure;
}

// Clearing after each test keeps one test's registrations from being refused as duplicates in the
// next.
class RegistryTest : public ::testing::Test {
  protected:
    void TearDown() override { ClearWindowStructuresForTesting(); }
};

TEST(WindowStructureCheck, SoundStructuresPass) {
    using K = ControlKind;
    // Control 1 is the menu bar and menu 2 sits in it. Item 3, separator 4 and submenu 5 sit in
    // menu 2, and item 6 sits in submenu 5.
    const WindowStructure frame =
        WithControls({Make(K::MenuBar), Make(K::Menu, 1, "&File"), Make(K::Item, 2),
                      Make(K::Separator, 2), Make(K::Menu, 2, "sub"), Make(K::Item, 5)});
    // An empty answer means the structure has no fault.
    EXPECT_EQ(CheckWindowStructure(frame), "");
    // List 1, button 2 and sheet 3 sit in the window. Tab 4 holds button 5, and tab 6 holds entry
    // 7.
    const WindowStructure browse =
        WithControls({ListOf({59, 85}), Make(K::Button), Make(K::Sheet), Make(K::Tab, 3),
                      Make(K::Button, 4), Make(K::Tab, 3), Make(K::Entry, 6)});
    EXPECT_EQ(CheckWindowStructure(browse), "");
}

TEST(WindowStructureCheck, FaultsNameTheControl) {
    using K = ControlKind;
    // Each case holds one fault. A parent of 2 for control 1, the control itself as parent, and -1
    // all fail as "not an earlier control".
    struct Case {
        const char* what;
        WindowStructure structure;
        std::string fault;
    } cases[] = {
        {"parent after the control", WithControls({Make(K::Item, 2), Make(K::MenuBar)}),
         "control 1: its parent is not an earlier control"},
        {"parent is itself", WithControls({Make(K::Sheet, 1)}),
         "control 1: its parent is not an earlier control"},
        {"negative parent", WithControls({Make(K::Button, -1)}),
         "control 1: its parent is not an earlier control"},
        {"item in the window", WithControls({Make(K::Item)}),
         "control 1: must sit in the menu bar or a menu"},
        {"item in a sheet", WithControls({Make(K::Sheet), Make(K::Item, 1)}),
         "control 2: must sit in the menu bar or a menu"},
        {"tab in the window", WithControls({Make(K::Tab)}), "control 1: must sit in a sheet"},
        {"button in a menu", WithControls({Make(K::MenuBar), Make(K::Button, 1)}),
         "control 2: must sit in the window or a tab"},
        {"button in a sheet, not a tab", WithControls({Make(K::Sheet), Make(K::Button, 1)}),
         "control 2: must sit in the window or a tab"},
        {"menu bar in a tab", WithControls({Make(K::Sheet), Make(K::Tab, 1), Make(K::MenuBar, 2)}),
         "control 3: must sit in the window"},
        {"two menu bars", WithControls({Make(K::MenuBar), Make(K::MenuBar)}),
         "control 2: a second menu bar"},
        {"list without columns", WithControls({ListOf({})}), "control 1: has no columns"},
        {"column of width 0", WithControls({ListOf({10, 0})}),
         "control 1: has a column without width"},
    };
    for (const Case& c : cases) {
        // The trace names the failing case in the test output, since all the cases share one
        // assertion.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckWindowStructure(c.structure), c.fault);
    }
}

TEST(WindowStructure, ChildrenInOrderAndLabels) {
    using K = ControlKind;
    WindowStructure structure = WithControls(
        {Make(K::Sheet), Make(K::Tab, 1), Make(K::Button), Make(K::Tab, 1), Make(K::Entry, 2)});
    structure.controls[4].label = "KodSudna";
    EXPECT_EQ(structure.ChildrenOf(0), (std::vector<int>{1, 3}));
    EXPECT_EQ(structure.ChildrenOf(1), (std::vector<int>{2, 4}));
    // Control 3 is the button, which has no children.
    EXPECT_EQ(structure.ChildrenOf(3), std::vector<int>{});
    EXPECT_EQ(structure.FindLabel("KodSudna"), 5);
    // Labels match exactly, so the lowercase form is not found and 0 comes back.
    EXPECT_EQ(structure.FindLabel("kodsudna"), 0);
}

TEST(ListColumnPlacement, HeadingFollowsTheDataUnlessItHasItsOwn) {
    ListColumn column;
    column.data = {ColumnAlignment::Decimal, 4};
    EXPECT_EQ(column.EffectiveHeadingPlacement(), (ColumnPlacement{ColumnAlignment::Decimal, 4}));
    // An explicit heading placement replaces the one taken from the data.
    column.headingPlacement = ColumnPlacement{ColumnAlignment::Centre, 0};
    EXPECT_EQ(column.EffectiveHeadingPlacement(), (ColumnPlacement{ColumnAlignment::Centre, 0}));
}

TEST_F(RegistryTest, FindsByModuleAndNameExactly) {
    WindowStructure first;
    first.caption = "first";
    WindowStructure second;
    second.caption = "second";
    // The same structure name in two modules is kept as two separate entries.
    ASSERT_EQ(RegisterWindowStructure("tessik$tessik002", "P1$QUICKWINDOW", first), "");
    ASSERT_EQ(RegisterWindowStructure("tessik$tessik005", "P1$QUICKWINDOW", second), "");

    auto found = FindWindowStructure("tessik$tessik005", "P1$QUICKWINDOW");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->caption, "second");
    EXPECT_EQ(FindWindowStructure("tessik$tessik002", "P1$QUICKWINDOW")->caption, "first");
    EXPECT_EQ(FindWindowStructure("tessik$tessik003", "P1$QUICKWINDOW"), nullptr);
    // Lookup matches names exactly, so a change of case finds nothing.
    EXPECT_EQ(FindWindowStructure("tessik$tessik002", "p1$quickwindow"), nullptr);
}

TEST_F(RegistryTest, RefusesDuplicatesAndUnsoundStructures) {
    WindowStructure first;
    first.caption = "first";
    ASSERT_EQ(RegisterWindowStructure("m", "S", first), "");
    WindowStructure again;
    again.caption = "again";
    // A duplicate is refused with its module and name as a prefix, and the first registration
    // stays in place.
    EXPECT_EQ(RegisterWindowStructure("m", "S", again), "m S: already registered");
    EXPECT_EQ(FindWindowStructure("m", "S")->caption, "first");

    // An unsound structure is refused with the check's fault after the module and name, and
    // nothing is registered.
    EXPECT_EQ(RegisterWindowStructure("m", "T", WithControls({Make(ControlKind::Tab)})),
              "m T: control 1: must sit in a sheet");
    EXPECT_EQ(FindWindowStructure("m", "T"), nullptr);
}

}  // namespace
}  // namespace runtime
