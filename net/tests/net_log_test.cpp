// The core's logging switches and line formats, and the library lock.
#include "net/core/net_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/core/net_critical_section.h"
#include "net/core/net_debug_output.h"
#include "net/core/net_startup.h"
#include "net/tests/core_fixture.h"

namespace net {
namespace {

using testing::CoreFixture;

// All of the logging tests share the core fixture's switches and captured lines.
class LoggingSwitchesTest : public CoreFixture {};

TEST_F(LoggingSwitchesTest, CommandLineDecidesTheSwitches) {
    struct Case {
        std::vector<std::string> commandLine;
        int loggingOn, logAll, errorsOnly;
        bool banner;
    } cases[] = {
        {{}, 0, 0, 0, false},
        {{"/zodizilog"}, 1, 0, 0, true},
        {{"/zodizilogall"}, 1, 1, 0, true},
        {{"/zodizilogerrors"}, 0, 0, 1, false},
        // "/zodizilogall" is read after "/zodizilogerrors" and wins, errors-only stays set.
        {{"/zodizilogall", "/zodizilogerrors"}, 1, 1, 1, true},
        {{"/netnolog", "/zodizilogall"}, 0, 0, 0, false},
        {{"/NETALL"}, 1, 1, 0, true},
        {{"/neterrors"}, 0, 0, 1, false},
        {{"/netnolog", "/netall"}, 0, 0, 0, false},
    };
    // Every case starts from cleared switches and an empty log, so its result depends only on its
    // own command line.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.commandLine));
        ClearLoggingSwitches();
        ClearLines();
        runtime::ScopedCommandLine commandLine(c.commandLine);
        SetUpLogging();
        EXPECT_EQ(NetLogging().DLLLoggingOn, c.loggingOn);
        EXPECT_EQ(NetLogging().DLLLogAll, c.logAll);
        EXPECT_EQ(NetLogging().DLLLogErrorsOnly, c.errorsOnly);
        EXPECT_EQ(Logged("Using Quorrel DLL version = 8.00"), c.banner);
        // When the no-log switch comes first, it silences every line, the version banner included,
        // even when a later switch asks for logging.
        if (!c.commandLine.empty() && c.commandLine.front() == "/netnolog") {
            EXPECT_TRUE(Lines().empty());
        }
    }
}

// The all and errors switches work by adding further switches to the command line, which
// runtime::COMMAND then finds. A no-log switch placed ahead of them stops the adding.
TEST_F(LoggingSwitchesTest, NetAllAndNetErrorsAddTheirSwitchesToTheCommandLine) {
    {
        runtime::ScopedCommandLine commandLine({"/netall"});
        SetUpLogging();
        for (const char* added : {"/netdebugtrace", "/zodizilogall", "/quorrellog", "/zodizilog"}) {
            EXPECT_FALSE(runtime::COMMAND(added).empty()) << added;
        }
    }
    {
        runtime::ScopedCommandLine commandLine({"/neterrors"});
        SetUpLogging();
        EXPECT_FALSE(runtime::COMMAND("/quorrellogerrors").empty());
        EXPECT_TRUE(runtime::COMMAND("/quorrellog").empty());
    }
    {
        runtime::ScopedCommandLine commandLine({"/netnolog", "/netall"});
        SetUpLogging();
        EXPECT_TRUE(runtime::COMMAND("/quorrellog").empty());
    }
}

// Errors-only writes kLogError lines and drops kLogInfo ones. Trailing blanks are trimmed from
// both the name and the text, and the name gets "()" before " : text".
TEST_F(LoggingSwitchesTest, ErrorsOnlyWritesOnlyErrorLinesInTheCoreForm) {
    runtime::ScopedCommandLine commandLine({"/zodizilogerrors"});
    SetUpLogging();
    ClearLines();
    DLLLog(kLogInfo, "Quiet", "not written");
    DLLLog(kLogError, "Loud   ", "written   ");
    EXPECT_EQ(Lines(), std::vector<std::string>{"[ZodIZI] [1] Loud() : written"});
}

// A second NetTurnOnLogging writes no second banner. The one sizes line reports the packet and
// record sizes, and the banner block opens with kBannerRule.
TEST_F(LoggingSwitchesTest, BannerIsWrittenOncePerProcess) {
    runtime::ScopedCommandLine commandLine({"/zodizilog"});
    NetTurnOnLogging();
    NetTurnOnLogging();
    EXPECT_EQ(LinesWith("Using Quorrel DLL version").size(), 1u);
    const auto sizes = LinesWith("ZodIZI Info: ZodIZI:CompatableVersion = 12 Net:MaxBinData");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NE(sizes[0].find("MaxICanDoPacketSize =  1252 MaxAckPacketSize = 9060"),
              std::string::npos);
    EXPECT_NE(sizes[0].find("Size(Net:PacketType) = 17001"), std::string::npos);
    EXPECT_EQ(Lines().front(), kBannerRule);
}

// Info lines stored while logging is off are held back. Turning logging on replays the non-blank
// ones behind a "[Past Info]" tag and empties the store; the all-blank line is dropped. After
// that, StoreInfoLine writes at once.
TEST_F(LoggingSwitchesTest, InfoLinesStoredEarlyAreReplayedAsPastInfo) {
    StoreInfoLine(" stored before logging");
    StoreInfoLine("   ");
    EXPECT_TRUE(Lines().empty());
    runtime::ScopedCommandLine commandLine({"/zodizilog"});
    NetTurnOnLogging();
    EXPECT_EQ(LinesWith("[Past Info]"),
              std::vector<std::string>{"[ZodIZI]  [Past Info]  stored before logging"});
    EXPECT_EQ(PastInfoCount(), 0u);
    ClearLines();
    StoreInfoLine(" now written at once");
    EXPECT_EQ(Lines(), std::vector<std::string>{"[ZodIZI]  now written at once"});
}

// DLLLogLine writes even with every switch off, and trims trailing blanks.
TEST_F(LoggingSwitchesTest, LogLineIsWrittenWhateverTheSwitches) {
    DLLLogLine("DLLShutDown(). unconditional   ");
    EXPECT_EQ(Lines(), std::vector<std::string>{"[ZodIZI] [1] DLLShutDown(). unconditional"});
}

// A 256-character text comes out whole, and a text with an embedded zero byte stops at that byte.
TEST_F(LoggingSwitchesTest, DebugOutputWritesLongTextsWholeAndStopsAtZero) {
    const std::string long256(256, 'x');
    NetDebugOutput(long256);
    NetDebugOutput(std::string("cut\0here", 8));
    EXPECT_EQ(Lines(), (std::vector<std::string>{long256, "cut"}));
}

// Release before any Wait neither initializes the lock nor fails. A Release from a thread that
// does not own the lock leaves the depth at 1.
TEST(NetCriticalSection, ReleaseWithoutInitOrOwnershipDoesNothing) {
    NetCriticalSection lock;
    lock.Release();
    EXPECT_FALSE(lock.Initialized());
    lock.Wait();
    std::thread([&] { lock.Release(); }).join();  // not the owner: no effect
    EXPECT_EQ(lock.CallerDepth(), 1);
    lock.Release();
    EXPECT_EQ(lock.CallerDepth(), 0);
}

// NetGetCriticalSection answers one shared lock each time. GiveUpOwnHold drops every level the
// caller holds in one step and answers their count, so the other thread can enter. RetakeHold
// restores that same depth, and two Releases then free the lock.
TEST(NetCriticalSection, ReentrantAndGivesUpExactlyItsOwnHold) {
    NetCriticalSection& lock = NetGetCriticalSection();
    EXPECT_EQ(&lock, &NetGetCriticalSection());
    lock.Wait();
    lock.Wait();
    EXPECT_EQ(lock.CallerDepth(), 2);
    std::atomic<bool> otherGotIn{false};
    std::thread other([&] {
        lock.Wait();
        otherGotIn = true;
        lock.Release();
    });
    const int held = lock.GiveUpOwnHold();
    EXPECT_EQ(held, 2);
    other.join();  // can only end once the hold was given up
    EXPECT_TRUE(otherGotIn);
    lock.RetakeHold(held);
    EXPECT_EQ(lock.CallerDepth(), 2);
    lock.Release();
    lock.Release();
    EXPECT_FALSE(lock.HeldByCaller());
}

}  // namespace
}  // namespace net
