// The event loop of open windows, driven through the headless backend as a user would.
#include "runtime/opened_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/event_numbers.h"
#include "runtime/headless_backend.h"
#include "runtime/message_box.h"
#include "runtime/report/report_preview.h"
#include "runtime/tests/text_variable.h"
#include "runtime/threads.h"
#include "testsupport/journal.h"

namespace runtime {
namespace {

using testing::TextVariable;

ControlSpec Make(ControlKind kind, int parent = 0, std::string text = {},
                 StandardAction action = StandardAction::None) {
    ControlSpec control;
    control.kind = kind;
    control.parent = parent;
    control.text = std::move(text);
    control.action = action;
    if (kind == ControlKind::List) {
        ListColumn column;
        column.width = 40;
        control.format.columns.push_back(column);
    }
    return control;
}

std::shared_ptr<const WindowStructure> Structure(std::string caption,
                                                 std::vector<ControlSpec> controls,
                                                 WindowKind kind = WindowKind::MdiChild) {
    auto structure = std::make_shared<WindowStructure>();
    structure->caption = std::move(caption);
    structure->kind = kind;
    structure->controls = std::move(controls);
    return structure;
}

// 1 entry of Kod, 2 button, 3 sheet, 4 and 5 tabs, 6 list, 7 entry.
std::shared_ptr<const WindowStructure> Form(std::string caption = "Form") {
    std::vector<ControlSpec> controls = {Make(ControlKind::Entry),  Make(ControlKind::Button),
                                         Make(ControlKind::Sheet),  Make(ControlKind::Tab, 3),
                                         Make(ControlKind::Tab, 3), Make(ControlKind::List),
                                         Make(ControlKind::Entry)};
    controls[0].use = "Kod";
    return Structure(std::move(caption), std::move(controls));
}

using testsupport::Journal;

std::string Describe(const Event& event) {
    return std::to_string(event.number) + "/" + std::to_string(event.control);
}

// Runs the loop of `window`, writing each event with `extra` (may be empty) to the journal.
void RunLoop(OpenedWindow& window, Journal& journal,
             const std::function<std::string(OpenedWindow&, const Event&)>& extra = {}) {
    // Accept yields an empty optional once the window's loop is over, so "end" is written exactly
    // once per loop, after its last event.
    while (std::optional<Event> event = window.Accept()) {
        // Each event Accept returns must also be what CurrentEvent reports for this thread while
        // it is being handled.
        EXPECT_EQ(CurrentEvent(), *event);
        std::string line = Describe(*event);
        // A default-constructed std::function is empty and calling it would throw
        // std::bad_function_call, so the suffix is added only when one was given.
        if (extra) line += extra(window, *event);
        journal.Add(line);
    }
    journal.Add("end");
}

class OpenedWindowTest : public ::testing::Test {
  protected:
    // A zero thread number counts as a failed start; every number is kept so that TearDown or
    // WaitAll can wait for the thread.
    int Start(std::function<void()> procedure) {
        const int number = StartThread(std::move(procedure), 0);
        EXPECT_NE(number, 0);
        started.push_back(number);
        return number;
    }
    // Waits even when a test stopped early on a failed ASSERT, so that no thread still runs a
    // lambda holding references to this fixture's backend, journal or a test's locals.
    void TearDown() override {
        for (int number : started) WaitForThreadEnd(number);
    }
    // Clearing the list keeps TearDown from waiting on these threads again, and lets tests that
    // loop over cases start fresh threads for each case.
    void WaitAll() {
        for (int number : started) WaitForThreadEnd(number);
        started.clear();
    }

    ScopedHeadlessBackend ui;
    Journal journal;
    std::vector<int> started;
};

// The expected journal is traced from the driver's actions: typing "42" into entry 1 and then
// pressing button 2 gives two events for controls 1 and 2, and kod already holds 42 at both; the
// tab and row choices arrive as selection events carrying their chosen positions.
TEST_F(OpenedWindowTest, UserActionsArriveAsEventsWithTheirValues) {
    TextVariable kod;
    // The lambda captures kod by reference, so the window thread writes into this test's variable,
    // which outlives the thread because WaitAll joins it before the test returns.
    Start([&] {
        OpenedWindow window(Form());
        ASSERT_EQ(window.Model().Bind("Kod", kod), 1);
        RunLoop(window, journal, [&](OpenedWindow& w, const Event& e) {
            switch (e.number) {
                case event::kAccepted:
                    return " accepted " + std::to_string(w.Model().AcceptedControl()) + " kod " +
                           kod.value;
                case event::kNewSelection:
                    return " choice " + std::to_string(w.Model().ControlChoice(e.control));
                case event::kAlertKey:
                    // KeyCode reports the code of the key the driver pressed for this event.
                    return " key " + std::to_string(w.KeyCode());
                default:
                    return std::string();
            }
        });
    });
    // WaitForWindow returns 0 when no window with that caption appears within the backend's
    // patience.
    const WindowId form = ui->WaitForWindow("Form");
    ASSERT_NE(form, 0u);
    EXPECT_TRUE(ui->TypeInto(form, 1, "42"));
    EXPECT_TRUE(ui->PressButton(form, 2));
    // Choosing position 2 on sheet 3 is seen by the program as choice 2 of control 3, not as an
    // event of tab 4 or 5.
    EXPECT_TRUE(ui->ChooseTab(form, 3, 2));
    EXPECT_TRUE(ui->PickRow(form, 6, 3));
    EXPECT_TRUE(ui->PressKey(form, kHistoryKey));
    // A control that does not exist and a control that is not an entry are refused by the backend
    // and add no line to the journal.
    EXPECT_FALSE(ui->PressButton(form, 99));
    EXPECT_FALSE(ui->TypeInto(form, 2, "not an entry"));
    EXPECT_TRUE(ui->RequestClose(form));
    EXPECT_TRUE(ui->WaitUntilClosed(form));
    WaitAll();
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"515/0", "1/1 accepted 1 kod 42", "1/2 accepted 2 kod 42",
                                        "2/3 choice 2", "2/6 choice 3", "259/0 key 734", "513/0",
                                        "end"}));
}

// A code that takes digits only, as a numeric picture does.
// Takes digits only; tells the user when it refuses, as the program's variables do.
class DigitsVariable : public UseVariable {
  public:
    // Holds the last text that passed Write; a refused text leaves the earlier value as it was.
    std::string value;
    std::string Read() const override { return value; }
    bool Write(std::string_view text) override {
        // An empty text has no character outside the set, so find_first_not_of returns npos and
        // the empty text is accepted.
        if (text.find_first_not_of("0123456789") != std::string_view::npos) {
            (void)MESSAGE("Not a number");
            return false;
        }
        value = text;
        return true;
    }
};

// "4x" is refused with a message box; the close request sent while the box was still unanswered
// never reaches the loop, so the only close line in the journal comes from the second request,
// after "42" was accepted with the focus still on entry 1.
TEST_F(OpenedWindowTest, ARefusedEntryKeepsTheFocusAndDropsWhatTheUserDidBeforeSeeingWhy) {
    DigitsVariable kod;
    Start([&] {
        OpenedWindow window(Form());
        ASSERT_EQ(window.Model().Bind("Kod", kod), 1);
        RunLoop(window, journal, [&](OpenedWindow& w, const Event& e) {
            return e.number == event::kAccepted
                       ? " kod " + kod.value + " focus " + std::to_string(ui->Focus(w.Id()))
                       : std::string();
        });
    });
    const WindowId form = ui->WaitForWindow("Form");
    ASSERT_NE(form, 0u);
    ASSERT_TRUE(ui->TypeInto(form, 1, "4x"));
    // Sent before the driver has answered the box.
    ASSERT_TRUE(ui->RequestClose(form));           // at once, before the refusal was seen: dropped
    ASSERT_TRUE(ui->Place(form, {1, 2, 90, 40}));  // where the window was put stays true
    ASSERT_TRUE(ui->WaitForMessageBox());
    ASSERT_TRUE(ui->AnswerMessageBox(MessageButton::Ok));
    ASSERT_TRUE(ui->TypeInto(form, 1, "42"));
    ASSERT_TRUE(ui->RequestClose(form));
    ASSERT_TRUE(ui->WaitUntilClosed(form));
    WaitAll();
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"515/0", "530/0", "1/1 kod 42 focus 1", "513/0", "end"}));
}

// Cycle, called while the first close event is handled, keeps the window open; the flag makes only
// that first close refused, so the second request ends the loop and "513/0" appears twice.
TEST_F(OpenedWindowTest, CycleKeepsTheWindowOpenAfterCloseWindow) {
    Start([&] {
        OpenedWindow window(Form());
        bool refused = false;
        RunLoop(window, journal, [&](OpenedWindow& w, const Event& e) {
            if (e.number == event::kCloseWindow && !refused) {
                refused = true;
                w.Cycle();
                return std::string(" cycled");
            }
            return std::string();
        });
    });
    const WindowId form = ui->WaitForWindow("Form");
    ASSERT_TRUE(ui->RequestClose(form));
    ASSERT_TRUE(ui->RequestClose(form));
    EXPECT_TRUE(ui->WaitUntilClosed(form));
    WaitAll();
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"515/0", "513/0 cycled", "513/0", "end"}));
}

// The nested window's loop runs inside the browse handler, so its lines, up to its "end", are
// written before the "1/2 browse" line of the button press that opened it.
TEST_F(OpenedWindowTest, NestedWindowTakesTheEventsAndTheOneUnderGetsFocusBack) {
    // Printed as 1792 in the journal; it is posted to the thread while the nested loop runs, so
    // that loop takes it rather than the browse loop.
    constexpr int kPrivateEvent = 0x700;
    const int thread = Start([&] {
        OpenedWindow browse(Form("Browse"));
        RunLoop(browse, journal, [&](OpenedWindow&, const Event& e) {
            // Only the press of button 2 opens the nested window; every other browse event just
            // gets " browse".
            if (e.number == event::kAccepted && e.control == 2) {
                OpenedWindow form(Form("Nested"));
                RunLoop(form, journal, [](OpenedWindow&, const Event&) { return " nested"; });
            }
            return std::string(" browse");
        });
    });
    const WindowId browse = ui->WaitForWindow("Browse");
    ASSERT_TRUE(ui->PressButton(browse, 2));
    const WindowId nested = ui->WaitForWindow("Nested");
    ASSERT_NE(nested, 0u);
    EXPECT_EQ(ui->NestedIn(nested), browse) << "the screen learns whose input waits";
    EXPECT_EQ(ui->NestedIn(browse), 0u);
    PostEvent(kPrivateEvent, 0, thread);
    // The backend takes the press, but no event for control 7 ever reaches the browse loop: the
    // expected journal has no "1/7" line.
    EXPECT_TRUE(ui->PressButton(browse, 7)) << "the browse is shown, but it is not current";
    ASSERT_TRUE(ui->RequestClose(nested));
    ASSERT_TRUE(ui->WaitUntilClosed(nested));
    ASSERT_TRUE(ui->RequestClose(browse));
    WaitAll();
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{
                                   "515/0 browse", "515/0 nested", "1792/0 nested", "513/0 nested",
                                   "end", "1/2 browse", "518/0 browse", "513/0 browse", "end"}));
}

// A hidden window of the thread (a library's message loop, say) covers nothing the user sees:
// what the user does to the window under it is kept and handled once the hidden one closes.
TEST_F(OpenedWindowTest, ActionsOnAWindowCoveredOnlyByAHiddenOneWaitForIt) {
    // Unlike the nested case above, a press on the browse while only a hidden window covers it is
    // held and delivered once the hidden loop ends, as "1/7 browse" after its return lines.
    const int thread = Start([&] {
        OpenedWindow browse(Form("Browse"));
        RunLoop(browse, journal, [&](OpenedWindow&, const Event& e) {
            if (e.number == event::kAccepted && e.control == 2) {
                OpenedWindow hidden(Form("Hidden"),
                                    [](Window& model) { model.SetProperty(0, prop::kHide, "1"); });
                RunLoop(hidden, journal, [](OpenedWindow&, const Event&) { return " hidden"; });
            }
            return std::string(" browse");
        });
    });
    const WindowId browse = ui->WaitForWindow("Browse");
    ASSERT_TRUE(ui->PressButton(browse, 2));
    ASSERT_NE(ui->WaitForWindow("Hidden"), 0u);
    // The hidden window is not among the captions the screen shows open.
    EXPECT_EQ(ui->OpenCaptions(), std::vector<std::string>{"Browse"});
    ASSERT_TRUE(ui->PressButton(browse, 7));
    // Closing the hidden window by posting a close event to the thread, since the driver sees no
    // window to close.
    PostEvent(event::kCloseWindow, 0, thread);
    // Polls for up to about 5000 ms until the held press is handled, so the close request that
    // follows cannot overtake it.
    for (int tries = 0; journal.Count("1/7 browse") == 0 && tries < 5000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ui->RequestClose(browse));
    WaitAll();
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"515/0 browse", "515/0 hidden", "513/0 hidden", "end",
                                        "1/2 browse", "518/0 browse", "1/7 browse", "513/0 browse",
                                        "end"}));
}

// The validator refuses only entry 7 when its screen value is empty; the button press starts the
// pass, and the expected lines show the order entry 1, list 6, entry 7, skipping the sheet and its
// tabs.
TEST_F(OpenedWindowTest, AcceptAllValidatesEveryFieldInOrder) {
    struct Case {
        const char* what;
        std::string second;
        std::vector<std::string> lines;
        // 0 means the case does not check where the focus ends up.
        int focus;
    } cases[] = {
        {"every field passes",
         "filled",
         {"515/0", "1/2 all", "1/1 all", "1/6 all", "1/7 all", "549/0", "513/0", "end"},
         0},
        {"the last entry is empty",
         "",
         {"515/0", "1/2 all", "1/1 all", "1/6 all", "260/7", "513/0", "end"},
         7},
    };
    // seen and c are captured by reference by the thread; WaitAll joins that thread before the
    // iteration ends, so both are still alive while it runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Journal seen;
        Start([&] {
            OpenedWindow window(Form());
            // Sets what entry 7 shows before the loop starts; the validator reads this screen
            // value, not any bound variable.
            window.Model().SetScreenValue(7, c.second);
            window.SetValidator([](const Window& model, int control) {
                return model.Structure().Control(control).kind != ControlKind::Entry ||
                       control != 7 || !model.ScreenValue(control).empty();
            });
            RunLoop(window, seen, [&](OpenedWindow& w, const Event& e) {
                // AcceptAll is read after StartAcceptAll in the same handler, so the button's own
                // line already ends in " all".
                if (e.number == event::kAccepted && e.control == 2) w.StartAcceptAll();
                return std::string(w.Model().AcceptAll() ? " all" : "");
            });
        });
        const WindowId form = ui->WaitForWindow("Form");
        ASSERT_TRUE(ui->PressButton(form, 2));
        if (c.focus != 0) {
            // The focus moves on the window thread after the refusal, so the driver polls for up
            // to about 2000 ms before checking it.
            for (int tries = 0; ui->Focus(form) != c.focus && tries < 2000; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(ui->Focus(form), c.focus);
        }
        ASSERT_TRUE(ui->RequestClose(form));
        WaitAll();
        EXPECT_EQ(seen.Lines(), c.lines);
    }
}

// With no validator, each entry is checked against its picture: "42" and "" pass under n_7, while
// "4x2" (not a whole number) and "123456789" (more than seven digits) are refused at entry 1.
TEST_F(OpenedWindowTest, WithoutAValidatorEntriesMustFitTheirPictures) {
    struct Case {
        std::string typed;
        std::string last;
    } cases[] = {{"42", "549/0"}, {"", "549/0"}, {"4x2", "260/1"}, {"123456789", "260/1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Journal seen;
        Start([&] {
            std::vector<ControlSpec> controls = {Make(ControlKind::Entry),
                                                 Make(ControlKind::Button)};
            controls[0].picture = "n_7";
            OpenedWindow window(Structure("Pictures", controls));
            // Only the first completed or rejected event is recorded, and the loop then stops, so
            // each case expects one line and the window closes when it leaves scope without a
            // close request.
            while (std::optional<Event> e = window.Accept()) {
                if (e->number == event::kAccepted && e->control == 2) window.StartAcceptAll();
                if (e->number == event::kCompleted || e->number == event::kRejected) {
                    seen.Add(Describe(*e));
                    break;
                }
            }
        });
        const WindowId id = ui->WaitForWindow("Pictures");
        ASSERT_TRUE(ui->TypeInto(id, 1, c.typed));
        ASSERT_TRUE(ui->PressButton(id, 2));
        WaitAll();
        EXPECT_EQ(seen.Lines(), std::vector<std::string>{c.last});
    }
}

// Select(1) while list 6 is being accepted ends the pass: the list's line has no " all", entry 7
// is never reached and no completion line follows.
TEST_F(OpenedWindowTest, SelectInsideAcceptAllEndsIt) {
    Start([&] {
        OpenedWindow window(Form());
        RunLoop(window, journal, [&](OpenedWindow& w, const Event& e) {
            if (e.number == event::kAccepted && e.control == 2) w.StartAcceptAll();
            if (e.number == event::kAccepted && e.control == 6) w.Select(1);
            return std::string(w.Model().AcceptAll() ? " all" : "");
        });
    });
    const WindowId form = ui->WaitForWindow("Form");
    ASSERT_TRUE(ui->PressButton(form, 2));
    ASSERT_TRUE(ui->RequestClose(form));
    WaitAll();
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"515/0", "1/2 all", "1/1 all", "1/6", "513/0", "end"}));
}

// The timer property set to "1" starts timer events; the loop leaves after the third one, so the
// thread ends without any close request.
TEST_F(OpenedWindowTest, TimerPropertyBringsTimerEvents) {
    Start([&] {
        OpenedWindow window(Form());
        window.Model().SetProperty(0, prop::kTimer, "1");
        int timers = 0;
        while (std::optional<Event> e = window.Accept()) {
            // The pre-increment counts only timer events; any other event leaves the counter
            // unchanged.
            if (e->number == event::kTimer && ++timers == 3) break;
        }
        journal.Add("timers " + std::to_string(timers));
    });
    WaitAll();
    EXPECT_EQ(journal.Lines(), std::vector<std::string>{"timers 3"});
}

// The frame and each list run on threads of their own; closing the frame gives each list one event
// and ends all three loops.
TEST_F(OpenedWindowTest, ClosingTheFrameSendsCloseDownToEveryOtherThread) {
    auto frame = Structure("Frame", {}, WindowKind::ApplicationFrame);
    Start([&] {
        OpenedWindow window(frame);
        RunLoop(window, journal, [](OpenedWindow&, const Event&) { return " frame"; });
    });
    for (const char* caption : {"List A", "List B"}) {
        // caption is copied into both lambdas because the loop variable is gone once the iteration
        // ends, while the thread is still running.
        Start([&, caption] {
            OpenedWindow list(Form(caption));
            RunLoop(list, journal, [caption](OpenedWindow&, const Event& e) {
                // The open event of each list gets no suffix, so the two lists' opening lines are
                // both plain "515/0" in the expected list.
                return e.number == event::kOpenWindow ? std::string() : " " + std::string(caption);
            });
        });
    }
    ASSERT_EQ(ui->WaitForWindows("List A").size(), 1u);
    ASSERT_EQ(ui->WaitForWindows("List B").size(), 1u);
    ASSERT_TRUE(ui->RequestClose(ui->WaitForWindow("Frame")));
    WaitAll();
    std::vector<std::string> lines = journal.Lines();
    // The three threads write in no fixed order, so only the sorted lines are compared.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"513/0 frame", "514/0 List A", "514/0 List B", "515/0",
                                        "515/0", "515/0 frame", "end", "end", "end"}));
}

// Waits until the journal holds `line`; false when it does not come within the backend's patience.
bool JournalGets(const Journal& journal, const std::string& line) {
    // Polls every 5 ms until the deadline; the count after the loop also takes a line that arrived
    // during the last sleep.
    const auto until = std::chrono::steady_clock::now() + HeadlessBackend::kPatience;
    while (journal.Count(line) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return journal.Count(line) != 0;
}

// The CloseDown events each window took, in order, of the lines of a journal.
std::vector<std::string> CloseDowns(const std::vector<std::string>& lines) {
    std::vector<std::string> taken;
    // Only lines written with a suffix have a space after "/0", so a close-down line without any
    // text from an extra function is not collected.
    const std::string closeDown = std::to_string(event::kCloseDown) + "/0 ";
    for (const std::string& line : lines) {
        // For a line made of the close-down number, "/0 " and then "form refuses", "form refuses"
        // is kept.
        if (line.starts_with(closeDown)) taken.push_back(line.substr(closeDown.size()));
    }
    return taken;
}

// A list with a form over it and a look-up over the form, all on one thread: closing the frame
// closes all three, innermost first. A form that refuses keeps itself, the list and the frame
// open; closing the frame again then closes everything.
TEST_F(OpenedWindowTest, ClosingTheFrameClosesNestedWindowsInnermostFirst) {
    // All loops here stack on one thread: the list handler runs the inner form's loop when the
    // list opens, and the form's handler runs the look-up's loop when it opens, so the innermost
    // loop is the one running when the frame closes.
    struct Case {
        const char* name;
        bool formRefuses;
        std::vector<std::string> closeDowns;
    };
    const Case cases[] = {
        {"form agrees", false, {"look-up", "form", "list"}},
        {"form refuses once", true, {"look-up", "form refuses", "form", "list"}},
    };
    // Built once and shared by both cases.
    auto frame = Structure("Frame", {}, WindowKind::ApplicationFrame);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal taken;
        Start([&] {
            OpenedWindow window(frame);
            RunLoop(window, taken, [](OpenedWindow&, const Event&) { return " frame"; });
        });
        Start([&] {
            // A per-thread copy: the form refuses only the first close-down, so the second request
            // to close the frame goes through.
            bool refuse = c.formRefuses;
            const auto form = [&](OpenedWindow& window, const Event& e) -> std::string {
                if (e.number == event::kOpenWindow) {
                    OpenedWindow lookUp(Form("Look-up"));
                    RunLoop(lookUp, taken, [](OpenedWindow&, const Event&) { return " look-up"; });
                }
                // The look-up's loop has already ended when the code reaches this line, so the
                // form's open event still returns " form".
                if (e.number != event::kCloseDown || !refuse) return " form";
                refuse = false;
                window.Cycle();
                return " form refuses";
            };
            OpenedWindow list(Form("List"));
            RunLoop(list, taken, [&](OpenedWindow&, const Event& e) {
                if (e.number == event::kOpenWindow) {
                    OpenedWindow over(Form("Inner form"));
                    RunLoop(over, taken, form);
                }
                return std::string(" list");
            });
        });
        const WindowId frameId = ui->WaitForWindow("Frame");
        const WindowId list = ui->WaitForWindow("List");
        const WindowId inner = ui->WaitForWindow("Inner form");
        const WindowId lookUp = ui->WaitForWindow("Look-up");
        ASSERT_TRUE(ui->RequestClose(frameId));
        EXPECT_TRUE(ui->WaitUntilClosed(lookUp));
        if (c.formRefuses) {
            // Once the form has taken an action after its refusal, the frame has heard of it.
            ASSERT_TRUE(ui->PressButton(inner, 2));
            // The press is handled only after the refusal, so its line proves that the form has
            // run its own loop again after refusing.
            EXPECT_TRUE(JournalGets(taken, std::to_string(event::kAccepted) + "/2 form"));
            EXPECT_TRUE(ui->IsOpen(frameId));
            EXPECT_TRUE(ui->IsOpen(list));
            EXPECT_TRUE(ui->RequestClose(frameId));
        }
        EXPECT_TRUE(ui->WaitUntilClosed(list));
        EXPECT_TRUE(ui->WaitUntilClosed(frameId));
        // What a failure left open is closed so that the threads end.
        for (WindowId left : {inner, list, frameId}) (void)ui->RequestClose(left);
        WaitAll();
        EXPECT_EQ(CloseDowns(taken.Lines()), c.closeDowns);
        // Four loops each end once: the frame's, the list's, the inner form's and the look-up's.
        EXPECT_EQ(taken.Count("end"), 4u);
    }
}

// Two lists on threads of their own, each holding changes: closing the frame asks one thread at
// a time, so that the user meets one question at a time, and a refusal leaves the other thread
// unasked with its window open. Closing the frame again then closes both, and the frame.
TEST_F(OpenedWindowTest, ClosingTheFrameAsksOneThreadAtATime) {
    auto frame = Structure("Frame", {}, WindowKind::ApplicationFrame);
    Journal taken;
    Start([&] {
        OpenedWindow window(frame);
        RunLoop(window, taken, [](OpenedWindow&, const Event&) { return " frame"; });
    });
    std::mutex lock;
    // Both list threads can get close-down at the same time, so this is only read and written
    // under the mutex.
    std::string refuser;  // the list that was asked first refuses, once
    for (const std::string caption : {"List A", "List B"}) {
        Start([&, caption] {
            OpenedWindow list(Form(caption));
            // Whichever list takes close-down first records itself and calls Cycle; any later
            // close-down finds refuser set and closes.
            RunLoop(list, taken, [&, caption](OpenedWindow& window, const Event& e) {
                if (e.number != event::kCloseDown) return " " + caption;
                std::lock_guard guard(lock);
                if (!refuser.empty()) return " " + caption;
                refuser = caption;
                window.Cycle();
                return " " + caption + " refuses";
            });
        });
    }
    const WindowId lists[] = {ui->WaitForWindow("List A"), ui->WaitForWindow("List B")};
    const WindowId frameId = ui->WaitForWindow("Frame");
    ASSERT_TRUE(ui->RequestClose(frameId));
    ASSERT_TRUE(JournalGets(taken, std::to_string(event::kCloseDown) + "/0 List A refuses") ||
                JournalGets(taken, std::to_string(event::kCloseDown) + "/0 List B refuses"));
    // Each list takes a button after the refusal: one that was asked to close would have closed
    // before it.
    for (const WindowId list : lists) {
        const std::string caption = list == lists[0] ? "List A" : "List B";
        // A list that had been asked and had agreed would be closed, and its button press would
        // fail.
        EXPECT_TRUE(ui->PressButton(list, 2) &&
                    JournalGets(taken, std::to_string(event::kAccepted) + "/2 " + caption))
            << caption;
    }
    EXPECT_EQ(CloseDowns(taken.Lines()), std::vector<std::string>{refuser + " refuses"});
    EXPECT_TRUE(ui->IsOpen(frameId));
    ASSERT_TRUE(ui->RequestClose(frameId));
    for (const WindowId id : {lists[0], lists[1], frameId}) EXPECT_TRUE(ui->WaitUntilClosed(id));
    for (const WindowId left : {lists[0], lists[1], frameId}) (void)ui->RequestClose(left);
    WaitAll();
    // One refused close-down, then one for each list after the second request.
    EXPECT_EQ(CloseDowns(taken.Lines()).size(), 3u);
    EXPECT_EQ(taken.Count("end"), 3u);
}

// A report's preview is no window of the runtime: its thread waits for the user's choice.
// Quitting closes it, and the thread ends with the frame.
TEST_F(OpenedWindowTest, ClosingTheFrameClosesTheReportPreviews) {
    // Installed process-wide; it is removed at the end of the test, since this object is destroyed
    // once the test returns.
    report::HeadlessPreviewBackend previews;
    report::InstallPreviewBackend(&previews);
    auto frame = Structure("Frame", {}, WindowKind::ApplicationFrame);
    Start([&] {
        OpenedWindow window(frame);
        RunLoop(window, journal, [](OpenedWindow&, const Event&) { return " frame"; });
    });
    Start([&] {
        report::PreviewOptions options;
        options.caption = "Report";
        // One default page is enough to show the preview.
        report::PreviewSession session(std::make_shared<std::vector<report::ReportPage>>(1),
                                       options);
        // Blocks the thread until the preview gets a choice, whether from the driver or from the
        // frame closing.
        const report::PreviewChoice choice = session.WaitChoice();
        journal.Add(choice.kind == report::PreviewChoice::Kind::Close ? "preview closed"
                                                                      : "preview chose");
    });
    const std::optional<report::PreviewId> shown =
        previews.WaitForPreview("Report", HeadlessBackend::kPatience);
    ASSERT_TRUE(shown.has_value());
    ASSERT_TRUE(ui->RequestClose(ui->WaitForWindow("Frame")));
    EXPECT_TRUE(JournalGets(journal, "preview closed"));
    (void)previews.Choose(*shown, report::PreviewChoice{});  // what a failure left open
    WaitAll();
    EXPECT_EQ(journal.Count("preview closed"), 1u);
    // A zero timeout only checks that no preview under this caption is still shown.
    EXPECT_FALSE(previews.WaitForPreview("Report", std::chrono::milliseconds(0)).has_value());
    report::InstallPreviewBackend(nullptr);
}

TEST_F(OpenedWindowTest, MenuItemsAndStandardActions) {
    // The menu names the menu bar, control 1, as its parent, and the three items name the menu,
    // control 2, so the item "&Open" is control 4.
    auto frame =
        Structure("Menus", {Make(ControlKind::MenuBar), Make(ControlKind::Menu, 1, "&W"),
                            Make(ControlKind::Item, 2, "&Tile", StandardAction::TileWindows),
                            Make(ControlKind::Item, 2, "&Open"),
                            Make(ControlKind::Item, 2, "E&xit", StandardAction::Close)});
    Start([&] {
        OpenedWindow window(frame);
        RunLoop(window, journal);
    });
    const WindowId id = ui->WaitForWindow("Menus");
    // An item with a standard action is carried out by the backend and gives the loop no event;
    // only "&Open", which has none, appears as "1/4".
    EXPECT_TRUE(ui->ChooseMenuItem(id, "&Tile"));
    EXPECT_TRUE(ui->ChooseMenuItem(id, "&Open"));
    EXPECT_FALSE(ui->ChooseMenuItem(id, "Open")) << "the text is matched as written";
    EXPECT_FALSE(ui->ChooseMenuItem(id, "&W")) << "a menu is not an item";
    // The Close action ends the window as a close request would, giving "513/0" and then the end
    // of the loop.
    EXPECT_TRUE(ui->ChooseMenuItem(id, "E&xit"));
    WaitAll();
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"515/0", "1/4", "513/0", "end"}));
    EXPECT_EQ(ui->PerformedStandardActions(),
              std::vector<StandardAction>{StandardAction::TileWindows});
}

TEST_F(OpenedWindowTest, MessageBoxWaitsForTheDriversAnswer) {
    Start([&] {
        // Called on a thread without a window; it blocks until the driver answers, and returns the
        // button the driver chose.
        const MessageButton answer = MESSAGE("Delete?", "Question", MessageIcon::Question,
                                             MessageButton::Yes | MessageButton::No);
        journal.Add(answer == MessageButton::No ? "no" : "yes");
    });
    const std::optional<MessageBoxRequest> box = ui->WaitForMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, "Delete?");
    EXPECT_EQ(box->caption, "Question");
    EXPECT_TRUE(ui->AnswerMessageBox(MessageButton::No));
    WaitAll();
    EXPECT_EQ(journal.Lines(), std::vector<std::string>{"no"});
    // Once the box has been answered, nothing is waiting, so a second answer is refused.
    EXPECT_FALSE(ui->AnswerMessageBox(MessageButton::Yes)) << "no box is waiting";
}

TEST_F(OpenedWindowTest, ProgramChangesReachTheScreen) {
    TextVariable kod;
    kod.value = "7";
    Start([&] {
        // The initializer binds Kod and shows the controls before the constructor returns, so the
        // screen already holds "7" on the next line.
        OpenedWindow window(Form(), [&](Window& model) {
            ASSERT_EQ(model.Bind("Kod", kod), 1);
            model.DisplayControls();
        });
        journal.Add("shown " + ui->ScreenValue(window.Id(), 1));
        // Set before the rename, so once the driver finds "Renamed" the choice is already on
        // screen.
        window.Model().SetControlChoice(3, 2);
        window.Model().SetProperty(0, prop::kText, "Renamed");  // last: the test waits for it
        RunLoop(window, journal);
    });
    const WindowId renamed = ui->WaitForWindow("Renamed");
    ASSERT_NE(renamed, 0u);
    EXPECT_EQ(ui->Choice(renamed, 3), 2);
    ASSERT_TRUE(ui->RequestClose(renamed));
    WaitAll();
    EXPECT_EQ(journal.Lines().front(), "shown 7");
}

}  // namespace
}  // namespace runtime
