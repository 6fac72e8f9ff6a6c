/*
 * Tests a Window built from a five-control form. Properties default to the structure, and
 * overrides from the program are reported to an observer. Program variables are bound by use name
 * and displayed, and user input and program-set choice and focus are applied. Recorder turns each
 * observer callback into a text line so a test can compare the whole sequence. Changes made by the
 * program reach the observer, but changes applied as user input do not.
 */
#include "runtime/window.h"

#include <gtest/gtest.h>

#include "runtime/tests/text_variable.h"

namespace runtime {
namespace {

using testing::TextVariable;

// Each line holds the callback kind, then the control and then the value, so the order of calls
// can be checked.
struct Recorder : WindowObserver {
    std::vector<std::string> calls;
    void PropertyChanged(int control, int property, const std::string& value) override {
        calls.push_back("prop " + std::to_string(control) + " " + std::to_string(property) + " " +
                        value);
    }
    void ScreenValueChanged(int control, const std::string& value) override {
        calls.push_back("value " + std::to_string(control) + " " + value);
    }
    void ChoiceChanged(int control, int choice) override {
        calls.push_back("choice " + std::to_string(control) + " " + std::to_string(choice));
    }
    void FocusChanged(int control) override { calls.push_back("focus " + std::to_string(control)); }
};

// A form-like window: 1 entry of Kod, 2 string of Kod too, 3 sheet, 4 tab, 5 button.
std::shared_ptr<const WindowStructure> FormStructure() {
    auto structure = std::make_shared<WindowStructure>();
    structure->caption = "Caption";
    structure->at = {10, 20, 200, 100};
    auto add = [&](ControlKind kind, int parent, std::string text, std::string use) {
        ControlSpec control;
        control.kind = kind;
        control.parent = parent;
        control.text = std::move(text);
        control.use = std::move(use);
        // Every control shares the same place, so any control's width reads 30.
        control.at = {1, 2, 30, 12};
        structure->controls.push_back(control);
    };
    add(ControlKind::Entry, 0, "", "Kod");
    add(ControlKind::String, 0, "", "Kod");
    add(ControlKind::Sheet, 0, "", "");
    add(ControlKind::Tab, 3, "Tab", "");
    add(ControlKind::Button, 4, "&OK", "");
    return structure;
}

class WindowTest : public ::testing::Test {
  protected:
    // A new window is built for each test, so no override or binding carries over between tests.
    Window window{FormStructure()};
    Recorder recorder;
    TextVariable kod;
};

// Control 0 is the window itself, so it shows the caption and the structure's size. Control 6 lies
// beyond the five controls and -1 is negative, so both give an empty text.
TEST_F(WindowTest, PropertiesDefaultToTheStructure) {
    struct Case {
        int control;
        int property;
        std::string value;
    } cases[] = {
        {0, prop::kText, "Caption"}, {5, prop::kText, "&OK"}, {0, prop::kWidth, "200"},
        {0, prop::kHeight, "100"},   {5, prop::kWidth, "30"}, {0, prop::kTimer, ""},
        {0, prop::kAcceptAll, ""},   {6, prop::kText, ""},    {-1, prop::kText, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + " " + std::to_string(c.property));
        EXPECT_EQ(window.Property(c.control, c.property), c.value);
    }
    EXPECT_FALSE(window.AcceptAll());
}

TEST_F(WindowTest, SetPropertyOverridesAndTellsTheObserver) {
    window.SetObserver(&recorder);
    window.SetProperty(0, prop::kText, "New");
    window.SetProperty(0, prop::kTimer, "10");
    // Control 9 does not exist, so this call changes nothing and produces no observer call; three
    // calls are expected.
    window.SetProperty(9, prop::kText, "ignored");
    window.SetAcceptAll(true);
    EXPECT_EQ(window.Property(0, prop::kText), "New");
    EXPECT_EQ(window.NumericProperty(0, prop::kTimer), 10);
    EXPECT_TRUE(window.AcceptAll());
    EXPECT_EQ(window.Property(9, prop::kText), "");
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"prop 0 31744 New", "prop 0 31878 10", "prop 0 31804 1"}));
}

TEST_F(WindowTest, DisplayShowsEveryBoundControl) {
    // Bind answers how many controls use the name: controls 1 and 2 both use Kod. An unknown or
    // empty name binds none.
    EXPECT_EQ(window.Bind("Kod", kod), 2);
    EXPECT_EQ(window.Bind("Nothing", kod), 0);
    EXPECT_EQ(window.Bind("", kod), 0);
    EXPECT_TRUE(window.IsBound(1));
    EXPECT_FALSE(window.IsBound(3));
    kod.value = "42";
    window.SetObserver(&recorder);
    // Display reads the variable once for each bound control and reports each new screen value.
    window.DisplayControls();
    EXPECT_EQ(window.ScreenValue(1), "42");
    EXPECT_EQ(window.ScreenValue(2), "42");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"value 1 42", "value 2 42"}));
}

TEST_F(WindowTest, UserInputReachesTheVariableWithoutEcho) {
    ASSERT_EQ(window.Bind("Kod", kod), 2);
    window.SetObserver(&recorder);
    // User input goes through the variable's Write and updates only the control that was typed in,
    // with no observer call. Control 12 does not exist.
    window.ApplyUserValue(1, "7");
    window.ApplyUserChoice(3, 2);
    window.ApplyUserFocus(5);
    window.ApplyUserValue(12, "lost");
    EXPECT_EQ(kod.value, "7");
    EXPECT_EQ(window.ScreenValue(1), "7");
    EXPECT_EQ(window.ScreenValue(2), "") << "the other control shows it after the next display";
    EXPECT_EQ(window.ControlChoice(3), 2);
    EXPECT_EQ(window.FocusedControl(), 5);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(WindowTest, ChoiceAndFocusFromTheProgram) {
    // A sheet starts on tab 1, while an entry has no choice and reads 0.
    EXPECT_EQ(window.ControlChoice(3), 1) << "a sheet opens on its first tab";
    EXPECT_EQ(window.ControlChoice(1), 0);
    window.SetObserver(&recorder);
    window.SetControlChoice(3, 2);
    window.Select(1);
    // Control 99 does not exist, so focus stays on 1 and no call is recorded.
    window.Select(99);
    EXPECT_EQ(window.ControlChoice(3), 2);
    EXPECT_EQ(window.FocusedControl(), 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"choice 3 2", "focus 1"}));
}

}  // namespace
}  // namespace runtime
