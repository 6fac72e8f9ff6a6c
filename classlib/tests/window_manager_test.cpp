// The window manager's run, its handlers and result codes, its components (toolbar, resizer),
// and window placement through the INI manager; windows run on runtime threads and a test acts
// as the user through the headless backend.
#include "classlib/window_manager.h"

#include <gtest/gtest.h>

#include <functional>

#include "classlib/tests/ini_test_support.h"
#include "classlib/toolbar_manager.h"
#include "classlib/window_placement.h"
#include "classlib/window_resizer.h"
#include "runtime/event_numbers.h"
#include "runtime/headless_backend.h"
#include "runtime/threads.h"
#include "testsupport/journal.h"

namespace classlib {
namespace {

using runtime::ControlKind;

constexpr const char* kModule = "test$windowmanager";

// "Form": 1 entry, 2 OK button, 3 cancel button, 4 list; designed 200 x 100 dialog units.
void RegisterForm() {
    // Registration is per process, so the first test's SetUp registers the structure and every
    // later test finds it and returns here, each test seeing the same form.
    if (runtime::FindWindowStructure(kModule, "FORM")) return;
    runtime::WindowStructure form;
    form.caption = "Form";
    // The form is designed at 10,10 with a size of 200 by 100 dialog units, the size the resizer
    // test measures its proportions against.
    form.at = {10, 10, 200, 100};
    auto add = [&form](ControlKind kind, runtime::DialogRect at) {
        runtime::ControlSpec control;
        control.kind = kind;
        control.at = at;
        // Only the list gets a column, one 40 units wide; the other kinds are added with an empty
        // format.
        if (kind == ControlKind::List) {
            runtime::ListColumn column;
            column.width = 40;
            control.format.columns.push_back(column);
        }
        form.controls.push_back(control);
    };
    // Controls are added in the order the header comment numbers them (1 entry, 2 OK, 3 cancel, 4
    // list), and the tests press and validate them by those numbers.
    add(ControlKind::Entry, {10, 10, 60, 12});
    add(ControlKind::Button, {100, 80, 40, 14});
    add(ControlKind::Button, {150, 80, 40, 14});
    add(ControlKind::List, {10, 30, 180, 40});
    // An empty string answers a registration that worked; a failed ASSERT here returns from
    // RegisterForm only, not from the test that called SetUp.
    ASSERT_EQ(runtime::RegisterWindowStructure(kModule, "FORM", std::move(form)), "");
}

using testsupport::Journal;

// Records what happens to it; every handler calls the base and answers its result.
class TestManager : public WindowManager {
  public:
    using Setup = std::function<void(TestManager&, runtime::WindowObject&)>;
    // The journal and window are held by reference; in StartForm both outlive the manager, which
    // lives on the same thread's stack.
    TestManager(Journal& journal, runtime::WindowObject& window, int initialiseResult, Setup setup)
        : journal_(journal),
          window_(window),
          initialiseResult_(initialiseResult),
          setup_(std::move(setup)) {}

    // A nonzero initialiseResult returns before OpenWindow, so no window is opened and Run skips
    // its loop, as FailedInitialiseSkipsTheLoopButShutsDown expects; otherwise setup runs last,
    // with the window open.
    int Initialise() override {
        journal_.Add("Initialise");
        if (const int result = WindowManager::Initialise(); result != 0) return result;
        if (initialiseResult_ != 0) return initialiseResult_;
        FIRSTFIELD = 1;
        OKCONTROL = 2;
        // Control 3 ends the run with kRequestCancelled; the tests read it back from Run as
        // "response 2".
        RegisterCloseControl(3, kRequestCancelled);
        OpenWindow(window_);
        if (setup_) setup_(*this, window_);
        return 0;
    }
    int ShutDown() override {
        const int result = WindowManager::ShutDown();
        // The " opened" suffix tells a normal run ("ShutDown 0 opened") from one whose Initialise
        // failed before opening ("ShutDown 0").
        journal_.Add("ShutDown " + std::to_string(result) + (OPENED ? " opened" : ""));
        return result;
    }
    int HandleEvent() override {
        // Each event is journaled as number/control before the base handles it, e.g. "1/3" for the
        // event raised by pressing control 3.
        const runtime::Event event = runtime::CurrentEvent();
        journal_.Add(std::to_string(event.number) + "/" + std::to_string(event.control));
        return WindowManager::HandleEvent();
    }
    void Reset(int force) override {
        journal_.Add("Reset " + std::to_string(force));
        // FORCEDRESET grows by `force` only when countsForcedResets is set, so just the accept-all
        // test opts into the deferred reset.
        if (countsForcedResets) FORCEDRESET += force;
        WindowManager::Reset(force);
    }

    // Counts every forced reset asked for, as a browse procedure does.
    bool countsForcedResets = false;

  private:
    Journal& journal_;
    runtime::WindowObject& window_;
    int initialiseResult_;
    Setup setup_;
};

class WindowManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterForm(); }

    // Runs a TestManager on a runtime thread; `setup` runs at the end of its Initialise, with
    // the window open, and may register components.
    int StartForm(int initialiseResult = 0, TestManager::Setup setup = {}) {
        // The lambda copies initialiseResult and setup; window and manager live on the runtime
        // thread's stack, and any component a setup registers must stay alive until Finish or
        // TearDown has waited for the thread.
        const int number = runtime::StartThread(
            [this, initialiseResult, setup] {
                auto window = runtime::WindowObject::Create(kModule, "FORM");
                TestManager manager(journal, *window, initialiseResult, setup);
                const int response = manager.Run();
                journal.Add("response " + std::to_string(response));
                // Calling the base ShutDown a second time after Run journals its answer; the tests
                // expect 5 here, unlike the 0 of the call made inside Run.
                journal.Add("ShutDown again " + std::to_string(manager.WindowManager::ShutDown()));
            },
            0);
        // Keeping the thread number lets TearDown wait for it even when a failed ASSERT leaves the
        // test before Finish.
        threads.push_back(number);
        return number;
    }
    void TearDown() override {
        // After Finish the list is empty, so only threads a test left unfinished are waited for
        // here.
        for (int number : threads) runtime::WaitForThreadEnd(number);
    }
    void Finish() {
        // Waiting before the journal is read makes it complete; clearing keeps TearDown from
        // waiting on the same threads again.
        for (int number : threads) runtime::WaitForThreadEnd(number);
        threads.clear();
    }

    // Declared first, the headless backend is destroyed last, and TearDown has already waited for
    // every thread before any member goes.
    runtime::ScopedHeadlessBackend ui;
    Journal journal;
    std::vector<int> threads;
};

// Pressing control 3 journals 1/3 and then 513/0, ShutDown runs with the window opened, and Run
// answers 2, the kRequestCancelled given to RegisterCloseControl.
TEST_F(WindowManagerTest, CloseControlEndsWithItsResponse) {
    StartForm();
    const runtime::WindowId form = ui->WaitForWindow("Form");
    ASSERT_TRUE(ui->PressButton(form, 3));
    Finish();
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"Initialise", "515/0", "1/3", "513/0", "ShutDown 0 opened",
                                        "response 2", "ShutDown again 5"}));
    // By the time the thread has ended, the backend no longer has the window open.
    EXPECT_FALSE(ui->IsOpen(form));
}

// Pressing OK (control 2) journals its own 1/2, then events for the entry (1) and the list (4) in
// order, skipping both buttons, then 549/0 and the close; Run answers 1.
TEST_F(WindowManagerTest, OkValidatesEveryFieldAndCompletes) {
    StartForm();
    const runtime::WindowId form = ui->WaitForWindow("Form");
    ASSERT_TRUE(ui->PressButton(form, 2));
    Finish();
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"Initialise", "515/0", "1/2", "1/1", "1/4",
                                                         "549/0", "513/0", "ShutDown 0 opened",
                                                         "response 1", "ShutDown again 5"}));
}

TEST_F(WindowManagerTest, ClosingWithoutResponseCancels) {
    StartForm();
    ASSERT_TRUE(ui->RequestClose(ui->WaitForWindow("Form")));
    Finish();
    // The journal's last line is "ShutDown again 5", so Run's answer is the one before it.
    EXPECT_EQ(journal.Lines()[journal.Lines().size() - 2], "response 2");
}

TEST_F(WindowManagerTest, FailedInitialiseSkipsTheLoopButShutsDown) {
    StartForm(/*initialiseResult=*/1);
    Finish();
    // With Initialise answering 1 there are no event lines, ShutDown still runs without " opened",
    // and Run answers 2.
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"Initialise", "ShutDown 0", "response 2",
                                                         "ShutDown again 5"}));
    EXPECT_TRUE(ui->OpenCaptions().empty());
}

TEST_F(WindowManagerTest, ResetIsSkippedInAcceptAllMode) {
    struct Counter : WindowComponent {
        std::vector<int>* resets;
        int TakeEvent(WindowManager& manager, const runtime::Event& event) override {
            // In the middle of accept-all, a reset must not reach the components.
            if (event.number == runtime::event::kAccepted && event.control == 4) manager.Reset(1);
            // Placing the window raises kSized outside accept-all, so this Reset(2) is the one
            // reset that reaches the component.
            if (event.number == runtime::event::kSized) manager.Reset(2);
            return kGoOn;
        }
        void Reset(int force) override { resets->push_back(force); }
    };
    std::vector<int> resets;
    Counter counter;
    counter.resets = &resets;
    StartForm(
        0, [&counter](TestManager& manager, runtime::WindowObject&) { manager.AddItem(counter); });
    const runtime::WindowId form = ui->WaitForWindow("Form");
    // Resizing to 300 by 200 gives the sized event its Reset(2); pressing OK next starts
    // accept-all, in which control 4's Accepted event asks Reset(1).
    ASSERT_TRUE(ui->Place(form, {0, 0, 300, 200}));
    ASSERT_TRUE(ui->PressButton(form, 2));
    Finish();
    EXPECT_EQ(resets, std::vector<int>{2});
}

// A procedure that counts the forced resets asked for in accept-all mode has them done once the
// mode ends, whether it ends in completion or at a control that fails; none is done twice.
TEST_F(WindowManagerTest, AResetForcedInAcceptAllModeIsDoneWhenTheModeEnds) {
    struct Counter : WindowComponent {
        std::vector<std::string>* seen;
        int TakeEvent(WindowManager& manager, const runtime::Event& event) override {
            if (event.number == runtime::event::kAccepted && event.control == 1 &&
                manager.Window()->Model().AcceptAll()) {
                manager.Reset(1);
            }
            // Accepted events of the other controls are left out, so the compared prefix does not
            // depend on how many fields accept-all visits.
            if (event.number != runtime::event::kAccepted || event.control == 1) {
                seen->push_back(std::to_string(event.number) + "/" + std::to_string(event.control));
            }
            return kGoOn;
        }
        void Reset(int force) override { seen->push_back("reset " + std::to_string(force)); }
    };
    // Each pass starts a new thread with a new window; Finish clears the thread list between
    // passes.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        std::vector<std::string> seen;
        Counter counter;
        counter.seen = &seen;
        StartForm(0, [&](TestManager& manager, runtime::WindowObject& window) {
            manager.AddItem(counter);
            manager.countsForcedResets = true;
            if (fails) {
                // The validator refuses control 4, so accept-all stops there and the fourth entry
                // seen is 260/4 instead of 549/0.
                window.Opened().SetValidator(
                    [](const runtime::Window&, int control) { return control != 4; });
            }
        });
        const runtime::WindowId form = ui->WaitForWindow("Form");
        // The failed control keeps the window open; Cancel, pressed at once, comes after it.
        ASSERT_TRUE(ui->PressButton(form, 2));
        if (fails) {
            ASSERT_TRUE(ui->PressButton(form, 3));
        }
        Finish();
        const std::vector<std::string> expected{"515/0", "1/1", "reset 1",
                                                fails ? "260/4" : "549/0"};
        ASSERT_GE(seen.size(), expected.size());
        // Only the first four entries are compared, since the events that follow, such as the
        // close, differ between the passes.
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4), expected);
        // Counting over the whole list catches a deferred reset that would be done a second time
        // later on.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "reset 1"), 1);
    }
}

TEST_F(WindowManagerTest, ToolbarForwardsItsButtonsToTheLastTarget) {
    struct Target : ToolbarTarget {
        std::vector<ToolbarAction>* got;
        int TakeToolbarAction(ToolbarAction action) override {
            got->push_back(action);
            // kNextEvent answers the button's Accepted event, so OK's usual accept-all and
            // completion do not start.
            return kNextEvent;
        }
    };
    std::vector<ToolbarAction> first;
    std::vector<ToolbarAction> second;
    Target a;
    a.got = &first;
    Target b;
    b.got = &second;
    ToolbarManager toolbar;
    // Control 2 is the form's OK button; mapped to Insert, its Accepted event goes to the toolbar
    // target, not to completion.
    toolbar.AddButton(2, ToolbarAction::Insert);
    toolbar.AddTarget(a);
    // b is added last, so it is the active target and a receives nothing.
    toolbar.AddTarget(b);
    StartForm(0, [&toolbar](TestManager& manager, runtime::WindowObject&) {
        manager.RegisterToolbar(toolbar);
    });
    const runtime::WindowId form = ui->WaitForWindow("Form");
    ASSERT_TRUE(ui->PressButton(form, 2));  // forwarded: no accept-all, no completion
    ASSERT_TRUE(ui->PressButton(form, 3));
    Finish();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<ToolbarAction>{ToolbarAction::Insert});
    // Only Cancel ends the run, so Run answers 2 instead of the completed response.
    EXPECT_EQ(journal.Lines()[journal.Lines().size() - 2], "response 2");
}

TEST_F(WindowManagerTest, ResizerKeepsControlsInProportionButNotTallerOrWiderThanALine) {
    WindowResizer resizer;
    std::vector<std::string> places;  // written on the window's thread, read after it ended
    struct Probe : WindowComponent {
        runtime::WindowObject* window = nullptr;
        std::vector<std::string>* places = nullptr;
        int TakeEvent(WindowManager&, const runtime::Event& event) override {
            if (event.number != runtime::event::kSized) return kGoOn;
            const runtime::Window& model = window->Opened().Model();
            std::string line;
            // For each of the list, the entry and a button, the line holds x, y, width and height,
            // followed by the window's minimum and maximum width.
            for (int control : {4, 1, 2}) {  // the list, the entry, a button
                for (int property : {runtime::prop::kXPos, runtime::prop::kYPos,
                                     runtime::prop::kWidth, runtime::prop::kHeight}) {
                    line += std::to_string(model.NumericProperty(control, property)) + " ";
                }
            }
            places->push_back(line + model.Property(0, runtime::prop::kMinWidth) + " " +
                              model.Property(0, runtime::prop::kMaxWidth));
            return kGoOn;
        }
    } probe;
    probe.places = &places;
    StartForm(0, [&](TestManager& manager, runtime::WindowObject& window) {
        resizer.Initialise(window.Opened(), WindowResizer::kResize, 1, 0);
        manager.RegisterResizer(resizer);
        probe.window = &window;
        manager.AddItem(probe);  // after the resizer: sees the controls placed anew
    });
    const runtime::WindowId form = ui->WaitForWindow("Form");
    // 400 by 50 is twice the designed width and half the designed height; the second Place
    // restores the designed 200 by 100.
    ASSERT_TRUE(ui->Place(form, {0, 0, 400, 50}));
    ASSERT_TRUE(ui->Place(form, {0, 0, 200, 100}));
    ASSERT_TRUE(ui->RequestClose(form));
    Finish();
    // The list grows and shrinks with the window; the entry keeps its height, the button its
    // size, wherever they move.
    EXPECT_EQ(places, (std::vector<std::string>{"20 15 360 20 20 5 120 12 200 40 40 14 200 ",
                                                "10 30 180 40 10 10 60 12 100 80 40 14 200 "}));
}

class PlacementTest : public TemporaryFolderTest {};

TEST_F(PlacementTest, SavedPlacementComesBackMaximisedOrNot) {
    struct Case {
        const char* what;
        // The placement holds x, y, width, height, then maximised and minimised, in the order the
        // test passes them to ApplyUserPlacement.
        WindowPlacement placement;
    } cases[] = {
        {"normal", {20, 30, 250, 120, false, false}},
        {"maximised", {5, 6, 210, 110, true, false}},
        {"minimised", {7, 8, 220, 130, false, true}},
    };
    runtime::WindowStructure structure;
    structure.at = {1, 2, 200, 100};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes section BrowseDol before reading it back, so what is restored is the
        // placement just saved.
        IniManager ini;
        ASSERT_TRUE(ini.Initialise(".\\test.INI"));
        runtime::Window closing(std::make_shared<runtime::WindowStructure>(structure));
        closing.ApplyUserPlacement(
            {c.placement.x, c.placement.y, c.placement.width, c.placement.height},
            c.placement.maximized, c.placement.minimized);
        ASSERT_TRUE(SaveWindowPlacement(ini, "BrowseDol", closing));
        // Only the maximised flag is stored as Yes or No; the minimised case stores No.
        EXPECT_EQ(ini.Fetch("BrowseDol", "Maximize"), c.placement.maximized ? "Yes" : "No");

        runtime::Window opening(std::make_shared<runtime::WindowStructure>(structure));
        // A window built from the same structure starts at the designed 1,2,200,100, so the
        // placement after Restore can only have come from the INI.
        EXPECT_EQ(PlacementOf(opening), (WindowPlacement{1, 2, 200, 100, false, false}));
        ASSERT_TRUE(RestoreWindowPlacement(ini, "BrowseDol", opening));
        EXPECT_EQ(PlacementOf(opening), c.placement);
    }
}

TEST_F(PlacementTest, NothingStoredLeavesTheWindowAsDesigned) {
    IniManager ini;
    ASSERT_TRUE(ini.Initialise(".\\test.INI"));
    runtime::WindowStructure structure;
    structure.at = {1, 2, 200, 100};
    runtime::Window window(std::make_shared<runtime::WindowStructure>(structure));
    // With nothing stored, Restore answers false and leaves the designed placement untouched.
    EXPECT_FALSE(RestoreWindowPlacement(ini, "Main", window));
    EXPECT_EQ(PlacementOf(window), (WindowPlacement{1, 2, 200, 100, false, false}));
}

}  // namespace
}  // namespace classlib
