/*
 * Checks how NetRefresh announces a change and how list windows decide to reload. Send posts a
 * refresh event whose text names files between bars, and each list calls NeedRefresh on its events
 * with its own date and time stamp and its own files. A list reloads on the refresh event when the
 * text names one of its entries, or on gaining the focus when its stamp is older than the last
 * refresh, and every answer updates that stamp. The first fixture makes the test's thread a
 * runtime thread with a window so it can take the posted events, ListThread runs lists and forms
 * on threads of their own, and RefreshService runs the object over a FakeCore that records service
 * setup, sends and receives. SetWaitThisLong throttling drops refreshes and
 * RefreshPacing::kSpacing defers them, so tests wait kDeferredPostDue to collect late posts.
 */
#include "net/object/net_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/core/fixed_fields.h"
#include "net/tests/object_fixture.h"
#include "oslayer/debug_output.h"
#include "runtime/clock.h"
#include "runtime/command_line.h"
#include "runtime/event_numbers.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using runtime::ClockTime;
using runtime::DayNumber;
namespace event = runtime::event;

// The service name handed to Init. With trailing blanks added at 939, the logged Init line still
// shows it without them.
constexpr char kService[] = "PyaDzdktwgvswdps";
constexpr std::int32_t kInitOptions = 17;
constexpr DayNumber kToday = 82526;
// Times are in hundredths of a second, 360000 to the hour, so kNoon is 12:00:00.01 and kNoon - 1
// still falls on the same day.
constexpr ClockTime kNoon = 12 * 360000 + 1;

// WaitForEvent(0ms) answers nullopt as soon as the queue is empty, so this drains without waiting.
std::vector<int> TakeQueuedEvents() {
    std::vector<int> events;
    while (std::optional<runtime::Event> event = runtime::WaitForEvent(0ms))
        events.push_back(event->number);
    return events;
}

// Long enough for a refresh event that was put off to be posted.
constexpr auto kDeferredPostDue =
    std::chrono::duration_cast<std::chrono::milliseconds>(RefreshPacing::kSpacing) + 200ms;

// The events queued now and those posted until a deferred refresh event is due.
std::vector<int> TakeEventsWithDeferred() {
    // The loop runs until the deadline rather than until the queue empties, so refresh events the
    // pacing posts late are collected too.
    std::vector<int> events;
    const auto until = std::chrono::steady_clock::now() + kDeferredPostDue;
    for (auto left = kDeferredPostDue; left > 0ms;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(
             until - std::chrono::steady_clock::now())) {
        if (std::optional<runtime::Event> event = runtime::WaitForEvent(left))
            events.push_back(event->number);
    }
    return events;
}

// The test's own thread as a runtime thread with a list window open, so that the refresh
// events that Process posts to threads 1 to 64 reach it.
class RefreshOnThisThread : public ::testing::Test {
  protected:
    // The thread number is acquired before the window is opened, and the destructor undoes both in
    // reverse order: the window is closed, then the number released.
    RefreshOnThisThread()
        : number_(runtime::AcquireThreadNumber()),
          window_(std::make_unique<runtime::WindowEvents>()) {
        refresh_.Init(kService, kInitOptions);
    }
    ~RefreshOnThisThread() override {
        window_.reset();
        runtime::ReleaseThreadNumber(number_);
    }

    // Sends with local processing and makes the refresh event it posted the current event.
    static void SendAndTake(NetRefresh& refresh, std::string_view text, std::uint8_t noText = 0) {
        refresh.Send(text, noText, 1);
        ASSERT_EQ(TakeQueuedEvents(), std::vector<int>{event::kRefresh});
    }
    // Target 0 posts to the current thread, and taking the event makes it the current one that the
    // next NeedRefresh sees.
    static void PostToSelfAndTake(int eventNumber) {
        runtime::PostEvent(eventNumber, 0, 0);
        ASSERT_EQ(TakeQueuedEvents(), std::vector<int>{eventNumber});
    }

    // Members are built in declaration order, so the test clock is set before Init runs in the
    // constructor and is destroyed last.
    runtime::ScopedTestClock clock_{kToday, kNoon};
    int number_;
    std::unique_ptr<runtime::WindowEvents> window_;
    NetRefresh refresh_;
};

// An object that never ran Init has EVENT 0, a DEPEND of kDependLength blanks, and Broadcast 0.
TEST_F(RefreshOnThisThread, InitSetsTheRefreshEventAndBroadcast) {
    EXPECT_EQ(refresh_.Snapshot().EVENT, event::kRefresh);
    EXPECT_EQ(refresh_.Broadcast(), 1);
    NetRefresh untouched;
    EXPECT_EQ(untouched.Snapshot().EVENT, 0);
    EXPECT_EQ(untouched.Snapshot().DEPEND, std::string(NetRefresh::kDependLength, ' '));
    EXPECT_EQ(untouched.Broadcast(), 0);
}

// SetNoRefreshes(1) before Init keeps EVENT at 0, so Send posts nothing and stamps no DATE.
// NeedRefresh then answers false and leaves the list's stamp alone, even with event 0 current.
TEST_F(RefreshOnThisThread, NoRefreshesSwitchesEveryOperationOff) {
    NetRefresh off;
    off.SetNoRefreshes(1);
    off.Init(kService, kInitOptions);
    EXPECT_EQ(off.Snapshot().EVENT, 0);
    EXPECT_EQ(off.Broadcast(), 0);
    off.Send("|Dol|", 0, 1);
    EXPECT_TRUE(TakeQueuedEvents().empty());
    EXPECT_EQ(off.Snapshot().DATE, 0);
    PostToSelfAndTake(0);  // the event that `off`, whose EVENT is 0, would take for a refresh
    DayNumber date = 0;
    ClockTime time = 0;
    EXPECT_FALSE(off.NeedRefresh(date, time, "|Dol|"));
    EXPECT_EQ(date, 0);
}

TEST_F(RefreshOnThisThread, RefreshEventAnswersByTheListsFilesAndStampsEveryList) {
    // One bar plus 1019 x's fill 1020 bytes, so "|Dol|" occupies bytes 1021 to 1025 and its
    // closing bar lies past the 1024 bytes kept. In longKept the entry starts the text.
    const std::string longCut = "|" + std::string(1019, 'x') + "|Dol|";  // "|Dol|" ends at 1025
    const std::string longKept = "|Dol|" + std::string(2000, 'x');
    // A match needs the list's entry with both of its bars inside the sent text, and the
    // comparison is case-sensitive. For example, "|FIO|" is not found in "|BazaFIO|" because an
    // "a" stands where its leading bar would be. A blank or omitted list, a blank text, and noText
    // all reload.
    struct Case {
        const char* name;
        std::string sent;
        std::uint8_t noText;
        std::optional<std::string_view> list;
        bool reload;
    } cases[] = {
        {"same file", "|Dol|", 0, "|Dol|", true},
        {"other file", "|Dol|", 0, "|FIO|", false},
        {"second entry of two", "|Dol|FIO|", 0, "|FIO|", true},
        {"neither entry", "|Dol|FIO|", 0, "|Suda|", false},
        {"entry inside a longer list", "|Dol|", 0, "|BazaFIO|Dol|", true},
        {"name that ends another name", "|FIO|", 0, "|BazaFIO|", false},
        {"case differs", "|Dol|", 0, "|dol|", false},
        {"text without a leading bar", "Dol|", 0, "|Dol|", false},
        {"blank list", "|Dol|", 0, "", true},
        {"omitted list", "|Dol|", 0, std::nullopt, true},
        {"blank text", "", 0, "|FIO|", true},
        {"noText sends an empty text", "|Dol|", 1, "|FIO|", true},
        {"entry past the kept 1024 bytes", longCut, 0, "|Dol|", false},
        {"long text, entry in the kept part", longKept, 0, "|Dol|", true},
    };
    // Every case uses a fresh object, and the list's stamp is a day old. The result therefore
    // depends only on the match, and both the reload and the no-reload answers stamp the list with
    // the current TODAY and CLOCK.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetRefresh refresh;
        refresh.Init(kService, kInitOptions);
        clock_.Advance(100);
        SendAndTake(refresh, c.sent, c.noText);
        clock_.Advance(7);
        DayNumber date = kToday - 1;
        ClockTime time = kNoon;
        EXPECT_EQ(refresh.NeedRefresh(date, time, c.list), c.reload);
        EXPECT_EQ(date, runtime::TODAY());
        EXPECT_EQ(time, runtime::CLOCK());
    }
}

// The refresh is stamped kNoon, since the clock has not moved yet. On focus 50 hundredths later,
// only a list stamped strictly older reloads, and it is stamped kNoon + 50; a list that does not
// reload keeps its stamp.
TEST_F(RefreshOnThisThread, GainFocusReloadsOnlyListsOlderThanTheLastRefresh) {
    SendAndTake(refresh_, "|Dol|");
    clock_.Advance(50);
    PostToSelfAndTake(event::kGainFocus);
    struct Case {
        const char* name;
        DayNumber date;
        ClockTime time;
        bool reload;
    } cases[] = {
        {"stamps equal to the refresh", kToday, kNoon, false},
        {"a day older", kToday - 1, kNoon, true},
        {"a hundredth older", kToday, kNoon - 1, true},
        {"newer", kToday, kNoon + 1, false},
        {"next day", kToday + 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DayNumber date = c.date;
        ClockTime time = c.time;
        EXPECT_EQ(refresh_.NeedRefresh(date, time, "|FIO|"), c.reload);
        EXPECT_EQ(date, c.reload ? kToday : c.date);
        EXPECT_EQ(time, c.reload ? kNoon + 50 : c.time);
    }
}

// A refresh was sent, but any event other than refresh or gain focus answers false and leaves the
// stamp untouched.
TEST_F(RefreshOnThisThread, OtherEventsNeverReload) {
    SendAndTake(refresh_, "|Dol|");
    PostToSelfAndTake(event::kAccepted);
    DayNumber date = 0;
    ClockTime time = 0;
    EXPECT_FALSE(refresh_.NeedRefresh(date, time, "|Dol|"));
    EXPECT_EQ(date, 0);
    EXPECT_EQ(time, 0);
}

// SetWaitThisLong is measured in hundredths. With 300, a second send 200 later is dropped: nothing
// is posted, and DEPEND and TIME keep the first send's values. At 300, or on the next day, the
// second send is processed. Without a throttle, a second send in the same hundredth, or with the
// clock moved back, is stamped kNoon + 1, one ahead of the first.
TEST_F(RefreshOnThisThread, ThrottleDropsRefreshesTooSoonAfterTheLast) {
    struct Case {
        const char* name;
        std::int32_t waitThisLong;
        std::int32_t gap;  // hundredths between the two sends
        bool nextDay;
        bool secondProcessed;
        ClockTime secondTime;  // the second refresh's stamp when it is processed
    } cases[] = {
        {"no throttle", 0, 200, false, true, kNoon + 200},
        {"no throttle, same hundredth", 0, 0, false, true, kNoon + 1},
        {"no throttle, clock went back", 0, -1, false, true, kNoon + 1},
        {"throttled", 300, 200, false, false, 0},
        {"throttle elapsed", 300, 300, false, true, kNoon + 300},
        {"throttle, next day", 300, 200, true, true, kNoon + 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets both day and time, so a case never inherits the previous case's clock.
        clock_.Set(kToday, kNoon);
        NetRefresh refresh;
        refresh.Init(kService, kInitOptions);
        refresh.SetWaitThisLong(c.waitThisLong);
        SendAndTake(refresh, "|Dol|");
        clock_.Set(c.nextDay ? kToday + 1 : kToday, kNoon + c.gap);
        refresh.Send("|FIO|", 0, 1);
        const std::vector<int> events = TakeEventsWithDeferred();
        const NetRefresh::Fields fields = refresh.Snapshot();
        if (c.secondProcessed) {
            EXPECT_EQ(events, std::vector<int>{event::kRefresh});
            // DEPEND is blank-padded, so the six-character prefix checks the text and the blank
            // that follows it.
            EXPECT_EQ(fields.DEPEND.substr(0, 6), "|FIO| ");
            EXPECT_EQ(fields.TIME, c.secondTime);
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(fields.DEPEND.substr(0, 6), "|Dol| ");
            EXPECT_EQ(fields.TIME, kNoon);
            // A dropped refresh is not remembered for the lists either.
            PostToSelfAndTake(event::kRefresh);
            DayNumber date = kToday - 1;
            ClockTime time = 0;
            // Even on a refresh event, with its stamp a day old, the list naming the dropped text
            // does not reload.
            EXPECT_FALSE(refresh.NeedRefresh(date, time, "|FIO|"));
        }
    }
}

// The lists' answers to the refresh events they handle one after the other.
std::vector<bool> AnswersToQueuedRefreshes(NetRefresh& refresh, std::string_view list,
                                           DayNumber date, ClockTime time) {
    // date and time are copies that NeedRefresh updates, so each later answer sees the stamp left
    // by the earlier one.
    std::vector<bool> answers;
    for (int e : TakeEventsWithDeferred()) {
        EXPECT_EQ(e, event::kRefresh);
        answers.push_back(refresh.NeedRefresh(date, time, list));
    }
    return answers;
}

// The two sends, one hundredth apart, reach the list before it asks. The first refresh event
// reloads a list named in either send, and the second answers false because the first answer
// stamped the list after both. A list named in neither never reloads.
TEST_F(RefreshOnThisThread, TwoSendsBeforeTheListLooksStillReloadIt) {
    struct Case {
        const char* list;
        std::vector<bool> answers;
    } cases[] = {
        {"|Dol|", {true, false}},
        {"|FIO|", {true, false}},
        {"|Suda|", {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        NetRefresh refresh;
        refresh.Init(kService, kInitOptions);
        clock_.Advance(100);
        refresh.Send("|Dol|", 0, 1);
        clock_.Advance(1);
        refresh.Send("|FIO|", 0, 1);
        clock_.Advance(1);
        EXPECT_EQ(AnswersToQueuedRefreshes(refresh, c.list, kToday, 1), c.answers);
    }
}

// A list stamped in the very hundredth of the refresh still reloads on the refresh event, whereas
// on gaining the focus an equal stamp does not.
TEST_F(RefreshOnThisThread, RefreshInTheSameHundredthAsTheListsStampsReloadsIt) {
    SendAndTake(refresh_, "|Dol|");
    DayNumber date = runtime::TODAY();
    ClockTime time = runtime::CLOCK();
    EXPECT_TRUE(refresh_.NeedRefresh(date, time, "|Dol|"));
}

// The |Dol| send is followed by kHistoryLength more sends, 10 hundredths apart, which push it out
// of the history. A |Dol| list then reloads on a refresh event only when its stamp is not newer
// than that forgotten send: older or equal reloads, one hundredth newer does not.
TEST_F(RefreshOnThisThread, ListsOlderThanForgottenRefreshesReload) {
    refresh_.Send("|Dol|", 0, 1);
    const ClockTime dolTime = runtime::CLOCK();
    for (std::size_t i = 0; i < NetRefresh::kHistoryLength; ++i) {
        clock_.Advance(10);
        refresh_.Send("|F" + std::to_string(i) + "|", 0, 1);
    }
    (void)TakeEventsWithDeferred();
    PostToSelfAndTake(event::kRefresh);
    struct Case {
        const char* name;
        ClockTime stamp;
        bool reload;
    } cases[] = {
        {"older than the forgotten |Dol|", dolTime - 1, true},
        {"as old as the forgotten |Dol|", dolTime, true},
        {"newer than the forgotten |Dol|", dolTime + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DayNumber date = kToday;
        ClockTime time = c.stamp;
        EXPECT_EQ(refresh_.NeedRefresh(date, time, "|Dol|"), c.reload);
    }
}

// Refreshes in one hundredth are stamped a hundredth apart, ahead of the clock; a list that
// looked after them is not reloaded for them again by the next refresh.
TEST_F(RefreshOnThisThread, AListIsNotReloadedTwiceForRefreshesAheadOfTheClock) {
    refresh_.Send("|Dol|", 0, 1);
    refresh_.Send("|FIO|", 0, 1);
    (void)TakeEventsWithDeferred();
    PostToSelfAndTake(event::kRefresh);
    DayNumber date = 0;
    ClockTime time = 0;
    EXPECT_TRUE(refresh_.NeedRefresh(date, time, "|FIO|"));
    refresh_.Send("|Dol|", 0, 1);
    ASSERT_EQ(TakeEventsWithDeferred(), std::vector<int>{event::kRefresh});
    // "|Dol|" does not name this list, so only the remembered |FIO| refresh, stamped kNoon + 1,
    // could reload it. The list was stamped with the clock, kNoon, at 866, and the answer is still
    // false.
    EXPECT_FALSE(refresh_.NeedRefresh(date, time, "|FIO|"));
}

// However the clock moved between a list's last look and the next refresh, the list reloads:
// on the refresh event, or on gaining the focus when a form covered it.
TEST_F(RefreshOnThisThread, EveryRefreshReloadsWhateverTheClockDid) {
    // A day has 8640000 hundredths. The midnight case looks at 3001 on the next day and then sends
    // 12000 hundredths before the end of the day before.
    constexpr ClockTime kLastHundredth = 8640000;
    struct Case {
        const char* name;
        DayNumber lookDay;
        ClockTime lookTime;
        DayNumber sendDay;
        ClockTime sendTime;
    } cases[] = {
        {"same hundredth", kToday, kNoon, kToday, kNoon},
        {"forward a minute", kToday, kNoon, kToday, kNoon + 6000},
        {"back 5 minutes", kToday, kNoon, kToday, kNoon - 30000},
        {"back over midnight", kToday + 1, 3001, kToday, kLastHundredth - 12000},
    };
    // With kAfterReading, the list also calls StampList with its stamp after reading its answer.
    enum class ListStamps { kOnTheRefreshEvent, kAfterReading };
    for (const Case& c : cases) {
        for (const ListStamps stamps :
             {ListStamps::kOnTheRefreshEvent, ListStamps::kAfterReading}) {
            for (const int looksOn : {event::kRefresh, event::kGainFocus}) {
                SCOPED_TRACE(
                    std::string(c.name) +
                    (looksOn == event::kRefresh ? ", refresh event" : ", focus") +
                    (stamps == ListStamps::kAfterReading ? ", stamped after reading" : ""));
                NetRefresh refresh;
                refresh.Init(kService, kInitOptions);
                clock_.Set(c.lookDay, c.lookTime);
                SendAndTake(refresh, "|FIO|");
                DayNumber date = 0;
                ClockTime time = 0;
                (void)refresh.NeedRefresh(date, time, "|Dol|");
                if (stamps == ListStamps::kAfterReading) refresh.StampList(date, time);
                clock_.Set(c.sendDay, c.sendTime);
                refresh.Send("|Dol|", 0, 1);
                ASSERT_EQ(TakeEventsWithDeferred(), std::vector<int>{event::kRefresh});
                // In the focus variant, the refresh event is passed over unasked, and the list
                // asks first on the gain-focus event.
                if (looksOn == event::kGainFocus) PostToSelfAndTake(event::kGainFocus);
                EXPECT_TRUE(refresh.NeedRefresh(date, time, "|Dol|"));
            }
        }
    }
}

// Only the all switch, or the one it adds, turns on the object's lines, and a leading no-log
// switch silences them. ForgetProcessSettings makes each case read its own command line afresh.
// The sink keeps only the NetRefresh lines.
TEST(RefreshLogging, SwitchesDecideWhetherTheObjectLogs) {
    const std::vector<std::string> allLines = {
        "[Net] [0] NetRefresh. - Initialising NetRefresh. ServiceName = PyaDzdktwgvswdps",
        "[Net] [0] NetRefresh.Send - Sending Update to all other machines.",
        "[Net] [0] NetRefresh.Process - Received Message, will post update command to all "
        "threads."};
    struct Case {
        std::vector<std::string> commandLine;
        std::vector<std::string> lines;
    } cases[] = {
        {{"/netall"}, allLines},
        {{"/quorrellog"}, allLines},
        {{"/netnolog", "/netall"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine.empty() ? "" : c.commandLine.back());
        runtime::ScopedCommandLine commandLine(c.commandLine);
        NetAll_::ForgetProcessSettings();
        std::vector<std::string> lines;
        oslayer::ScopedDebugSink sink([&](std::string_view line) {
            if (line.starts_with("[Net] [0] NetRefresh")) lines.emplace_back(line);
        });
        NetRefresh refresh;
        refresh.Init(std::string(kService) + "   ", kInitOptions);
        refresh.Send("|Dol|", 0, 1);
        EXPECT_EQ(lines, c.lines);
    }
}

// --- Lists and forms on runtime threads of their own, as the application runs them.

constexpr int kCover = 700;    // open a form over the list
// These private event numbers drive ListThread and never reach NeedRefresh as refreshes.
constexpr int kUncover = 701;  // close that form
constexpr int kPause = 702;    // hold the thread until Resume
constexpr int kSync = 703;     // tell the test that every earlier event was handled

// A list window on a runtime thread of its own that asks the refresh object on every event, as
// a browse does, and counts its reloads. A form opened over it ignores refresh events; when the
// form closes the list gains the focus again.
class ListThread {
  public:
    // The constructor waits on opened_ until the thread has its window and its first stamp, so
    // events posted after construction find a thread with a window.
    ListThread(NetRefresh& refresh, std::string list) : refresh_(refresh), list_(std::move(list)) {
        number_ = runtime::StartThread([this] { Run(); }, 50000);
        opened_.wait();
    }
    // The close-window event ends Run, and the destructor waits for the thread's end.
    ~ListThread() {
        runtime::PostEvent(event::kCloseWindow, 0, number_);
        runtime::WaitForThreadEnd(number_);
    }
    void Post(int e) { runtime::PostEvent(e, 0, number_); }
    // Both return once the form is open, or closed and the list has its focus event queued.
    void Cover() {
        Post(kCover);
        formChanged_.acquire();
    }
    void Uncover() {
        Post(kUncover);
        formChanged_.acquire();
    }
    void Sync() {
        Post(kSync);
        synced_.acquire();
    }
    void Resume() { resume_.release(); }
    // Sync runs first, so every event posted before this call has already been asked about.
    int Reloads() {
        Sync();
        return reloads_;
    }

  private:
    // The stamp starts at the thread's start time. Every event Run takes, close and private ones
    // included, is offered to NeedRefresh first. Events taken inside RunForm are not offered, so a
    // refresh the form takes is caught up only through the gain-focus event.
    void Run() {
        runtime::WindowEvents window;
        DayNumber date = runtime::TODAY();
        ClockTime time = runtime::CLOCK();
        opened_.count_down();
        while (std::optional<runtime::Event> e = runtime::WaitForEvent()) {
            if (refresh_.NeedRefresh(date, time, list_)) ++reloads_;
            if (e->number == event::kCloseWindow) return;
            if (e->number == kCover) {
                RunForm();
                // Target 0 is this thread, so the focus event queues behind anything already
                // waiting.
                runtime::PostEvent(event::kGainFocus, 0, 0);
                formChanged_.release();
            }
            Handle(e->number);
        }
    }
    // While the form is open it has its own window, and its events go only to Handle.
    void RunForm() {
        runtime::WindowEvents form;
        formChanged_.release();
        while (std::optional<runtime::Event> e = runtime::WaitForEvent()) {
            if (e->number == kUncover) return;
            Handle(e->number);
        }
    }
    void Handle(int e) {
        if (e == kSync) synced_.release();
        // kPause blocks the thread inside Handle until Resume, so refresh events queue up
        // meanwhile.
        if (e == kPause) resume_.acquire();
    }

    NetRefresh& refresh_;
    const std::string list_;
    int number_ = 0;
    std::latch opened_{1};
    std::binary_semaphore synced_{0};
    std::binary_semaphore resume_{0};
    std::binary_semaphore formChanged_{0};
    // reloads_ is atomic because the list thread writes it and the test reads it after Sync.
    std::atomic<int> reloads_{0};
};

// A form on a runtime thread of its own that announces a change, as an update form does.
void SendFromFormThread(NetRefresh& refresh, std::string text) {
    // The lambda captures by reference, which holds because the function waits for the thread to
    // end before it returns.
    const int form = runtime::StartThread([&] { refresh.Send(text, 0, 1); }, 50000);
    runtime::WaitForThreadEnd(form);
}

// Here the test's own thread is not a runtime thread; only the list and form threads are.
class RefreshAcrossThreads : public ::testing::Test {
  protected:
    RefreshAcrossThreads() { refresh_.Init(kService, kInitOptions); }
    runtime::ScopedTestClock clock_{kToday, kNoon};
    NetRefresh refresh_;
};

TEST_F(RefreshAcrossThreads, DolSendReloadsTheDolListAndNotTheFioList) {
    ListThread dol(refresh_, "|Dol|");
    ListThread fio(refresh_, "|FIO|");
    // Advancing the clock 100 hundredths makes the lists' start stamps older than the refresh.
    clock_.Advance(100);
    SendFromFormThread(refresh_, "|Dol|");
    EXPECT_EQ(dol.Reloads(), 1);
    EXPECT_EQ(fio.Reloads(), 0);
}

TEST_F(RefreshAcrossThreads, CoveredListCatchesUpOnGainFocus) {
    ListThread dol(refresh_, "|Dol|");
    dol.Cover();
    clock_.Advance(100);
    SendFromFormThread(refresh_, "|Dol|");
    // The form took the refresh event, and the list never asked about it.
    EXPECT_EQ(dol.Reloads(), 0) << "the form over the list took the refresh event";
    dol.Uncover();
    // The gain-focus event after Uncover reloads the list, since its stamp is older than the
    // refresh.
    EXPECT_EQ(dol.Reloads(), 1);
}

TEST_F(RefreshAcrossThreads, TwoSendsBeforeTheListLooksStillReloadIt) {
    ListThread dol(refresh_, "|Dol|");
    // With the list paused, both sends queue their refresh events before it asks about either.
    dol.Post(kPause);
    clock_.Advance(100);
    SendFromFormThread(refresh_, "|Dol|");
    clock_.Advance(100);
    SendFromFormThread(refresh_, "|FIO|");
    dol.Resume();
    std::this_thread::sleep_for(kDeferredPostDue);
    // The sleep lets any deferred post arrive before counting, and still only one reload happens
    // because the first answer stamps the list past both sends.
    EXPECT_EQ(dol.Reloads(), 1);
}

// Four threads send 25 times each, alternating texts. Only at least one reload per list is
// required, since the count depends on how the sends and the lists' questions interleave.
TEST_F(RefreshAcrossThreads, SendsFromSeveralFormsWhileListsAsk) {
    ListThread dol(refresh_, "|Dol|");
    ListThread fio(refresh_, "|FIO|");
    clock_.Advance(100);
    std::vector<int> forms;
    for (const char* text : {"|Dol|", "|FIO|", "|Dol|", "|FIO|"}) {
        forms.push_back(runtime::StartThread(
            [this, text] {
                for (int i = 0; i < 25; ++i) refresh_.Send(text, 0, 1);
            },
            50000));
    }
    for (int form : forms) runtime::WaitForThreadEnd(form);
    std::this_thread::sleep_for(kDeferredPostDue);
    EXPECT_GE(dol.Reloads(), 1);
    EXPECT_GE(fio.Reloads(), 1);
}

// A stream of refreshes (a flood from the network) reloads each open list once a spacing, about
// twenty times a second, and the refresh that follows it still reaches the list it names.
TEST_F(RefreshAcrossThreads, AStreamOfRefreshesReloadsListsOnceASpacingAndKeepsTheLast) {
    struct Case {
        const char* name;
        bool sameText;
    } cases[] = {{"one text", true}, {"texts that differ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetRefresh refresh;
        refresh.Init(kService, kInitOptions);
        ListThread dol(refresh, "|Dol|");
        ListThread suda(refresh, "|Suda|");
        const auto until = std::chrono::steady_clock::now() + 1s;
        int sends = 0;
        while (std::chrono::steady_clock::now() < until) {
            refresh.Send(c.sameText ? "|Dol|" : "|Dol|" + std::to_string(sends) + "|", 0, 1);
            ++sends;
        }
        // sudaBefore is read after the stream, so the increase counts only the reload for the
        // final |Suda| send.
        const int sudaBefore = suda.Reloads();
        refresh.Send("|Suda|", 0, 1);
        std::this_thread::sleep_for(kDeferredPostDue);
        EXPECT_GT(sends, 100);
        EXPECT_GE(dol.Reloads(), 1);
        // One post per spacing in the second, the first one, and the one that followed.
        constexpr int kMost = 1s / RefreshPacing::kSpacing + 2;
        EXPECT_LE(dol.Reloads(), kMost) << "after " << sends << " refreshes in a second";
        EXPECT_GT(suda.Reloads(), sudaBefore);
    }
}

// --- The refresh service over a core of the test's own.

constexpr std::int32_t kServiceEvent = testing::FakeCore::kEvent;

// refresh_ is declared after core_, so the fake core exists when the object is built over it.
class RefreshService : public ::testing::Test {
  protected:
    // With three servers, every Send sends three packets.
    RefreshService() { core_.SetServers({"A", "B", "C"}); }
    ~RefreshService() override {
        window_.reset();
        if (number_ != 0) runtime::ReleaseThreadNumber(number_);
    }
    // Makes the test's thread the service's: a runtime thread with a window, which the threads
    // it starts afterwards wait for until it waits for an event.
    void StartService() {
        number_ = runtime::AcquireThreadNumber();
        window_ = std::make_unique<runtime::WindowEvents>();
        refresh_.Init(kService, kInitOptions);
    }
    // Hands the queued events to the object as the frame does; answers how many it handled.
    int Pump(std::chrono::milliseconds wait = 0ms) {
        int handled = 0;
        while (runtime::WaitForEvent(wait)) {
            refresh_.TakeEvent();
            ++handled;
        }
        return handled;
    }

    runtime::ScopedTestClock clock_{kToday, kNoon};
    testing::FakeCore core_;
    NetRefresh refresh_{core_};
    int number_ = 0;
    std::unique_ptr<runtime::WindowEvents> window_;
};

TEST_F(RefreshService, InitStartsTheServiceAndSendReachesEveryServer) {
    StartService();
    ASSERT_EQ(core_.Recorded().setService.size(), 1u);
    // One Send sends one packet per server carrying "|Dol|" with BINDATALEN 5, and also processes
    // the text locally.
    refresh_.Send("|Dol|", 0, 1);
    const std::vector<NetPacketType> sent = core_.Recorded().sent;
    ASSERT_EQ(sent.size(), 3u);
    for (const NetPacketType& packet : sent) {
        EXPECT_EQ(FieldValue(packet.BINDATA), "|Dol|");
        EXPECT_EQ(+packet.BINDATALEN, 5);
    }
    EXPECT_EQ(TakeQueuedEvents(), std::vector<int>{event::kRefresh}) << "processed here too";
}

// A queued incoming packet plus kServiceEvent make TakeEvent receive and process the packet, which
// posts a refresh event and makes |FIO| the DEPEND text.
TEST_F(RefreshService, ReceivedPacketIsProcessedOnTheServicesThread) {
    StartService();
    core_.QueueIncoming("|FIO|");
    runtime::PostEvent(kServiceEvent, 0, 0);
    DayNumber date = 0;
    ClockTime time = 0;
    bool reload = false;
    while (std::optional<runtime::Event> e = runtime::WaitForEvent(0ms)) {
        refresh_.TakeEvent();
        if (e->number == event::kRefresh) reload = refresh_.NeedRefresh(date, time, "|FIO|");
    }
    EXPECT_TRUE(reload);
    EXPECT_EQ(runtime::Clip(refresh_.Snapshot().DEPEND), "|FIO|");
}

// Forms send on their threads while the service's thread takes packets and lists ask: every
// packet sent carries its form's text, never a received one, and no set number is used twice.
TEST_F(RefreshService, FormsSendWhileTheServiceTakesAndListsAsk) {
    ListThread dol(refresh_, "|Dol|");
    ListThread fio(refresh_, "|FIO|");
    StartService();
    clock_.Advance(100);
    constexpr int kSends = 20;
    std::atomic<int> formsDone = 0;
    std::vector<int> forms;
    for (int f = 0; f < 3; ++f) {
        forms.push_back(runtime::StartThread(
            [&] {
                for (int i = 0; i < kSends; ++i) refresh_.Send("|Dol|", 0, 1);
                ++formsDone;
            },
            50000));
    }
    // Each round queues one incoming packet and pumps it, so the core records exactly kSends
    // receives.
    for (int i = 0; i < kSends; ++i) {
        core_.QueueIncoming("|FIO|");
        runtime::PostEvent(kServiceEvent, 0, 0);
        Pump();
    }
    while (formsDone < 3) Pump(1ms);
    for (int form : forms) runtime::WaitForThreadEnd(form);
    // The final pump waits long enough for any deferred refresh post.
    Pump(kDeferredPostDue);

    const testing::FakeCore::Calls calls = core_.Recorded();
    EXPECT_EQ(calls.receives, kSends);
    // Three forms send kSends times each to three servers, 180 packets in all, and every one must
    // carry its own set number.
    ASSERT_EQ(calls.sent.size(), 3u * 3u * kSends);
    std::set<std::int32_t> sets;
    for (const NetPacketType& packet : calls.sent) {
        EXPECT_EQ(FieldValue(packet.BINDATA), "|Dol|");
        sets.insert(+packet.SETNUMBER);
    }
    EXPECT_EQ(sets.size(), calls.sent.size());
    EXPECT_GE(dol.Reloads(), 1);
    EXPECT_GE(fio.Reloads(), 1);
}

}  // namespace
}  // namespace net
