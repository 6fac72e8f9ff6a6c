// The dial-up monitor on a scripted remote-access provider with injected ticks: binding and its
// failures, the listing with the watchers' unlisted dials, the outcome of dials, the link count,
// the text tables, the close-down and the shut-down.
#include "net/dialup/dialup_monitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "net/core/callback_window_handlers.h"
#include "net/core/close_all.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_startup.h"
#include "net/dialup/dialup_texts.h"
#include "net/tests/core_fixture.h"
#include "oslayer/dialup.h"
#include "runtime/command_line.h"
#include "runtime/events.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// One link as the provider reports it: Status answers with its state and error.
struct ScriptedLink {
    oslayer::HRASCONN handle = 0;
    std::int32_t state = 0;
    std::uint32_t error = 0;
};

// The links the library lists, and what it was asked to do.
class ScriptedDialUp final : public oslayer::DialUpProvider {
  public:
    // Kept in listing order; Link appends each new handle at the end.
    std::vector<ScriptedLink> links;
    // When non-zero, Connections returns this code and leaves the caller's vector untouched.
    std::uint32_t listingError = 0;
    // Counts Connections calls, failing ones included, so a test can prove that no listing
    // happened.
    int listings = 0;
    // Every HangUp handle in call order, duplicates kept; hanging up does not remove the link from
    // links.
    std::vector<oslayer::HRASCONN> hungUp;

    ScriptedLink& Link(oslayer::HRASCONN handle) {
        for (ScriptedLink& link : links) {
            if (link.handle == handle) return link;
        }
        // An unknown handle is appended with state and error 0, so Link(h).field = x both creates
        // and edits a link.
        return links.emplace_back(ScriptedLink{handle});
    }
    std::uint32_t Connections(std::vector<oslayer::DialUpConnection>& out) override {
        ++listings;
        if (listingError != 0) return listingError;
        out.clear();
        for (const ScriptedLink& link : links) {
            out.push_back(
                {link.handle, "Office " + std::to_string(link.handle), "modem", "Courier"});
        }
        return 0;
    }
    std::uint32_t Status(oslayer::HRASCONN handle, oslayer::DialUpStatus& out) override {
        for (const ScriptedLink& link : links) {
            if (link.handle == handle) {
                out = {link.state, link.error, "modem", "Courier"};
                return 0;
            }
        }
        // A handle that is not in links gets kDialUpInvalidHandle.
        return oslayer::kDialUpInvalidHandle;
    }
    std::uint32_t Projection(oslayer::HRASCONN, oslayer::PppIpProjection& out) override {
        // Every handle gets the same PPP projection, whatever its state.
        out = {0, "10.1.1.2", "10.1.1.1"};
        return 0;
    }
    std::uint32_t HangUp(oslayer::HRASCONN handle) override {
        hungUp.push_back(handle);
        return 0;
    }
};

// Broadcasts as (packet type, options).
using Announced = std::vector<std::pair<std::int32_t, std::int32_t>>;

class DialUpMonitorTest : public testing::CoreFixture {
  protected:
    DialUpMonitorTest() {
        // Restart at both ends of each test, so no loaded library or dial state passes from one
        // test to the next.
        Restart();
        // Logging is switched on so that tests can check lines through the fixture's captured
        // output.
        NetLogging().DLLLoggingOn = 1;
        InstallDialUpHandlers();
        // Set after InstallDialUpHandlers so broadcasts are captured, not sent; the destructor
        // puts back the handlers saved in savedHandlers_.
        NetCallbackWindowHandlers().sendBroadCast = [this](std::int32_t type,
                                                           std::int32_t options) {
            broadcasts_.emplace_back(type, options);
            return 0;
        };
    }
    ~DialUpMonitorTest() override {
        Restart();
        NetCallbackWindowHandlers() = savedHandlers_;
    }

    // The monitor as at process start, the library given back.
    void Restart() {
        // The library is unloaded only if it is loaded, then the dial-up state is cleared.
        if (DialUpLibraryLoaded()) UnloadDialUpLibrary();
        ClearDialUpState();
    }

    // A watcher on this thread; with a handle it is dialling.
    DUNNotify& Watch(std::int32_t event, std::int32_t handle = 0) {
        DUNNotify watcher;
        // The watcher names this thread, so the events posted to it are the ones Posted drains.
        watcher.THREAD = runtime::CurrentThreadNumber();
        watcher.EVENT = event;
        watcher.BUSYHANDLE = handle;
        if (handle != 0) {
            watcher.BUSYENTRYNAME = "Office " + std::to_string(handle);
            // Each watcher with a handle adds one active dial; the tests expect DUNActiveDials to
            // fall when that dial ends.
            ++DialUp().DUNActiveDials;
        }
        // Returns the queued watcher itself, not a copy, so a test reads what the monitor writes
        // to it.
        return DialUp().qDUNNotify.emplace_back(std::move(watcher));
    }
    void Tick() {
        // One timer step, taken under the net lock.
        NetLockGuard lock;
        DialUpTimerStep();
    }
    // The events posted to this thread since the last call.
    std::vector<int> Posted() {
        std::vector<int> posted;
        while (auto event = runtime::WaitForEvent(0ms)) posted.push_back(event->number);
        return posted;
    }
    // Hands over what was collected and empties it, so each call sees only the broadcasts since
    // the previous one.
    Announced Broadcasts() { return std::exchange(broadcasts_, {}); }

    ScriptedDialUp provider_;

  private:
    // Saved by the member initialiser, before the constructor body replaces sendBroadCast.
    CallbackWindowHandlers savedHandlers_ = NetCallbackWindowHandlers();
    // Declared after provider_, so the scripted provider exists before it is installed and
    // outlives the installation.
    oslayer::ScopedDialUpProvider scopedProvider_{provider_};
    runtime::WindowEvents ownWindow_;
    Announced broadcasts_;
};

TEST_F(DialUpMonitorTest, WithoutWatcherTheLibraryIsNotEvenLoaded) {
    provider_.Link(5).state = kRasConnectedState;
    // With no watcher queued, two ticks neither load the library nor list links.
    Tick();
    Tick();
    EXPECT_EQ(provider_.listings, 0);
    EXPECT_EQ(DialUp().DUNLoaded, 0);
    EXPECT_FALSE(Logged("About to Run-time Load"));
    EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(DialUpMonitorTest, FailedLoadOrProcedureIsLoggedOnceAndNeverRetried) {
    using Fault = oslayer::ScopedDialUpFault;
    const struct {
        std::function<void(std::optional<Fault>&)> inject;
        const char* line;
    } cases[] = {
        {[](std::optional<Fault>& f) { f.emplace(Fault::MissingLibrary{}); },
         "Error. Could not load Dial-Up Networking DLL (RASAPI32.DLL). DUN will be disabled. "
         "WinAPI Error = 126"},
        {[](std::optional<Fault>& f) {
             // With one procedure missing, the log prints each procedure pointer, and the missing
             // one prints as 0, as the final check shows.
             f.emplace(Fault::MissingProcedure{"RasGetProjectionInfoA"});
         },
         "Error. Could not load Dial-Up Networking Procedures. fpRasCreatePhoneBookEntry = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Restart();
        ClearLines();
        // The watcher makes the monitor try to load the library on the first tick.
        Watch(900, 5);
        {
            // The fault lasts for the first two ticks only; the third tick runs without it,
            // proving that a failed load is not retried.
            std::optional<Fault> fault;
            c.inject(fault);
            Tick();
            Tick();
        }
        Tick();
        // Exactly one error line and one load attempt, although three ticks ran.
        EXPECT_EQ(LinesWith(c.line).size(), 1u);
        EXPECT_EQ(LinesWith("About to Run-time Load the DialUp DLL Windows Procedures").size(), 1u);
        EXPECT_EQ(DialUp().DUNLoadFailed, kDialUpCouldNotLoad);
        EXPECT_EQ(DialUp().DUNLoaded, 0);
        // A direct call returns the stored failure without loading again.
        EXPECT_EQ(RunTimeLoadProcedures_DUN(), kDialUpCouldNotLoad);
        EXPECT_EQ(provider_.listings, 0);
        // After a failed load the library is given back, so procedure look-ups return null.
        EXPECT_EQ(oslayer::GetDialUpProcAddress("RasHangUpA"), nullptr) << "library given back";
    }
    EXPECT_TRUE(Logged("fpRasGetProjectionInfo = 0 fpRasHangUp = "));
}

TEST_F(DialUpMonitorTest, ConnectedDialIsAnnouncedOnceAndItsWatcherToldOnce) {
    provider_.Link(5).state = kRasConnectedState;
    DUNNotify& watcher = Watch(900, 5);
    Tick();
    // The watcher's own event 900 is posted once, and the link count going from 0 to 1 gives the
    // single (3, 1) broadcast.
    EXPECT_EQ(Posted(), std::vector<int>{900});
    EXPECT_EQ(Broadcasts(), (Announced{{3, 1}}));
    // A dial that ends clears the watcher's handle and entry name and takes one off
    // DUNActiveDials.
    EXPECT_EQ(watcher.BUSYHANDLE, 0);
    EXPECT_EQ(watcher.BUSYENTRYNAME, "");
    EXPECT_EQ(DialUp().DUNActiveDials, 0);
    EXPECT_EQ(DialUp().DUNConnectedCount, 1);
    EXPECT_TRUE(provider_.hungUp.empty());
    // Nothing changed, so a second tick posts and broadcasts nothing.
    Tick();
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(DialUpMonitorTest, FailedDialGivesItsOutcomeAndIsHungUpUnlessAlreadyHungUp) {
    for (const std::int32_t alreadyHungUp : {0, 1}) {
        SCOPED_TRACE(alreadyHungUp);
        Restart();
        provider_.hungUp.clear();
        // State 2 with error 678 is a dial that failed.
        provider_.Link(5) = {5, 2, 678};
        DUNNotify& watcher = Watch(900, 5);
        watcher.HUNGUP1 = alreadyHungUp;
        Tick();
        // A failed dial posts the watcher's event plus one: 901 for watcher event 900.
        EXPECT_EQ(Posted(), std::vector<int>{901});
        // The texts come from the state and error tables: state 2 and error 678.
        EXPECT_EQ(watcher.ERRORGROUP.LASTSTATESTR, "Connecting to Device");
        EXPECT_EQ(watcher.ERRORGROUP.LASTERRORSTR, "There is no answer");
        EXPECT_EQ(watcher.ERRORGROUP.LASTSTATE, 2);
        EXPECT_EQ(watcher.ERRORGROUP.LASTERROR, 678);
        EXPECT_EQ(watcher.BUSYHANDLE, 0);
        EXPECT_EQ(watcher.HUNGUP1, 0);
        Tick();
        // By the second tick the link has been hung up once, unless the watcher had already marked
        // it hung up.
        EXPECT_EQ(provider_.hungUp, alreadyHungUp ? std::vector<oslayer::HRASCONN>{}
                                                  : std::vector<oslayer::HRASCONN>{5});
        // A failed link never counts as connected, so the link count stays 0 and nothing is
        // broadcast.
        EXPECT_TRUE(Broadcasts().empty());
    }
}

TEST_F(DialUpMonitorTest, PendingDialIsLeftAloneUntilItEnds) {
    // kRasPendingError means the dial is still in progress: no event, the handle is kept and the
    // active count stays at 1.
    provider_.Link(5) = {5, 2, kRasPendingError};
    DUNNotify& watcher = Watch(900, 5);
    Tick();
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(watcher.BUSYHANDLE, 5);
    EXPECT_EQ(DialUp().DUNActiveDials, 1);
    // Once the error becomes 651, the next tick ends the dial as failed.
    provider_.Link(5).error = 651;
    Tick();
    EXPECT_EQ(Posted(), std::vector<int>{901});
    EXPECT_EQ(watcher.ERRORGROUP.LASTERRORSTR,
              "Your modem (or other connecting device) has reported an error");
    EXPECT_EQ(DialUp().DUNActiveDials, 0);
}

TEST_F(DialUpMonitorTest, ListingAddsUnlistedDialsAndClearsThoseAlreadyHungUp) {
    // Thirty links, all with error 751 and link 3 connected, give more than the listing keeps;
    // watcher handles 40 and 41 are not among them.
    for (oslayer::HRASCONN handle = 1; handle <= 30; ++handle) provider_.Link(handle).error = 751;
    provider_.Link(3).state = kRasConnectedState;
    DUNNotify& dropped = Watch(900, 40);
    // State 8193 reads "Disconnecting"; with HUNGUP1 set, the listing logs the hung-up notice and
    // clears the handle and the flag.
    dropped.LASTSTATENOTINCONQ = 8193;
    dropped.HUNGUP1 = 1;
    DUNNotify& waiting = Watch(910, 41);
    // A pending error keeps this dial busy, so DUNActiveDials drops from 2 to 1 only for the
    // dropped watcher.
    waiting.LASTERRORNOTINCONQ = kRasPendingError;

    std::vector<DUNConnectionType> list;
    ASSERT_EQ(NetDUNGetConnections(list, 0), 0);
    // kMaxListedConnections listed links come first, then one entry for each watcher dial that the
    // provider does not list.
    ASSERT_EQ(list.size(), kMaxListedConnections + 2);
    EXPECT_EQ(list[0].ENTRYNAME, "Office 1");
    // Listed entries carry SIZE 412; unlisted ones carry 0 and QUORRELONLYDATA 1.
    EXPECT_EQ(list[0].SIZE, 412);
    const DUNConnectionType& unlisted = list[kMaxListedConnections];
    EXPECT_EQ(unlisted.HANDLE, 40);
    EXPECT_EQ(unlisted.ENTRYNAME, "Office 40");
    EXPECT_EQ(unlisted.STATESTR, "Disconnecting");
    EXPECT_EQ(unlisted.SIZE, 0);
    EXPECT_EQ(unlisted.QUORRELONLYDATA, 1);
    EXPECT_EQ(list.back().ERRORSTR, "An operation is pending");
    EXPECT_TRUE(Logged("Attention. Connection has already been HungUp. Will Remove BusyHandle."));
    EXPECT_EQ(dropped.BUSYHANDLE, 0);
    EXPECT_EQ(dropped.HUNGUP1, 0);
    EXPECT_EQ(waiting.BUSYHANDLE, 41);
    EXPECT_EQ(DialUp().DUNActiveDials, 1);

    // Status fills state and error texts, name and type; only the connected link (handle 3, third
    // in the list) gets the projection's addresses.
    ASSERT_EQ(GetDUNConnectionStatus(list, 0), 0);
    EXPECT_EQ(list[0].ERRORSTR.size(), 100u) << "751's text is cut to the field";
    EXPECT_EQ(list[0].IP, "");
    EXPECT_EQ(list[2].STATESTR, "Connected");
    EXPECT_EQ(list[2].NAME, "Courier");
    EXPECT_EQ(list[2].TYPE, "modem");
    EXPECT_EQ(list[2].IP, "10.1.1.2");
    EXPECT_EQ(list[2].SERVERIP, "10.1.1.1");
    // Status for handle 41 would return kDialUpInvalidHandle because the provider does not know
    // it.
    EXPECT_EQ(list.back().ERROR, kRasPendingError) << "an unlisted dial keeps what it had";
    // Listing and status queries post no events.
    EXPECT_TRUE(Posted().empty());
}

TEST_F(DialUpMonitorTest, TwoWatchersAndALinkThatComesUpHearItOnceEach) {
    provider_.Link(5).state = kRasConnectedState;
    Watch(900, 5);
    // A watcher without a handle only hears link count changes; each watcher gets its event and
    // its own (3, 1) broadcast.
    Watch(910);
    Tick();
    EXPECT_EQ(Posted(), (std::vector<int>{900, 910}));
    EXPECT_EQ(Broadcasts(), (Announced{{3, 1}, {3, 1}}));
}

TEST_F(DialUpMonitorTest, LinkCountChangesAreAnnouncedToEveryWatcher) {
    Watch(910);
    // The first tick loads the library and takes the count of 0, which is no change.
    Tick();
    EXPECT_TRUE(Posted().empty());
    provider_.Link(5).state = kRasConnectedState;
    Tick();
    EXPECT_EQ(Posted(), std::vector<int>{910});
    EXPECT_EQ(Broadcasts(), (Announced{{3, 1}}));
    Tick();
    EXPECT_TRUE(Posted().empty());
    provider_.links.clear();
    // The count falling back to 0 is posted to the watcher too.
    Tick();
    EXPECT_EQ(Posted(), std::vector<int>{910});
    EXPECT_EQ(DialUp().DUNConnectedCount, 0);
}

TEST_F(DialUpMonitorTest, FailedListingLeavesTheCountAndTheWatchersAlone) {
    provider_.Link(5).state = kRasConnectedState;
    Watch(910);
    Tick();
    ASSERT_EQ(Posted(), std::vector<int>{910});
    (void)Broadcasts();
    // A failing listing is logged with the error's text, and the count, the events and the
    // broadcasts stay as they were.
    provider_.listingError = 603;
    Tick();
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_EQ(DialUp().DUNConnectedCount, 1);
    EXPECT_TRUE(
        Logged("Error looking up status on current connections. Error = 603 Caller's buffer is "
               "too small"));
    provider_.listingError = 0;
    // Listing works again and still counts one link, so there is no change to post.
    Tick();
    EXPECT_TRUE(Posted().empty()) << "the link never dropped";
}

TEST_F(DialUpMonitorTest, TextTablesAtTheirEdges) {
    // Named ranges shown at their edges: 1 to 23, 4096 to 4099, 8192 and 8193; 0 gives an empty
    // string, and other values, negative ones included, give "Unknown State [n]".
    const std::pair<std::int32_t, const char*> states[] = {
        {0, ""},
        {1, "Port Opened"},
        {23, "Sub Entry Disconnected"},
        {24, "Unknown State [24]"},
        {4095, "Unknown State [4095]"},
        {4096, "Interactive"},
        {4099, "Password Expired"},
        {4100, "Unknown State [4100]"},
        {8192, "Connected"},
        {8193, "Disconnecting"},
        {8194, "Unknown State [8194]"},
        {-1, "Unknown State [-1]"},
    };
    for (const auto& [state, text] : states) EXPECT_EQ(DUNStateText(state), text) << state;
    // Edges: 0 is empty, 122 and 599 are unknown, 123, 600, 678, 703 and 753 are named, and 754
    // and negative codes are unknown.
    const std::pair<std::int32_t, const char*> errors[] = {
        {0, ""},
        {122, "Unknown DUN Error [122]"},
        {123, "Invalid Entry Name"},
        {599, "Unknown DUN Error [599]"},
        {600, "An operation is pending"},
        {678, "There is no answer"},
        {703,
         "The Application does not allow user interaction. The connection requires interaction "
         "with the user to complete successfully. "},
        {753,
         "The connection could not be disconnected because it was created by the Multi-Protocol "
         "Router"},
        {754, "Unknown DUN Error [754]"},
        {-600, "Unknown DUN Error [-600]"},
    };
    for (const auto& [error, text] : errors) EXPECT_EQ(DUNErrorText(error), text) << error;
}

TEST_F(DialUpMonitorTest, CloseAllHangsUpTheDialsInProgressAndEmptiesTheQueue) {
    // Logging everything makes CloseAll write its start and end lines.
    NetLogging().DLLLogAll = 1;
    Watch(900, 5);
    // Handle 6 is marked as hung up already and watcher 920 has no dial, so only handle 5 is hung
    // up.
    Watch(910, 6).HUNGUP1 = 1;
    Watch(920);
    {
        NetLockGuard lock;
        // CloseAll runs under the net lock.
        CloseAll();
    }
    EXPECT_EQ(provider_.hungUp, std::vector<oslayer::HRASCONN>{5});
    EXPECT_TRUE(DialUp().qDUNNotify.empty());
    EXPECT_EQ(DialUp().DUNActiveDials, 0);
    EXPECT_TRUE(Logged("CloseAll() : Start of RAS close down"));
    EXPECT_TRUE(Logged("CloseAll() : End of RAS close down"));
    // Closing down posts no events to the watchers.
    EXPECT_TRUE(Posted().empty());
}

TEST_F(DialUpMonitorTest, ShutDownUnloadsTheLibrary) {
    Watch(910);
    // One tick with a watcher loads the library.
    Tick();
    ASSERT_EQ(DialUp().DUNLoaded, 1);
    // The /netdebugtrace switch makes the unloading line below appear.
    runtime::ScopedCommandLine line({"/netdebugtrace"});
    DLLShutDown();
    EXPECT_EQ(DialUp().DUNLoaded, 0);
    EXPECT_EQ(oslayer::GetDialUpProcAddress("RasHangUpA"), nullptr);
    EXPECT_TRUE(Logged("[ZodIZI] Finished unloading DialUp Windows Procedures."));
    EXPECT_TRUE(DialUp().qDUNNotify.empty()) << "CloseAll ran after the unload";
}

}  // namespace
}  // namespace net
